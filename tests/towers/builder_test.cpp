// The tower builder over the game's part scenes: what it mounts for full and partial towers,
// preview and placed modes, the part sizes, broken and refused parts, and the animations.
#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "fixture.h"

namespace towers_test {
namespace {

class Builder : public TowerWorld {
protected:
    // The part root mounted under `parent` (the builder's Model or a part's Connector), or null.
    Object* Mounted(Object* parent) {
        if (parent == nullptr || ChildCount(parent) == 0) {
            return nullptr;
        }
        return engine().scene->node(parent)->children.front();
    }
    Object* Model() { return Child(builder_node, U"Model"); }
    Object* BasePart() { return Mounted(Model()); }
    Object* HolderPart() {
        Object* base = BasePart();
        return base == nullptr ? nullptr : Mounted(Child(base, U"Connector"));
    }
    Object* HeadPart() {
        Object* holder = HolderPart();
        return holder == nullptr ? nullptr : Mounted(Child(holder, U"Connector"));
    }
    bool CollisionDisabled(Object* part) {
        return gd::CollisionShape3D(Child(part, U"Collision")).is_disabled();
    }
    gd::MeshInstance3D Ring() { return gd::MeshInstance3D(Child(builder_node, U"TowerRadius")); }
    // Builds `tower` and waits for the assembly; the frames it took, or -1.
    int Build(GoTowerBuilder& builder, std::shared_ptr<Tower> tower, bool preview = false,
              bool ring = false) {
        builder.Init(std::move(tower), preview, ring);
        return StepUntil([&] { return builder.IsInitDone(); });
    }
};

TEST_F(Builder, MountsWhatThereIsAndEveryTowerCompletes) {
    struct Case {
        const char* name;
        Parts parts;
        bool base, holder, head;
        gd::Vector3 base_size, holder_size, head_size;
    };
    const gd::Vector3 fallback{0.6F, 0.6F, 0.6F};
    const Case cases[] = {
        {"complete", {}, true, true, true, {1, 0.5F, 1}, {0.4F, 0.8F, 0.4F}, {0.6F, 0.6F, 0.6F}},
        {"no base", {.base = ""}, false, false, false, fallback, fallback, fallback},
        {"no holder", {.holder = ""}, true, false, false, {1, 0.5F, 1}, fallback, fallback},
        {"no head", {.head = ""}, true, true, false, {1, 0.5F, 1}, {0.4F, 0.8F, 0.4F}, fallback},
        {"sphere head",
         {.head = "heads/sphere1"},
         true,
         true,
         true,
         {1, 0.5F, 1},
         {0.4F, 0.8F, 0.4F},
         {0.6F, 1.5F, 0.6F}},
        {"base without a box",
         {.base = "bases/no_box"},
         true,
         true,
         true,
         fallback,
         {0.4F, 0.8F, 0.4F},
         {0.6F, 0.6F, 0.6F}},
    };
    GoTowerBuilder& builder = MakeBuilder();
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_GT(Build(builder, MakeTower(entry.parts)), 0);
        EXPECT_EQ(BasePart() != nullptr, entry.base);
        EXPECT_EQ(HolderPart() != nullptr, entry.holder);
        EXPECT_EQ(HeadPart() != nullptr, entry.head);
        const auto [base, holder, head] = builder.GetCollisionSize();
        ExpectNear(base, entry.base_size);
        ExpectNear(holder, entry.holder_size);
        ExpectNear(head, entry.head_size);
        EXPECT_EQ(builder.GetShootFrom().is_null(), !entry.head);
        // Safe on every tower, complete or not.
        builder.DisableCollisions();
        builder.AnimateAttack({5, 1, 5});
        session->frames(2);
    }
}

TEST_F(Builder, PreviewDisablesEveryPartAndShowsTheRingThenRests) {
    GoTowerBuilder& builder = MakeBuilder();
    ASSERT_GT(Build(builder, MakeTower({.range = 4}), true, true), 0);
    for (Object* part : {BasePart(), HolderPart(), HeadPart()}) {
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(CollisionDisabled(part));
    }
    EXPECT_TRUE(Ring().is_visible());
    ExpectNear(Ring().get_scale(), {4, 4, 4});
    EXPECT_FALSE(builder.IsProcess());
}

TEST_F(Builder, PlacedTowerKeepsItsCollisionsAndHidesTheRing) {
    GoTowerBuilder& builder = MakeBuilder();
    ASSERT_GT(Build(builder, MakeTower({.range = 0})), 0);
    for (Object* part : {BasePart(), HolderPart(), HeadPart()}) {
        ASSERT_NE(part, nullptr);
        EXPECT_FALSE(CollisionDisabled(part));
    }
    EXPECT_FALSE(Ring().is_visible());
    ExpectNear(Ring().get_scale(), {0, 0, 0});
    EXPECT_TRUE(builder.IsProcess());
    builder.DisableCollisions();
    EXPECT_EQ(gd::StaticBody3D(HeadPart()).get_collision_layer(), 0u);
    EXPECT_EQ(gd::StaticBody3D(BasePart()).get_collision_layer(), 0u);
}

// The ring is the head's reach: no head range (the offline tower) shrinks it to nothing and the
// largest a record can carry stretches it, both as plain numbers. Either way the tower keeps
// turning and aiming with finite transforms and the engine reports nothing.
TEST_F(Builder, TheRingTakesTheHeadsRangeFromZeroToTheLargest) {
    struct Case {
        std::uint32_t range;
        bool preview, ring;
        float scale;
    };
    const Case cases[] = {
        {0, true, true, 0},
        {0, false, true, 0},
        {4, false, true, 4},
        {kLargest, true, true, 4294967296.0F},
        {kLargest, false, false, 4294967296.0F},
    };
    GoTowerBuilder& builder = MakeBuilder();
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.range) + (entry.preview ? " preview" : " placed"));
        const std::size_t logged = session->log().size();
        ASSERT_GT(Build(builder, MakeTower({.range = entry.range}), entry.preview, entry.ring), 0);
        const gd::Vector3 scale = Ring().get_scale();
        EXPECT_EQ(scale, (gd::Vector3{entry.scale, entry.scale, entry.scale}));
        EXPECT_EQ(Ring().is_visible(), entry.ring);
        EXPECT_TRUE(Finite(Ring().get_global_transform()));
        if (!entry.preview) {
            const gd::Vector3 head_at = gd::Node3D(HeadPart()).get_global_position();
            builder.AnimateAttack({head_at.X + 10, head_at.Y + 2, head_at.Z});
        }
        session->frames(3);
        for (Object* part : {BasePart(), HolderPart(), HeadPart()}) {
            ASSERT_NE(part, nullptr);
            EXPECT_TRUE(Finite(gd::Node3D(part).get_global_transform()));
        }
        EXPECT_EQ(session->log().size(), logged) << "no engine error";
    }
}

