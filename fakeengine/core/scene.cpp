// The node tree: parents and children, names, owners, groups, unique names, the notifications
// of entering, readying and leaving the tree, processing and the end-of-frame free queue.
#include "core/scene.h"

#include "core/builtins.h"
#include "core/engine.h"
#include "core/node3d.h"
#include "core/signals.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <utility>

namespace fakeengine {

namespace {

// Characters a node name may not hold; each becomes '_' as in the engine.
bool invalid_name_character(char32_t character) {
    return character == U'.' || character == U':' || character == U'@' || character == U'/' ||
           character == U'"' || character == U'%';
}

// Characters are replaced one for one, so "a/b.c" becomes "a_b_c" and an empty name stays empty.
// Since '@' is replaced too, a name given through set_name cannot look like the "@Class@number"
// names made by validate_child_name.
std::u32string valid_node_name(std::u32string_view name) {
    std::u32string result(name);
    for (char32_t& character : result) {
        if (invalid_name_character(character)) {
            character = U'_';
        }
    }
    return result;
}

// The names of a node path, split at '/', its subnames (after ':') dropped.
std::vector<std::u32string> path_names(std::u32string_view path) {
    if (std::size_t colon = path.find(U':'); colon != std::u32string_view::npos) {
        path = path.substr(0, colon);
    }
    std::vector<std::u32string> names;
    std::size_t start = path.starts_with(U'/') ? 1 : 0;
    // Empty pieces are skipped, so "/root//A/" gives "root" and "A". The leading slash leaves no
    // trace in the result, which is why resolve tests for an absolute path itself.
    while (start <= path.size()) {
        std::size_t end = path.find(U'/', start);
        if (end == std::u32string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            names.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

// The stages an input event passes, in order, each with the flag of the nodes that take it and
// the events it takes: every event, shortcut events (keys, joypad buttons, shortcuts) or keys.
enum class Takes { everything, shortcuts, keys };
// The flag is a pointer to a NodeState member, so one table serves both sides: notify switches the
// flag on for an overridden virtual, and input tests it before calling that virtual.
struct InputStage {
    const char* virtual_name;
    bool NodeState::*flag;
    Takes takes;
};
constexpr InputStage input_stages[] = {
    {"_input", &NodeState::processing_input, Takes::everything},
    {"_shortcut_input", &NodeState::processing_shortcut_input, Takes::shortcuts},
    {"_unhandled_key_input", &NodeState::processing_unhandled_key_input, Takes::keys},
    {"_unhandled_input", &NodeState::processing_unhandled_input, Takes::everything},
};

// Process modes, as the engine numbers them.
constexpr std::int64_t mode_inherit = 0;
constexpr std::int64_t mode_pausable = 1;
constexpr std::int64_t mode_when_paused = 2;
constexpr std::int64_t mode_always = 3;
constexpr std::int64_t mode_disabled = 4;

} // namespace

// The Node class is looked up once. If the description lacks it, is_node answers false for any
// object and attach_tree refuses to start.
Scene::Scene(Engine& engine) : engine_(engine), node_class_(engine.find_class("Node")) {}

bool Scene::is_node(const Object* object) const noexcept {
    return object != nullptr && node_class_ != nullptr && object->cls->is_a(node_class_);
}

// Creates the state on first use, unlike find, which only looks. Callers keep the returned pointer
// while other states are being added, so `nodes_` must be a container whose elements do not move
// on insertion.
NodeState* Scene::node(const Object* object) {
    if (!is_node(object)) {
        return nullptr;
    }
    return &nodes_[object];
}

// Gives null for an object without a state and adds nothing, so const code and code that must not
// revive a released node's entry can use it.
const NodeState* Scene::find(const Object* object) const {
    auto found = nodes_.find(object);
    return found == nodes_.end() ? nullptr : &found->second;
}

// This only writes a log entry; control comes back, and the caller must leave its own operation
// undone and return.
void Scene::report_error(std::string_view function, std::string message) {
    LogEntry entry;
    entry.kind = "error";
    entry.description = std::move(message);
    entry.function = std::string(function);
    entry.file = "fakeengine/core/scene.cpp";
    engine_.record_log(std::move(entry));
}

// The walk starts at the node's parent, so a node is not its own ancestor. It follows parent links
// alone and therefore works for branches outside the tree as well.
bool Scene::is_ancestor(const Object* ancestor, const Object* node) const {
    for (const NodeState* state = find(node); state != nullptr && state->parent != nullptr;
         state = find(state->parent)) {
        if (state->parent == ancestor) {
            return true;
        }
    }
    return false;
}

// ---- notifications and signals -------------------------------------------------------------

void Scene::notify(Object* node, std::int32_t what, bool reversed) {
    // The order of the two halves depends on `reversed`: the instance hears a reversed
    // notification before the switch below, and an ordinary one after it.
    if (reversed) {
        notify_instance(*node, what, true);
    }
    NodeState* state = this->node(node);
    if (state != nullptr) {
        switch (what) {
        case notification::ready:
            // The engine turns processing on for the virtuals a class overrides.
            if (virtual_call_data(*node, "_process") != nullptr && !state->processing) {
                // The flags are set before `_ready` runs, so whatever `_ready` does to them
                // stands.
                state->processing = true;
                note_processing_change();
            }
            if (virtual_call_data(*node, "_physics_process") != nullptr &&
                !state->physics_processing) {
                state->physics_processing = true;
                note_processing_change();
            }
            // These flags need no change note: input reads them afresh for each event, whereas the
            // processing lists are cached.
            for (const InputStage& stage : input_stages) {
                if (virtual_call_data(*node, stage.virtual_name) != nullptr) {
                    state->*stage.flag = true;
                }
            }
            call_virtual(*node, "_ready", nullptr, nullptr);
            break;
        case notification::process:
        case notification::physics_process: {
            double delta = engine_.frame_delta;
            const void* arguments[] = {&delta};
            call_virtual(*node, what == notification::process ? "_process" : "_physics_process",
                         arguments, nullptr);
            break;
        }
        default:
            break;
        }
    }
    // The virtual called above may have freed the node, so it is looked up again before the
    // instance is notified.
    if (!reversed && engine_.objects.alive(node)) {
        notify_instance(*node, what, false);
    }
}

void Scene::emit(Object* object, std::u32string_view signal, Object* argument) {
    constexpr std::string_view function = "signal emission";
    // With nobody connected, the signal name is not even interned, which keeps the many emissions
    // during tree changes cheap.
    if (object == nullptr || object->connections.empty()) {
        return;
    }
    NameEntry* name = engine_.names.intern(signal, false);
    Variant value{};
    const Variant* arguments[] = {&value};
    if (argument != nullptr) {
        variant_set_object(value, argument);
    }
    signal_emit(*object, name, arguments, argument != nullptr ? 1 : 0, function);
    // The argument value and the interned name are both held until the emission is over. A return
    // added between here and the intern would leak them.
    variant_destroy(value, function);
    engine_.names.release(name, function);
}

// ---- entering and leaving the tree ---------------------------------------------------------

void Scene::enter_tree(Object* node) {
    // The node enters before its children, and `inside` is set first so that its callbacks already
    // see it in the tree. Ready is not sent here; start_tree and add_child follow up with
    // propagate_ready.
    NodeState* state = this->node(node);
    state->inside = true;
    engine_.world->entered_tree(node);
    notify(node, notification::enter_tree);
    // A handler may have freed the node, and its state went with it, so nothing below may run.
    if (!engine_.objects.alive(node)) {
        return;
    }
    call_virtual(*node, "_enter_tree", nullptr, nullptr);
    emit(node, U"tree_entered");
    if (state->parent != nullptr) {
        emit(state->parent, U"child_entered_tree", node);
    }
    if (tree_ != nullptr) {
        emit(tree_, U"node_added", node);
    }
    // Children are remembered by id, not by pointer: a callback of one child may free a sibling,
    // and a freed id is then simply not found.
    std::vector<std::uint64_t> ids;
    for (Object* child : state->children) {
        ids.push_back(child->id);
    }
    // While this count is above zero, add_child and remove_child refuse to work on this node,
    // which keeps callbacks from rearranging the children being visited.
    ++state->blocked;
    for (std::uint64_t id : ids) {
        Object* child = engine_.objects.find(id);
        // The child may have been moved or have entered by another route since the ids were taken,
        // so both conditions are checked at its turn.
        if (child != nullptr && !nodes_[child].inside && nodes_[child].parent == node) {
            enter_tree(child);
        }
    }
    // Indexing `nodes_` with a freed node would create a fresh entry for it, so the count is
    // lowered only while the node lives.
    if (engine_.objects.alive(node)) {
        --nodes_[node].blocked;
    }
}

void Scene::propagate_ready(Object* node) {
    NodeState* state = this->node(node);
    // Set before the children are gathered. A child added earlier, for instance in `_enter_tree`,
    // is in the list below and gets ready with this pass; one added after the pass gets its own
    // from add_child, which reads this flag.
    state->ready_notified = true;
    std::vector<std::uint64_t> ids;
    for (Object* child : state->children) {
        ids.push_back(child->id);
    }
    ++state->blocked;
    for (std::uint64_t id : ids) {
        Object* child = engine_.objects.find(id);
        if (child != nullptr && nodes_[child].parent == node && nodes_[child].inside) {
            // Recursing before the node's own notifications makes children ready before their
            // parent, so a parent's `_ready` can count on them.
            propagate_ready(child);
        }
    }
    if (!engine_.objects.alive(node)) {
        return;
    }
    --nodes_[node].blocked;
    notify(node, notification::post_enter_tree);
    NodeState& after = nodes_[node];
    // `ready_sent` survives leaving the tree, so a node that enters again gets post_enter_tree but
    // not ready. A request made through request_ready overrides that once and is used up here.
    if (!after.ready_sent || after.ready_requested) {
        after.ready_sent = true;
        after.ready_requested = false;
        notify(node, notification::ready);
        if (engine_.objects.alive(node)) {
            emit(node, U"ready");
        }
    }
}

void Scene::exit_tree(Object* node) {
    NodeState* state = this->node(node);
    std::vector<std::uint64_t> ids;
    // Children leave before the node, last child first, which mirrors the order in which they
    // entered.
    for (auto it = state->children.rbegin(); it != state->children.rend(); ++it) {
        ids.push_back((*it)->id);
    }
    ++state->blocked;
    for (std::uint64_t id : ids) {
        Object* child = engine_.objects.find(id);
        if (child != nullptr && nodes_[child].inside) {
            exit_tree(child);
        }
    }
    --nodes_[node].blocked;
    call_virtual(*node, "_exit_tree", nullptr, nullptr);
    emit(node, U"tree_exiting");
    // The exit notification is sent in reversed order. The node still counts as inside and still
    // has its parent here, so handlers can resolve absolute paths.
    notify(node, notification::exit_tree, true);
    if (tree_ != nullptr) {
        emit(tree_, U"node_removed", node);
    }
    NodeState& after = nodes_[node];
    if (after.parent != nullptr) {
        emit(after.parent, U"child_exiting_tree", node);
    }
    // Areas the node was in see it leave at once.
    engine_.world->exiting_tree(node);
    // Cleared last, after the signals and the world's own cleanup. The parent link is left alone;
    // remove_child cuts it afterwards.
    after.inside = false;
    after.ready_notified = false;
}

// ---- the tree ------------------------------------------------------------------------------

void Scene::attach_tree(Object* tree) {
    if (tree_ != nullptr) {
        fail("SceneTree", "a second scene tree was attached while one runs");
        return;
    }
    // Both classes are checked before anything is stored, so a refused attach leaves the scene
    // without a tree.
    const ClassInfo* window = engine_.find_class("Window");
    if (window == nullptr || node_class_ == nullptr) {
        fail("SceneTree", "the description has no Window or Node class");
        return;
    }
    tree_ = tree;
    note_tree_change();
    root_ = engine_.objects.create(window);
    root_->engine_owned = true;
    // The name is written directly, without the clean-up and the `renamed` signal of set_name. The
    // root does not enter the tree yet; start_tree does that.
    nodes_[root_].name = U"root";
}

void Scene::start_tree() {
    // A second call does nothing, because the root is already inside.
    if (root_ != nullptr && !find(root_)->inside) {
        enter_tree(root_);
        // A callback during entering may have freed the root, in which case release has set
        // `root_` to null.
        if (root_ != nullptr) {
            propagate_ready(root_);
        }
    }
}

void Scene::detach_tree() {
    if (tree_ == nullptr) {
        return;
    }
    // Queued nodes go first, while the root and the tree are still there for their exit callbacks.
    flush_delete_queue();
    // A pending scene is not under the root, so freeing the root would not reach it. The member is
    // cleared first so that no callback finds a scene that is being destroyed.
    if (pending_scene != nullptr) {
        Object* pending = pending_scene;
        pending_scene = nullptr;
        engine_.destroy_object(pending, "scene tree shutdown");
    }
    if (root_ != nullptr) {
        Object* root = root_;
        // The whole tree leaves before any part of it is freed, so exit callbacks still find their
        // relatives.
        if (find(root) != nullptr && find(root)->inside) {
            exit_tree(root);
        }
        engine_.destroy_object(root, "scene tree shutdown");
        root_ = nullptr;
        note_tree_change();
        // Nodes queued while the root was freed go too.
        flush_delete_queue();
    }
    current_scene = nullptr;
    // The tree pointer is cleared last because queue_free refuses nodes without a tree, and
    // callbacks during the shutdown may still queue some.
    tree_ = nullptr;
}

// ---- children ------------------------------------------------------------------------------

bool Scene::has_child_named(const NodeState& parent, std::u32string_view name,
                            const Object* except) const {
    // Skipping `except` lets a child that is already in the list be checked against its siblings
    // without clashing with itself.
    for (const Object* child : parent.children) {
        if (child != except) {
            const NodeState* state = find(child);
            if (state != nullptr && state->name == name) {
                return true;
            }
        }
    }
    return false;
}

Object* Scene::child_named(const Object* parent, std::u32string_view name) {
    const NodeState* state = find(parent);
    if (state == nullptr) {
        return nullptr;
    }
    // Internal children are searched too. If a name occurred twice, the first in child order would
    // win.
    for (Object* child : state->children) {
        if (find(child)->name == name) {
            return child;
        }
    }
    return nullptr;
}

// Settles the child's name against its siblings but neither links the child nor emits a signal.
// The readable way keeps or counts up a plain name; the other way keeps a free name and replaces
// an empty or taken one with a generated one.
void Scene::validate_child_name(Object* parent, Object* child, bool readable) {
    NodeState& parent_state = nodes_[parent];
    NodeState& state = nodes_[child];
    if (readable) {
        std::u32string name = state.name;
        if (name.empty()) {
            name = from_utf8(child->cls->name);
        }
        if (!has_child_named(parent_state, name, child)) {
            state.name = name;
            return;
        }
        // A trailing number is counted up; an undecorated name starts at 2.
        std::size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= U'0' && name[digits - 1] <= U'9') {
            --digits;
        }
        // "Enemy9" splits into "Enemy" and 9, so the first attempt is "Enemy10". "Enemy" has no
        // digits and starts from 1, giving "Enemy2". Leading zeros are lost: "Wave01" becomes
        // "Wave2". A name made of digits alone has an empty base, so "7" becomes "8".
        std::u32string base = name.substr(0, digits);
        std::int64_t number = 1;
        if (digits < name.size()) {
            number = std::stoll(to_utf8(name.substr(digits)));
        }
        std::u32string attempt;
        do {
            ++number;
            attempt = base + from_utf8(std::to_string(number));
        } while (has_child_named(parent_state, attempt, child));
        state.name = attempt;
        return;
    }
    if (!state.name.empty() && !has_child_named(parent_state, state.name, child)) {
        return;
    }
    // The counter belongs to the scene, not to the parent, so two generated names do not share a
    // number even under different parents. A clashing Node2D might become "@Node2D@5".
    state.name = U"@" + from_utf8(child->cls->name) + U"@" +
                 from_utf8(std::to_string(unreadable_counter_++));
}

// The checks come first, so a refused call leaves both nodes unchanged. Refusals are logged, apart
// from a parent that is not a node, which just gives false. `internal_mode` is 0 for an ordinary
// child, 1 for a front internal and 2 for a back internal.
bool Scene::add_child(Object* parent, Object* child, bool readable, int internal_mode) {
    constexpr std::string_view function = "Node.add_child";
    NodeState* parent_state = node(parent);
    if (parent_state == nullptr) {
        return false;
    }
    if (child == nullptr) {
        report_error(function, "Parameter \"p_child\" is null.");
        return false;
    }
    NodeState* state = node(child);
    if (state == nullptr) {
        report_error(function, child->describe() + " is not a Node.");
        return false;
    }
    std::string child_name = to_utf8(state->name);
    if (child == parent) {
        report_error(function, "Can't add child '" + child_name + "' to itself.");
        return false;
    }
    if (state->parent != nullptr) {
        report_error(function, "Can't add child '" + child_name + "' to '" +
                                   to_utf8(parent_state->name) + "', already has a parent '" +
                                   to_utf8(nodes_[state->parent].name) + "'.");
        return false;
    }
    // Linking an ancestor below its own descendant would close a loop, and the walks along parent
    // and child links would not end. The check for the node itself is separate because is_ancestor
    // does not count it.
    if (is_ancestor(child, parent)) {
        report_error(function,
                     "Can't add child '" + child_name + "' to '" + to_utf8(parent_state->name) +
                         "' as it would result in a cyclic dependency since '" + child_name +
                         "' is already a parent of '" + to_utf8(parent_state->name) + "'.");
        return false;
    }
    // The count is raised while enter_tree, propagate_ready or exit_tree goes through this
    // parent's children.
    if (parent_state->blocked > 0) {
        report_error(function, "Parent node is busy setting up children, `add_child()` failed. "
                               "Consider using `add_child.call_deferred(child)` instead.");
        return false;
    }
    if (child == root_) {
        report_error(function, "Can't add the root window as a child.");
        return false;
    }
    // The name is settled before the child is linked, so the callbacks below already see the final
    // one.
    validate_child_name(parent, child, readable);
    parent_state = &nodes_[parent];
    state = &nodes_[child];
    state->internal_mode = internal_mode;
    // Front internals first, then ordinary children, then back internals.
    auto& children = parent_state->children;
    auto position = children.end();
    if (internal_mode != 2) {
        // With siblings of modes 1, 0, 0, 2, a front internal goes in at index 1, an ordinary
        // child at index 3, and a back internal at the end, index 4.
        position = std::find_if(children.begin(), children.end(), [&](const Object* sibling) {
            int mode = find(sibling)->internal_mode;
            return internal_mode == 1 ? mode != 1 : mode == 2;
        });
    }
    children.insert(position, child);
    note_tree_change();
    state->parent = parent;
    notify(child, notification::parented);
    // The parented handler may have freed the child or brought it into the tree already, so both
    // are checked again.
    if (parent_state->inside && engine_.objects.alive(child) && !nodes_[child].inside) {
        enter_tree(child);
        // If the parent has not begun its ready pass, the child is left for that pass, which
        // reaches it before the parent itself becomes ready.
        if (engine_.objects.alive(child) && nodes_[parent].ready_notified) {
            propagate_ready(child);
        }
    }
    return true;
}

// Unlinks the child without freeing it; the branch below it stays together, and the caller decides
// what becomes of it.
bool Scene::remove_child(Object* parent, Object* child) {
    constexpr std::string_view function = "Node.remove_child";
    NodeState* parent_state = node(parent);
    if (parent_state == nullptr) {
        return false;
    }
    if (child == nullptr) {
        report_error(function, "Parameter \"p_child\" is null.");
        return false;
    }
    NodeState* state = node(child);
    if (parent_state->blocked > 0) {
        report_error(function, "Parent node is busy adding/removing children, `remove_child()` "
                               "can't be called at this time. Consider using "
                               "`remove_child.call_deferred(child)` instead.");
        return false;
    }
    if (state == nullptr || state->parent != parent) {
        report_error(function, "Cannot remove child node '" +
                                   (state ? to_utf8(state->name) : child->describe()) +
                                   "' as it is not a child of this node.");
        return false;
    }
    bool was_inside = state->inside;
    // The exit runs while the parent link is still in place, because exit_tree emits a signal on
    // the parent and callbacks may look upwards.
    if (was_inside) {
        exit_tree(child);
    }
    notify(child, notification::unparented);
    std::erase(nodes_[parent].children, child);
    note_tree_change();
    NodeState& after = nodes_[child];
    after.parent = nullptr;
    // The internal mode belongs to the place under this parent. Code that moves a child, like
    // replace_by, must read it beforehand.
    after.internal_mode = 0;
    if (was_inside) {
        // Owners outside the removed branch no longer own its nodes.
        std::vector<Object*> branch;
        collect(child, branch);
        // The parent link is already cut, so is_ancestor stops at the removed child. A grandchild
        // owned by the removed child keeps its owner; one owned by the old scene root loses it.
        for (Object* member : branch) {
            NodeState& member_state = nodes_[member];
            if (member_state.owner != nullptr && member_state.owner != member &&
                !is_ancestor(member_state.owner, member)) {
                assign_owner(member, member_state, nullptr);
            }
        }
        // A second loop, so that handlers of this signal find the owners of the whole branch
        // settled.
        for (Object* member : branch) {
            emit(member, U"tree_exited");
        }
    }
    return true;
}

// The result is a copy, so changing the tree while going through it does not disturb the loop. An
// object without a state gives an empty list.
std::vector<Object*> Scene::children(const Object* node, bool include_internal) const {
    std::vector<Object*> result;
    const NodeState* state = find(node);
    if (state == nullptr) {
        return result;
    }
    for (Object* child : state->children) {
        if (include_internal || find(child)->internal_mode == 0) {
            result.push_back(child);
        }
    }
    return result;
}

// Lists a node before its children, internal ones included. That tree order is what processing and
// group lookups follow, and input walks it backwards.
void Scene::collect(Object* node, std::vector<Object*>& nodes) const {
    nodes.push_back(node);
    if (const NodeState* state = find(node)) {
        for (Object* child : state->children) {
            collect(child, nodes);
        }
    }
}

void Scene::set_name(Object* node, std::u32string_view name) {
    NodeState* state = this->node(node);
    if (state == nullptr) {
        return;
    }
    std::u32string valid = valid_node_name(name);
    if (valid.empty()) {
        report_error("Node.set_name", "Node name cannot be empty.");
        return;
    }
    // The comparison uses the cleaned name, so setting "a/b" on a node already called "a_b" does
    // nothing and emits nothing.
    if (state->name == valid) {
        return;
    }
    state->name = valid;
    if (state->parent != nullptr) {
        // The node is already among its siblings, so the check leaves it out. Naming it "Enemy"
        // beside another "Enemy" makes it "Enemy2".
        validate_child_name(state->parent, node, true);
    }
    // Paths through the node change with its name: what was kept of the tree's shape is stale.
    note_tree_change();
    emit(node, U"renamed");
}

void Scene::set_owner(Object* node, Object* owner) {
    NodeState* state = this->node(node);
    if (state == nullptr) {
        return;
    }
    if (owner == node) {
        report_error("Node.set_owner", "Condition \"p_owner == this\" is true.");
        return;
    }
    // A null owner passes and clears the ownership. Any other must be above the node, though
    // neither has to be inside the tree.
    if (owner != nullptr && !is_ancestor(owner, node)) {
        report_error("Node.set_owner", "Invalid owner. Owner must be an ancestor in the tree.");
        return;
    }
    assign_owner(node, *state, owner);
}

// Keeps both sides of the relation in step: the node's `owner` and the owner's `owned` list. It
// checks nothing, so callers make sure that the owner is an ancestor, and `state` must belong to
// `node`.
void Scene::assign_owner(Object* node, NodeState& state, Object* owner) {
    if (state.owner == owner) {
        return;
    }
    if (state.owner != nullptr) {
        std::vector<Object*>& owned = nodes_[state.owner].owned;
        // The last entry fills the gap, so removal shifts nothing, but the order of `owned`
        // carries no meaning.
        if (auto found = std::find(owned.begin(), owned.end(), node); found != owned.end()) {
            *found = owned.back();
            owned.pop_back();
        }
    }
    state.owner = owner;
    if (owner != nullptr) {
        nodes_[owner].owned.push_back(node);
    }
}

bool Scene::claim_unique_name(Object* node, std::string_view function) {
    NodeState* state = this->node(node);
    if (state == nullptr) {
        return false;
    }
    // A name is unique per owner, so a node without an owner has nothing to clash with and just
    // gets the flag. Claiming again by the same node succeeds.
    Object* claimed = state->owner != nullptr ? find_unique(state->owner, state->name) : nullptr;
    if (claimed != nullptr && claimed != node) {
        report_error(function, "Setting node name '" + to_utf8(state->name) +
                                   "' to be unique within scene for '" + to_utf8(path_of(node)) +
                                   "', but it's already claimed by '" + to_utf8(path_of(claimed)) +
                                   "'.");
        return false;
    }
    state->unique_name = true;
    return true;
}

// Searches the owner's whole branch for a flagged node owned directly by it. Nodes inside a nested
// scene belong to that scene's root, so their unique names are not found from outside.
Object* Scene::find_unique(Object* owner, std::u32string_view name) {
    std::vector<Object*> branch;
    collect(owner, branch);
    for (Object* candidate : branch) {
        const NodeState* state = find(candidate);
        if (candidate != owner && state->unique_name && state->owner == owner &&
            state->name == name) {
            return candidate;
        }
    }
    return nullptr;
}

// Walks the path one name at a time and gives null at the first name that fails. That is silent;
// only an absolute path from outside the tree is logged.
Object* Scene::resolve(Object* from, std::u32string_view path) {
    NodeState* state = node(from);
    if (state == nullptr || path.empty()) {
        return nullptr;
    }
    bool absolute = path.starts_with(U'/');
    Object* current = from;
    Object* top = nullptr;
    if (absolute) {
        if (!state->inside) {
            report_error("Node.get_node", "Can't use get_node() with absolute paths from outside "
                                          "the active scene tree.");
            return nullptr;
        }
        top = from;
        while (find(top)->parent != nullptr) {
            top = find(top)->parent;
        }
        // A null `current` means that the topmost node has not been named yet. In "/root/A" the
        // first name must match the top node, and the second is looked up among its children. "/"
        // alone names nothing and gives null.
        current = nullptr;
    }
    for (const std::u32string& name : path_names(path)) {
        if (name == U".") {
            continue;
        }
        if (name == U"..") {
            if (current == nullptr || find(current)->parent == nullptr) {
                return nullptr;
            }
            current = find(current)->parent;
        } else if (current == nullptr) {
            if (find(top)->name != name) {
                return nullptr;
            }
            current = top;
        } else if (name.starts_with(U'%')) {
            std::u32string_view unique = std::u32string_view(name).substr(1);
            // The current node is tried first as the owner of the unique name, then its own owner.
            // So "%Bar" works from a scene's root as well as from a node inside that scene.
            Object* found = find_unique(current, unique);
            if (found == nullptr && find(current)->owner != nullptr) {
                found = find_unique(find(current)->owner, unique);
            }
            if (found == nullptr) {
                return nullptr;
            }
            current = found;
        } else {
            current = child_named(current, name);
            if (current == nullptr) {
                return nullptr;
            }
        }
    }
    return current;
}

// The chain is gathered from the node upwards and written out in reverse. Inside the tree the
// result starts with a slash, as in "/root/A/B"; a detached branch gives "A/B", and an object
// without a state an empty path.
std::u32string Scene::path_of(const Object* node) const {
    std::vector<const NodeState*> chain;
    for (const NodeState* state = find(node); state != nullptr;
         state = state->parent ? find(state->parent) : nullptr) {
        chain.push_back(state);
    }
    std::u32string path;
    bool inside = !chain.empty() && chain.front()->inside;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (inside || it != chain.rbegin()) {
            path += U"/";
        }
        path += (*it)->name;
    }
    return path;
}

// ---- groups --------------------------------------------------------------------------------

void Scene::add_to_group(Object* node, std::string_view group, bool persistent) {
    NodeState* state = this->node(node);
    if (state == nullptr ||
        std::find(state->groups.begin(), state->groups.end(), group) != state->groups.end()) {
        return;
    }
    // The two lists run in parallel: the flag at an index belongs to the group at the same index.
    // Adding a node to a group it is already in keeps the first flag.
    state->groups.emplace_back(group);
    state->persistent_groups.push_back(persistent);
}

void Scene::remove_from_group(Object* node, std::string_view group) {
    NodeState* state = this->node(node);
    if (state == nullptr) {
        return;
    }
    auto found = std::find(state->groups.begin(), state->groups.end(), group);
    if (found == state->groups.end()) {
        return;
    }
    // The flag goes first because its index is computed from `found`, which erasing from `groups`
    // would invalidate.
    state->persistent_groups.erase(state->persistent_groups.begin() +
                                   (found - state->groups.begin()));
    state->groups.erase(found);
}

bool Scene::in_group(const Object* node, std::string_view group) const {
    const NodeState* state = find(node);
    return state != nullptr &&
           std::find(state->groups.begin(), state->groups.end(), group) != state->groups.end();
}

std::vector<Object*> Scene::group_members(std::string_view group) const {
    std::vector<Object*> all;
    std::vector<Object*> members;
    if (root_ == nullptr) {
        return members;
    }
    // Only nodes below the root are searched, so a detached node is not a member here even though
    // in_group says yes. The members come in tree order.
    collect(root_, all);
    for (Object* candidate : all) {
        if (in_group(candidate, group)) {
            members.push_back(candidate);
        }
    }
    return members;
}

// ---- freeing -------------------------------------------------------------------------------

void Scene::queue_free(Object* node) {
    NodeState* state = this->node(node);
    if (state == nullptr || state->queued) {
        return;
    }
    if (tree_ == nullptr) {
        report_error("Node.queue_free", "Can't queue free a node when no SceneTree is available.");
        return;
    }
    // The mark keeps a node from being queued twice. The id is stored instead of the pointer
    // because the node may be freed by other means before the flush.
    state->queued = true;
    delete_queue_.push_back(node->id);
}

void Scene::flush_delete_queue() {
    // Nodes queued while the queue is freed wait for the next flush, as in the engine.
    std::vector<std::uint64_t> queue = std::move(delete_queue_);
    // A moved-from vector has no guaranteed content, so it is cleared before callbacks queue new
    // nodes into it.
    delete_queue_.clear();
    for (std::uint64_t id : queue) {
        // A node that went with a queued ancestor is no longer found, so it is not freed a second
        // time.
        if (Object* object = engine_.objects.find(id)) {
            engine_.destroy_object(object, "end-of-frame free");
        }
    }
}

// Takes a dying object out of everything the scene knows, and erases its state last. The object
// must still be usable, because leaving the tree runs its callbacks.
void Scene::release(Object* object) {
    auto found = nodes_.find(object);
    if (found == nodes_.end()) {
        return;
    }
    note_tree_change();
    // The nodes it owned are owned by nobody now.
    for (Object* owned : std::exchange(found->second.owned, {})) {
        nodes_[owned].owner = nullptr;
    }
    if (found->second.parent != nullptr) {
        Object* parent = found->second.parent;
        // A parent busy with its children still lets a dying child go.
        int blocked = nodes_[parent].blocked;
        nodes_[parent].blocked = 0;
        remove_child(parent, object);
        // The old count is put back because the parent may be in the middle of its own loop and
        // will lower it when done.
        nodes_[parent].blocked = blocked;
    } else if (found->second.inside) {
        // Reached for a node that is inside without a parent, which is how the root sits in the
        // tree.
        exit_tree(object);
    }
    while (true) {
        // The state is fetched again on each round, since freeing a child runs callbacks that may
        // change the list. Children go last first.
        NodeState& state = nodes_[object];
        if (state.children.empty()) {
            break;
        }
        Object* child = state.children.back();
        engine_.destroy_object(child, "freeing the children of a freed node");
        // A child that could not be destroyed must still leave the list.
        if (!nodes_[object].children.empty() && nodes_[object].children.back() == child) {
            nodes_[object].children.pop_back();
            note_tree_change();
            // A child that survives is cut loose, so it does not keep a pointer to the freed
            // parent.
            nodes_[child].parent = nullptr;
        }
    }
    if (current_scene == object) {
        current_scene = nullptr;
    }
    if (pending_scene == object) {
        pending_scene = nullptr;
    }
    animation_states.erase(object->id);
    if (root_ == object) {
        root_ = nullptr;
    }
    // What a callback on the way made it own is let go too; it leaves its own owner's list.
    NodeState& last = nodes_[object];
    for (Object* owned : std::exchange(last.owned, {})) {
        nodes_[owned].owner = nullptr;
    }
    // This needs the state that the next line erases. Without it the former owner would keep a
    // dangling entry in `owned`.
    assign_owner(object, last, nullptr);
    nodes_.erase(object);
}

void Scene::request_ready(Object* node) {
    // Sends nothing by itself: the flag waits for the next ready pass, which normally comes when
    // the node enters the tree again.
    if (NodeState* state = this->node(node)) {
        state->ready_requested = true;
    }
}

// Puts the replacement in the node's place among its siblings and moves the children over. The
// replaced node is detached, not freed, and keeps its own groups.
void Scene::replace_by(Object* node, Object* replacement, bool keep_groups) {
    constexpr std::string_view function = "Node.replace_by";
    NodeState* state = this->node(node);
    NodeState* other = this->node(replacement);
    if (state == nullptr || other == nullptr) {
        report_error(function, "Parameter \"p_node\" is null.");
        return;
    }
    if (other->parent != nullptr) {
        report_error(function, "Condition \"p_node->data.parent\" is true.");
        return;
    }
    // Read before the move, because remove_child clears an owner that lies above the removed
    // branch.
    Object* owner = state->owner;
    if (keep_groups) {
        for (std::size_t i = 0; i < state->groups.size(); ++i) {
            add_to_group(replacement, state->groups[i], state->persistent_groups[i]);
        }
    }
    // The owners below the node, kept across the move: taking the node out of its parent would
    // clear those owned from above it. Nodes the replaced node owned pass to the replacement.
    std::vector<std::pair<Object*, Object*>> owners;
    std::vector<Object*> branch;
    collect(node, branch);
    for (Object* member : branch) {
        if (member != node) {
            owners.emplace_back(member, nodes_[member].owner);
        }
    }
    Object* parent = state->parent;
    std::size_t index = 0;
    if (parent != nullptr) {
        auto& siblings = nodes_[parent].children;
        index = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), node) -
                                         siblings.begin());
        remove_child(parent, node);
    }
    // The children move over to the replacement, keeping their order.
    std::vector<Object*> moved = nodes_[node].children;
    for (Object* child : moved) {
        const int internal_mode = nodes_[child].internal_mode; // removing clears it
        remove_child(node, child);
        add_child(replacement, child, false, internal_mode);
    }
    if (parent != nullptr) {
        add_child(parent, replacement, false, 0);
        auto& siblings = nodes_[parent].children;
        auto position = std::find(siblings.begin(), siblings.end(), replacement);
        // add_child put the replacement after its ordinary siblings, so it is moved back. With A,
        // node, C the index is 1; after the removal and the add the list is A, C, replacement, and
        // this makes it A, replacement, C.
        if (position != siblings.end() && index < siblings.size()) {
            siblings.erase(position);
            siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), replacement);
            // The order changed after add_child made its own note, and the cached processing lists
            // depend on the order.
            note_tree_change();
        }
    }
    if (owner != nullptr && is_ancestor(owner, replacement)) {
        assign_owner(replacement, nodes_[replacement], owner);
    }
    for (const auto& [member, member_owner] : owners) {
        Object* kept = member_owner == node ? replacement : member_owner;
        // Callbacks during the move may have rearranged things, so an owner that is no longer
        // above the member is not restored.
        if (kept != nullptr && is_ancestor(kept, member)) {
            assign_owner(member, nodes_[member], kept);
        }
    }
}

