// The tool classes reach the engine in their order, with the tool flag where the editor needs
// their callbacks.
#include "classdb/Node/Node.h"
#include "classdb/Sprite3D/Sprite3D.h"
#include "classdb/Timer/Timer.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/nodes/value.h"
#include "pkg/tools/tools.h"
#include "tree_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

class ToolRegistration : public TreeFixture {};

TEST_F(ToolRegistration, AllSevenInOrder) {
    const gd::Result<void> registered = pkg::tools::Init();
    ASSERT_TRUE(registered) << registered.error().message();
    const std::vector<std::string> names = session->registered_classes();
    const std::vector<std::string> expected = {"GoColorsScene", "GoColorType", "GoColorCategory",
                                               "ImportGLB",     "GoEnv3D",     "GoTestPreviews",
                                               "GoVFX"};
    std::vector<std::string> ours;
    for (const std::string& name : names) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) {
            ours.push_back(name);
        }
    }
    EXPECT_EQ(ours, expected);
    for (const char* name : {"GoColorsScene", "GoEnv3D", "GoTestPreviews"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(session->registered_class(name), nullptr);
    }
    // A second Init is refused rather than registering anything twice.
    EXPECT_FALSE(pkg::tools::Init());
}

TEST_F(ToolRegistration, HealthBarRegistersItsOperationsAndNoNodeBaseOnes) {
    ASSERT_TRUE(gd::gdclass::Register<pkg::hpbar::GoHPBar>());
    const fakeengine::ExtensionClass* bar = session->registered_class("GoHPBar");
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> methods;
    for (const auto& method : bar->methods) {
        methods.push_back(method.name);
    }
    // The virtuals it overrides are methods by name too; it extends Node3D directly.
    EXPECT_EQ(methods, (std::vector<std::string>{"physics_process", "ready", "update"}));
    const auto* update = bar->find_method("update");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->argument_types, (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(update->argument_names, (std::vector<std::string>{"arg_1", "arg_2"}));
}

TEST_F(ToolRegistration, EachClassShowsTheEngineItsParentMethodsAndProperties) {
    ASSERT_TRUE(pkg::tools::Init());
    struct Case {
        const char* name;
        const char* parent;
        std::vector<std::string> methods;
        std::vector<std::string> properties;
    };
    const Case cases[] = {
        {"GoColorsScene", "Node", {"ready"}, {}},
        {"GoColorType", "Node", {}, {"color_1", "color_2", "color_3"}},
        {"GoColorCategory", "Node", {}, {}},
        {"ImportGLB", "Object", {"iterate"}, {}},
        {"GoEnv3D", "Node3D", {"add_to_group", "exit", "get", "init", "set"}, {}},
        {"GoTestPreviews", "Control", {"ready"}, {}},
        {"GoVFX", "Node3D", {"add_to_group", "exit", "get", "play"}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const fakeengine::ExtensionClass* found = session->registered_class(each.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->parent, each.parent);
        std::vector<std::string> methods;
        for (const auto& method : found->methods) {
            methods.push_back(method.name);
        }
        EXPECT_EQ(methods, each.methods);
        std::vector<std::string> properties;
        for (const auto& property : found->properties) {
            properties.push_back(property.name);
            // Stored and shown in the editor; the colours are held as any variant.
            EXPECT_EQ(property.usage & 6u, 6u);
        }
        EXPECT_EQ(properties, each.properties);
    }
    const auto* iterate = session->registered_class("ImportGLB")->find_method("iterate");
    ASSERT_NE(iterate, nullptr);
    EXPECT_EQ(iterate->argument_types.size(), 1u);
}

TEST_F(ToolRegistration, AColorEntryMadeByTheEngineStoresItsColours) {
    ASSERT_TRUE(pkg::tools::Init());
    const gd::Node entry(Add("GoColorType", U"Red"));
    pkg::nodes::Value name = pkg::nodes::Value::Name("color_2");
    pkg::nodes::Value red = pkg::nodes::Value::Color(1, 0, 0, 1);
    entry.set(name.As<gd::api::StringName>(), red.AsVariant<gd::api::Variant>());
    gd::api::Variant read = entry.get(name.As<gd::api::StringName>());
    pkg::nodes::Value owned(*reinterpret_cast<gd::convert::Raw*>(&read));
    ASSERT_EQ(owned.type(), gd::Type::Color);
    struct Channels {
        float red, green, blue, alpha;
    };
    const auto channels = gd::convert::ToNative<Channels>(gd::Type::Color, owned.raw());
    EXPECT_EQ(channels.red, 1.0f);
    EXPECT_EQ(channels.green, 0.0f);
    EXPECT_EQ(channels.alpha, 1.0f);
}

TEST_F(ToolRegistration, AHealthBarNodeBindsOnReadyAndFollowsItsTimerEachPhysicsStep) {
    ASSERT_TRUE(gd::gdclass::Register<pkg::hpbar::GoHPBar>());
    fakeengine::Object* bar = Loose("GoHPBar");
    fakeengine::Object* timer = Add("Timer", U"Timer", bar);
    fakeengine::Object* sprite = Add("Sprite3D", U"Sprite3D", bar);
    Add("ProgressBar", U"ProgressBar", Add("SubViewport", U"SubViewport", sprite));
    ASSERT_TRUE(gd::Sprite3D(sprite).is_visible());
    session->frame(); // the root is ready from its first frame
    engine().scene->add_child(session->root(), bar, false, 0);
    // Ready ran through the registration and hid the sprite.
    EXPECT_FALSE(gd::Sprite3D(sprite).is_visible());
    gd::Timer(timer).set_wait_time(0.1);
    gd::Timer(timer).start();
    session->frame();
    EXPECT_TRUE(gd::Sprite3D(sprite).is_visible()) << "the physics step shows it while it runs";
    session->frames(10);
    EXPECT_FALSE(gd::Sprite3D(sprite).is_visible());
}

TEST_F(ToolRegistration, AnEffectNodeAnswersItsPlayButtonThroughTheEngine) {
    ASSERT_TRUE(pkg::tools::Init());
    fakeengine::Object* effect = Loose("GoVFX");
    Add("AnimationPlayer", U"AnimationPlayer", effect);
    engine().scene->add_child(session->root(), effect, false, 0);
    const gd::Node node(effect);
    pkg::nodes::Value play = pkg::nodes::Value::Name("play");
    gd::api::Variant read = node.get(play.As<gd::api::StringName>());
    pkg::nodes::Value button(*reinterpret_cast<gd::convert::Raw*>(&read));
    EXPECT_EQ(button.type(), gd::Type::Callable);
    pkg::nodes::Value other = pkg::nodes::Value::Name("volume");
    gd::api::Variant missing = node.get(other.As<gd::api::StringName>());
    pkg::nodes::Value nothing(*reinterpret_cast<gd::convert::Raw*>(&missing));
    EXPECT_EQ(nothing.type(), gd::Type::Nil);
}

TEST_F(ToolRegistration, OutsideTheEditorThePaletteSceneRootFreesItselfWhenReady) {
    ASSERT_TRUE(pkg::tools::Init());
    fakeengine::Object* scene = Add("GoColorsScene", U"Colors");
    const std::uint64_t id = scene->id;
    session->frame();
    EXPECT_EQ(engine().objects.find(id), nullptr);
}

} // namespace
