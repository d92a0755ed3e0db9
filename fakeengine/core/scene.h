// The scene tree of the stand-in engine: nodes with their parents, ordered children, owners,
// groups and unique names; the tree with its root window; notifications, processing and the
// free queue run at the end of each frame.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fakeengine {

class Engine;

// Notification numbers the tree sends, as the engine numbers them.
namespace notification {
constexpr std::int32_t postinitialize = 0;
constexpr std::int32_t predelete = 1;
constexpr std::int32_t enter_tree = 10;
constexpr std::int32_t exit_tree = 11;
constexpr std::int32_t ready = 13;
constexpr std::int32_t physics_process = 16;
constexpr std::int32_t process = 17;
constexpr std::int32_t parented = 18;
constexpr std::int32_t unparented = 19;
constexpr std::int32_t scene_instantiated = 20;
constexpr std::int32_t post_enter_tree = 27;
} // namespace notification

// What the engine keeps for one node.
struct NodeState {
    std::u32string name;
    Object* parent = nullptr;
    std::vector<Object*> children; // in order: front internals, ordinary, back internals
    Object* owner = nullptr;
    // The nodes naming this one their owner, in no order, so a freed owner is cleared from
    // them without a walk over every node.
    std::vector<Object*> owned;
    std::vector<std::string> groups; // in joining order
    std::vector<bool> persistent_groups;
    bool unique_name = false;
    int internal_mode = 0; // under its parent: 0 none, 1 front, 2 back
    bool inside = false;
    bool ready_sent = false; // READY went out once; again only after request_ready
    bool ready_requested = false;
    bool ready_notified = false; // READY propagation reached it in the current stay in the tree
    bool queued = false;
    bool processing = false;
    bool physics_processing = false;
    bool processing_input = false;
    bool processing_shortcut_input = false;
    bool processing_unhandled_input = false;
    bool processing_unhandled_key_input = false;
    int blocked = 0; // busy adding or removing children
};

// One call of AnimationPlayer.play, as the tests read it back.
struct PlayedAnimation {
    std::uint64_t player = 0;
    std::string name;
    double custom_blend = -1.0;
    double custom_speed = 1.0;
    bool from_end = false;
    bool backwards = false;
};

// What an AnimationPlayer is playing.
struct AnimationState {
    std::string current;
    bool playing = false;
};

class Scene {
public:
    explicit Scene(Engine& engine);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Whether the object is of the engine class Node or below it.
    bool is_node(const Object* object) const noexcept;
    // The node state of a node, made on first use; null for anything else.
    NodeState* node(const Object* object);
    const NodeState* find(const Object* object) const;

    // ---- the tree ------------------------------------------------------------------------
    // Makes `tree` (a SceneTree) the running tree, with a new root window named "root"; nodes
    // added under the root enter the tree with it at start_tree.
    void attach_tree(Object* tree);
    void start_tree();
    // Takes every node out of the tree and frees the root window with its descendants.
    void detach_tree();
    Object* tree() const noexcept { return tree_; }
    Object* root() const noexcept { return root_; }
    Object* current_scene = nullptr;
    // Changes with the tree's shape (children added, removed, reordered or freed), so what is
    // worked out from the tree can be kept until it changes. The numbers are unique across the
    // scenes of a process, so a scene made where another was freed never repeats one.
    std::uint64_t tree_version = next_tree_version();
    void note_tree_change() noexcept { tree_version = next_tree_version(); }
    static std::uint64_t next_tree_version() noexcept {
        static std::uint64_t last = 0;
        return ++last;
    }
    // Processing switched on or off for some node, so the lists of processing nodes the frames
    // keep are made again.
    void note_processing_change() noexcept { ++processing_version_; }
    // The scene change_scene_to_* made, put in place at the end of the frame's process step.
    Object* pending_scene = nullptr;

    // ---- node operations, each reporting the engine's own errors -----------------------------
    bool add_child(Object* parent, Object* child, bool readable, int internal_mode);
    bool remove_child(Object* parent, Object* child);
    void set_name(Object* node, std::u32string_view name);
    void set_owner(Object* node, Object* owner);
    // Marks the node's name unique within its owner; a name another node of that owner already
    // claims is refused with the engine's error, naming `function`.
    bool claim_unique_name(Object* node, std::string_view function);
    // The node at `path` from `from` ("a/b", "../x", "/root/a", "%Unique", "."); null when
    // there is none.
    Object* resolve(Object* from, std::u32string_view path);
    // "/root/a/b" inside the tree, else the names up to the topmost ancestor.
    std::u32string path_of(const Object* node) const;
    void add_to_group(Object* node, std::string_view group, bool persistent);
    void remove_from_group(Object* node, std::string_view group);
    bool in_group(const Object* node, std::string_view group) const;
    // Members of the group inside the tree, in tree order.
    std::vector<Object*> group_members(std::string_view group) const;
    // The node's children, internal ones only when asked for.
    std::vector<Object*> children(const Object* node, bool include_internal) const;
    void queue_free(Object* node);
    void request_ready(Object* node);
    // Replaces `node` in its parent by `replacement`, optionally carrying the groups over.
    void replace_by(Object* node, Object* replacement, bool keep_groups);

