// Engine methods of the node tree: Node, SceneTree, Viewport and AnimationPlayer, over the scene
// model of scene.cpp.
#include "core/builtins.h"
#include "core/engine.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <algorithm>

namespace fakeengine {

namespace {

// Binds the script-visible methods of nodes, the scene tree, viewports, animation players and the
// host instance to behaviours that work on the scene model. The install functions register lambdas
// through define_described, which looks the method up in the engine's API description, so that
// description must be loaded before install_scene_methods runs. A later call reaches its lambda as
// a MethodCall: the lambda reads the arguments, works on the Scene held by the engine and leaves
// any answer in the call's result. Most tree rules stay in Scene; the code here supplies argument
// defaults, range checks and error lines. Where it edits NodeState directly, it must itself tell
// Scene when cached lists go stale.
constexpr std::int64_t group_call_reverse = 1;
// The two flags are separate bits tested one by one, so a value of 3 asks for calls that are both
// in reverse order and deferred.
constexpr std::int64_t group_call_deferred = 2;

// Dereferences the engine's scene pointer unchecked, so the scene must exist before any behaviour
// that uses it is called.
Scene& scene_of(MethodCall& call) {
    return *call.engine.scene;
}

// Reads a trailing argument the caller may have left out. With add_child(child) the argument count
// is 1, so index 1 is out of range and `otherwise` is returned without touching the arguments.
bool optional_flag(MethodCall& call, std::size_t index, bool otherwise) {
    return call.arguments.size() > index ? call.boolean(index) : otherwise;
}

// Builds a typed array of nodes in the order given and makes it the call's result. An empty vector
// still yields an array typed to Node, not a null result.
void return_nodes(MethodCall& call, const std::vector<Object*>& nodes) {
    Variant result{};
    result.type = ArrayType;
    array_make(result.data, call.method.qualified());
    ArrayValue* array = array_value(result.data, call.method.qualified());
    // The element type and class are set before any element goes in, which makes this a typed
    // array even when the loop below adds nothing.
    array->shared->element_type = ObjectType;
    array->shared->element_class = U"Node";
    for (Object* node : nodes) {
        Variant element{};
        variant_set_object(element, node);
        array->shared->elements.push_back(element);
    }
    // The local Variant is not destroyed after this copy: the array it holds now belongs to the
    // call's result, and destroying it here would leave the result dangling.
    call.result = result;
}

// Takes the path by value so it can be moved into the new NodePath, which then passes to the
// call's result without being destroyed here. An empty path still gives a result of type NodePath.
void return_node_path(MethodCall& call, std::u32string path) {
    Variant result{};
    result.type = NodePathType;
    node_path_make(result.data, std::move(path), call.method.qualified());
    call.result = result;
}

// The nearest node from `node` upward (itself included) of class `name`, inside the tree.
Object* nearest_of_class(Scene& scene, Engine& engine, Object* node, std::string_view name) {
    // An unknown class, an object without node state and a node outside the tree all end in null,
    // so the walk below starts only from a node that has state.
    const ClassInfo* wanted = engine.find_class(name);
    const NodeState* state = scene.find(node);
    if (wanted == nullptr || state == nullptr || !state->inside) {
        return nullptr;
    }
    // Each step dereferences the state of the current node. That holds because the start was
    // checked above and every later node is some node's parent. The is_a test accepts subclasses,
    // so a Window also answers a search for Viewport.
    for (Object* current = node; current != nullptr; current = scene.find(current)->parent) {
        if (current->cls->is_a(wanted)) {
            return current;
        }
    }
    return nullptr;
}

// Whether `object` has a method of that name, among the extension's or the engine's.
bool responds_to(Engine& engine, const Object* object, std::string_view method) {
    // Walks from the object's own class towards the base. Extension classes are asked one by one,
    // and a miss moves on to the parent.
    for (const ClassInfo* cls = object->cls; cls != nullptr; cls = cls->parent) {
        if (cls->extension != nullptr) {
            if (cls->extension->find_method(method) != nullptr) {
                return true;
            }
        } else if (cls->api != nullptr) {
            // The first class with an API description settles the answer, found or not, and
            // nothing above it is visited. Extension classes therefore have to be asked first,
            // which the walk's direction ensures.
            return engine.api.find_method(*cls->api, method) != nullptr;
        }
    }
    return false;
}

// Calls `method` on every member of `group` that has it, at once or at the end of the frame;
// members without the method are passed over, as the engine does.
void call_group(MethodCall& call, std::int64_t flags, std::size_t first) {
    // `first` is the index of the group name, so both entry points share this code. For
    // call_group_flags(flags, group, method, x) it is 1: the group is argument 1, the method
    // argument 2, and the arguments passed on start at 3. For call_group it is 0 and they start at
    // 2.
    constexpr std::string_view function = "SceneTree.call_group";
    Scene& scene = scene_of(call);
    std::string group = to_utf8(call.text(first));
    std::u32string method = call.text(first + 1);
    std::string method_utf8 = to_utf8(method);
    std::span<const Variant* const> arguments = call.arguments.subspan(first + 2);
    std::vector<Object*> members = scene.group_members(group);
    if ((flags & group_call_reverse) != 0) {
        std::reverse(members.begin(), members.end());
    }
    // Keeps ids, not pointers, because a method called on one member may free another. Each id is
    // looked up again just before its call, and a member gone by then is skipped.
    std::vector<std::uint64_t> ids;
    for (Object* member : members) {
        ids.push_back(member->id);
    }
    // Interned once for the whole group and released after the loop, so each callable made in
    // between is built from a live name entry.
    NameEntry* name = call.engine.names.intern(method, false);
    for (std::uint64_t id : ids) {
        Object* member = call.engine.objects.find(id);
        // The method check is made per member, since one group may mix classes that have the
        // method with classes that do not.
        if (member == nullptr || !responds_to(call.engine, member, method_utf8)) {
            continue;
        }
        TwoWords callable;
        callable_make_method(&callable, member->id, name, function);
        // A deferred call is handed to the engine with the callable and arguments and gives
        // nothing back here. A direct call has its result destroyed and its error dropped, so a
        // failure on one member does not stop the rest.
        if ((flags & group_call_deferred) != 0) {
            call.engine.defer(&callable, arguments, function);
        } else {
            Variant ignored{};
            gdx::CallError error{};
            callable_call(&callable, arguments.data(), static_cast<std::int64_t>(arguments.size()),
                          ignored, error, function);
            variant_destroy(ignored, function);
        }
        // The callable is made anew in each round, so it is destroyed in each round on both the
        // deferred and the direct path.
        native_destroy(CallableType, &callable, function);
    }
    call.engine.names.release(name, function);
}

// Shared by play, play_backwards and set_current_animation. It records the request as made and
// updates what the player is playing; no animation is run.
void play(MethodCall& call, bool backwards) {
    PlayedAnimation played;
    played.player = call.self->id;
    played.name = call.arguments.empty() ? std::string() : to_utf8(call.text(0));
    played.custom_blend = call.arguments.size() > 1 ? call.real(1) : -1.0;
    // Speed and from_end are read only for forward play. play_backwards records speed 1.0 and
    // from_end false, with the backwards flag telling the two apart.
    played.custom_speed = !backwards && call.arguments.size() > 2 ? call.real(2) : 1.0;
    played.from_end = !backwards && call.arguments.size() > 3 && call.boolean(3);
    played.backwards = backwards;
    AnimationState& state = scene_of(call).animation_states[call.self->id];
    // An empty name keeps the current animation. After play("walk"), play("") leaves `current` at
    // "walk" and playing true, while the record keeps the empty name.
    if (!played.name.empty()) {
        state.current = played.name;
    }
    // A player that has no current animation stays stopped even though play was called. The
    // request is still added to the records below.
    state.playing = !state.current.empty();
    scene_of(call).animations.push_back(std::move(played));
}

void install_node_methods(Engine& engine) {
    install_property_list_methods(engine);
    define_described(engine, "Node", "add_child", [](MethodCall& call) {
        int internal = call.arguments.size() > 2 ? static_cast<int>(call.integer(2)) : 0;
        // Internal modes run from 0 to 2, as in NodeState. Any other number is treated as 0, an
        // ordinary child, and reports no error.
        if (internal < 0 || internal > 2) {
            internal = 0;
        }
        scene_of(call).add_child(call.self, call.object(0), optional_flag(call, 1, false),
                                 internal);
    });
    define_described(engine, "Node", "remove_child", [](MethodCall& call) {
        scene_of(call).remove_child(call.self, call.object(0));
    });
    define_described(engine, "Node", "add_sibling", [](MethodCall& call) {
        Scene& scene = scene_of(call);
        const NodeState* state = scene.find(call.self);
        if (state == nullptr || state->parent == nullptr) {
            scene_of(call).report_error("Node.add_sibling",
                                        "Can't add sibling to a node without a parent.");
            return;
        }
        Object* parent = state->parent;
        Object* sibling = call.object(0);
        // The sibling takes this node's internal mode, so placing it next to this node keeps front
        // internals, ordinary children and back internals in their separate runs. If add_child
        // refuses, nothing is moved.
        if (!scene.add_child(parent, sibling, optional_flag(call, 1, false),
                             state->internal_mode)) {
            return;
        }
        auto& siblings = scene.node(parent)->children;
        // add_child chose the place, so the sibling is taken out and put back right after this
        // node. With this node a and children [a, b, s], erasing s gives [a, b] and inserting
        // gives [a, s, b]. This node is searched for only after the erase, which invalidates
        // iterators at and behind the removed place.
        siblings.erase(std::find(siblings.begin(), siblings.end(), sibling));
        auto self = std::find(siblings.begin(), siblings.end(), call.self);
        siblings.insert(self == siblings.end() ? self : self + 1, sibling);
        // The children were reordered directly, not through a Scene method, so the version must
        // change here. Otherwise lists cached by tree order, such as the processing nodes, would
        // keep the old order.
        scene.note_tree_change();
    });
    define_described(engine, "Node", "get_child_count", [](MethodCall& call) {
        call.return_integer(static_cast<std::int64_t>(
            scene_of(call).children(call.self, optional_flag(call, 0, false)).size()));
    });
    define_described(engine, "Node", "get_children", [](MethodCall& call) {
        return_nodes(call, scene_of(call).children(call.self, optional_flag(call, 0, false)));
    });
    define_described(engine, "Node", "get_child", [](MethodCall& call) {
        std::vector<Object*> children =
            scene_of(call).children(call.self, optional_flag(call, 1, false));
        // Negative indexes count from the end. With 3 children, -1 becomes 2 and returns the last
        // one, while -4 becomes -1 and is refused. The count leaves out internal children unless
        // the second argument asks for them.
        std::int64_t index = call.integer(0);
        auto count = static_cast<std::int64_t>(children.size());
        if (index < 0) {
            index += count;
        }
        if (index < 0 || index >= count) {
            scene_of(call).report_error(
                "Node.get_child", "Index p_index = " + std::to_string(call.integer(0)) +
                                      " is out of bounds (" + std::to_string(count) + " - 0).");
            return;
        }
        call.return_object(children[static_cast<std::size_t>(index)]);
    });
    define_described(engine, "Node", "has_node", [](MethodCall& call) {
        // Resolves the path just as get_node does but logs no error line for a missing node, so it
        // suits probing.
        call.return_boolean(scene_of(call).resolve(call.self, call.text(0)) != nullptr);
    });
    define_described(engine, "Node", "get_node_or_null", [](MethodCall& call) {
        call.return_object(scene_of(call).resolve(call.self, call.text(0)));
    });
    define_described(engine, "Node", "get_node", [](MethodCall& call) {
        Scene& scene = scene_of(call);
        std::u32string path = call.text(0);
        Object* found = scene.resolve(call.self, path);
        if (found == nullptr) {
            scene_of(call).report_error(
                "Node.get_node", "Node not found: \"" + to_utf8(path) + "\" (relative to \"" +
                                     to_utf8(scene.path_of(call.self)) + "\").");
        }
        // A missing node is logged above and then returned as null, so callers still have to check
        // the result.
        call.return_object(found);
    });
    define_described(engine, "Node", "get_parent", [](MethodCall& call) {
        const NodeState* state = scene_of(call).find(call.self);
        call.return_object(state != nullptr ? state->parent : nullptr);
    });
    define_described(engine, "Node", "find_child", [](MethodCall& call) {
        Scene& scene = scene_of(call);
        std::u32string pattern = call.text(0);
        bool recursive = optional_flag(call, 1, true);
        // Both options default to true. With `owned` set, a node without an owner is passed over
        // even if its name matches, so nodes added from code are found only once they have an
        // owner or when the caller passes false.
        bool owned = optional_flag(call, 2, true);
        // Wildcards: '*' any run of characters, '?' any one.
        auto matches = [](std::u32string_view text, std::u32string_view glob) {
            // Greedy matching with one remembered star. For "Enemy2" against "E*2", E matches, the
            // star is noted with mark 1, and 'n' fails against '2'. Each failure lets the star
            // take one more character until t reaches 5, where '2' matches and both strings end.
            std::size_t t = 0, g = 0, star = std::u32string_view::npos, mark = 0;
            while (t < text.size()) {
                if (g < glob.size() && (glob[g] == U'?' || glob[g] == text[t])) {
                    ++t;
                    ++g;
                } else if (g < glob.size() && glob[g] == U'*') {
                    star = g++;
                    mark = t;
                } else if (star != std::u32string_view::npos) {
                    // Retries from just behind the last star with one more character given to it.
                    // Earlier stars need no second try, since a later star can absorb whatever
                    // they would have taken.
                    g = star + 1;
                    t = ++mark;
                } else {
                    return false;
                }
            }
            // The text is used up, so only stars, which may match nothing, can remain in the
            // pattern. "ab" matches "ab*" but not "ab?".
            while (g < glob.size() && glob[g] == U'*') {
                ++g;
            }
            return g == glob.size();
        };
        std::vector<Object*> level = scene.children(call.self, false);
        while (!level.empty()) {
            for (Object* child : level) {
                const NodeState* state = scene.find(child);
                if ((!owned || state->owner != nullptr) && matches(state->name, pattern)) {
                    call.return_object(child);
                    return;
                }
            }
            if (!recursive) {
                break;
            }
            // The engine searches each child's branch in turn, depth first.
            std::vector<Object*> next;
            for (Object* child : level) {
                for (Object* grandchild : scene.children(child, false)) {
                    next.push_back(grandchild);
                }
            }
            level = std::move(next);
        }
    });
    define_described(engine, "Node", "is_inside_tree", [](MethodCall& call) {
        // Uses find, which makes no state, so an object the scene has no state for simply answers
        // false.
        const NodeState* state = scene_of(call).find(call.self);
        call.return_boolean(state != nullptr && state->inside);
    });
    define_described(engine, "Node", "get_tree", [](MethodCall& call) {
        const NodeState* state = scene_of(call).find(call.self);
        // A node outside the tree gets null, even while a tree is running.
        call.return_object(state != nullptr && state->inside ? scene_of(call).tree() : nullptr);
    });
    define_described(engine, "Node", "get_viewport", [](MethodCall& call) {
        call.return_object(nearest_of_class(scene_of(call), call.engine, call.self, "Viewport"));
    });
    define_described(engine, "Node", "get_window", [](MethodCall& call) {
        call.return_object(nearest_of_class(scene_of(call), call.engine, call.self, "Window"));
    });
    define_described(engine, "Node", "set_name",
                     [](MethodCall& call) { scene_of(call).set_name(call.self, call.text(0)); });
    define_described(engine, "Node", "get_name", [](MethodCall& call) {
        const NodeState* state = scene_of(call).node(call.self);
        call.return_name(state != nullptr ? state->name : std::u32string());
    });
    define_described(engine, "Node", "add_to_group", [](MethodCall& call) {
        scene_of(call).add_to_group(call.self, to_utf8(call.text(0)),
                                    optional_flag(call, 1, false));
    });
    define_described(engine, "Node", "remove_from_group", [](MethodCall& call) {
        scene_of(call).remove_from_group(call.self, to_utf8(call.text(0)));
    });
    define_described(engine, "Node", "is_in_group", [](MethodCall& call) {
        call.return_boolean(scene_of(call).in_group(call.self, to_utf8(call.text(0))));
    });
    define_described(engine, "Node", "queue_free",
                     [](MethodCall& call) { scene_of(call).queue_free(call.self); });
    define_described(engine, "Node", "set_owner",
                     [](MethodCall& call) { scene_of(call).set_owner(call.self, call.object(0)); });
    define_described(engine, "Node", "get_owner", [](MethodCall& call) {
        const NodeState* state = scene_of(call).find(call.self);
        call.return_object(state != nullptr ? state->owner : nullptr);
    });
    define_described(engine, "Node", "set_unique_name_in_owner", [](MethodCall& call) {
        Scene& scene = scene_of(call);
        NodeState* state = scene.node(call.self);
        bool enable = call.boolean(0);
        // Only switching on with an owner set needs the check: names are unique per owner, so
        // without one there is nothing to clash with. In that case the flag is set unchecked.
        if (enable && state->owner != nullptr) {
            std::u32string unique = U"%" + state->name;
            // Looks the name up as a "%Name" path from the owner, the same way scripts reach
            // unique nodes. Finding this node itself means the flag was already on and is no
            // conflict; finding another node refuses the change and leaves the flag as it was.
            Object* claimed = scene.resolve(state->owner, unique);
            if (claimed != nullptr && claimed != call.self) {
                scene_of(call).report_error("Node.set_unique_name_in_owner",
                                            "Setting node name '" + to_utf8(state->name) +
                                                "' to be unique within scene for '" +
                                                to_utf8(scene.path_of(call.self)) +
                                                "', but it's already claimed by '" +
                                                to_utf8(scene.path_of(claimed)) + "'.");
                return;
            }
        }
        state->unique_name = enable;
    });
    define_described(engine, "Node", "is_unique_name_in_owner", [](MethodCall& call) {
        const NodeState* state = scene_of(call).find(call.self);
        call.return_boolean(state != nullptr && state->unique_name);
    });
    define_described(engine, "Node", "get_path", [](MethodCall& call) {
        Scene& scene = scene_of(call);
        const NodeState* state = scene.find(call.self);
        if (state == nullptr || !state->inside) {
            scene_of(call).report_error("Node.get_path",
                                        "Cannot get path of node as it is not in a scene tree.");
            // The error path still returns an empty NodePath, so the caller gets the declared
            // return type and not a null.
            return_node_path(call, {});
            return;
        }
        return_node_path(call, scene.path_of(call.self));
    });
    define_described(engine, "Node", "replace_by", [](MethodCall& call) {
        scene_of(call).replace_by(call.self, call.object(0), optional_flag(call, 1, false));
    });
    define_described(engine, "Node", "request_ready",
                     [](MethodCall& call) { scene_of(call).request_ready(call.self); });
    define_described(engine, "Node", "is_node_ready", [](MethodCall& call) {
        const NodeState* state = scene_of(call).find(call.self);
        // request_ready makes a node count as not ready again, even though READY has already been
        // sent to it once.
        call.return_boolean(state != nullptr && state->ready_sent && !state->ready_requested);
    });
    // Ties a setter and getter name to the NodeState flag they work on, so one pair of lambdas
    // serves every switch in the table below.
    struct Switch {
        const char* setter;
        const char* getter;
        bool NodeState::*flag;
    };
    for (Switch entry :
         {Switch{"set_process", "is_processing", &NodeState::processing},
          Switch{"set_physics_process", "is_physics_processing", &NodeState::physics_processing},
          Switch{"set_process_input", "is_processing_input", &NodeState::processing_input}}) {
        // The lambda copies the member pointer out of `entry`, because the loop variable is gone
        // long before the method is called.
        define_described(engine, "Node", entry.setter, [flag = entry.flag](MethodCall& call) {
            Scene& scene = scene_of(call);
            bool& value = scene.node(call.self)->*flag;
            // Only a real change is noted. A script that calls set_process(true) every frame
            // therefore does not force the cached processing lists to be walked from the root
            // again.
            if (value != call.boolean(0)) {
                value = call.boolean(0);
                scene.note_processing_change();
            }
        });
        define_described(engine, "Node", entry.getter, [flag = entry.flag](MethodCall& call) {
            call.return_boolean(scene_of(call).node(call.self)->*flag);
        });
    }
    for (const char* method : {"get_process_delta_time", "get_physics_process_delta_time"}) {
        // Both getters return the same engine value, the delta of the frame being run; no separate
        // physics delta is kept here.
        define_described(engine, "Node", method,
                         [](MethodCall& call) { call.return_real(call.engine.frame_delta); });
    }
    // A node's notification goes through the engine's node handling as the tree's own do.
    define_described(engine, "Object", "notification", [](MethodCall& call) {
        auto what = static_cast<std::int32_t>(call.integer(0));
        bool reversed = optional_flag(call, 1, false);
        if (scene_of(call).is_node(call.self)) {
            scene_of(call).notify(call.self, what, reversed);
        } else {
            // Objects that are not nodes have no tree state to update, so the notification goes
            // straight to the instance.
            notify_instance(*call.self, what, reversed);
        }
    });
    // Only nodes can be queued; every other object answers false.
    define_described(engine, "Object", "is_queued_for_deletion", [](MethodCall& call) {
        const NodeState* state = scene_of(call).find(call.self);
        call.return_boolean(state != nullptr && state->queued);
    });
}

void install_tree_methods(Engine& engine) {
    // The stand-in makes no tweens (SceneTree.create_tween has no behaviour here), so the tree
    // processes none: the list is the empty typed array the engine gives a tree without tweens.
    define_described(engine, "SceneTree", "get_processed_tweens", [](MethodCall& call) {
        // The array is made directly in the call's result, so there is no local value to hand
        // over.
        call.result.type = ArrayType;
        array_make(call.result.data, call.method.qualified());
        ArrayValue* array = array_value(call.result.data, call.method.qualified());
        array->shared->element_type = ObjectType;
        array->shared->element_class = U"Tween";
    });
    define_described(engine, "SceneTree", "get_root", [](MethodCall& call) {
        Scene& scene = scene_of(call);
        // Only the running tree has the root window. Any other SceneTree object gets null.
        call.return_object(call.self == scene.tree() ? scene.root() : nullptr);
    });
    define_described(engine, "SceneTree", "call_group",
                     [](MethodCall& call) { call_group(call, 0, 0); });
    define_described(engine, "SceneTree", "call_group_flags",
                     [](MethodCall& call) { call_group(call, call.integer(0), 1); });
    // A method of the object by name, with the rest of the arguments; a name it lacks is the
    // engine's error line and a null result, and a refused call's error is this call's error,
    // so the caller sees it as the engine's own refusal.
    define_described(engine, "Object", "call", [](MethodCall& call) {
        constexpr std::string_view function = "Object.call";
        const std::u32string method = call.arguments.empty() ? std::u32string() : call.text(0);
        // Checked before a callable is made, so a missing method gives this error line and leaves
        // the result untouched.
        if (!responds_to(call.engine, call.self, to_utf8(method))) {
            scene_of(call).report_error(function, "Invalid call. Nonexistent function '" +
                                                      to_utf8(method) + "' in base '" +
                                                      call.self->cls->name + "'.");
            return;
        }
        NameEntry* name = call.engine.names.intern(method, false);
        TwoWords callable;
        callable_make_method(&callable, call.self->id, name, function);
        const std::span<const Variant* const> arguments = call.arguments.subspan(1);
        // The call's own result and error are passed through, so the target's return value and any
        // refusal, such as a wrong argument count, reach the caller directly. Argument 0, the
        // method name, has been cut off.
        callable_call(&callable, arguments.data(), static_cast<std::int64_t>(arguments.size()),
                      call.result, call.error, function);
        // The callable goes first and the name it was built from is released after it.
        native_destroy(CallableType, &callable, function);
        call.engine.names.release(name, function);
    });
    define_described(engine, "SceneTree", "get_nodes_in_group", [](MethodCall& call) {
        return_nodes(call, scene_of(call).group_members(to_utf8(call.text(0))));
    });
    define_described(engine, "SceneTree", "get_first_node_in_group", [](MethodCall& call) {
        std::vector<Object*> members = scene_of(call).group_members(to_utf8(call.text(0)));
        // Members come in tree order, so the front one is the first in the tree, not the first to
        // join. An empty group gives null.
        call.return_object(members.empty() ? nullptr : members.front());
    });
    define_described(engine, "SceneTree", "get_node_count", [](MethodCall& call) {
        std::vector<Object*> all;
        Scene& scene = scene_of(call);
        std::int64_t count = 0;
        if (scene.root() != nullptr) {
            // Counts level by level from the root, which is itself included, with internal
            // children counted too. A root with 2 children, one of which has 3, gives 1 + 2 + 3 =
            // 6. Without a root the count is 0.
            std::vector<Object*> level = {scene.root()};
            while (!level.empty()) {
                count += static_cast<std::int64_t>(level.size());
                std::vector<Object*> next;
                for (Object* node : level) {
                    for (Object* child : scene.children(node, true)) {
                        next.push_back(child);
                    }
                }
                level = std::move(next);
            }
        }
        call.return_integer(count);
    });
    define_described(engine, "SceneTree", "get_current_scene",
                     [](MethodCall& call) { call.return_object(scene_of(call).current_scene); });
    define_described(engine, "SceneTree", "set_current_scene", [](MethodCall& call) {
        Scene& scene = scene_of(call);
        Object* node = call.object(0);
        const NodeState* state = scene.find(node);
        // Null is accepted and clears the current scene. Any other node must be a direct child of
        // the root; on refusal the previous current scene stays.
        if (node != nullptr && (state == nullptr || state->parent != scene.root())) {
            scene_of(call).report_error(
                "SceneTree.set_current_scene",
                "Condition \"p_scene && p_scene->get_parent() != root\" is true.");
            return;
        }
        scene.current_scene = node;
    });
    define_described(engine, "Viewport", "set_input_as_handled",
                     [](MethodCall& call) { scene_of(call).input_handled = true; });
    define_described(engine, "Viewport", "is_input_handled",
                     [](MethodCall& call) { call.return_boolean(scene_of(call).input_handled); });
}

// The host's focus and pause reach the main loop and every node of the tree.
void install_instance_methods(Engine& engine) {
    // Pairs each host method with the notification number it sends, so one lambda body serves them
    // all.
    struct Event {
        const char* method;
        std::int32_t what;
    };
    for (Event event : {Event{"focus_in", 2016}, Event{"focus_out", 2017}, Event{"pause", 2015},
                        Event{"resume", 2014}}) {
        define_described(engine, "GodotInstance", event.method,
                         [what = event.what](MethodCall& call) {
                             // The main loop is told first and directly, because propagate reaches
                             // only the nodes of the tree. Without a main loop the nodes are still
                             // notified.
                             if (call.engine.main_loop != nullptr) {
                                 notify_instance(*call.engine.main_loop, what, false);
                             }
                             scene_of(call).propagate(what);
                         });
    }
}

void install_animation_methods(Engine& engine) {
    define_described(engine, "AnimationPlayer", "play",
                     [](MethodCall& call) { play(call, false); });
    define_described(engine, "AnimationPlayer", "play_backwards",
                     [](MethodCall& call) { play(call, true); });
    define_described(engine, "AnimationPlayer", "stop", [](MethodCall& call) {
        // Indexing makes a state for a player that never played, which then simply reads as
        // stopped.
        AnimationState& state = scene_of(call).animation_states[call.self->id];
        state.playing = false;
        // Unless the first argument asks to keep the state, the current animation is forgotten, so
        // a later play with an empty name has nothing to resume.
        if (!optional_flag(call, 0, false)) {
            state.current.clear();
        }
    });
    define_described(engine, "AnimationPlayer", "pause", [](MethodCall& call) {
        // Leaves `current` in place, unlike a plain stop, so play with an empty name picks the
        // same animation up again.
        scene_of(call).animation_states[call.self->id].playing = false;
    });
    define_described(engine, "AnimationPlayer", "is_playing", [](MethodCall& call) {
        auto& states = scene_of(call).animation_states;
        // Queries use find and not indexing, so asking about a player does not add an entry for
        // it.
        auto found = states.find(call.self->id);
        call.return_boolean(found != states.end() && found->second.playing);
    });
    define_described(engine, "AnimationPlayer", "get_current_animation", [](MethodCall& call) {
        auto& states = scene_of(call).animation_states;
        auto found = states.find(call.self->id);
        bool playing = found != states.end() && found->second.playing;
        // The name is given only while playing. A paused player answers with an empty text,
        // although its state still holds the name.
        call.return_text(playing ? from_utf8(found->second.current) : std::u32string());
    });
    define_described(engine, "AnimationPlayer", "set_current_animation",
                     [](MethodCall& call) { play(call, false); });
}

} // namespace

// Defines a behaviour under the hash the description gives the method, so a wrong hash in the
// description and in the library meet the same strict check.
void define_described(Engine& engine, std::string_view class_name, std::string_view method,
                      Behaviour behaviour) {
    // An unknown class and an unknown method both leave `found` null and meet the same failure
    // below.
    const ApiClass* description = engine.api.find_class(class_name);
    const ApiMethod* found =
        description != nullptr ? engine.api.find_method(*description, method) : nullptr;
    if (found == nullptr) {
        fail("install methods", "the description has no method " + std::string(class_name) + "." +
                                    std::string(method));
        // Returns after reporting so that `found` is not dereferenced for its hash below and the
        // method stays undefined.
        return;
    }
    engine.define(class_name, method, found->hash, std::move(behaviour));
}

// The single entry point for the behaviours above. Each install step looks its methods up in the
// description, so a renamed or missing one is reported during this call and not when a script
// first uses it.
void install_scene_methods(Engine& engine) {
    install_node_methods(engine);
    install_tree_methods(engine);
    install_animation_methods(engine);
    install_instance_methods(engine);
}

} // namespace fakeengine