TEST_F(Builder, SizesAreDefaultUntilTheAssemblyCompletes) {
    GoTowerBuilder& builder = MakeBuilder();
    builder.Init(MakeTower({.head = "heads/sphere1"}), false, false);
    for (const gd::Vector3 size : builder.GetCollisionSize()) {
        ExpectNear(size, {0.6F, 0.6F, 0.6F});
    }
    EXPECT_TRUE(builder.GetShootFrom().is_null());
}

// A head-less tower after a full one must not keep the freed head (nor its range).
TEST_F(Builder, ReInitDropsTheOldPartsAndEveryPerTowerField) {
    GoTowerBuilder& builder = MakeBuilder();
    ASSERT_GT(Build(builder, MakeTower({.range = 9}), true, true), 0);
    Object* old_head = HeadPart();
    ASSERT_NE(old_head, nullptr);
    const std::uint64_t old_id = old_head->id;
    ASSERT_GT(Build(builder, MakeTower({.head = ""}), true, true), 0);
    session->frame();
    EXPECT_EQ(engine().objects.find(old_id), nullptr) << "the old head is freed";
    EXPECT_EQ(HeadPart(), nullptr);
    EXPECT_TRUE(builder.GetShootFrom().is_null());
    ExpectNear(Ring().get_scale(), {0, 0, 0});
    EXPECT_EQ(ChildCount(Model()), 1u);
}

