// The stand-in's paths, threaded loads, animation players and trees, sounds, materials and
// cameras, built by hand and read from a text scene.
#include "core/resources.h"
#include "world_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace world_test {
namespace world_records_cases {
namespace {

constexpr double tolerance = 1e-4;

constexpr const char* scene_text = R"([gd_scene format=3]

[sub_resource type="Curve3D" id="Curve3D_a"]
bake_interval = 0.3
_data = {
"points": PackedVector3Array(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0),
"tilts": PackedFloat32Array(0, 0)
}

[sub_resource type="Shader" id="Shader_s"]
code = "shader_type spatial; uniform vec4 tint : source_color = vec4(1.0); uniform float amount;"

[sub_resource type="ShaderMaterial" id="ShaderMaterial_m"]
shader = SubResource("Shader_s")
shader_parameter/amount = 0.5

[sub_resource type="Animation" id="Animation_idle"]
resource_name = "idle"

[sub_resource type="AnimationLibrary" id="AnimationLibrary_l"]
_data = {
"idle": SubResource("Animation_idle")
}

[node name="Root" type="Node3D"]

[node name="Path" type="Path3D" parent="."]
curve = SubResource("Curve3D_a")

[node name="Mesh" type="MeshInstance3D" parent="."]
material_override = SubResource("ShaderMaterial_m")

[node name="Player" type="AnimationPlayer" parent="."]
libraries = {
"": SubResource("AnimationLibrary_l")
}

[node name="Tree" type="AnimationTree" parent="."]
parameters/shoot/request = 0
parameters/move/transition_request = ""
parameters/aim/blend_position = 0.0

[node name="Sound" type="AudioStreamPlayer" parent="."]
)";

class WorldRecords : public WorldTest {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("world-records-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "world.tscn") << scene_text;
        std::ofstream(folder / "broken.tscn") << "[gd_scene format=3]\n[node name=\"X\"";
        WorldTest::SetUp();
        engine().options.project_dir = folder.string();
    }
    void TearDown() override {
        WorldTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The scene instanced under the root.
    Object* load_scene() {
        Variant loaded{};
        engine().resources->load("res://world.tscn", "PackedScene", 1, loaded);
        Object* packed = fakeengine::variant_object(loaded);
        EXPECT_NE(packed, nullptr) << engine().resources->last_error;
        Object* instance = packed != nullptr ? engine().resources->instantiate(packed) : nullptr;
        fakeengine::variant_destroy(loaded, "test");
        if (instance != nullptr) {
            call(root(), "add_child", {object(instance)});
        }
        return instance;
    }
    std::vector<Vec3> baked(Object* curve) {
        const Variant points = call(curve, "get_baked_points");
        std::vector<Vec3> result;
        const fakeengine::PackedData* data =
            fakeengine::packed_data(fakeengine::PackedVector3Array, points.data, "test");
        for (std::size_t i = 0; data != nullptr && i < data->size(); ++i) {
            float components[3];
            std::memcpy(components, data->bytes.data() + i * 12, sizeof components);
            result.push_back({components[0], components[1], components[2]});
        }
        return result;
    }
    std::filesystem::path folder;
};

TEST_F(WorldRecords, CurvesBakeEvenPiecesByHandAndFromTheirData) {
    Object* curve = resource("Curve3D");
    call(curve, "add_point", {vec(0, 0, 0)});
    call(curve, "add_point", {vec(0, 0, -1)});
    call(curve, "add_point", {vec(0, 0, -0.5), vec(0, 0, 0), vec(0, 0, 0), integer(1)});
    EXPECT_EQ(call(curve, "get_point_count").as<std::int64_t>(), 3);
    call(curve, "clear_points");
    EXPECT_EQ(call(curve, "get_point_count").as<std::int64_t>(), 0);
    call(curve, "add_point", {vec(0, 0, 0)});
    call(curve, "add_point", {vec(0, 0, -0.5)});
    // 0.5 long at 0.2 a piece: three pieces, the end included.
    const std::vector<Vec3> points = baked(curve);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_NEAR(points[1].z, -0.5 / 3, tolerance);
    EXPECT_NEAR(points[3].z, -0.5, tolerance);
    EXPECT_NEAR(real_of(curve, "get_baked_length"), 0.5, tolerance);

    Object* scene = load_scene();
    ASSERT_NE(scene, nullptr);
    Object* path = session.node_at(U"/root/Root/Path");
    Object* loaded = object_of(path, "get_curve");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(call(loaded, "get_point_count").as<std::int64_t>(), 2);
    const std::vector<Vec3> from_data = baked(loaded);
    ASSERT_EQ(from_data.size(), 5u) << "1.0 at 0.3 a piece is four pieces";
    EXPECT_NEAR(from_data[2].x, 0.5, tolerance);
}

TEST_F(WorldRecords, FollowersLoopOrClampAndFaceTheirTravel) {
    Object* path = node("Path3D", "Path");
    Object* curve = resource("Curve3D");
    call(curve, "add_point", {vec(0, 0, 0)});
    call(curve, "add_point", {vec(2, 0, 0)});
    call(path, "set_curve", {object(curve)});
    Object* follower = node("PathFollow3D", "Follower", path);
    struct Row {
        bool loop;
        std::int64_t mode;
        double progress;
        double stored;
        Vec3 position;
    };
    const Row rows[] = {
        {true, 3, 0.5, 0.5, {0.5, 0, 0}},    {true, 3, 2.5, 0.5, {0.5, 0, 0}},
        {false, 3, 2.5, 2, {2, 0, 0}},       {false, 3, -1, 0, {0, 0, 0}},
        {true, 1, 1.25, 1.25, {1.25, 0, 0}},
    };
    for (const Row& row : rows) {
        call(follower, "set_loop", {flag(row.loop)});
        call(follower, "set_rotation_mode", {integer(row.mode)});
        call(follower, "set_progress", {real(row.progress)});
        EXPECT_NEAR(real_of(follower, "get_progress"), row.stored, tolerance) << row.progress;
        const Vec3 position = vector_of(follower, "get_position");
        EXPECT_NEAR(position.x, row.position.x, tolerance) << row.progress;
        // Travelling +X with -Z along the way is a yaw of -90 degrees.
        EXPECT_NEAR(vector_of(follower, "get_rotation_degrees").y, -90, tolerance);
    }
    call(follower, "set_rotation_degrees", {vec(0, 10, 0)});
    call(follower, "set_rotation_mode", {integer(0)});
    call(follower, "set_progress", {real(1)});
    EXPECT_NEAR(vector_of(follower, "get_rotation_degrees").y, 10, tolerance) << "NONE keeps";
}

TEST_F(WorldRecords, ThreadedLoadsReportPollsProgressAndFailures) {
    Object* loader = engine().singleton("ResourceLoader");
    ASSERT_NE(loader, nullptr);
    session.set_threaded_polls(2);
    call(loader, "load_threaded_request", {text("res://world.tscn")});
    call(loader, "load_threaded_request", {text("res://missing.tscn")});
    Variant progress{};
    progress.type = fakeengine::ArrayType;
    fakeengine::array_make(progress.data, "test");
    const auto poll = [&](const char* path, double expected_progress) {
        const std::int64_t status =
            call(loader, "load_threaded_get_status", {text(path), copy(progress)})
                .as<std::int64_t>();
        const auto* array = fakeengine::array_value(progress.data, "test");
        if (expected_progress >= 0) {
            EXPECT_EQ(array->shared->elements.size(), 1u);
            EXPECT_NEAR(array->shared->elements[0].as<double>(), expected_progress, tolerance)
                << path;
        }
        return status;
    };
    EXPECT_EQ(poll("res://world.tscn", 0), 1);
    EXPECT_EQ(poll("res://world.tscn", 0.5), 1);
    EXPECT_EQ(poll("res://world.tscn", 1), 3);
    EXPECT_EQ(poll("res://missing.tscn", -1), 2);
    EXPECT_EQ(poll("res://never.tscn", -1), 0);
    session.force_threaded_status("res://forced.tscn", 2);
    EXPECT_EQ(poll("res://forced.tscn", -1), 2) << "on demand";
    EXPECT_EQ(session.threaded_peak(), 2u);

    // Fetching a request still in progress completes it.
    session.set_threaded_polls(5);
    call(loader, "load_threaded_request", {text("res://broken.tscn")});
    EXPECT_EQ(poll("res://broken.tscn", -1), 2) << "a file that does not load";
    call(loader, "load_threaded_request", {text("res://world.tscn")});
    EXPECT_EQ(session.threaded_peak(), 3u);
    EXPECT_EQ(poll("res://world.tscn", 0), 1);
    Object* packed =
        fakeengine::variant_object(call(loader, "load_threaded_get", {text("res://world.tscn")}));
    EXPECT_NE(packed, nullptr);
    EXPECT_EQ(poll("res://world.tscn", -1), 0) << "fetched, so no longer requested";
    fakeengine::variant_destroy(progress, "test");
}

TEST_F(WorldRecords, AnimationsPlayOnlyWhatTheirLibrariesHold) {
    ASSERT_NE(load_scene(), nullptr);
    Object* player = session.node_at(U"/root/Root/Player");
    call(player, "play", {text("idle")});
    ASSERT_EQ(session.animations().size(), 1u);
    EXPECT_EQ(session.animations()[0].name, "idle");
    call(player, "play_backwards", {text("run")});
    EXPECT_EQ(session.animations().size(), 1u) << "nothing recorded";
    EXPECT_EQ(errors().back(), "Animation not found: run.");

    Object* tree = session.node_at(U"/root/Root/Tree");
    call(tree, "set", {text("parameters/shoot/request"), integer(1)});
    call(tree, "set", {text("parameters/move/transition_request"), text("jump")});
    call(tree, "set", {text("parameters/aim/blend_position"), real(0.25)});
    EXPECT_EQ(call(tree, "get", {text("parameters/shoot/request")}).as<std::int64_t>(), 1);
    ASSERT_EQ(session.animation_parameters().size(), 3u);
    EXPECT_EQ(session.animation_parameters()[0].parameter, "parameters/shoot/request");
    EXPECT_EQ(session.animation_parameters()[0].value, "1");
    session.frame();
    EXPECT_EQ(call(tree, "get", {text("parameters/shoot/request")}).as<std::int64_t>(), 0);
    EXPECT_EQ(fakeengine::to_utf8(fakeengine::string_text(
                  call(tree, "get", {text("parameters/move/transition_request")}).data, "test")),
              "");
    EXPECT_NEAR(call(tree, "get", {text("parameters/aim/blend_position")}).as<double>(), 0.25,
                tolerance);
    EXPECT_TRUE(session.failures().empty());
    call(tree, "set", {text("parameters/shot/request"), integer(1)});
    ASSERT_EQ(session.failures().size(), 1u) << "a parameter the scene does not list";
    session.clear_failures();
}

TEST_F(WorldRecords, SoundsAreRecordedAndPlayUntilStopped) {
    Object* loose = node("AudioStreamPlayer", "Loose", outside_marker());
    call(loose, "play");
    EXPECT_EQ(errors().back(), "Playback can only happen when a node is inside the scene tree");
    Object* player = node("AudioStreamPlayer", "Player");
    call(player, "play");
    EXPECT_FALSE(boolean_of(player, "is_playing")) << "no stream";
    call(player, "set_stream", {object(resource("AudioStream"))});
    call(player, "play", {real(0.5)});
    EXPECT_TRUE(boolean_of(player, "is_playing"));
    call(player, "stop");
    EXPECT_FALSE(boolean_of(player, "is_playing"));
    const auto& sounds = session.sounds();
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[1].player, "Player");
    EXPECT_EQ(sounds[1].stream, "AudioStream");
    EXPECT_NEAR(sounds[1].from_position, 0.5, tolerance);
}

TEST_F(WorldRecords, ShaderParametersDuplicatesAndOverrides) {
    ASSERT_NE(load_scene(), nullptr);
    Object* mesh = session.node_at(U"/root/Root/Mesh");
    Object* material = object_of(mesh, "get_material_override");
    ASSERT_NE(material, nullptr);
    EXPECT_NEAR(call(material, "get", {text("shader_parameter/amount")}).as<double>(), 0.5,
                tolerance);
    call(material, "set", {text("shader_parameter/amount"), real(0.75)});
    Object* copy = fakeengine::variant_object(call(material, "duplicate"));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, material);
    EXPECT_EQ(object_of(copy, "get_shader"), object_of(material, "get_shader")) << "shared";
    call(copy, "set_shader_parameter", {text("amount"), real(0.1)});
    EXPECT_NEAR(call(material, "get_shader_parameter", {text("amount")}).as<double>(), 0.75,
                tolerance);
    EXPECT_NEAR(call(copy, "get_shader_parameter", {text("amount")}).as<double>(), 0.1, tolerance);

