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
