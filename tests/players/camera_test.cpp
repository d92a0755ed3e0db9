// The camera rig in the stand-in: mouse look with its pitch limits and the pawn's turn, free orbit
// and its reset, the release key, the shoulder swing, and the follow of its target.
#include "classdb/Input/Input.h"
#include "core/timeline.h"
#include "fixture.h"

#include <fstream>

namespace players_test {
namespace {

using pkg::scenes::players::player::GoPlayerCamera;
using MouseMode = gd::enums::Input::MouseMode;

// Geometry the tests count on: the body's box and the camera both sit at the origin, so the spring
// arm starts inside the box; the target lies away from the camera, so following it shows as
// movement; and the arm's full reach is 4.
constexpr const char* kRigScene = R"([gd_scene load_steps=3 format=3]

[sub_resource type="SphereShape3D" id="SphereShape3D_arm"]
radius = 0.2

[sub_resource type="BoxShape3D" id="BoxShape3D_body"]
size = Vector3(1, 2, 1)

[node name="Rig" type="Node3D"]

[node name="Body" type="StaticBody3D" parent="."]

[node name="Shape" type="CollisionShape3D" parent="Body"]
shape = SubResource("BoxShape3D_body")

[node name="Target" type="Node3D" parent="."]
transform = Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 2, -4)

[node name="Camera" type="GoPlayerCamera" parent="."]
lerp_speed = 6.0

[node name="Pivot" type="Node3D" parent="Camera"]

[node name="SpringArm3D" type="SpringArm3D" parent="Camera/Pivot"]
shape = SubResource("SphereShape3D_arm")
spring_length = 4.0

[node name="Camera3D" type="Camera3D" parent="Camera/Pivot/SpringArm3D"]

[node name="RayCast3D" type="RayCast3D" parent="Camera/Pivot/SpringArm3D/Camera3D"]

[node name="AimMarker" type="Marker3D" parent="Camera/Pivot/SpringArm3D/Camera3D/RayCast3D"]
transform = Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -30)
)";

// Runs the rig scene with a listener on both rotation signals: rotations keeps the pitch and yaw
// pairs in order of arrival, resets counts the reset signal. The target is left unset, so a test
// that needs one calls Follow itself.
class Camera : public Players {
protected:
    void SetUp() override {
        Players::SetUp();
        // The temporary stream closes at the end of this statement, so the scene is fully written
        // before Instance loads it.
        std::ofstream(project / "rig.tscn") << kRigScene;
        rig = Instance("res://rig.tscn");
        ASSERT_NE(rig, nullptr);
        camera_node = engine().scene->resolve(rig, U"Camera");
        camera = &ValueOf<GoPlayerCamera>(camera_node);
        camera->SignalRotate.Call([this](float pitch, float yaw) {
            rotations.push_back({pitch, yaw});
        });
        (void)camera->SignalRotateReset.Attach(
            gd::Callable::New(std::function<void()>([this] { ++resets; })));
    }
    void Capture(bool captured) {
        gd::Input::singleton().set_mouse_mode(captured ? MouseMode::MOUSE_MODE_CAPTURED
                                                       : MouseMode::MOUSE_MODE_VISIBLE);
        Settle();
    }
    gd::Vector3 PivotDegrees() {
        return Vector3Of(engine().scene->resolve(camera_node, U"Pivot"), U"rotation_degrees");
    }
    void Play(fakeengine::Timeline timeline, int frames) {
        session->play(std::move(timeline));
        session->frames(frames);
        Settle();
    }
    void Follow() { camera->SetTarget(gd::Node3D(engine().scene->resolve(rig, U"Target"))); }

    Object* rig = nullptr;
    Object* camera_node = nullptr;
    GoPlayerCamera* camera = nullptr;
    std::vector<std::pair<float, float>> rotations;
    int resets = 0;
};

// Motion turns the pivot by 0.1 degree a pixel with the sign reversed: 100 to the right gives a
// yaw of -10, and 3600 more gives -370. Down by 2000 would be -200 and stops at -64; up by 2000
// from there would be 136 and stops at 64.
TEST_F(Camera, MouseLookOnlyWhileCapturedWithThePitchLimitedAndTheYawFree) {
    Capture(false);
    Play(fakeengine::Timeline().after(1).mouse_motion(100, 50), 3);
    EXPECT_EQ(PivotDegrees(), (gd::Vector3{0, 0, 0}));
    EXPECT_TRUE(rotations.empty());

    Capture(true);
    Play(fakeengine::Timeline().after(1).mouse_motion(0, 2000), 3);
    EXPECT_NEAR(PivotDegrees().X, -64, 1e-4);
    Play(fakeengine::Timeline().after(1).mouse_motion(0, -2000), 3);
    EXPECT_NEAR(PivotDegrees().X, 64, 1e-4);
    Play(fakeengine::Timeline().after(1).mouse_motion(100, 0), 3);
    EXPECT_NEAR(PivotDegrees().Y, -10, 1e-4);
    Play(fakeengine::Timeline().after(1).mouse_motion(3600, 0), 3);
    EXPECT_NEAR(PivotDegrees().Y, -370, 1e-3) << "no limit on the yaw";
    // One report for each captured motion; the one made while the mouse was visible added none.
    ASSERT_EQ(rotations.size(), 4u);
    EXPECT_NEAR(rotations[0].first, -64, 1e-4);
    EXPECT_NEAR(rotations[2].first, 64, 1e-4);
    EXPECT_NEAR(rotations[2].second, -10, 1e-4) << "the pawn turns by the same yaw";
}