    Object* bare = resource("ShaderMaterial");
    call(bare, "set", {text("shader_parameter/amount"), real(1)});
    EXPECT_EQ(call(bare, "get", {text("shader_parameter/amount")}).type, fakeengine::Nil)
        << "dropped without a shader";
    EXPECT_TRUE(session.failures().empty());
    call(material, "set_shader_parameter", {text("amout"), real(1)});
    EXPECT_EQ(session.failures().size(), 1u) << "no such uniform";
    call(mesh, "set_material_override", {object(resource("BoxMesh"))});
    EXPECT_EQ(session.failures().size(), 2u) << "not a Material";
    EXPECT_EQ(object_of(mesh, "get_material_override"), material);
    session.clear_failures();
}

TEST_F(WorldRecords, OneCurrentCameraPerViewport) {
    Object* first = node("Camera3D", "First");
    Object* second = node("Camera3D", "Second");
    EXPECT_TRUE(boolean_of(first, "is_current")) << "entered a viewport without one";
    EXPECT_FALSE(boolean_of(second, "is_current"));
    call(second, "set_current", {flag(true)});
    EXPECT_FALSE(boolean_of(first, "is_current"));
    EXPECT_EQ(object_of(root(), "get_camera_3d"), second);
    call(second, "set_current", {flag(false)});
    EXPECT_TRUE(boolean_of(first, "is_current")) << "another one takes over";
    EXPECT_EQ(object_of(root(), "get_camera_3d"), first);
}

} // namespace
} // namespace world_records_cases
} // namespace world_test
