// The character model in the stand-in: loading characters by name with each required node missing
// or of the wrong class, refused and unloadable names, the smoothing, aim and shoot one-shot it
// writes into the tree, the aim bones' weight after a shot, and shots through its pool.
#include "core/timeline.h"
#include "fixture.h"
#include "pkg/scenes/projectile/engine.h"

#include <cmath>
#include <functional>

namespace players_test {
namespace {

constexpr std::string_view kHipAim = "parameters/HipAim/add_amount";
constexpr std::string_view kRunStart =
    "parameters/movement_state/run_state/run_start/blend_position";
constexpr std::string_view kRunStop = "parameters/movement_state/run_state/run_stop/blend_position";
constexpr std::string_view kAimDegree = "parameters/aim_degree/blend_position";
constexpr std::string_view kShootRequest = "parameters/shoot/request";

// One character scene with one required node changed, and what loading it leaves.
struct CharacterRow {
    const char* name;
    std::function<void(SceneText&)> change;
    const char* message; // the one Error line, empty for none
    bool quits;
    // Which of the character's nodes the model took.
    bool tree, shootFrom, rotHor, rotVert, pivot;
};

// gtest finds this by argument lookup and prints the row's name in failures; without it the row
// would be dumped as bytes.
void PrintTo(const CharacterRow& row, std::ostream* out) {
    *out << row.name;
}

// The model takes the nodes in the order tree, muzzle, horizontal bone, vertical bone, pivot and
// stops at the first failure, so the five flags are a run of true followed by false. no_vert, for
// example, keeps the tree, the muzzle and the horizontal bone but also loses the pivot, which is
// intact in its scene. A missing tree, weapon or muzzle quits the game, as does a node of the
// wrong class; a missing bone or pivot is only logged.
const CharacterRow kCharacterRows[] = {
    {"complete", [](SceneText&) {}, "", false, true, true, true, true, true},
    {"no_tree", [](SceneText& s) { s.Rename("AnimationTree", "Tree"); }, "no AnimationTree", true,
     false, false, false, false, false},
    {"plain_tree", [](SceneText& s) { s.Retype("AnimationTree", "AnimationTree"); },
     "AnimTree not ok", true, false, false, false, false, false},
    {"no_weapon", [](SceneText& s) { s.NotUnique("Weapon"); }, "no weaponNode", true, true, false,
     false, false, false},
    {"no_muzzle", [](SceneText& s) { s.NotUnique("ShootFrom"); }, "no shootFromNode", true, true,
     false, false, false, false},
    {"muzzle_not_3d", [](SceneText& s) { s.Retype("ShootFrom", "Node"); }, "shootFromNode not ok",
     true, true, false, false, false, false},
    {"no_hor", [](SceneText& s) { s.NotUnique("Rotation_hor"); }, "no Rotation_hor", false, true,
     true, false, false, false},
    {"hor_not_modifier", [](SceneText& s) { s.Retype("Rotation_hor", "Node3D"); }, "rotHor not ok",
     true, true, true, false, false, false},
    {"no_vert", [](SceneText& s) { s.NotUnique("Rotation_vert"); }, "no Rotation_vert", false, true,
     true, true, false, false},
    {"vert_not_modifier", [](SceneText& s) { s.Retype("Rotation_vert", "Node3D"); },
     "rotVert not ok", true, true, true, true, false, false},
    {"no_pivot", [](SceneText& s) { s.NotUnique("Pivot"); }, "no Pivot", false, true, true, true,
     true, false},
    {"pivot_not_3d", [](SceneText& s) { s.Retype("Pivot", "Node"); }, "pivot not ok", true, true,
     true, true, true, false},
};

class Characters : public Players, public ::testing::WithParamInterface<CharacterRow> {
protected:
    // Guards the property reads: a row may have left the node unreachable or turned it into a
    // class without the property. A null node gives false.
    bool IsA(Object* node, std::string_view class_name) {
        return node != nullptr && node->cls->is_a(engine().find_class(class_name));
    }
};

// Each row loads its character, then checks in two ways how far the binding got: by what was
// logged and written, and by shooting and animating once and looking at which nodes were driven.
TEST_P(Characters, EachRequiredNodeMissingOrOfTheWrongClass) {
    const CharacterRow& row = GetParam();
    SceneText scene = DefaultCharacter();
    row.change(scene);
    const std::string character = WriteCharacter(row.name, scene);
    GoPlayerModel& model = MakeModel();

    const std::string log = LoggedBy([&] { AnswerCharacter(character); });
    if (*row.message == '\0') {
        EXPECT_EQ(Count(log, "ERROR"), 0u) << log;
    } else {
        EXPECT_EQ(Count(log, "ERROR"), 1u) << log;
        EXPECT_NE(log.find(row.message), std::string::npos) << log;
    }
    EXPECT_EQ(session->quit_requested(), row.quits);
    if (row.quits) {
        EXPECT_EQ(session->exit_code(), 1);
    }
    // The name is kept even when a node was missing or refused, so it alone does not tell that a
    // character is usable.
    EXPECT_EQ(model.Character(), character);
    EXPECT_EQ(model.AnimTree() != nullptr, row.tree);
    EXPECT_EQ(Writes(kHipAim),
              row.tree ? std::vector<std::string>{"1"} : std::vector<std::string>{})
        << "set once, right after the tree is found";

    // What the model took shows in what it drives.
    model.CameraRotX = 30;
    // A shot needs the muzzle: without it the aim weight stays 0 and the pool stays empty. With it
    // the weight becomes 1, which Animate then passes on to the bones.
    model.Shoot({0, 1, -20});
    EXPECT_EQ(model.AnimShooting(), row.shootFrom ? 1.0F : 0.0F);
    ASSERT_NE(model.ProjectilePool, nullptr);
    EXPECT_EQ(model.ProjectilePool->Size(), row.shootFrom ? 1u : 0u);
    model.Animate(kDelta, {0, 0}, 14);
    if (Object* hor = CharacterNode(U"%Rotation_hor"); IsA(hor, "SkeletonModifier3D")) {
        EXPECT_EQ(Real(hor, U"influence"), row.rotHor ? 1.0 : 0.0);
    }
    // Looked up by plain path, so in the no_vert row the bone is still found and shown to be
    // untouched. A bone the model took gets half the aim weight, 0.5 for a weight of 1.
    Object* vert = engine().scene->resolve(CharacterNode(U"Armature/Skeleton3D"), U"Rotation_vert");
    if (IsA(vert, "SkeletonModifier3D")) {
        EXPECT_EQ(Real(vert, U"influence"), row.rotVert ? 0.5 : 0.0);
    }
    if (Object* pivot = CharacterNode(U"Pivot"); IsA(pivot, "Node3D")) {
        const gd::Vector3 rotation = Vector3Of(pivot, U"rotation_degrees");
        EXPECT_NEAR(rotation.X, row.pivot ? 30 : 0, 1e-4);
        EXPECT_NEAR(rotation.Y, 0, 1e-4);
    }
    Settle();
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, Characters, ::testing::ValuesIn(kCharacterRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The animate step as the pawn reaches it every frame, through the engine method.
class Model : public Players {
protected:
    // Goes through the registered method instead of the C++ member, so the argument conversion is
    // covered too. The arguments are in the order delta, motion, speed, and the error check
    // catches a mismatch that a direct call could not show.
    void AnimateThroughEngine(gd::Vector2 motion) {
        fakeengine::Variant delta{};
        fakeengine::variant_set_real(delta, kDelta);
        fakeengine::Variant move{};
        fakeengine::variant_from_native(move, fakeengine::Vector2, &motion, "players test");
        fakeengine::Variant speed{};
        fakeengine::variant_set_real(speed, 14);
        gd::gdextension::CallError error{};
        fakeengine::Variant result =
            VariantCall(model_node, "animate", {delta, move, speed}, error);
        EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
        fakeengine::variant_destroy(result, "players test");
    }
};

// The old character's nodes are freed at the end of the frame; a new one without a vertical aim
// bone must not leave the model writing to the old one's.
TEST_F(Model, ACharacterWithoutAnAimNodeNeverReachesThePreviousCharactersNodes) {
    GoPlayerModel& model = MakeModel();
    SceneText scene = DefaultCharacter();
    const std::string partial = WriteCharacter("no_vert", scene.NotUnique("Rotation_vert"));
    AnswerCharacter(kDefaultCharacter);
    Object* first = CharacterNode(U"");
    ASSERT_NE(first, nullptr);
    // A few steps first make the model drive this character's nodes, so that there is something it
    // could wrongly hold on to when the character is replaced.
    for (int frame = 0; frame < 5; ++frame) {
        session->frame();
        AnimateThroughEngine({1, 0});
    }
    const std::string log = LoggedBy([&] { AnswerCharacter(partial); });
    EXPECT_EQ(Count(log, "ERROR"), 1u) << log;
    EXPECT_NE(log.find("no Rotation_vert"), std::string::npos) << log;
    // The old character is freed early in this loop. Shooting and animating on each of the 60
    // frames would reach its nodes if the model still held them, and that would appear among the
    // failures or aborted calls.
    for (int frame = 0; frame < 60; ++frame) {
        session->frame();
        model.Shoot({0, 1, -20});
        AnimateThroughEngine({0, 1});
    }
    EXPECT_FALSE(session->quit_requested());
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
    EXPECT_EQ(AbortedCalls(), 0u) << testing::PrintToString(Errors());
    Settle();
    EXPECT_EQ(engine().scene->node(engine().scene->resolve(model_node, U"Models"))->children.size(),
              1u);
    // The new character's horizontal bone follows the shots.
    EXPECT_EQ(Real(CharacterNode(U"%Rotation_hor"), U"influence"), 1.0);
    // Found by path although its unique name is gone: the bone exists, but the model did not take
    // it, so the shots leave its influence at 0.
    EXPECT_EQ(Real(engine().scene->resolve(CharacterNode(U"Armature/Skeleton3D"), U"Rotation_vert"),
                   U"influence"),
              0.0);
}

// Asking for the shown character again does nothing. Three real loads, tamsel, rogue and tamsel,
// give three hip-aim writes, since each new tree needs its own.
TEST_F(Model, TheSameNameLoadsOnceAndEachLoadSetsTheHipAimOnce) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    Object* first = CharacterNode(U"");
    AnswerCharacter(kDefaultCharacter);
    EXPECT_EQ(CharacterNode(U""), first) << "no second instance";
    EXPECT_EQ(Writes(kHipAim).size(), 1u);

    AnswerCharacter("rogue/player_rogue.tscn");
    session->frame(); // the replaced character is freed at the end of the frame
    AnswerCharacter(kDefaultCharacter);
    session->frame();
    EXPECT_EQ(Writes(kHipAim), (std::vector<std::string>{"1", "1", "1"}));
    EXPECT_EQ(model.Character(), kDefaultCharacter);
    Object* models = engine().scene->resolve(model_node, U"Models");
    // One child with its plain name shows that the earlier instances are gone; the engine would
    // rename a sibling that shares a name.
    ASSERT_EQ(engine().scene->node(models)->children.size(), 1u);
    EXPECT_EQ(engine().scene->node(engine().scene->node(models)->children[0])->name,
              U"player_tamsel");
    EXPECT_FALSE(session->quit_requested());
    EXPECT_NE(model.AnimTree(), nullptr);
}

// The five replace one another on a single model, so each pass after the first covers the swap as
// well as the load. The frame at the end of a pass lets the replaced character go.
TEST_F(Model, EveryCharacterOfTheChoiceLoadsCleanly) {
    GoPlayerModel& model = MakeModel();
    for (const char* character :
         {"borvel/player_borvel.tscn", "nimsey/player_nimsey.tscn", "tamsel/player_tamsel.tscn",
          "rogue/player_rogue.tscn", "trooper/player_trooper.tscn"}) {
        const std::string log = LoggedBy([&] { AnswerCharacter(character); });
        EXPECT_EQ(Count(log, "ERROR"), 0u) << character << log;
        EXPECT_NE(model.AnimTree(), nullptr) << character;
        model.Shoot({0, 1, -20});
        EXPECT_EQ(model.AnimShooting(), 1.0F) << character;
        model.Animate(kDelta, {1, 0}, 14);
        session->frame();
    }
    EXPECT_FALSE(session->quit_requested());
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

// A scene path that loads nothing leaves the pawn unable to move: the failure names the path.
TEST_F(Model, ACharacterThatLoadsNothingIsReportedWithItsPathAndNotRetried) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    Object* kept = CharacterNode(U"");
    const std::string log = LoggedBy([&] { AnswerCharacter("test/absent.tscn"); });
    EXPECT_EQ(Count(log, "ERROR"), 1u) << log;
    EXPECT_NE(log.find("res://assets/models/characters/player/test/absent.tscn"), std::string::npos)
        << log;
    // The failed name is stored, which is what makes the second request count as a repeat: no
    // second load, no second error.
    EXPECT_EQ(model.Character(), "test/absent.tscn");
    EXPECT_EQ(CharacterNode(U""), kept) << "the shown character stays";
    EXPECT_NE(model.AnimTree(), nullptr);
    EXPECT_FALSE(session->quit_requested());
    const std::string again = LoggedBy([&] { AnswerCharacter("test/absent.tscn"); });
    EXPECT_EQ(Count(again, "ERROR"), 0u) << again;
    session->clear_failures(); // the engine's own line for the missing file
}

// Each name breaks the folder/name.tscn form in its own way: climbing out, a leading slash, a step
// up that would still land on a valid file, no extension, one folder too deep, a backslash, and an
// extension with nothing before it. A refused name, unlike one that fails to load, is not stored,
// and the shown character stays.
TEST_F(Model, NamesThatLeaveTheCharacterFolderAreRefused) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    Object* kept = CharacterNode(U"");
    for (const char* name : {"../../../scenes/player/model.tscn", "/tamsel/player_tamsel.tscn",
                             "tamsel/../tamsel/player_tamsel.tscn", "tamsel/player_tamsel",
                             "a/b/c.tscn", "tamsel\\player_tamsel.tscn", ".tscn"}) {
        const std::string log = LoggedBy([&] { AnswerCharacter(name); });
        EXPECT_EQ(Count(log, "ERROR"), 1u) << name << log;
        EXPECT_NE(log.find("player model name refused"), std::string::npos) << log;
        EXPECT_EQ(model.Character(), kDefaultCharacter) << name;
        EXPECT_EQ(CharacterNode(U""), kept) << name;
    }
    EXPECT_EQ(Writes(kHipAim).size(), 1u);
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Model, MovementIsSmoothedTowardTheInputAtTheLerpRate) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    GoPlayerModelAnimTree* tree = model.AnimTree();
    ASSERT_NE(tree, nullptr);
    for (int frame = 1; frame <= 30; ++frame) {
        model.Animate(kDelta, {1, 0}, 14);
        const double expected = 1 - std::pow(1 - 14.0 / 60, frame);
        ASSERT_NEAR(tree->LastMoveDir.X, expected, 1e-5) << "frame " << frame;
        EXPECT_EQ(tree->LastMoveDir.Y, 0);
        EXPECT_TRUE(tree->WasdPressed);
    }
    // The value still changes on each of the 30 steps, so each one is written, and the start and
    // stop blends receive the same values.
    EXPECT_EQ(Writes(kRunStart).size(), 30u);
    EXPECT_EQ(Writes(kRunStop), Writes(kRunStart));
    // Letting go clears the flag at once, while the direction only begins to fall, from nearly 1
    // to about 0.77.
    model.Animate(kDelta, {0, 0}, 14);
    EXPECT_FALSE(tree->WasdPressed);
    EXPECT_LT(tree->LastMoveDir.X, 1 - std::pow(1 - 14.0 / 60, 30));

