// Animation-tree parameter writes as the stand-in keeps and records them: each record names the
// tree as it is called at the time of the write, and a parameter holds whatever kind of value it
// was last given, owned or plain, releasing what it held before (the session's leak check).
#include "world_fixture.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace world_test {
namespace {

constexpr const char* scene_text = R"([gd_scene format=3]

[node name="Root" type="Node3D"]

[node name="Left" type="AnimationTree" parent="."]
parameters/move/transition_request = ""
parameters/aim/blend_position = 0.0

[node name="Right" type="AnimationTree" parent="."]
parameters/move/transition_request = ""
parameters/aim/blend_position = 0.0
)";

class WorldTreeParameters : public WorldTest {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("world-tree-parameters-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "trees.tscn") << scene_text;
        WorldTest::SetUp();
        engine().options.project_dir = folder.string();
        Variant loaded{};
        engine().resources->load("res://trees.tscn", "PackedScene", 1, loaded);
        Object* packed = fakeengine::variant_object(loaded);
        ASSERT_NE(packed, nullptr) << engine().resources->last_error;
        Object* instance = engine().resources->instantiate(packed);
        fakeengine::variant_destroy(loaded, "test");
        ASSERT_NE(instance, nullptr);
        call(root(), "add_child", {object(instance)});
    }
    void TearDown() override {
        WorldTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

TEST_F(WorldTreeParameters, EachRecordNamesTheTreeAsItIsCalledThen) {
    Object* left = session.node_at(U"/root/Root/Left");
    Object* right = session.node_at(U"/root/Root/Right");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    const char* aim = "parameters/aim/blend_position";
    call(left, "set", {text(aim), real(0.1)});
    call(right, "set", {text(aim), real(0.2)});
    call(left, "set", {text(aim), real(0.3)});
    call(left, "set_name", {text("Renamed")});
    call(left, "set", {text(aim), real(0.4)});
    call(right, "set_name", {text("Renamed2")});
    call(right, "set", {text(aim), real(0.5)});
    // Two names of the same length that differ in their last letter.
    call(right, "set_name", {text("Renamed3")});
    call(right, "set", {text(aim), real(0.6)});

    const auto& written = session.animation_parameters();
    ASSERT_EQ(written.size(), 6u);
    const char* expected[] = {"Left", "Right", "Left", "Renamed", "Renamed2", "Renamed3"};
    const char* values[] = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6"};
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].tree, expected[i]) << "write " << i;
        EXPECT_EQ(written[i].parameter, aim) << "write " << i;
        EXPECT_EQ(written[i].value, values[i]) << "write " << i;
    }
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

TEST_F(WorldTreeParameters, AParameterTakesOwnedAndPlainValuesInTurn) {
    Object* tree = session.node_at(U"/root/Root/Left");
    ASSERT_NE(tree, nullptr);
    const char* move = "parameters/move/transition_request";
    auto held_text = [&] {
        const Variant value = call(tree, "get", {text(move)});
        return value.type == fakeengine::StringType
                   ? fakeengine::to_utf8(fakeengine::string_text(value.data, "test"))
                   : std::string("(not a String)");
    };
    auto held_real = [&] {
        const Variant value = call(tree, "get", {text(move)});
        return value.type == fakeengine::Float ? value.as<double>() : -999.0;
    };

    call(tree, "set", {text(move), text("run")});
    EXPECT_EQ(held_text(), "run");
    call(tree, "set", {text(move), real(2.5)}); // owned to plain: the text is released
    EXPECT_EQ(held_real(), 2.5);
    call(tree, "set", {text(move), real(3.5)}); // plain to plain
    EXPECT_EQ(held_real(), 3.5);
    call(tree, "set", {text(move), integer(7)});
    const Variant number = call(tree, "get", {text(move)});
    ASSERT_EQ(number.type, fakeengine::Int) << "the kind of value follows the write";
    EXPECT_EQ(number.as<std::int64_t>(), 7);
    call(tree, "set", {text(move), text("jump")}); // plain to owned
    EXPECT_EQ(held_text(), "jump");
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

// Parameter names go to the tree's own record without the search of the described properties;
// a described property of the tree's class still runs its setter, and a parameter the scene does
// not list still fails, naming the tree.
TEST_F(WorldTreeParameters, ParametersAndDescribedPropertiesEachReachTheirOwnPlace) {
    Object* tree = session.node_at(U"/root/Root/Left");
    ASSERT_NE(tree, nullptr);
    struct Case {
        const char* name;
        bool listed;         // a parameter the scene lists, recorded and read back
        const char* failure; // the failure the write makes, or null
    };
    const Case cases[] = {
        {"parameters/aim/blend_position", true, nullptr},
        {"parameters/aim/blend_positio", false,
         "Left has no parameter \"parameters/aim/blend_positio\" in its scene"},
        {"parameters/", false, "Left has no parameter \"parameters/\" in its scene"},
    };
    double value = 0.25;
    for (const Case& test : cases) {
        session.clear_failures();
        const std::size_t records = session.animation_parameters().size();
        call(tree, "set", {text(test.name), real(value)});
        if (test.failure == nullptr) {
            EXPECT_TRUE(session.failures().empty())
                << test.name << ": " << session.failures().front();
        } else {
            ASSERT_EQ(session.failures().size(), 1u) << test.name;
            EXPECT_NE(session.failures().front().find(test.failure), std::string::npos)
                << test.name << ": " << session.failures().front();
        }
        EXPECT_EQ(session.animation_parameters().size(), records + (test.listed ? 1 : 0))
            << test.name;
        const Variant held = call(tree, "get", {text(test.name)});
        if (test.listed) {
            ASSERT_EQ(held.type, fakeengine::Float) << test.name;
            EXPECT_EQ(held.as<double>(), value) << test.name;
        } else {
            EXPECT_EQ(held.type, fakeengine::Nil) << test.name << " holds nothing";
        }
        value += 0.25;
    }
    session.clear_failures();

    // "active" is described by the tree's parent class: its setter runs, no parameter is written.
    const std::size_t records = session.animation_parameters().size();
    call(tree, "set", {text("active"), flag(false)});
    EXPECT_FALSE(boolean_of(tree, "is_active"));
    call(tree, "set", {text("active"), flag(true)});
    EXPECT_TRUE(boolean_of(tree, "is_active"));
    EXPECT_EQ(session.animation_parameters().size(), records);
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace
} // namespace world_test
