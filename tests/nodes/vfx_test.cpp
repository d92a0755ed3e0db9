// The visual effect node on the stand-in's tree: played from code and from its inspector button.
#include "pkg/nodes/nodes.h"
#include "pkg/tools/vfx/vfx.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

namespace {

using fakeengine::Object;
using namespace pkg::tools;

class Effects : public TreeFixture {};

TEST_F(Effects, PlayFromCodeAndFromTheInspectorButton) {
    Object* effect = Add("Node3D", U"Upgrade");
    Add("AnimationPlayer", U"AnimationPlayer", effect);
    vfx::Effect node;
    node.Attach(gd::Node3D(effect));
    node.Play();
    ASSERT_EQ(session->animations().size(), 1u);
    EXPECT_EQ(session->animations()[0].name, "play");
    EXPECT_EQ(session->animations()[0].custom_blend, -1);
    EXPECT_EQ(session->animations()[0].custom_speed, 1);
    EXPECT_FALSE(session->animations()[0].from_end);

    const std::vector<pkg::nodes::Property> properties = node.GetPropertyList();
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].name, "play");
    EXPECT_EQ(properties[0].hint, 39u);
    EXPECT_EQ(properties[0].hint_string, "Play");
    EXPECT_EQ(properties[0].usage, 4u);
    EXPECT_EQ(properties[0].type, 25u);
    EXPECT_FALSE(node.Get("other"));
    std::optional<pkg::nodes::Value> button = node.Get("play");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->type(), gd::Type::Callable);
    vfx::PlayOn(gd::Node(effect).get_instance_id());
    EXPECT_EQ(session->animations().size(), 2u);
    // A node that is gone plays nothing.
    const std::uint64_t gone = gd::Node(effect).get_instance_id();
    Free(effect);
    vfx::PlayOn(gone);
    EXPECT_EQ(session->animations().size(), 2u);
}

} // namespace