    // The engine reads the same members as properties.
    fakeengine::Variant read = GetProperty(CharacterNode(U"AnimationTree"), U"last_move_dir");
    gd::Vector2 engine_value{};
    EXPECT_TRUE(fakeengine::native_from_variant(fakeengine::Vector2, &engine_value, read, "test"));
    fakeengine::variant_destroy(read, "players test");
    EXPECT_EQ(engine_value, tree->LastMoveDir);
}

TEST_F(Model, TheCameraPitchTiltsTheAimBlendAndThePivot) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    model.CameraRotX = 30;
    model.Animate(kDelta, {0, 0}, 14);
    EXPECT_EQ(Writes(kAimDegree), std::vector<std::string>{"30.0"});
    const gd::Vector3 rotation = Vector3Of(CharacterNode(U"Pivot"), U"rotation_degrees");
    EXPECT_NEAR(rotation.X, 30, 1e-4);
    EXPECT_NEAR(rotation.Y, 0, 1e-4);
    EXPECT_NEAR(rotation.Z, 0, 1e-4);
}

// A value the tree already holds is not sent again; a new character's tree starts with nothing
// given, so it gets every value, and its pivot the pitch, on its first step.
TEST_F(Model, AnUnmovedValueIsWrittenOncePerCharacterAndANewCharacterGetsItAgain) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    struct Step {
        float pitch;
        std::vector<std::string> aim;
        std::size_t runWrites;
    };
    // The repeated 30 adds no write and the change to 20 adds one. The direction stays at zero, so
    // its first write remains the only one.
    const Step steps[] = {
        {30, {"30.0"}, 1},
        {30, {"30.0"}, 1},
        {20, {"30.0", "20.0"}, 1},
    };
    for (const Step& step : steps) {
        model.CameraRotX = step.pitch;
        model.Animate(kDelta, {0, 0}, 14);
        EXPECT_EQ(Writes(kAimDegree), step.aim) << step.pitch;
        EXPECT_EQ(Writes(kRunStart).size(), step.runWrites) << step.pitch;
    }
    AnswerCharacter("rogue/player_rogue.tscn");
    session->frame(); // the replaced character is freed at the end of the frame
    // The pitch is still 20 and the direction still zero, yet both are sent: what counts as
    // already written belongs to one character's tree, not to the model as a whole.
    model.Animate(kDelta, {0, 0}, 14);
    EXPECT_EQ(Writes(kAimDegree), (std::vector<std::string>{"30.0", "20.0", "20.0"}));
    EXPECT_EQ(Writes(kRunStart).size(), 2u);
    EXPECT_EQ(Writes(kRunStop).size(), 2u);
    EXPECT_NEAR(Vector3Of(CharacterNode(U"Pivot"), U"rotation_degrees").X, 20, 1e-4);
}