// ---- frames --------------------------------------------------------------------------------

namespace {

bool tree_paused(const Object* tree) {
    if (tree == nullptr) {
        return false;
    }
    // A tree without a `paused` property, or with one that is not a Bool, counts as running.
    auto found = tree->properties.find("paused");
    return found != tree->properties.end() && found->second.type == Bool &&
           found->second.as<bool>();
}

// Scene::can_process with the tree's pause already read and the node's own state at hand; the
// walk up stops at the first node that sets its mode.
bool runs_now(const Scene& scene, const Object* node, const NodeState* state, bool paused) {
    std::int64_t mode = mode_inherit;
    // `state` must be the state of `node`; both then move up together. A missing property and the
    // inherit value are treated alike, and the walk ends when there is no parent.
    for (const Object* current = node; current != nullptr;) {
        auto found = current->properties.find("process_mode");
        if (found != current->properties.end() && found->second.type == Int) {
            mode = found->second.as<std::int64_t>();
            if (mode != mode_inherit) {
                break;
            }
        }
        current = state != nullptr ? state->parent : nullptr;
        state = current != nullptr ? scene.find(current) : nullptr;
    }
    if (mode == mode_inherit) {
        // When the whole chain inherits, the node behaves as pausable.
        mode = mode_pausable;
    }
    if (mode == mode_disabled) {
        return false;
    }
    // Paused, the modes "when paused" and "always" run. Not paused, everything except "when
    // paused" does, disabled nodes having been turned away above.
    return paused ? mode == mode_when_paused || mode == mode_always : mode != mode_when_paused;
}

} // namespace