// camera_rot is a toggle: one press starts the orbit, letting go leaves it on, and the next press
// ends it. While it is on, motion moves the pivot but reports no rotation; ending it zeroes the
// pivot and sends one reset.
TEST_F(Camera, FreeOrbitTurnsOnlyTheViewAndItsEndSnapsBack) {
    Follow();
    Capture(true);
    fakeengine::Timeline orbit;
    orbit.after(1).action(U"camera_rot", true).after(1).action(U"camera_rot", false);
    orbit.after(1).mouse_motion(100, -100);
    Play(std::move(orbit), 5);
    EXPECT_TRUE(camera->FreeOrbit());
    EXPECT_TRUE(rotations.empty()) << "the pawn keeps its heading";
    EXPECT_NEAR(PivotDegrees().Y, -10, 1e-4);
    EXPECT_NEAR(PivotDegrees().X, 10, 1e-4);
    Play(fakeengine::Timeline().after(1).action(U"camera_rot", true), 2);
    EXPECT_FALSE(camera->FreeOrbit());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(PivotDegrees(), (gd::Vector3{0, 0, 0}));
}

TEST_F(Camera, TheReleaseKeyTogglesTheMouseAndNothingRunsWithoutATarget) {
    Capture(true);
    Play(fakeengine::Timeline().after(1).action(U"camera_release", true), 2);
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED)
        << "no target yet";
    Follow();
    fakeengine::Timeline twice;
    // The action is still held from the press above, so each press needs a release before it to
    // count as new. The events fall on frames 1 to 4, the presses on 2 and 4.
    twice.after(1).action(U"camera_release", false).after(1).action(U"camera_release", true);
    twice.after(1).action(U"camera_release", false).after(1).action(U"camera_release", true);
    session->play(std::move(twice));
    // Stops between the two presses: after two frames only the first has arrived and frees the
    // mouse. The three frames below bring the second, which captures it again.
    session->frames(2);
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_VISIBLE);
    session->frames(3);
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
}

// Arm and lens turn about Y by opposite angles, 26 and -26, so they cancel and the view keeps its
// direction while the camera moves sideways. The second press mirrors both, which is why
// ShoulderLeft is false at the end.
TEST_F(Camera, TheShoulderKeySwingsTheArmAndCounterTurnsTheCamera) {
    Object* arm = engine().scene->resolve(camera_node, U"Pivot/SpringArm3D");
    Object* lens = engine().scene->resolve(arm, U"Camera3D");
    const struct {
        gd::Vector3 arm, lens;
    } presses[] = {{{0, 26, 0}, {0, -26, 0}}, {{0, -26, 0}, {0, 26, 0}}};
    for (const auto& expected : presses) {
        Play(fakeengine::Timeline().after(1).key(U"Q", true).after(1).key(U"Q", false), 3);
        const gd::Vector3 arm_degrees = Vector3Of(arm, U"rotation_degrees");
        const gd::Vector3 lens_degrees = Vector3Of(lens, U"rotation_degrees");
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&arm_degrees.X)[axis], (&expected.arm.X)[axis], 1e-4);
            EXPECT_NEAR((&lens_degrees.X)[axis], (&expected.lens.X)[axis], 1e-4);
        }
    }
    EXPECT_FALSE(camera->ShoulderLeft());
}

// The weight is lerp_speed times the frame time, 6 / 60 = 0.1, so from the origin X goes 1, 1.9,
// 2.71 on its way to 10.
TEST_F(Camera, TheRigFollowsItsTargetByTheLerpWeightEachFrame) {
    Follow();
    const gd::Vector3 target{10, 2, -4};
    gd::Vector3 position = Vector3Of(camera_node, U"global_position");
    for (int frame = 0; frame < 5; ++frame) {
        session->frame();
        // The expected position is carried on from its own last value, not from the node, so a
        // drift over several frames shows.
        position = position + (target - position) * (6.0F / 60);
        const gd::Vector3 now = Vector3Of(camera_node, U"global_position");
        EXPECT_NEAR(now.X, position.X, 1e-4) << frame;
        EXPECT_NEAR(now.Y, position.Y, 1e-4) << frame;
        EXPECT_NEAR(now.Z, position.Z, 1e-4) << frame;
    }
    const gd::Vector3 marker = Vector3Of(
        engine().scene->resolve(camera_node, U"Pivot/SpringArm3D/Camera3D/RayCast3D/AimMarker"),
        U"global_position");
    EXPECT_EQ(camera->GetAimGlobalPosition(), marker);
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

// The arm starts inside the body it follows: without the body's exclusion it folds to nothing.
TEST_F(Camera, TheSpringArmReachesFullLengthOnlyWithTheBodyExcluded) {
    Object* arm = engine().scene->resolve(camera_node, U"Pivot/SpringArm3D");
    // The hit length is read after a frame because the arm casts during it; the same holds once
    // the exclusion is added.
    session->frame();
    fakeengine::Variant folded = session->call(arm, "get_hit_length");
    EXPECT_EQ(folded.as<double>(), 0);
    fakeengine::Variant rid = session->call(engine().scene->resolve(rig, U"Body"), "get_rid");
    camera->AddCollisionException(gd::RID::Any{rid.as<std::uint64_t>()});
    session->frame();
    fakeengine::Variant full = session->call(arm, "get_hit_length");
    EXPECT_NEAR(full.as<double>(), 4, 1e-6);
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

} // namespace
} // namespace players_test