// A parameter sends each value through one variant it keeps and refills: every write carries
// its own value, also when the kind of value changes from one write to the next.
TEST_F(Model, AParameterWriteSendsItsOwnValueWhateverKindCameBefore) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    ASSERT_NE(model.AnimTree(), nullptr);
    const gd::AnimationTree tree = model.AnimTree()->Super();
    // Animate is not called in this test, so the writes to this path come from this parameter
    // alone.
    pkg::scenes::players::TreeParameter parameter{kRunStart};
    // Two vectors in a row refill the variant with the same kind, then the kind changes to real,
    // to integer and back to a vector. The integer prints as 3, not 3.0, so its kind was kept.
    parameter.Set(tree, gd::Vector2{0.5F, 0.25F});
    parameter.Set(tree, gd::Vector2{1, 0});
    parameter.Set(tree, 2.5);
    parameter.Set(tree, 3.5);
    parameter.Set(tree, std::int64_t{3});
    parameter.Set(tree, gd::Vector2{0, 1});
    EXPECT_EQ(Writes(kRunStart), (std::vector<std::string>{"(0.5, 0.25)", "(1.0, 0.0)", "2.5",
                                                           "3.5", "3", "(0.0, 1.0)"}));
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

// A shot sets the aim weight to 1; the horizontal bone takes it whole and the vertical one half.
// It falls by about 1/60 a step, so 30 steps after the first reading the bones are at 0.5 and
// 0.25, and about 60 steps bring both to 0.
TEST_F(Model, TheAimBonesFollowAShotAndFallBackWithin62Frames) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    Object* hor = CharacterNode(U"%Rotation_hor");
    Object* vert = engine().scene->resolve(CharacterNode(U"Armature/Skeleton3D"), U"Rotation_vert");
    model.Shoot({0, 1, -20});
    model.Animate(kDelta, {0, 0}, 14);
    EXPECT_EQ(Real(hor, U"influence"), 1.0);
    EXPECT_EQ(Real(vert, U"influence"), 0.5);
    int frame = 0;
    for (; frame < 30; ++frame) {
        session->frame();
        model.Animate(kDelta, {0, 0}, 14);
    }
    EXPECT_NEAR(Real(hor, U"influence"), 0.5, 1e-4);
    EXPECT_NEAR(Real(vert, U"influence"), 0.25, 1e-4);
    // Goes on from frame 30 to 62, two steps past the 60 the fall needs, so rounding has room
    // before the exact comparison with 0.
    for (; frame < 62; ++frame) {
        session->frame();
        model.Animate(kDelta, {0, 0}, 14);
    }
    EXPECT_EQ(model.AnimShooting(), 0.0F);
    EXPECT_EQ(Real(hor, U"influence"), 0.0);
    EXPECT_EQ(Real(vert, U"influence"), 0.0);
}