const std::vector<Scene::ProcessEntry>& Scene::processing_nodes(bool physics) {
    ProcessList& list = physics ? physics_list_ : process_list_;
    // The list is rebuilt only when the tree's shape, a processing flag or the root has changed.
    // Its entries hold plain pointers to nodes and states, so they are good only while
    // `tree_version` stays the same.
    if (list.tree_version == tree_version && list.processing_version == processing_version_ &&
        list.root == root_) {
        return list.entries;
    }
    list.tree_version = tree_version;
    list.processing_version = processing_version_;
    list.root = root_;
    list.entries.clear();
    if (root_ == nullptr) {
        return list.entries;
    }
    std::vector<Object*> all;
    collect(root_, all);
    for (Object* candidate : all) {
        NodeState& state = nodes_[candidate];
        // A node with internal physics is listed even if its physics callback is off, because the
        // world still has to step it.
        const bool internal = physics && engine_.world->has_internal_physics(candidate);
        if ((physics ? state.physics_processing : state.processing) || internal) {
            list.entries.push_back({candidate, &state, internal});
        }
    }
    return list.entries;
}

// Does the processing part of notify without its switch and lookups, since it runs for each
// processing node in each step.
void Scene::notify_step(Object* node, bool physics) {
    double delta = engine_.frame_delta;
    const void* arguments[] = {&delta};
    const std::uint64_t before = tree_version;
    call_virtual(*node, physics ? "_physics_process" : "_process", arguments, nullptr);
    // A node freed by its own callback changed the tree; otherwise it is still there.
    if (tree_version == before || engine_.objects.alive(node)) {
        notify_instance(*node, physics ? notification::physics_process : notification::process,
                        false);
    }
}

