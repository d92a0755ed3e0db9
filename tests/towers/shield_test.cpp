// The shield over the game's shield scene: impacts kept in its own space, fading within a second,
// the ring of sixteen, sizing, one material per shield, and a shield without a material.
#include "classdb/ShaderMaterial/ShaderMaterial.h"
#include "fixture.h"
#include "variant/owned.h"

#include <vector>

namespace towers_test {
namespace {

class Shield : public TowerWorld {
protected:
    // Every call replaces shield_node, so with two shields Processing() speaks of the newer one.
    GoShield& MakeShield(gd::Vector3 at = {0, 0, 0}) {
        shield_node = Instance("res://scenes/towers/shield.tscn");
        gd::Node3D(shield_node).set_global_position(at);
        session->frame();
        return ValueOf<GoShield>(shield_node);
    }
    // A shader parameter as the material holds it.
    gd::convert::Raw Parameter(const GoShield& shield, std::string_view name) {
        auto [material, matched] = gd::Object::As<gd::ShaderMaterial>(shield.OwnMaterial());
        EXPECT_TRUE(matched);
        // The Raw returned below is borrowed from held. It lasts until the next Parameter call
        // replaces held, so a caller decodes it at once.
        held = gd::convert::PutAny(material.get_shader_parameter(name));
        return held.raw();
    }
    // The points are read from the engine's material, not from the shield's own ring, so they show
    // what was really written to the shader.
    std::vector<gd::Vector4> ImpactPoints(const GoShield& shield) {
        auto points =
            gd::convert::Traits<std::vector<gd::Vector4>>::Take(Parameter(shield, "impact_points"));
        EXPECT_TRUE(points);
        return points ? points.value() : std::vector<gd::Vector4>{};
    }
    void TearDown() override {
        // The variant is let go while the session still stands, since the base tear-down comes
        // after it.
        held = gd::OwnedVariant();
        TowerWorld::TearDown();
    }
    bool Processing() { return gd::Node(shield_node).is_physics_processing(); }

