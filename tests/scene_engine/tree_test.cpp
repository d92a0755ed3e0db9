// The stand-in's node tree: notification order, paths, names, add_child errors, owners,
// internal children, freeing at the end of the frame, groups, processing and quitting.
#include "fixture.h"

#include <algorithm>

namespace scene_test {
namespace {

using ::testing::ElementsAre;

// The events of the given kinds only, in order.
std::vector<std::string> Only(std::initializer_list<std::string_view> kinds) {
    std::vector<std::string> kept;
    for (const std::string& event : Events()) {
        // The kind is everything after the first colon and is compared whole, so asking for "1"
        // does not bring in "B:11" or "A:10". The view points into the event, which stays in the
        // log meanwhile.
        std::string_view kind = std::string_view(event).substr(event.find(':') + 1);
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) {
            kept.push_back(event);
        }
    }
    return kept;
}

// The branch is A with the children B and C, and D under B. It is built outside the tree, and a
// test adds A to the root when its own preparation is done.
class TreeTest : public TreeWithBranch {
protected:
    // All probes, so each logs its callbacks.
    void MakeBranch() { TreeWithBranch::MakeBranch("Probe"); }
};

TEST_F(TreeTest, RootWindowStartsTheTree) {
    EXPECT_EQ(root->cls->name, "Window");
    EXPECT_EQ(NameOf(root), "root");
    EXPECT_TRUE(Call(root, "is_inside_tree").boolean());
    EXPECT_EQ(Call(root, "get_tree").object(), engine().main_loop);
    EXPECT_EQ(Call(engine().main_loop, "get_root").object(), root);
    // A Window is itself a viewport, so the root answers with itself.
    EXPECT_EQ(Call(root, "get_viewport").object(), root);
    EXPECT_EQ(Call(root, "get_path").text(), "/root");
}

TEST_F(TreeTest, EnterTopDownReadyBottomUpExitBottomUp) {
    MakeBranch();
    // Making and linking the probes has already logged events of its own; the lists below are to
    // hold only what entering the tree causes.
    Events().clear();
    Call(root, "add_child", Node(a));
    EXPECT_THAT(Only({"10", "_enter_tree"}),
                ElementsAre("A:10", "A:_enter_tree", "B:10", "B:_enter_tree", "D:10",
                            "D:_enter_tree", "C:10", "C:_enter_tree"));
    // The engine's own handling (the _ready virtual) comes before the extension's part.
    EXPECT_THAT(Only({"13", "_ready"}), ElementsAre("D:_ready", "D:13", "B:_ready", "B:13",
                                                    "C:_ready", "C:13", "A:_ready", "A:13"));
    Events().clear();
    Call(root, "remove_child", Node(a));
    // Reversed: the extension hears EXIT_TREE before the engine's part.
    EXPECT_THAT(Only({"11", "_exit_tree"}),
                ElementsAre("C:_exit_tree", "C:11", "D:_exit_tree", "D:11", "B:_exit_tree", "B:11",
                            "A:_exit_tree", "A:11"));
    // D was not removed itself: it left the tree with its ancestor A, though B is still its
    // parent.
    EXPECT_FALSE(Call(d, "is_inside_tree").boolean());
    EXPECT_EQ(Call(d, "get_tree").object(), nullptr);

    // READY goes out once per node, again only after request_ready.
    Events().clear();
    // This arms B alone. On the second entry all four nodes get 10 (ENTER_TREE) again, while A, C
    // and D have had their 13 (READY) and do not get another.
    Call(b, "request_ready");
    Call(root, "add_child", Node(a));
    EXPECT_THAT(Only({"13"}), ElementsAre("B:13"));
    EXPECT_EQ(Only({"10"}).size(), 4u);
    EXPECT_TRUE(Call(b, "is_node_ready").boolean());
    Call(a, "queue_free");
}

TEST_F(TreeTest, ChildAddedDuringReadyIsReadiedAtOnce) {
    // A child added to a node that already readied gets its READY at once; one added to a
    // node outside the tree waits for the tree.
    MakeBranch();
    Call(root, "add_child", Node(a));
    Events().clear();
    Object* late = Make("Probe", U"Late");
    // C is inside the tree and ready, so Late enters and is readied within this one call, with no
    // frame needed.
    Call(c, "add_child", Node(late));
    EXPECT_THAT(Only({"10", "13"}), ElementsAre("Late:10", "Late:13"));
    Object* outside = Make("Probe", U"Outside");
    Object* under = Make("Probe", U"Under");
    Events().clear();
    Call(outside, "add_child", Node(under));
    EXPECT_THAT(Only({"10", "13"}), ElementsAre());
    EXPECT_THAT(Only({"18"}), ElementsAre("Under:18")); // parented
    Call(outside, "queue_free");
    Call(a, "queue_free");
}

TEST_F(TreeTest, PathsResolveAsTheEngineResolvesThem) {
    MakeBranch();
    Call(root, "add_child", Node(a));
    // "%D" is looked up among the unique names of the asking node's owner as well as its own. B
    // finds D because A owns them both; C is given no owner, so the same path fails from there.
    Call(b, "set_owner", Node(a));
    Call(d, "set_owner", Node(a));
    Call(d, "set_unique_name_in_owner", Bool(true));
    struct Case {
        Object* from;
        std::u32string path;
        Object* expected;
    };
    // Relative paths walk from the asking node: "../../C" from D goes to B, then A, then down to
    // C. An absolute path has to begin with the root's own name, so "/elsewhere/A" finds nothing.
    const Case cases[] = {
        {a, U"B", b},
        {a, U"B/D", d},
        {d, U"..", b},
        {d, U"../..", a},
        {d, U"../../C", c},
        {d, U".", d},
        {c, U"/root/A/B/D", d},
        {c, U"/root", root},
        {a, U"%D", d},
        {b, U"%D", d}, // through the owner of B
        {c, U"%D", nullptr},
        {a, U"B/D:position", d}, // subnames name properties, not nodes
        {a, U"Missing", nullptr},
        {a, U"B/Missing/D", nullptr},
        {root, U"..", nullptr},
        {c, U"/elsewhere/A", nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(fakeengine::to_utf8(test.path));
        EXPECT_EQ(Call(test.from, "get_node_or_null", Path(test.path)).object(), test.expected);
        EXPECT_EQ(Call(test.from, "has_node", Path(test.path)).boolean(), test.expected != nullptr);
    }
    // get_node_or_null() and has_node() stay silent about missing nodes, where get_node() below
    // reports an error. The message after << is evaluated only on failure, so front() is not
    // called on an empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Call(a, "get_node", Path(U"Nope")).object(), nullptr);
    EXPECT_THAT(Errors(), ElementsAre("Node not found: \"Nope\" (relative to \"/root/A\")."));
    EXPECT_EQ(Call(d, "get_path").text(), "/root/A/B/D");
    Call(a, "queue_free");
}

TEST_F(TreeTest, AbsolutePathsNeedTheTree) {
    Object* lone = Make("Node", U"Lone");
    EXPECT_EQ(Call(lone, "get_node_or_null", Path(U"/root")).object(), nullptr);
    // A relative path needs no tree, so this call succeeds and adds no error; the two errors below
    // come from the calls before and after it.
    EXPECT_EQ(Call(lone, "get_node_or_null", Path(U".")).object(), lone);
    EXPECT_EQ(Call(lone, "get_path").text(), "");
    EXPECT_THAT(Errors(), ElementsAre("Can't use get_node() with absolute paths from outside the "
                                      "active scene tree.",
                                      "Cannot get path of node as it is not in a scene tree."));
    engine().destroy_object(lone, "test");
}

TEST_F(TreeTest, ChildNamesAreMadeUnique) {
    Object* parent = Make("Node", U"Parent");
    Call(root, "add_child", Node(parent));
    Object* first = Make("Node3D", U"Item");
    Object* second = Make("Node3D", U"Item");
    Object* third = Make("Node3D", U"Item");
    Object* numbered = Make("Node3D", U"Item2");
    Object* nameless = Make("Node3D");
    Object* hidden = Make("Node3D", U"Item");
    Call(parent, "add_child", Node(first));
    // The true asks for a readable name. A taken name gets a number that counts up until it is
    // free, so this node becomes Item2 and the next Item3.
    Call(parent, "add_child", Node(second), Bool(true));
    Call(parent, "add_child", Node(third), Bool(true));
    // Its own name Item2 is taken by now, and so is Item3; the count goes on from the number it
    // has and ends at Item4.
    Call(parent, "add_child", Node(numbered), Bool(true));
    // A node without a name is called after its class.
    Call(parent, "add_child", Node(nameless), Bool(true));
    // Without the readable flag a clash gives a generated name that starts with "@Node3D@".
    Call(parent, "add_child", Node(hidden));
    EXPECT_EQ(NameOf(first), "Item");
    EXPECT_EQ(NameOf(second), "Item2");
    EXPECT_EQ(NameOf(third), "Item3");
    EXPECT_EQ(NameOf(numbered), "Item4");
    EXPECT_EQ(NameOf(nameless), "Node3D");
    EXPECT_TRUE(NameOf(hidden).starts_with("@Node3D@")) << NameOf(hidden);
    // Renaming validates the characters and uniqueness the same way.
    Call(first, "set_name", Text(U"a.b:c@d/e%f\"g"));
    EXPECT_EQ(NameOf(first), "a_b_c_d_e_f_g");
    // Item2, Item3 and Item4 belong to siblings, so the new name becomes Item5.
    Call(first, "set_name", Text(U"Item2"));
    EXPECT_EQ(NameOf(first), "Item5");
    EXPECT_EQ(Call(first, "get_name").text(), "Item5");
    Call(parent, "queue_free");
}

TEST_F(TreeTest, AddChildRefusesWithTheEngineErrors) {
    Object* parent = Make("Node", U"Parent");
    Object* other = Make("Node", U"Other");
    Object* child = Make("Node", U"Child");
    // This link sets up two of the cases: Child already has a parent when Other asks for it, and
    // Parent is above Child when Child asks for Parent.
    Call(parent, "add_child", Node(child));
    struct Case {
        Object* parent;
        Object* child;
        std::string error;
    };
    const Case cases[] = {
        {parent, nullptr, "Parameter \"p_child\" is null."},
        {parent, parent, "Can't add child 'Parent' to itself."},
        {other, child, "Can't add child 'Child' to 'Other', already has a parent 'Parent'."},
        {child, parent,
         "Can't add child 'Parent' to 'Child' as it would result in a cyclic dependency since "
         "'Parent' is already a parent of 'Child'."},
    };
    for (const Case& test : cases) {
        // Comparing with the count from before shows that each refusal reports one error, not
        // several.
        std::size_t before = Errors().size();
        Call(test.parent, "add_child", Node(test.child));
        ASSERT_EQ(Errors().size(), before + 1);
        EXPECT_EQ(Errors().back(), test.error);
    }
    // The refused calls must have left the links as they were.
    EXPECT_EQ(Call(child, "get_parent").object(), parent);
    EXPECT_EQ(Call(other, "get_child_count").integer(), 0);
    Call(other, "remove_child", Node(child));
    EXPECT_EQ(Errors().back(),
              "Cannot remove child node 'Child' as it is not a child of this node.");
    // Child goes with Parent, so it is not destroyed on its own.
    engine().destroy_object(parent, "test");
    engine().destroy_object(other, "test");
}

TEST_F(TreeTest, InternalChildrenKeepTheirPlaces) {
    Object* parent = Make("Node", U"Parent");
    Object* ordinary = Make("Node", U"Ordinary");
    Object* front = Make("Node", U"Front");
    Object* back = Make("Node", U"Back");
    Object* later = Make("Node", U"Later");
    Call(parent, "add_child", Node(ordinary));
    // The last argument picks the internal place: 2 puts the child behind the ordinary ones and 1,
    // below, in front of them. The result does not depend on the order of the calls, as Later,
    // added last, still stands before Back.
    Call(parent, "add_child", Node(back), Bool(false), Int(2));
    Call(parent, "add_child", Node(front), Bool(false), Int(1));
    Call(parent, "add_child", Node(later));
    // Internal children are left out unless the argument asks for them, so the count is 2 here and
    // 4 below.
    EXPECT_EQ(Call(parent, "get_child_count").integer(), 2);
    EXPECT_EQ(Call(parent, "get_child_count", Bool(true)).integer(), 4);
    EXPECT_EQ(Call(parent, "get_children", Bool(true)).objects(),
              (std::vector<Object*>{front, ordinary, later, back}));
    EXPECT_EQ(Call(parent, "get_children").objects(), (std::vector<Object*>{ordinary, later}));
    // Negative indices count from the end of the ordinary children: -1 is Later, not Back.
    EXPECT_EQ(Call(parent, "get_child", Int(-1)).object(), later);
    EXPECT_EQ(Call(parent, "get_child", Int(0), Bool(true)).object(), front);
    // Two ordinary children allow the indices 0 and 1, so 2 is one past the end and yields null
    // with an error.
    EXPECT_EQ(Call(parent, "get_child", Int(2)).object(), nullptr);
    EXPECT_EQ(Errors().back(), "Index p_index = 2 is out of bounds (2 - 0).");
    engine().destroy_object(parent, "test");
}

TEST_F(TreeTest, OwnersMustBeAncestorsAndLeaveWithTheBranch) {
    MakeBranch();
    Call(root, "add_child", Node(a));
    Call(d, "set_owner", Node(a));
    EXPECT_EQ(Call(d, "get_owner").object(), a);
    // B is C's sibling, not its ancestor. The refusal leaves C's owner null.
    Call(c, "set_owner", Node(b));
    EXPECT_EQ(Errors().back(), "Invalid owner. Owner must be an ancestor in the tree.");
    EXPECT_EQ(Call(c, "get_owner").object(), nullptr);
    // D leaves A's branch with B: its owner A is no longer above it.
    Call(d, "set_owner", Node(a));
    Call(b, "set_owner", Node(a));
    Object* keeper = Make("Node", U"Keeper");
    Call(root, "add_child", Node(keeper));
    // A is inside the tree here, so removing B drops each owner that no longer stands above its
    // node: B's own and D's, one level further down.
    Call(a, "remove_child", Node(b));
    EXPECT_EQ(Call(b, "get_owner").object(), nullptr);
    EXPECT_EQ(Call(d, "get_owner").object(), nullptr);
    Call(keeper, "add_child", Node(b));
    Call(a, "queue_free");
    Call(keeper, "queue_free");
}

TEST_F(TreeTest, QueueFreeWaitsForTheEndOfTheFrame) {
    MakeBranch();
    Call(root, "add_child", Node(a));
    // Taken now, because B must not be read once the frame has freed it; the id can still be
    // looked up safely.
    std::uint64_t id = b->id;
    Events().clear();
    Call(b, "queue_free");
    Call(b, "queue_free"); // once is enough
    EXPECT_TRUE(Call(b, "is_queued_for_deletion").boolean());
    EXPECT_FALSE(Call(a, "is_queued_for_deletion").boolean());
    EXPECT_EQ(engine().objects.find(id), b);
    // The second queue_free() did not add a second entry.
    EXPECT_EQ(scene().delete_queue().size(), 1u);
    EXPECT_THAT(Only({"freed"}), ElementsAre());
    session.frame();
    EXPECT_EQ(engine().objects.find(id), nullptr);
    // PREDELETE first, then the branch leaves the tree, then the children go, the last first.
    EXPECT_THAT(Only({"1", "11", "freed"}),
                ElementsAre("B:1", "D:11", "B:11", "D:1", "D:freed", "B:freed"));
    EXPECT_EQ(Call(a, "get_children").objects(), (std::vector<Object*>{c}));
    Call(a, "queue_free");
}

TEST_F(TreeTest, GroupsAndGroupCalls) {
    MakeBranch();
    Call(root, "add_child", Node(a));
    Object* plain = Make("Node", U"Plain");
    Call(a, "add_child", Node(plain));
    Object* outside = Make("Probe", U"Outside");
    // The nodes join in an order that differs from tree order, so the results below cannot simply
    // repeat it. Outside joins too, but never enters the tree and must not show up.
    for (Object* member : {c, plain, d, outside}) {
        Call(member, "add_to_group", Name(U"targets"));
    }
    // Joining twice does not make D appear, or be called, twice.
    Call(d, "add_to_group", Name(U"targets"));
    EXPECT_TRUE(Call(d, "is_in_group", Name(U"targets")).boolean());
    EXPECT_FALSE(Call(b, "is_in_group", Name(U"targets")).boolean());
    // Members inside the tree, in tree order.
    auto tree = engine().main_loop;
    EXPECT_EQ(Call(tree, "get_nodes_in_group", Name(U"targets")).objects(),
              (std::vector<Object*>{d, c, plain}));
    EXPECT_EQ(Call(tree, "get_first_node_in_group", Name(U"targets")).object(), d);

    Events().clear();
    // What follows the method's name is passed on to it. This form calls at once, so the events
    // are there without a frame or a flush.
    Call(tree, "call_group", Name(U"targets"), Name(U"hit"), Int(5), Text(U"fire"));
    Call(tree, "call_group", Name(U"targets"), Name(U"hit"));
    EXPECT_THAT(Only({"hit(5,fire)", "hit()"}),
                ElementsAre("D:hit(5,fire)", "C:hit(5,fire)", "D:hit()", "C:hit()"));
    // The plain node has no such method: passed over without a complaint.
    EXPECT_TRUE(session.failures().empty());

    Events().clear();
    // Flag 1 reverses the order and flag 2 defers the calls. Nothing has happened before the
    // flush; after it, C comes before D, where tree order has D first.
    Call(tree, "call_group_flags", Int(1 | 2), Name(U"targets"), Name(U"hit"), Int(1));
    EXPECT_THAT(Only({"hit(1)"}), ElementsAre());
    engine().flush_deferred();
    EXPECT_THAT(Only({"hit(1)"}), ElementsAre("C:hit(1)", "D:hit(1)"));

    Call(d, "remove_from_group", Name(U"targets"));
    EXPECT_EQ(Call(tree, "get_nodes_in_group", Name(U"targets")).objects(),
              (std::vector<Object*>{c, plain}));
    Call(d, "remove_from_group", Name(U"targets")); // not a member: nothing to do
    EXPECT_TRUE(Errors().empty());
    // Outside was never under A, so freeing A would not reach it.
    engine().destroy_object(outside, "test");
    Call(a, "queue_free");
}

TEST_F(TreeTest, ProcessingFollowsTreeOrderEachFrame) {
    Virtuals().physics_process = true;
    MakeBranch();
    Call(root, "add_child", Node(a));
    // Turns off C's _process and its notification 17 (PROCESS) but not _physics_process, which is
    // why C still appears in the first half of the list.
    Call(c, "set_process", Bool(false));
    Events().clear();
    session.frame();
    // The physics step goes through the whole tree before the process step starts; the two are not
    // mixed node by node.
    EXPECT_THAT(Only({"_process", "_physics_process"}),
                ElementsAre("A:_physics_process", "B:_physics_process", "D:_physics_process",
                            "C:_physics_process", "A:_process", "B:_process", "D:_process"));
    EXPECT_THAT(Only({"17"}), ElementsAre("A:17", "B:17", "D:17"));
    EXPECT_TRUE(Call(a, "is_processing").boolean());
    EXPECT_FALSE(Call(c, "is_processing").boolean());
    EXPECT_DOUBLE_EQ(Call(a, "get_process_delta_time").real(), engine().frame_delta);
    // The flags are shared with the tests that run later, so they go back to their defaults here.
    Virtuals() = {};
    Call(a, "queue_free");
}

TEST_F(TreeTest, InputGoesBottomUpUntilHandled) {
    Virtuals().process = false;
    Virtuals().input = true;
    MakeBranch();
    Call(root, "add_child", Node(a));
    Object* event = Make("InputEvent");
    Events().clear();
    scene().input(event);
    // No probe marks the event handled, so it reaches all four nodes, in exactly the reverse of
    // the tree order A, B, D, C.
    EXPECT_THAT(Only({"_input(InputEvent)"}),
                ElementsAre("C:_input(InputEvent)", "D:_input(InputEvent)", "B:_input(InputEvent)",
                            "A:_input(InputEvent)"));
    Virtuals() = {};
    Call(a, "queue_free");
    fakeengine::object_unreference(event, "test");
}

TEST_F(TreeTest, QuitEndsTheLoopWithItsCode) {
    EXPECT_FALSE(session.frame());
    // The call only leaves a request: the frame before it returned false, and the one after it
    // returns true with the code 3 in place.
    Call(engine().main_loop, "quit", Int(3));
    EXPECT_TRUE(session.frame());
    EXPECT_EQ(engine().exit_code, 3);
}

TEST_F(TreeTest, FreeingANodeTakesItsBranchOutOfTheTree) {
    MakeBranch();
    Call(root, "add_child", Node(a));
    Events().clear();
    // Destroys A at once through the extension interface, with no wait for the end of a frame as
    // with queue_free().
    session.function<gdx::function::object_destroy>("object_destroy")(a);
    // Children go the last first, each after its own children.
    EXPECT_THAT(Only({"freed"}), ElementsAre("C:freed", "D:freed", "B:freed", "A:freed"));
    EXPECT_EQ(Call(root, "get_child_count").integer(), 0);
}

TEST_F(TreeTest, NodesLeftInTheTreeAreFreedAtShutdown) {
    MakeBranch();
    Call(root, "add_child", Node(a));
    Events().clear();
    // Nothing has freed A, so the session has to. It is finished here, not in the teardown, so
    // that the events can still be checked.
    session.finish();
    EXPECT_THAT(Only({"11"}), ElementsAre("C:11", "D:11", "B:11", "A:11"));
    EXPECT_THAT(Only({"freed"}), ElementsAre("C:freed", "D:freed", "B:freed", "A:freed"));
    EXPECT_EQ(scene().root(), nullptr);
}

TEST_F(TreeTest, AnimationPlaysAreRecorded) {
    Object* player = Make("AnimationPlayer", U"Player");
    // Gives the player an animation called "hit"; the bare player further down shows that play()
    // refuses a name the player does not hold.
    session.give_animations(player, {"hit"});
    Call(root, "add_child", Node(player));
    EXPECT_FALSE(Call(player, "is_playing").boolean());
    Call(player, "play", Name(U"hit"), Int(-1), Real(1.0), Bool(false));
    EXPECT_TRUE(Call(player, "is_playing").boolean());
    EXPECT_EQ(Call(player, "get_current_animation").text(), "hit");
    Call(player, "stop");
    EXPECT_FALSE(Call(player, "is_playing").boolean());
    // The record of a play outlives stop(). It names the player by id, not by pointer.
    ASSERT_EQ(scene().animations.size(), 1u);
    EXPECT_EQ(scene().animations[0].name, "hit");
    EXPECT_EQ(scene().animations[0].player, player->id);
    EXPECT_DOUBLE_EQ(scene().animations[0].custom_speed, 1.0);

    // A player built without libraries holds nothing, so its play is refused as any other.
    Object* bare = Make("AnimationPlayer", U"Bare");
    Call(root, "add_child", Node(bare));
    Call(bare, "play", Name(U"hit"), Int(-1), Real(1.0), Bool(false));
    EXPECT_FALSE(Call(bare, "is_playing").boolean());
    EXPECT_EQ(scene().animations.size(), 1u) << "nothing recorded";
    const auto log = session.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().description, "Animation not found: hit.");
    Call(player, "queue_free");
    Call(bare, "queue_free");
}

} // namespace
} // namespace scene_test

namespace scene_test {
namespace {

TEST_F(TreeTest, NotificationsSentByHandGoThroughTheNodeHandling) {
    Object* probe = Make("Probe", U"Manual");
    // The check below compares the entire log, so what making the probe has written must go first.
    Events().clear();
    // The probe is outside the tree, yet a 13 (READY) sent by hand runs the _ready virtual before
    // the extension hears the number. The 0 sent next has no virtual tied to it and is only
    // logged.
    Call(probe, "notification", Int(13));
    Call(probe, "notification", Int(0), Bool(true));
    EXPECT_THAT(Events(), ElementsAre("Manual:_ready", "Manual:13", "Manual:0"));
    EXPECT_TRUE(Call(probe, "is_processing").boolean()); // its _process is overridden
    engine().destroy_object(probe, "test");
}

} // namespace
} // namespace scene_test