void Scene::process(bool physics, double) {
    if (root_ == nullptr) {
        return;
    }
    // Which nodes run is settled before any runs: a node added or switched on by a callback
    // waits for the next step, one freed or taken out of the tree by it is skipped.
    std::vector<StepEntry> nested;
    // The member list is reused to save an allocation per step. If a callback starts another step,
    // that one uses its own list, as clearing the shared one would break the outer loop.
    std::vector<StepEntry>& steps = stepping_ ? nested : step_nodes_;
    const bool outermost = !stepping_;
    stepping_ = true;
    steps.clear();
    // Nothing runs while the step is settled, so the pause is read once for all.
    const bool paused = tree_paused(tree_);
    for (const ProcessEntry& candidate : processing_nodes(physics)) {
        const bool flagged =
            physics ? candidate.state->physics_processing : candidate.state->processing;
        if ((flagged || candidate.internal) &&
            runs_now(*this, candidate.node, candidate.state, paused)) {
            // `flagged` is stored with the step, so a node listed just for its internal physics
            // gets no callback, and a callback switched off during the step still runs this once.
            steps.push_back({candidate, candidate.node->id, flagged});
        }
    }
    // While the tree keeps the shape it had when the step was settled, every listed node and
    // its state are still there; after a change each is looked up again by id.
    const std::uint64_t settled = tree_version;
    const auto current = [&](const StepEntry& step) -> std::pair<Object*, const NodeState*> {
        if (tree_version == settled) {
            return {step.entry.node, step.entry.state};
        }
        Object* node = engine_.objects.find(step.id);
        return {node, node != nullptr ? find(node) : nullptr};
    };
    for (const StepEntry& step : steps) {
        auto [node, state] = current(step);
        // A node that was freed has no state, and one taken out of the tree is no longer inside;
        // both are passed over.
        if (state == nullptr || !state->inside) {
            continue;
        }
        // Each node's internal physics step (rays, spring arms) runs right before its own
        // callback.
        if (step.entry.internal) {
            engine_.world->internal_physics(node);
            // The internal step may run callbacks that free or remove the node, so it is looked up
            // again before its own callback.
            std::tie(node, state) = current(step);
        }
        if (step.runs && state != nullptr && state->inside) {
            notify_step(node, physics);
        }
    }
    if (outermost) {
        stepping_ = false;
    }
    if (!physics && pending_scene != nullptr && root_ != nullptr) {
        // The old scene goes at once, the new one takes its place under the root.
        Object* next = pending_scene;
        pending_scene = nullptr;
        // The old scene goes first, which also frees its name under the root: a new scene of the
        // same name would otherwise be given a generated one.
        if (current_scene != nullptr) {
            engine_.destroy_object(current_scene, "scene change");
        }
        // Callbacks of the dying scene may have freed the new one, so it is checked.
        // `current_scene` is set only once the root has accepted it.
        if (engine_.objects.alive(next) && add_child(root_, next, false, 0)) {
            current_scene = next;
        }
    }
}

