// The pawn of the player scene in a level at 60 physics frames a second: its velocity as the
// stand-in's slide log records it, jumps and landings by their sounds, death and respawn, the
// server's health, and the camera turning it.
#include "classdb/CharacterBody3D/CharacterBody3D.h"
#include "classdb/Input/Input.h"
#include "players/scene/game.h"

#include <cmath>
#include <cstdio>

namespace players_test {
namespace {

using MouseMode = gd::enums::Input::MouseMode;

// Drives the pawn of an offline player with scripted input and checks what the physics frames
// leave behind. SetUp lets it come to rest first, so a test starts on the floor unless it calls
// PlaceAt. Hold and Release play key changes and then run frames through Settle; results are read
// from the session's slide log and sound list, from node properties or from the pawn object.
// Slides and sounds pile up over a session, so LastVelocity searches from the newest entry and
// Sounds counts from the start.
class Pawn : public OfflinePlayer {
protected:
    void SetUp() override {
        OfflinePlayer::SetUp();
        pawn_node = Child(player, U"Pawn");
        pawn = game->Pawn;
        Settle(60); // at rest on the ground
    }
    // This overload hides the base class's Settle() without arguments, so the helpers and tests
    // here must write TreeFixture::Settle() when they want no physics frames counted out.
    void Settle(int frames) {
        session->frames(frames);
        TreeFixture::Settle();
    }
    // The velocity the last slide of the pawn left, as the slide log prints it.
    gd::Vector3 LastVelocity() {
        for (auto entry = session->physics_log().rbegin(); entry != session->physics_log().rend();
             ++entry) {
            if (entry->call == "move_and_slide" && entry->node == "Pawn") {
                gd::Vector3 velocity{};
                // sscanf returns the number of values it converted, so anything but 3 means the
                // log's format has changed and the velocity is only partly filled.
                EXPECT_EQ(std::sscanf(entry->arguments.c_str(), "velocity=(%f, %f, %f)",
                                      &velocity.X, &velocity.Y, &velocity.Z),
                          3)
                    << entry->arguments;
                return velocity;
            }
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and a zero velocity goes back to the test.
        ADD_FAILURE() << "no slide of the pawn";
        return {};
    }
    int Sounds(std::string_view name) const {
        int count = 0;
        for (const fakeengine::SoundEntry& sound : session->sounds()) {
            count += sound.player.ends_with(name) ? 1 : 0;
        }
        return count;
    }
    // One frame with the actions held down (pressed in that frame when they were up).
    void Hold(std::initializer_list<std::u32string> actions, int frames = 1) {
        fakeengine::Timeline timeline;
        for (const std::u32string& action : actions) {
            timeline.action(action, true);
        }
        // The timeline holds no release, so the keys stay down after Hold returns, until Release
        // lifts them.
        session->play(std::move(timeline));
        Settle(frames);
    }
    void Release(std::initializer_list<std::u32string> actions) {
        fakeengine::Timeline timeline;
        for (const std::u32string& action : actions) {
            timeline.action(action, false);
        }
        session->play(std::move(timeline));
        Settle(1);
    }
    // Goes through Respawn, so it does more than move the body: a dead pawn comes back to life as
    // well.
    void PlaceAt(gd::Vector3 origin) {
        pawn->Respawn(gd::Transform3D{gd::Basis::Identity, origin});
    }
    gd::Vector3 Position() { return Vector3Of(pawn_node, U"global_position"); }
    gd::Vector3 Vector3Of(Object* node, std::u32string_view property) {
        TreeFixture::Settle();
        fakeengine::Variant value = GetProperty(node, property);
        gd::Vector3 out{};
        // A non-fatal check, so a failed conversion still reaches the destroy below and the
        // variant is released either way.
        EXPECT_TRUE(fakeengine::native_from_variant(fakeengine::Vector3, &out, value, "test"));
        fakeengine::variant_destroy(value, "pawn test");
        return out;
    }

    Object* pawn_node = nullptr;
    GoPlayerPawn* pawn = nullptr;
};

// The forward speed gained in one frame goes with the square of the delta: 1.5556 at 1/60 and four
// times that, 6.2222, at 1/30. Gravity goes with the delta itself: 9.8 / 60 = 0.1633.
TEST_F(Pawn, ForwardFromRestFollowsTheLerpAndGravityAndScalesWithTheDelta) {
    PlaceAt({0, 3, 8}); // in the air, at rest
    Hold({U"move_forward"});
    gd::Vector3 velocity = LastVelocity();
    EXPECT_NEAR(velocity.X, 0, 1e-5);
    EXPECT_NEAR(velocity.Y, -0.1633, 1e-4);
    EXPECT_NEAR(velocity.Z, -1.5556, 1e-4);
    EXPECT_EQ(pawn->Motion, (gd::Vector2{0, -1}));

    Release({U"move_forward"});
    // A fall of 3 units at 9.8 takes about 0.78 s, or 47 frames; the rest of the 180 lets the
    // slide die out, so that the next press starts from rest again.
    Settle(180); // landed and stopped
    EXPECT_NEAR(LastVelocity().Z, 0, 1e-4);
    Hold({U"move_forward"});
    velocity = LastVelocity();
    EXPECT_EQ(velocity.Y, 0) << "the floor takes the fall";
    EXPECT_NEAR(velocity.Z, -1.5556, 1e-4);

    Release({U"move_forward"});
    Settle(180);
    engine().frame_delta = 1.0 / 30;
    Hold({U"move_forward"});
    EXPECT_NEAR(LastVelocity().Z, -6.2222, 1e-4);
    engine().frame_delta = 1.0 / 60;
}

TEST_F(Pawn, AJumpStartsOnTheFloorOnlyAndTheLastInputSteersInTheAir) {
    Hold({U"move_forward", U"jump"});
    // One frame of gravity is already taken off in the frame of the jump: 7 - 9.8 / 60 = 6.8367.
    EXPECT_NEAR(LastVelocity().Y, 6.8367, 1e-4);
    EXPECT_EQ(Sounds("Jump"), 1);
    Release({U"jump", U"move_forward"});
    // Release has run one more frame by now, so this is the speed with the keys already up.
    const float early = LastVelocity().Z;
    Hold({U"jump"}, 10);
    EXPECT_EQ(Sounds("Jump"), 1) << "no jump in the air";
    // Eleven frames have passed since the jump, one in Release and ten here, so the speed should
    // be near 5.04. The bound of about 5.20 allows for ten of them; a second jump would go over
    // it.
    EXPECT_LT(LastVelocity().Y, 6.8367 - 9.8 * 10 / 60.0 + 1e-3);
    // Forward is -Z, so a smaller value means the pawn has gained speed since the key was let go.
    EXPECT_LT(LastVelocity().Z, early) << "still steering toward the last input";
    EXPECT_EQ(pawn->LastMotion(), (gd::Vector2{0, -1}));
    EXPECT_EQ(pawn->Motion, (gd::Vector2{0, 0}));
}

// Each drop lasts a few frames in the air: alone too short to be heard, together long enough,
// since the time in the air is only reset when the landing plays.
TEST_F(Pawn, TwoShortFallsLandAudiblyOnlyTheSecondTime) {
    // With snapping on, a body that was just on the floor can be pulled down over a gap this small
    // at once, and no time in the air would add up.
    gd::CharacterBody3D(pawn_node).set_floor_snap_length(0);
    const int landed = Sounds("Land"); // the fall from the respawn marker
    const float rest = Position().Y;
    // Gravity adds about 0.0027 units of travel per frame for each frame fallen: 0.027 after four
    // frames and 0.041 after five. The drop of 0.035 therefore ends in about the fifth frame, well
    // within the eight that are run.
    PlaceAt({0, rest + 0.035F, 8});
    Settle(8);
    EXPECT_EQ(Sounds("Land"), landed);
    // The landing was too short to be heard, so its time in the air is still there for the next
    // fall to add to.
    const float first = pawn->AirborneTime();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, pkg::scenes::players::player::kLandingThreshold);
    PlaceAt({0, rest + 0.035F, 8});
    Settle(8);
    EXPECT_EQ(Sounds("Land"), landed + 1);
    EXPECT_EQ(pawn->AirborneTime(), 0);
}

TEST_F(Pawn, DeathHidesTheModelFreesTheMouseAndTheBodyStillMoves) {
    Object* lens = Child(player, U"Camera/Pivot/SpringArm3D/Camera3D");
    pawn->Die();
    pawn->Die(); // repeated: still the same dead state
    TreeFixture::Settle();
    EXPECT_TRUE(pawn->IsDead());
    EXPECT_FALSE(gd::Node3D(Child(pawn_node, U"Model")).is_visible());
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_VISIBLE);
    EXPECT_FALSE(gd::Camera3D(lens).is_current());
    const float before = Position().Z;
    Hold({U"move_forward"}, 10);
    EXPECT_LT(Position().Z, before - 0.1F);
    Release({U"move_forward"});