    Object* shield_node = nullptr;
    gd::OwnedVariant held;
};

// With the shield at height 5, a world hit at {1, 6, 0} becomes {1, 1, 0} in its own space, and W
// starts at full strength, 1.
TEST_F(Shield, OneImpactFadesWithinASecondThenTheShieldRests) {
    GoShield& shield = MakeShield({0, 5, 0});
    EXPECT_FALSE(Processing());
    shield.Hit({1, 6, 0});
    Settle();
    EXPECT_TRUE(Processing());
    ASSERT_EQ(shield.Points().Entries()[0], (gd::Vector4{1, 1, 0, 1})) << "in the shield's space";
    session->frames(30);
    // Thirty frames take half the strength, about 1/60 a frame. The tolerance of 0.02 leaves room
    // for one frame more or less.
    EXPECT_NEAR(shield.Points().Entries()[0].W, 0.5F, 0.02F);
    EXPECT_NEAR(ImpactPoints(shield)[0].W, 0.5F, 0.02F);
    const int faded = StepUntil([&] { return shield.Points().Entries()[0].W == 0; }, 40);
    ASSERT_GT(faded, 0);
    // Both waits are added up: the 30 frames above and those counted by StepUntil may reach 61,
    // one more than the sixty of a full second.
    EXPECT_LE(30 + faded, 61);
    // The next frame writes the sixteen zeros and switches processing off.
    session->frame();
    Settle();
    EXPECT_FALSE(Processing());
    const std::vector<gd::Vector4> written = ImpactPoints(shield);
    ASSERT_EQ(written.size(), 16u);
    for (const gd::Vector4& point : written) {
        EXPECT_EQ(point, (gd::Vector4{0, 0, 0, 0}));
    }
}

// Hits 1 to 16 fill entries 0 to 15, and hit 17 wraps round to entry 0. Entry 1 then holds the
// oldest mark, X = 2, and is the next to be overwritten, hence Index 1. No frame runs between the
// hits, so nothing fades meanwhile.
TEST_F(Shield, SeventeenImpactsOverwriteTheOldest) {
    GoShield& shield = MakeShield();
    for (int impact = 1; impact <= 17; ++impact) {
        shield.Hit({static_cast<float>(impact), 0, 0});
    }
    EXPECT_EQ(shield.Points().Entries()[0].X, 17);
    EXPECT_EQ(shield.Points().Entries()[1].X, 2);
    EXPECT_EQ(shield.Points().Entries()[15].X, 16);
    EXPECT_EQ(shield.Points().Index(), 1u);
}

// The hit is stored as {10, 2, 0} less {10, 0, 0}, which is {0, 2, 0}. Moving the shield
// afterwards must leave those numbers alone, or marks would slide over its surface.
TEST_F(Shield, MarksStayWhereTheyHitWhenTheShieldMoves) {
    GoShield& shield = MakeShield({10, 0, 0});
    shield.Hit({10, 2, 0});
    gd::Node3D(shield_node).set_global_position(gd::Vector3{-5, 3, 1});
    session->frame();
    const gd::Vector4 mark = ImpactPoints(shield)[0];
    EXPECT_EQ(mark.X, 0);
    EXPECT_EQ(mark.Y, 2);
    EXPECT_EQ(mark.Z, 0);
}

TEST_F(Shield, SizeScalesTheCollisionSetsTheDistanceAndShows) {
    GoShield& shield = MakeShield();
    EXPECT_FALSE(gd::Node3D(shield_node).is_visible());
    shield.SetSize(5);
    Settle();
    ExpectNear(shield.Collision.get_scale(), {5, 5, 5});
    EXPECT_TRUE(gd::Node3D(shield_node).is_visible());
    // The shader's distance is the size less one: 5 - 1 = 4.
    EXPECT_EQ(gd::convert::Traits<double>::Take(Parameter(shield, "extend_distance")).value(), 4);
    EXPECT_TRUE(Processing());
    // There is no impact to fade, so two frames are enough for the shield to write its state and
    // rest again.
    session->frames(2);
    EXPECT_FALSE(Processing());
    // Not finite: ignored, with one warning.
    const std::string logged = LoggedBy([&] { shield.Hit({std::nanf(""), 0, 0}); });
    EXPECT_EQ(Count(logged, "WARN"), 1u) << logged;
    EXPECT_FALSE(Processing());
}

TEST_F(Shield, EveryShieldWritesAMaterialOfItsOwn) {
    GoShield& first = MakeShield();
    GoShield& second = MakeShield();
    ASSERT_FALSE(first.OwnMaterial().is_null());
    EXPECT_NE(first.OwnMaterial().engine_pointer(), second.OwnMaterial().engine_pointer());
    // The mesh must draw with the very material the shield writes, or the impacts would not show.
    EXPECT_EQ(first.Mesh.get_material_override().engine_pointer(),
              first.OwnMaterial().engine_pointer());
    first.Hit({0, 1, 0});
    session->frame();
    EXPECT_GT(ImpactPoints(first)[0].W, 0);
    // The second shield's ring is untouched, so the shields share neither material nor marks.
    EXPECT_EQ(second.Points().Entries()[0].W, 0);
}

TEST_F(Shield, WithoutAMaterialTheShieldStillRuns) {
    GoShield* shield = nullptr;
    const std::string logged = LoggedBy([&] {
        // A bare node of the class is added without the scene, so no material comes with it. This
        // happens inside LoggedBy because the complaint is logged while the node starts up.
        shield_node = Add("GoShield", U"Bare");
        session->frame();
        shield = &ValueOf<GoShield>(shield_node);
    });
    EXPECT_NE(logged.find("as Material not ok"), std::string::npos) << logged;
    shield->Hit({0, 1, 0});
    shield->SetSize(3);
    // Seventy frames outlast the sixty of a fade, so the shield must have come to rest although it
    // has no material to write to.
    session->frames(70);
    EXPECT_FALSE(Processing());
    ExpectNear(shield->Collision.get_scale(), {3, 3, 3});
}

} // namespace
} // namespace towers_test
