// The stand-in's owners when nodes are freed: a freed owner leaves no node pointing at it, wherever
// its owned nodes are by then, and freeing an owned node or handing it to another owner leaves
// the first owner nothing stale to clear later.
#include "fixture.h"

namespace scene_test {
namespace {

class OwnersTest : public TreeWithBranch {
protected:
    // Plain nodes outside the tree; D and C owned by A.
    void MakeBranch() {
        TreeWithBranch::MakeBranch("Node");
        Call(d, "set_owner", Node(a));
        Call(c, "set_owner", Node(a));
    }
    Object* OwnerOf(Object* node) { return Call(node, "get_owner").object(); }
    void Free(Object* node) { engine().destroy_object(node, "owners test"); }
};

TEST_F(OwnersTest, AFreedOwnerIsClearedEvenFromNodesThatLeftItsBranch) {
    MakeBranch();
    // Outside the tree a removed branch keeps its owners, so D still names A from elsewhere.
    Call(a, "remove_child", Node(b));
    ASSERT_EQ(OwnerOf(d), a);
    Free(a);
    EXPECT_EQ(OwnerOf(d), nullptr);
    EXPECT_TRUE(Errors().empty());
    Free(b);
}

TEST_F(OwnersTest, AFreedOwnedNodeLeavesNothingForItsOwnerToClear) {
    MakeBranch();
    Call(root, "add_child", Node(a));
    Object* freed = d;
    Free(d);
    EXPECT_EQ(scene().find(freed), nullptr);
    // The owner going later must not bring back a state for the node already gone.
    Free(a);
    EXPECT_EQ(scene().find(freed), nullptr);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(OwnersTest, ANodeHandedToAnotherOwnerKeepsItWhenTheFirstIsFreed) {
    struct Case {
        const char* how;
        bool replace; // moved by replace_by, else by set_owner
    };
    for (const Case entry : {Case{"set_owner", false}, Case{"replace_by", true}}) {
        SCOPED_TRACE(entry.how);
        MakeBranch();
        Call(root, "add_child", Node(a));
        Object* keeper = nullptr;
        if (entry.replace) {
            // A's place and the nodes it owned pass to the replacement; A is left alone.
            keeper = Make("Node", U"Keeper");
            Call(a, "replace_by", Node(keeper), Bool(false));
            ASSERT_EQ(OwnerOf(d), keeper);
            ASSERT_EQ(OwnerOf(c), keeper);
        } else {
            // D passes from A to B, and B with D moves out from under A.
            keeper = b;
            Call(d, "set_owner", Node(keeper));
            Call(a, "remove_child", Node(b));
            Call(root, "add_child", Node(b));
            ASSERT_EQ(OwnerOf(d), keeper);
        }
        Free(a);
        EXPECT_EQ(OwnerOf(d), keeper);
        EXPECT_TRUE(Errors().empty());
        Free(keeper);
    }
}

} // namespace
} // namespace scene_test