    // The respawn must undo each effect of the death checked above: the hidden model, the free
    // mouse and the camera that is no longer current.
    PlaceAt({0, 1, 8});
    TreeFixture::Settle();
    EXPECT_FALSE(pawn->IsDead());
    EXPECT_TRUE(gd::Node3D(Child(pawn_node, U"Model")).is_visible());
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
    EXPECT_TRUE(gd::Camera3D(lens).is_current());
}

TEST_F(Pawn, ARespawnTurnedAQuarterTurnsThePawnAndTheCameraPivot) {
    const gd::Basis quarter =
        gd::Basis::RotatesAxisAngle({0, 1, 0}, gd::Angle::Radians(1.5707964F));
    pawn->Respawn(gd::Transform3D{quarter, {2, 1, 3}});
    const gd::Vector3 pawn_degrees = Vector3Of(pawn_node, U"rotation_degrees");
    const gd::Vector3 pivot_degrees =
        Vector3Of(Child(player, U"Camera/Pivot"), U"rotation_degrees");
    EXPECT_NEAR(pawn_degrees.Y, 90, 1e-3);
    EXPECT_NEAR(pivot_degrees.Y, 90, 1e-3);
    EXPECT_NEAR(Position().X, 2, 1e-5);
    EXPECT_NEAR(Position().Z, 3, 1e-5);
}

// A transform the body cannot take is refused for the placement; the respawn's other steps run,
// and later frames stay finite.
TEST_F(Pawn, ARespawnWithASingularOrNonFiniteTransformKeepsThePlacement) {
    // In order: a basis with a zero axis, one with two parallel axes, an origin that is not a
    // number and a basis with an infinite entry. The first two are finite but cannot be inverted.
    const gd::Transform3D unusable[] = {
        {gd::Basis{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}, {5, 5, 5}},
        {gd::Basis{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}, {5, 5, 5}},
        {gd::Basis::Identity, {NAN, 0, 0}},
        {gd::Basis{{INFINITY, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {5, 5, 5}},
    };
    for (const gd::Transform3D& transform : unusable) {
        // Killed first in each round, so that being alive and having the mouse captured afterwards
        // can only come from the refused respawn.
        pawn->Die();
        const gd::Vector3 before = Position();
        const std::string out = LoggedBy([&] {
            pawn->Respawn(transform);
            Hold({U"move_forward"}, 3);
            Release({U"move_forward"});
        });
        EXPECT_EQ(Count(out, "respawn transform not usable"), 1u) << out;
        EXPECT_FALSE(pawn->IsDead());
        EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
        // Only X is compared, since the forward frames move the pawn along Z. Had the transform
        // been taken, X would be near 5 or not a number, and both fail here.
        EXPECT_NEAR(Position().X, before.X, 1e-3);
        const gd::Vector3 velocity = LastVelocity();
        EXPECT_TRUE(std::isfinite(velocity.X) && std::isfinite(velocity.Y) &&
                    std::isfinite(velocity.Z));
        const gd::Vector2 blend = pawn->Model->AnimTree()->BlendPos;
        EXPECT_TRUE(std::isfinite(blend.X) && std::isfinite(blend.Y));
    }
}

TEST_F(Pawn, TheServersHealthIsClampedIntoTheUnsignedRange) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shown;
    pawn->SignalHealth.Call([&](std::uint32_t health, std::uint32_t total) {
        shown.push_back({health, total});
    });
    // Each value is limited on its own: -5 and -1 become 0, 5,000,000,000 and 4294967296 become
    // 4294967295, and 4294967295 passes unchanged as the largest value that fits.
    const std::pair<std::int64_t, std::int64_t> sent[] = {
        {40, 100}, {-5, 100}, {5'000'000'000, -1}, {4294967295, 4294967296}};
    for (const auto& [health, total] : sent) {
        fakeengine::Variant first{};
        fakeengine::Variant second{};
        fakeengine::variant_set_integer(first, health);
        fakeengine::variant_set_integer(second, total);
        session->deliver_rpc(pawn_node, "health", {&first, &second});
    }
    fakeengine::Variant text{};
    fakeengine::variant_set_text(text, U"lots", "pawn test");
    fakeengine::Variant number{};
    fakeengine::variant_set_integer(number, 3);
    session->clear_failures();
    session->deliver_rpc(pawn_node, "health", {&text, &number}); // refused by its conversion
    fakeengine::variant_destroy(text, "pawn test");
    session->clear_failures();
    // Five calls were delivered but four pairs are expected: the one with the text must not reach
    // the signal at all.
    EXPECT_EQ(shown, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {40, 100}, {0, 100}, {4294967295u, 0}, {4294967295u, 4294967295u}}));
}

TEST_F(Pawn, MouseLookTurnsThePivotAndThePawnAlike) {
    // 100 units of mouse motion to the right turn by -10 degrees, 0.1 degree per unit.
    session->play(fakeengine::Timeline().mouse_motion(100, 0));
    Settle(2);
    EXPECT_NEAR(Vector3Of(Child(player, U"Camera/Pivot"), U"rotation_degrees").Y, -10, 1e-4);
    EXPECT_NEAR(Vector3Of(pawn_node, U"rotation_degrees").Y, -10, 1e-4);
    EXPECT_NEAR(pawn->Model->CameraRotX, 0, 1e-6);
    // At 0.1 degree per unit this would pitch by 200 degrees, so the -64 expected below is the
    // limit and not the raw sum.
    session->play(fakeengine::Timeline().mouse_motion(0, 2000));
    Settle(2);
    EXPECT_NEAR(pawn->Model->CameraRotX, -64, 1e-4) << "the model takes the pitch";
}

TEST_F(Pawn, TheCameraRigFollowsThePawnByItsLerpWeight) {
    PlaceAt({3, 0.5F, 1});
    Object* rig = Child(player, U"Camera");
    const gd::Vector3 start = Vector3Of(rig, U"global_position");
    Settle(1);
    const gd::Vector3 target = Position();
    const gd::Vector3 now = Vector3Of(rig, U"global_position");
    // 12 / 60 = 0.2, so in one frame the rig covers a fifth of its distance to the pawn. The
    // tolerance leaves room for the pawn's own movement in that frame.
    const float weight = 12.0F / 60;
    EXPECT_NEAR(now.X, start.X + (target.X - start.X) * weight, 0.02);
    EXPECT_NEAR(now.Z, start.Z + (target.Z - start.Z) * weight, 0.02);
}

} // namespace
} // namespace players_test
