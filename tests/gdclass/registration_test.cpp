// Class registration against the stand-in engine: what it records, instances, set and get by
// name, pointer and variant calls of registered methods, and call errors.
#include "internal/abort.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "testing.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using gd::gdclass::Describe;
using gd::gdclass::Hint;
using fakeengine::Variant;

class Turret : public gd::gdclass::Instance {
public:
    std::int64_t health = 100;
    double range = 2.5;
    bool armed = false;
    std::string label = "turret";

    std::int64_t TakeDamage(std::int64_t amount, double scale) {
        health -= static_cast<std::int64_t>(static_cast<double>(amount) * scale);
        return health;
    }
    void Arm() { armed = true; }
    bool Assign(bool value) { return armed = value; }
    std::string Greet(std::string name) { return label + ":" + name; }
    std::int64_t Explode() { throw gd::Abort("turret exploded"); }
    gd::gdclass::OwnedVariant Echo(gd::gdclass::OwnedVariant value) { return value; }

    static gd::gdclass::ClassDescription describe() {
        return Describe<Turret>("TestTurret", "Node3D")
            .Property("Health", &Turret::health, "Stats")
            .WithHint(Hint::Range, "0,100")
            .Property("Label", &Turret::label)
            .Property("Range", &Turret::range, "Stats")
            .Property("Armed", &Turret::armed, "Flags")
            .Named("is_armed")
            .Method("TakeDamage", &Turret::TakeDamage)
            .Method("Greet", &Turret::Greet)
            .Method("Arm", &Turret::Arm)
            .Method("Explode", &Turret::Explode)
            .Method("Echo", &Turret::Echo)
            .Method("Assign", &Turret::Assign)
            .Constant("MAX_HEALTH", 100)
            .Done();
    }
};

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        gd::startup::ResetForTesting();
        gdx::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        gd::startup::InstallHandlers();
        ASSERT_TRUE(session.load(&gdx::gd_extension_init));
        testing::internal::CaptureStderr();
        session.initialize();
        testing::internal::GetCapturedStderr();
        gd::gdclass::InstallCallbacks();
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        session.finish();
        session.deinitialize();
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
        EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
        gd::startup::ResetForTesting();
    }

    void RegisterTurret() {
        auto registered = gd::gdclass::Register(Turret::describe());
        ASSERT_TRUE(registered.ok()) << registered.error().message();
    }

    fakeengine::Object* Construct(std::u32string_view class_name) {
        void* name = nullptr;
        fakeengine::name_make(&name, class_name);
        void* object = session.function<fn::classdb_construct_object2>(
            "classdb_construct_object2")(&name);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
        return static_cast<fakeengine::Object*>(object);
    }
    void Destroy(fakeengine::Object* object) {
        session.function<fn::object_destroy>("object_destroy")(object);
    }
    Turret& GameValue(fakeengine::Object* object);

    fakeengine::testing::Session session;
};

TEST_F(Registration, EngineRecordsClassPropertiesMethodsAndConstants) {
    RegisterTurret();
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestTurret");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->parent, "Node3D");

    struct Expected {
        const char* name;
        std::uint32_t type, hint;
        const char* hint_string;
        const char* group;
    };
    const Expected properties[] = {
        {"label", 4, 0, "", ""},
        {"health", 2, 1, "0,100", "Stats"},
        {"range", 3, 0, "", "Stats"},
        {"is_armed", 1, 0, "", "Flags"},
    };
    ASSERT_EQ(recorded->properties.size(), std::size(properties));
    for (std::size_t i = 0; i < std::size(properties); ++i) {
        const fakeengine::ExtensionProperty& seen = recorded->properties[i];
        EXPECT_EQ(seen.name, properties[i].name);
        EXPECT_EQ(seen.type, properties[i].type) << seen.name;
        EXPECT_EQ(seen.hint, properties[i].hint) << seen.name;
        EXPECT_EQ(seen.hint_string, properties[i].hint_string) << seen.name;
        EXPECT_EQ(seen.group, properties[i].group) << seen.name;
        EXPECT_EQ(seen.usage, 6u) << seen.name;
    }

    struct Method {
        const char* name;
        std::vector<std::string> arguments;
        bool has_return;
        std::uint32_t return_type;
    };
    const Method methods[] = {
        {"arm", {}, false, 0},
        {"assign", {"arg_1"}, true, 1},
        {"echo", {"arg_1"}, true, 0},
        {"explode", {}, true, 2},
        {"greet", {"arg_1"}, true, 4},
        {"take_damage", {"arg_1", "arg_2"}, true, 2},
    };
    ASSERT_EQ(recorded->methods.size(), std::size(methods));
    for (std::size_t i = 0; i < std::size(methods); ++i) {
        const fakeengine::ExtensionMethod& seen = recorded->methods[i];
        EXPECT_EQ(seen.name, methods[i].name);
        EXPECT_EQ(seen.argument_names, methods[i].arguments) << seen.name;
        EXPECT_EQ(seen.has_return, methods[i].has_return) << seen.name;
        EXPECT_EQ(seen.return_type, methods[i].return_type) << seen.name;
    }
    ASSERT_EQ(recorded->constants.size(), 1u);
    EXPECT_EQ(recorded->constants[0].name, "MAX_HEALTH");
    EXPECT_EQ(recorded->constants[0].value, 100);
}

TEST_F(Registration, RefusalsRegisterNothing) {
    RegisterTurret();
    const auto twice = gd::gdclass::Register(Turret::describe());
    ASSERT_FALSE(twice.ok());
    EXPECT_NE(twice.error().message().find("registered twice"), std::string::npos);

    auto clash = Describe<Turret>("TestClash", "Node")
                     .Property("Health", &Turret::health)
                     .Method("Arm", &Turret::Arm, "health")
                     .Done();
    const auto refused = gd::gdclass::Register(std::move(clash));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message().find("health"), std::string::npos);
    EXPECT_EQ(session.registered_class("TestClash"), nullptr);
    EXPECT_EQ(session.registered_classes(), std::vector<std::string>{"TestTurret"});
}

} // namespace