// The one-shot follows the key alone, pressed and released, whatever else happens.
TEST_F(Model, ShootPressAndReleaseRequestFireThenFadeOut) {
    GoPlayerModel& model = MakeModel();
    AnswerCharacter(kDefaultCharacter);
    fakeengine::Timeline timeline;
    timeline.after(2).action(U"shoot", true).after(10).action(U"shoot", false);
    session->play(std::move(timeline));
    for (int frame = 0; frame < 20; ++frame) {
        session->frame();
        model.Animate(kDelta, {0, 0}, 14);
    }
    // These are the engine's one-shot requests: 1 fires, 3 fades out. Two writes over 20 frames
    // show that holding the key does not repeat the request.
    EXPECT_EQ(Writes(kShootRequest), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(model.ProjectilePool->Size(), 0u) << "the key alone fires nothing";
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

TEST_F(Model, ShotsLeaveTheMuzzleThroughThePoolAndTheZeroTargetFiresNothing) {
    GoPlayerModel& model = MakeModel();
    model.Shoot({0, 1, -20});
    EXPECT_EQ(model.AnimShooting(), 0.0F) << "no character, no muzzle";
    AnswerCharacter(kDefaultCharacter);
    // The zero vector counts as having no target, so even with a muzzle neither the aim weight nor
    // the pool changes.
    model.Shoot({0, 0, 0});
    EXPECT_EQ(model.AnimShooting(), 0.0F);
    EXPECT_EQ(model.ProjectilePool->Size(), 0u);
    model.Shoot({0, 1, -20});
    ASSERT_EQ(model.ProjectilePool->Size(), 1u);
    EXPECT_EQ(model.AnimShooting(), 1.0F);
    // The shot starts at the muzzle's place in the world.
    Settle();
    const gd::Vector3 muzzle = Vector3Of(CharacterNode(U"%ShootFrom"), U"global_position");
    const gd::Vector3 shot = model.ProjectilePool->At(0)->Projectile.get_global_position();
    EXPECT_NEAR(shot.X, muzzle.X, 1e-4);
    EXPECT_NEAR(shot.Y, muzzle.Y, 1e-4);
    EXPECT_NEAR(shot.Z, muzzle.Z, 1e-4);
    EXPECT_GT(muzzle.Y, 1) << "the muzzle sits on the raised pivot";
}

// The settings node answers the model's request on ready with the saved character, or the default.
TEST_F(Model, OnReadyTheSettingsNodeChoosesTheCharacter) {
    // The settings node has to be there first: the model asks when it becomes ready, and the
    // request needs a receiver by then.
    Instance("res://scenes/ui/settings.tscn");
    GoPlayerModel& model = MakeModel();
    EXPECT_EQ(model.Character(), kDefaultCharacter);
    EXPECT_NE(model.AnimTree(), nullptr);
    EXPECT_EQ(Writes(kHipAim).size(), 1u);
}

} // namespace
} // namespace players_test