    // ---- frames ------------------------------------------------------------------------------
    // Sends PROCESS or PHYSICS_PROCESS and calls the matching virtual on every processing node,
    // in tree order.
    void process(bool physics, double delta);
    // Sends an input event through the engine's stages (_input, _shortcut_input,
    // _unhandled_key_input for keys, _unhandled_input), each to the nodes taking it in reverse
    // tree order, until a node marks it handled.
    void input(Object* event);
    // Whether the node runs now: its process mode (inherited up the tree, pausable at the root)
    // against the tree's pause.
    bool can_process(const Object* node) const;
    // Sends the notification to every node of the tree, parents before children.
    void propagate(std::int32_t what);
    // Frees the nodes queued with queue_free, in queue order.
    void flush_delete_queue();
    const std::vector<std::uint64_t>& delete_queue() const noexcept { return delete_queue_; }

    // Called by the engine while it destroys `object`, after PREDELETE: a node leaves its
    // parent and the tree, and its children are freed, the last first.
    void release(Object* object);

    // Sends a notification to the node: the engine's own handling first, then the extension
    // instance; reversed sends the extension its part first.
    void notify(Object* node, std::int32_t what, bool reversed = false);

    // Logs an engine error line, as the engine's error macros print it.
    void report_error(std::string_view function, std::string message);

    // ---- records -----------------------------------------------------------------------------
    std::vector<PlayedAnimation> animations;
    std::unordered_map<std::uint64_t, AnimationState> animation_states; // by player id
    bool input_handled = false; // set by Viewport.set_input_as_handled for the current event
    // The tree as text, one node a line, indented by depth: name, class, owner, groups, flags.
    std::string dump(const Object* from = nullptr) const;

private:
    void enter_tree(Object* node);
    void propagate_ready(Object* node);
    void exit_tree(Object* node);
    void emit(Object* object, std::u32string_view signal, Object* argument = nullptr);
    void validate_child_name(Object* parent, Object* child, bool readable);
    bool has_child_named(const NodeState& parent, std::u32string_view name,
                         const Object* except) const;
    Object* child_named(const Object* parent, std::u32string_view name);
    Object* find_unique(Object* owner, std::u32string_view name);
    // Every change of a node's owner goes here, which keeps the owner's list of owned nodes.
    void assign_owner(Object* node, NodeState& state, Object* owner);
    void collect(Object* node, std::vector<Object*>& nodes) const;
    // A node a step may run, with its state and whether it has an internal physics step (which
    // its class alone decides). The state's address holds while the tree keeps its shape: a
    // node's state goes only when the node is freed, and a free changes the tree's version.
    struct ProcessEntry {
        Object* node;
        NodeState* state;
        bool internal;
    };
    // The nodes of the tree a step may run, in tree order: those processing (or physics
    // processing, with those having an internal physics step). Walked from the root only when
    // the tree's shape or a node's processing changed since the list was made.
    struct ProcessList {
        std::uint64_t tree_version = 0;
        std::uint64_t processing_version = 0;
        const Object* root = nullptr;
        std::vector<ProcessEntry> entries;
    };
    const std::vector<ProcessEntry>& processing_nodes(bool physics);
    // One node the current step runs, settled before any runs.
    struct StepEntry {
        ProcessEntry entry;
        std::uint64_t id;
        bool runs; // its own callback, not only its internal physics step
    };
    // The PROCESS or PHYSICS_PROCESS of one node: the virtual, then the extension's notification
    // if the node still exists.
    void notify_step(Object* node, bool physics);
    bool is_ancestor(const Object* ancestor, const Object* node) const;

    Engine& engine_;
    const ClassInfo* node_class_ = nullptr;
    Object* tree_ = nullptr;
    Object* root_ = nullptr;
    std::unordered_map<const Object*, NodeState> nodes_;
    std::vector<std::uint64_t> delete_queue_;
    std::uint64_t unreadable_counter_ = 1;
    std::uint64_t processing_version_ = 1;
    ProcessList process_list_;
    ProcessList physics_list_;
    // The step's nodes: id and whether its own callback runs. Kept between frames so a steady
    // frame allocates nothing; a step started inside another takes a list of its own.
    std::vector<StepEntry> step_nodes_;
    bool stepping_ = false;
};

// Defines a behaviour under the hash the description gives the method, so a wrong hash in the
// description and in the library meet the same strict check; a method the description lacks is
// reported.
void define_described(Engine& engine, std::string_view class_name, std::string_view method,
                      Behaviour behaviour);

// Object.get_property_list over the described and the registered properties (scene_properties.cpp);
// installed with the node methods.
void install_property_list_methods(Engine& engine);

} // namespace fakeengine