// Parts loaded but never mounted (no base) are freed by Clear, by the next Init and with the
// builder; the stand-in's leak check at the end of each test sees the last two.
TEST_F(Builder, PartsNeverMountedAreFreed) {
    GoTowerBuilder& builder = MakeBuilder();
    ASSERT_GT(Build(builder, MakeTower({.base = ""})), 0);
    builder.Clear();
    ASSERT_GT(Build(builder, MakeTower({.base = ""})), 0);
    ASSERT_GT(Build(builder, MakeTower({.base = ""})), 0);
    builder.Init(MakeTower(), false, false); // freed with the builder, mid-assembly
}

TEST_F(Builder, APartWhoseRootIsNoPartIsFreedReportedAndQuits) {
    GoTowerBuilder& builder = MakeBuilder();
    std::string errors = ErrorsBy([&] {
        builder.Init(MakeTower({.head = "heads/plain_root"}), false, false);
        Settle();
    });
    EXPECT_NE(errors.find(" baseNode Node not ok\n"), std::string::npos) << errors;
    // "YYYY/MM/DD HH:MM:SS " in front.
    ASSERT_GE(errors.size(), 20u);
    EXPECT_EQ(errors[4], '/');
    EXPECT_EQ(errors[13], ':');
    session->frame();
    EXPECT_TRUE(session->quit_requested());
}

TEST_F(Builder, MissingBrokenAndRefusedModelsLoadNothingAndTheRestIsBuilt) {
    struct Case {
        Parts parts;
        std::string_view logged;
    };
    const Case cases[] = {
        {{.head = "heads/nothing_here"},
         "res://assets/models/towers/parts/heads/nothing_here.tscn"},
        {{.head = "../../../project"}, "part model refused"},
        {{.head = "heads/../bases/base1"}, "part model refused"},
        {{.head = "weapons/head1"}, "part model refused"},
        {{.base = "bases/broken"}, "part scene"},
    };
    GoTowerBuilder& builder = MakeBuilder();
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.parts.head + " " + entry.parts.base);
        int frames = 0;
        const std::string logged =
            LoggedBy([&] { frames = Build(builder, MakeTower(entry.parts)); });
        EXPECT_GT(frames, 0);
        EXPECT_NE(logged.find(entry.logged), std::string::npos) << logged;
        EXPECT_FALSE(session->quit_requested());
    }
    session->clear_failures(); // the broken file's parse error, reported by the stand-in
}

class Animation : public Builder {
protected:
    static constexpr double kDelta = 1.0 / 60;
    gd::Vector3 HolderDegrees() { return gd::Node3D(HolderPart()).get_rotation_degrees(); }
    gd::Vector3 HeadDegrees() { return gd::Node3D(HeadPart()).get_rotation_degrees(); }
};

TEST_F(Animation, IdleSpinWrapsAndPausesAfterAnAttack) {
    GoTowerBuilder& builder = MakeBuilder();
    ASSERT_GT(Build(builder, MakeTower({.fire_rate = 2})), 0);
    const float start = HolderDegrees().Y;
    session->frames(60);
    EXPECT_NEAR(HolderDegrees().Y - start, 42, 1.0);

    // From just below 360 the spin wraps to just above 0.
    gd::Node3D(HolderPart()).set_rotation_degrees(gd::Vector3{0, 359.9F, 0});
    session->frame();
    EXPECT_GT(HolderDegrees().Y, 0);
    EXPECT_LT(HolderDegrees().Y, 1);

    // Straight along +X from the tower: yaw -90, the head level with it pitches 0.
    const gd::Vector3 holder_at = gd::Node3D(HolderPart()).get_global_position();
    builder.AnimateAttack({holder_at.X + 10, holder_at.Y, holder_at.Z});
    Settle();
    EXPECT_NEAR(HolderDegrees().Y, -90, 0.5);
    EXPECT_NEAR(HolderDegrees().X, 0, 0.01);
    const float yaw = HolderDegrees().Y;
    // FireRate 2 read as seconds, plus one: three seconds of stillness.
    session->frames(175);
    EXPECT_NEAR(HolderDegrees().Y, yaw, 0.01);
    session->frames(10);
    EXPECT_GT(std::abs(HolderDegrees().Y - yaw), 1);
    ExpectNear(HeadDegrees(), {0, 0, 0}, 0.01F);
}