void Scene::input(Object* event) {
    if (root_ == nullptr || event == nullptr) {
        return;
    }
    const auto is = [this, event](const char* class_name) {
        // A class missing from the description counts as no match.
        const ClassInfo* cls = engine_.find_class(class_name);
        return cls != nullptr && event->cls->is_a(cls);
    };
    const bool is_key = is("InputEventKey");
    const bool is_shortcut = is_key || is("InputEventJoypadButton") || is("InputEventShortcut");
    // The mark is reset for each event, so what a callback handled before does not swallow this
    // one.
    input_handled = false;
    for (const InputStage& stage : input_stages) {
        if ((stage.takes == Takes::keys && !is_key) ||
            (stage.takes == Takes::shortcuts && !is_shortcut)) {
            continue;
        }
        // The nodes are gathered anew for each stage, so changes made by callbacks of an earlier
        // stage are taken into account.
        std::vector<Object*> all;
        collect(root_, all);
        std::vector<std::uint64_t> ids;
        // The reversed tree order gives the event to later siblings before earlier ones, and to
        // children before their parents.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (find(*it)->*stage.flag && can_process(*it)) {
                ids.push_back((*it)->id);
            }
        }
        for (std::uint64_t id : ids) {
            // Once a callback has handled the event, neither the remaining nodes nor the later
            // stages see it. An event freed by a callback ends the delivery too.
            if (input_handled || !engine_.objects.alive(event)) {
                return;
            }
            Object* node = engine_.objects.find(id);
            if (node != nullptr && find(node) != nullptr && find(node)->inside) {
                const void* arguments[] = {&event};
                call_virtual(*node, stage.virtual_name, arguments, nullptr);
            }
        }
        if (input_handled) {
            return;
        }
    }
}

