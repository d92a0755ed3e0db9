// The core by frame: its bar follows the server's health, zero or below destroys it, later health
// changes nothing, and it leaves the tree on the first frame more than a second later.
#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/ProgressBar/ProgressBar.h"
#include "core/net.h"
#include "fixture.h"
#include "pkg/scenes/core/core.h"

namespace match_test {
namespace {

using pkg::scenes::core::GoCore;

class Core : public Match {
protected:
    GoCore& MakeCore() {
        node = Instance("res://levels/parts/core.tscn");
        return ValueOf<GoCore>(node);
    }
    double Bar() {
        return gd::ProgressBar(Child(node, U"HPBar/Sprite3D/SubViewport/ProgressBar")).get_value();
    }
    bool CollisionOff() { return gd::CollisionShape3D(Child(node, U"Collision")).is_disabled(); }
    Object* node = nullptr;
};

TEST_F(Core, HealthFromTheServerMovesTheBarAndZeroOrBelowDestroysIt) {
    for (const float last : {0.0F, -5.0F}) {
        GoCore& core = MakeCore();
        core.Health(50, 200);
        EXPECT_EQ(Bar(), 25);
        EXPECT_FALSE(core.Dead());
        core.Health(last, 200);
        const double killed = Bar();
        EXPECT_TRUE(core.Dead()) << last;
        EXPECT_FALSE(gd::Node3D(node).is_visible());
        EXPECT_TRUE(CollisionOff());
        // After destruction nothing changes, not even the bar.
        core.Health(150, 200);
        EXPECT_EQ(Bar(), killed);
        EXPECT_TRUE(core.Dead());
        gd::Node(node).queue_free();
        session->frame();
    }
}

// The bar is drawn in the sprite's own viewport: what the server's health writes is what the
// sprite shows, from the frame the bar appears.
TEST_F(Core, TheSpriteShowsTheBarTheHealthMoves) {
    GoCore& core = MakeCore();
    session->frame();
    Object* sprite = Child(node, U"HPBar/Sprite3D");
    ASSERT_NE(sprite, nullptr);
    const auto texture_property = sprite->properties.find("texture");
    ASSERT_NE(texture_property, sprite->properties.end()) << "the sprite has no picture";
    Object* texture = fakeengine::variant_object(texture_property->second);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(engine().pictures->viewport_of_texture(*texture),
              Child(node, U"HPBar/Sprite3D/SubViewport"));
    // Hidden until the first change of health, so never drawn yet.
    EXPECT_FALSE(session->digest_of(texture).has_value());
    core.Health(50, 200);
    session->frames(2);
    const auto quarter = session->digest_of(texture);
    ASSERT_TRUE(quarter.has_value());
    core.Health(100, 200);
    session->frames(2);
    const auto half = session->digest_of(texture);
    ASSERT_TRUE(half.has_value());
    EXPECT_NE(*half, *quarter);
    EXPECT_EQ(half, session->digest_of(Child(node, U"HPBar/Sprite3D/SubViewport")));
}

TEST_F(Core, ADestroyedCoreLeavesTheTreeOnTheSixtyFirstFrame) {
    GoCore& core = MakeCore();
    core.Health(0, 100);
    session->frames(60);
    EXPECT_NE(Child(session->root(), U"Core"), nullptr);
    EXPECT_EQ(core.DeadTimer(), [] {
        float sum = 0;
        for (int frame = 0; frame < 60; ++frame) {
            sum += static_cast<float>(1.0 / 60.0);
        }
        return sum;
    }());
    session->frame();
    EXPECT_EQ(Child(session->root(), U"Core"), nullptr);
}

TEST_F(Core, OnlyTheServerReachesHealth) {
    MakeCore();
    session->frame();
    const std::optional<fakeengine::RpcConfig> config =
        engine().network->rpc_config(node, "health");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->mode, 2);
    EXPECT_EQ(config->transfer_mode, 2);
    EXPECT_FALSE(config->call_local);
    EXPECT_EQ(config->channel, 2);
    fakeengine::Variant health{};
    fakeengine::Variant total{};
    fakeengine::variant_set_real(health, 50);
    fakeengine::variant_set_real(total, 100);
    session->deliver_rpc(node, "health", {&health, &total}, 1);
    EXPECT_EQ(Bar(), 50);
    fakeengine::variant_set_real(health, 10);
    session->deliver_rpc(node, "health", {&health, &total}, 7);
    EXPECT_EQ(Bar(), 50);
}

} // namespace
} // namespace match_test