// The pause after a shot is FireRate + 1 seconds. Counted in the record's unsigned numbers the
// largest FireRate would wrap to no pause at all; as seconds it is far longer than any game.
TEST_F(Animation, ThePauseAfterAShotNeverWrapsAround) {
    struct Case {
        std::uint32_t fire_rate;
        int still_frames; // frames after the shot the holder is still at rest
        bool spins_after;
    };
    const Case cases[] = {
        {0, 55, true},
        {kLargest, 600, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.fire_rate);
        GoTowerBuilder& builder = MakeBuilder();
        ASSERT_GT(Build(builder, MakeTower({.fire_rate = entry.fire_rate})), 0);
        const gd::Vector3 holder_at = gd::Node3D(HolderPart()).get_global_position();
        builder.AnimateAttack({holder_at.X + 10, holder_at.Y, holder_at.Z});
        Settle();
        const float yaw = HolderDegrees().Y;
        session->frames(entry.still_frames);
        EXPECT_NEAR(HolderDegrees().Y, yaw, 0.01);
        session->frames(10);
        EXPECT_EQ(std::abs(HolderDegrees().Y - yaw) > 1, entry.spins_after);
        gd::Node(builder_node).queue_free();
        session->frame();
    }
}

TEST_F(Animation, AttackPitchesTheHeadAndIgnoresTheOrigin) {
    GoTowerBuilder& builder = MakeBuilder();
    ASSERT_GT(Build(builder, MakeTower({.fire_rate = 1})), 0);
    builder.AnimateAttack({0, 0, 0});
    Settle();
    const float before = HolderDegrees().Y;
    session->frame();
    EXPECT_GT(HolderDegrees().Y, before) << "the origin neither turns nor pauses the spin";

    const gd::Vector3 head_at = gd::Node3D(HeadPart()).get_global_position();
    builder.AnimateAttack({head_at.X, head_at.Y + 10, head_at.Z - 10});
    Settle();
    EXPECT_NEAR(HeadDegrees().X, 45, 0.5) << "looking up 45 degrees toward -Z";
    EXPECT_NEAR(HeadDegrees().Y, 0, 0.01);
    EXPECT_NEAR(HeadDegrees().Z, 0, 0.01);
    // FireRate 1 plus one: after two seconds the idle spin levels the pitched head again.
    session->frames(125);
    ExpectNear(HeadDegrees(), {0, 0, 0}, 0.01F);
}

// A part the engine frees under a standing tower (here the holder, and the head on it) is gone
// for every later frame and call: nothing touches the freed nodes, and the base stays.
TEST_F(Animation, APartFreedUnderTheTowerIsLetGo) {
    GoTowerBuilder& builder = MakeBuilder();
    ASSERT_GT(Build(builder, MakeTower()), 0);
    session->frames(3);
    Object* holder = HolderPart();
    ASSERT_NE(holder, nullptr);
    const std::uint64_t holder_id = holder->id;
    const std::uint64_t head_id = HeadPart()->id;
    gd::Node(holder).queue_free();
    session->frame();
    ASSERT_EQ(engine().objects.find(holder_id), nullptr);
    ASSERT_EQ(engine().objects.find(head_id), nullptr);

    session->frames(5);
    builder.AnimateAttack({10, 1, 10});
    builder.DisableCollisions();
    session->frames(2);
    EXPECT_TRUE(builder.GetShootFrom().is_null());
    const std::array<gd::Vector3, 3> sizes = builder.GetCollisionSize();
    ExpectNear(sizes[0], {1, 0.5F, 1});
    ExpectNear(sizes[1], {0.6F, 0.6F, 0.6F});
    ExpectNear(sizes[2], {0.6F, 0.6F, 0.6F});
    EXPECT_EQ(ChildCount(Model()), 1u) << "the base is still mounted";
    EXPECT_TRUE(session->failures().empty());

    // The next tower is built in full, and the freed parts are not freed again.
    ASSERT_GT(Build(builder, MakeTower()), 0);
    EXPECT_NE(HeadPart(), nullptr);
}

} // namespace
} // namespace towers_test