bool Scene::can_process(const Object* node) const {
    // Reads the pause afresh on each call; process reads it once and calls runs_now directly.
    return runs_now(*this, node, find(node), tree_paused(tree_));
}

void Scene::propagate(std::int32_t what) {
    if (root_ == nullptr) {
        return;
    }
    // The receivers are fixed before the first is notified: a node added by a handler does not
    // hear this notification, and a freed one is skipped. Process modes and the pause play no
    // part.
    std::vector<Object*> all;
    collect(root_, all);
    std::vector<std::uint64_t> ids;
    for (Object* node : all) {
        ids.push_back(node->id);
    }
    for (std::uint64_t id : ids) {
        if (Object* node = engine_.objects.find(id)) {
            notify(node, what);
        }
    }
}

// ---- the text dump -------------------------------------------------------------------------

std::string Scene::dump(const Object* from) const {
    std::string text;
    // Without a starting node the dump begins at the root; with no root either, the text is empty.
    const Object* start = from != nullptr ? from : root_;
    if (start == nullptr) {
        return text;
    }
    struct Walker {
        const Scene& scene;
        std::string& text;
        void walk(const Object* node, int depth) const {
            const NodeState* state = scene.find(node);
            if (state == nullptr) {
                return;
            }
            // Each level indents by two spaces. A line might read "Enemy (Node2D) owner=Level
            // groups=foes,units unique queued"; the parts after the class appear only where they
            // apply.
            text.append(static_cast<std::size_t>(depth) * 2, ' ');
            text += to_utf8(state->name) + " (" + node->cls->name + ")";
            if (state->owner != nullptr) {
                // The lookup finds a state because release clears the owner of the nodes an object
                // owned before it erases that object's own state.
                text += " owner=" + to_utf8(scene.find(state->owner)->name);
            }
            if (!state->groups.empty()) {
                text += " groups=";
                for (std::size_t i = 0; i < state->groups.size(); ++i) {
                    text += (i ? "," : "") + state->groups[i];
                }
            }
            if (state->unique_name) {
                text += " unique";
            }
            if (state->internal_mode != 0) {
                text += state->internal_mode == 1 ? " internal=front" : " internal=back";
            }
            if (state->queued) {
                text += " queued";
            }
            text += "\n";
            for (const Object* child : state->children) {
                walk(child, depth + 1);
            }
        }
    };
    Walker{*this, text}.walk(start, 0);
    return text;
}

} // namespace fakeengine
