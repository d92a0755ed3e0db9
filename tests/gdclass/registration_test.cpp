// Class registration against the stand-in engine: what it records, instances, set and get by
// name, pointer and variant calls of registered methods, and call errors.
#include "engine_test.h"
#include "internal/base/abort.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "testing.h"
#include "variant/owned.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registration_cases {
namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::Variant;
using gd::gdclass::Describe;
using gd::gdclass::Hint;

struct EngineNode3D {};

class Turret : public gd::gdclass::Extension<Turret, EngineNode3D> {
public:
    std::int64_t health = 100;
    double range = 2.5;
    bool armed = false;
    std::string label = "turret";
    gd::OwnedVariant payload;

    std::int64_t TakeDamage(std::int64_t amount, double scale) {
        health -= static_cast<std::int64_t>(static_cast<double>(amount) * scale);
        return health;
    }
    void Arm() { armed = true; }
    bool Assign(bool value) { return armed = value; }
    std::string Greet(std::string name) { return label + ":" + name; }
    std::int64_t Explode() { throw gd::Abort("turret exploded"); }
    gd::OwnedVariant Echo(gd::OwnedVariant value) { return value; }
    void Notification(std::int64_t code, bool) override { notifications.push_back(code); }
    std::vector<std::int64_t> notifications;
    // The first two codes seen after creation, packed for one integer result.
    std::int64_t Notified() {
        std::vector<std::int64_t> after;
        for (std::int64_t code : notifications) {
            if (code == 13 || code < 0) {
                after.push_back(code);
            }
        }
        return after.size() == 2 ? after[0] * 1000 + after[1] : -1;
    }

    static gd::gdclass::ClassDescription describe() {
        return Describe<Turret>("TestTurret", "Node3D")
            .Property("Health", &Turret::health, "Stats")
            .WithHint(Hint::Range, "0,100")
            .Property("Label", &Turret::label)
            .Property("Payload", &Turret::payload)
            .Property("Range", &Turret::range, "Stats")
            .Property("Armed", &Turret::armed, "Flags")
            .Named("is_armed")
            .Method("TakeDamage", &Turret::TakeDamage)
            .Method("Greet", &Turret::Greet)
            .Method("Arm", &Turret::Arm)
            .Method("Explode", &Turret::Explode)
            .Method("Echo", &Turret::Echo)
            .Method("Assign", &Turret::Assign)
            .Method("Notified", &Turret::Notified)
            .Constant("MAX_HEALTH", 100)
            .Done();
    }
};

// Every hook the engine reaches by name aborts.
class Fragile : public gd::gdclass::Extension<Fragile, EngineNode3D> {
public:
    std::int64_t steady = 4;

    bool Set(std::string_view, const gd::OwnedVariant&) override {
        throw gd::Abort("fragile set failed");
    }
    std::optional<gd::OwnedVariant> Get(std::string_view) override {
        throw gd::Abort("fragile get failed");
    }
    std::string ToString() { throw gd::Abort("fragile text failed"); }
    void Notification(std::int64_t, bool) override { throw gd::Abort("fragile notice failed"); }

    static gd::gdclass::ClassDescription describe() {
        return Describe<Fragile>("TestFragile", "Node3D")
            .Property("Steady", &Fragile::steady)
            .Done();
    }
};

class Registration : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
    }
    void TearDown() override { StopEngine(); }

    void RegisterTurret() {
        auto registered = gd::gdclass::Register<Turret>();
        ASSERT_TRUE(registered.ok()) << registered.error().message();
    }

    const fakeengine::ExtensionMethod& MethodOf(const char* name) {
        const fakeengine::ExtensionMethod* method =
            session.registered_class("TestTurret")->find_method(name);
        EXPECT_NE(method, nullptr) << name;
        return *method;
    }
    // A variant call of a registered method, as the engine makes it.
    Variant VariantCall(fakeengine::Object* object, const char* name,
                        std::vector<Variant> arguments, gdx::CallError& error) {
        const fakeengine::ExtensionMethod& method = MethodOf(name);
        std::vector<gdx::ConstVariantPtr> pointers;
        for (const Variant& argument : arguments) {
            pointers.push_back(&argument);
        }
        Variant result{};
        error = {};
        method.call(method.user_data, object->instance, pointers.data(),
                    static_cast<gdx::Int>(pointers.size()), &result, &error);
        for (Variant& argument : arguments) {
            fakeengine::variant_destroy(argument, "test");
        }
        return result;
    }
};

TEST_F(Registration, EngineRecordsClassPropertiesMethodsAndConstants) {
    RegisterTurret();
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestTurret");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->parent, "Node3D");

    const gdclass_test::ExpectedProperty properties[] = {
        {"label", 4, "", 0, "", ""},
        {"payload", 0, "", 0, "", "", 131078},
        {"health", 2, "", 1, "0,100", "Stats"},
        {"range", 3, "", 0, "", "Stats"},
        {"is_armed", 1, "", 0, "", "Flags"},
    };
    ASSERT_NO_FATAL_FAILURE(gdclass_test::ExpectProperties(*recorded, properties));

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
        {"notified", {}, true, 2},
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

TEST_F(Registration, UnloadRemovesEveryClassOnce) {
    RegisterTurret();
    auto child =
        Describe<Turret>("TestTurretChild", "TestTurret").Method("Arm", &Turret::Arm).Done();
    ASSERT_TRUE(gd::gdclass::Register(std::move(child)).ok());
    EXPECT_EQ(session.registered_classes(),
              (std::vector<std::string>{"TestTurret", "TestTurretChild"}));
    fakeengine::Object* object = Construct(U"TestTurretChild");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->instance, nullptr);
    EXPECT_EQ(object->cls->native()->name, "Node3D") << "made of the nearest engine class";
    Destroy(object);
    gd::gdclass::UnregisterAll();
    EXPECT_TRUE(session.registered_classes().empty());
    // The clean-ups booked at registration find the classes gone and remove nothing twice.
}

TEST_F(Registration, AClassWaitsForItsGameClassParent) {
    auto child =
        Describe<Turret>("TestTurretChild", "TestTurret").AfterParent().Method("Arm", &Turret::Arm);
    const auto queued = gd::gdclass::Register(child.Done());
    ASSERT_TRUE(queued.ok());
    EXPECT_EQ(queued.value(), 0u);
    auto orphan = Describe<Turret>("TestOrphan", "TestMissing").AfterParent().Done();
    ASSERT_TRUE(gd::gdclass::Register(std::move(orphan)).ok());
    EXPECT_TRUE(session.registered_classes().empty());

    RegisterTurret();
    EXPECT_EQ(session.registered_classes(),
              (std::vector<std::string>{"TestTurret", "TestTurretChild"}));
    EXPECT_EQ(gd::gdclass::WaitingForParents(),
              std::vector<std::string>{"TestOrphan waits for TestMissing"});
    gd::gdclass::UnregisterAll();
}

// A class deriving from another's Extension, and a class deriving from a game class.
class Mislabelled : public gd::gdclass::Extension<Turret, EngineNode3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Mislabelled>("TestMislabelled", "Node3D").Done();
    }
};
class HeavyTurret : public Turret {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<HeavyTurret>("TestHeavyTurret", "Node3D").Done();
    }
};

// The warning goes through the engine's push_warning, reached once the library is linked.
class RegistrationWarnings : public Registration {
protected:
    void BeforeLevels() override { gd::linking::Install(); }
};

TEST_F(RegistrationWarnings, AnExtensionNamingAnotherClassIsWarnedOnceAndRegisteredAnyway) {
    ASSERT_TRUE(gd::gdclass::Register<Turret>().ok());
    ASSERT_TRUE(gd::gdclass::Register<HeavyTurret>().ok());
    EXPECT_EQ(gdclass_test::WarningsOf(session), std::vector<std::string>{})
        << "a class and its subclass name a type they are";

    ASSERT_TRUE(gd::gdclass::Register<Mislabelled>().ok());
    const std::vector<std::string> warnings = gdclass_test::WarningsOf(session);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("classdb.Register: embedded Extension type must match the "
                                "registered type\n",
                                0),
              0u)
        << warnings[0];
    EXPECT_NE(session.registered_class("TestMislabelled"), nullptr);
    gd::gdclass::UnregisterAll();
}

TEST_F(Registration, InstancesAreMadeAndFreedThroughTheEngine) {
    RegisterTurret();
    fakeengine::Object* first = Construct(U"TestTurret");
    fakeengine::Object* second = Construct(U"TestTurret");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->instance, nullptr) << "the engine object carries the instance handle";
    EXPECT_NE(first->instance, second->instance);
    Destroy(first);
    fakeengine::Object* third = Construct(U"TestTurret");
    ASSERT_NE(third, nullptr);
    Destroy(second);
    Destroy(third);
}

TEST_F(Registration, NotificationsReachTheGameValue) {
    RegisterTurret();
    fakeengine::Object* object = Construct(U"TestTurret");
    ASSERT_NE(object, nullptr);
    fakeengine::notify_instance(*object, 13, false);
    fakeengine::notify_instance(*object, -7, true);
    gdx::CallError error{};
    Variant seen = VariantCall(object, "notified", {}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    EXPECT_EQ(seen.as<std::int64_t>(), 13 * 1000 - 7);
    Destroy(object);
}

TEST_F(Registration, SetAndGetByEngineNameCheckTheType) {
    RegisterTurret();
    fakeengine::Object* object = Construct(U"TestTurret");
    ASSERT_NE(object, nullptr);
    Variant health = CallObject(object, "get", 2760726917, {Name(U"health")});
    EXPECT_EQ(health.type, fakeengine::Int);
    EXPECT_EQ(health.as<std::int64_t>(), 100);

    CallObject(object, "set", 3776071444, {Name(U"health"), Integer(42)});
    EXPECT_EQ(CallObject(object, "get", 2760726917, {Name(U"health")}).as<std::int64_t>(), 42);
    // A value of the wrong type is not stored.
    CallObject(object, "set", 3776071444, {Name(U"health"), Real(7.5)});
    EXPECT_EQ(CallObject(object, "get", 2760726917, {Name(U"health")}).as<std::int64_t>(), 42);

    CallObject(object, "set", 3776071444, {Name(U"is_armed"), [] {
                                               Variant out{};
                                               fakeengine::variant_set_boolean(out, true);
                                               return out;
                                           }()});
    Variant armed = CallObject(object, "get", 2760726917, {Name(U"is_armed")});
    EXPECT_EQ(armed.type, fakeengine::Bool);
    EXPECT_TRUE(armed.as<bool>());
    Destroy(object);
}

TEST_F(Registration, PointerCallReadsAndWritesNativeValues) {
    RegisterTurret();
    fakeengine::Object* object = Construct(U"TestTurret");
    ASSERT_NE(object, nullptr);
    const fakeengine::ExtensionMethod& take = MethodOf("take_damage");
    const std::int64_t amount = 10;
    const double scale = 2.0;
    const void* arguments[] = {&amount, &scale};
    std::int64_t left = 0;
    take.ptrcall(take.user_data, object->instance, arguments, &left);
    EXPECT_EQ(left, 80);

    // Text crosses as the engine's String: borrowed in, handed over out.
    const fakeengine::ExtensionMethod& greet = MethodOf("greet");
    Variant who{};
    fakeengine::variant_set_text(who, U"west", "test");
    const void* greet_arguments[] = {who.data};
    Variant greeting{};
    greeting.type = fakeengine::StringType;
    greet.ptrcall(greet.user_data, object->instance, greet_arguments, greeting.data);
    EXPECT_EQ(fakeengine::string_text(greeting.data, "test"), U"turret:west");
    fakeengine::variant_destroy(greeting, "test");
    fakeengine::variant_destroy(who, "test");

    // A nil-typed parameter and result cross as 24-byte engine variants.
    const fakeengine::ExtensionMethod& echo = MethodOf("echo");
    Variant given = Integer(5);
    const void* echo_arguments[] = {&given};
    Variant echoed{};
    echo.ptrcall(echo.user_data, object->instance, echo_arguments, &echoed);
    EXPECT_EQ(echoed.type, fakeengine::Int);
    EXPECT_EQ(echoed.as<std::int64_t>(), 5);
    fakeengine::variant_destroy(echoed, "test");

    // An abort inside a pointer call is caught and reported, the slot left alone.
    const fakeengine::ExtensionMethod& explode = MethodOf("explode");
    std::int64_t untouched = 77;
    explode.ptrcall(explode.user_data, object->instance, nullptr, &untouched);
    EXPECT_EQ(untouched, 77);
    bool reported = false;
    for (const auto& entry : session.log()) {
        reported = reported || entry.message.find("turret exploded") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    Destroy(object);
}

TEST_F(Registration, VariantCallsReportCallErrors) {
    RegisterTurret();
    fakeengine::Object* object = Construct(U"TestTurret");
    ASSERT_NE(object, nullptr);
    gdx::CallError error{};
    Variant left = VariantCall(object, "take_damage", {Integer(5), Real(2.0)}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    EXPECT_EQ(left.as<std::int64_t>(), 90);

    struct Case {
        const char* method;
        std::vector<Variant> arguments;
        gdx::CallErrorType type;
        std::int32_t argument, expected;
    };
    Case cases[] = {
        {"take_damage", {Integer(5)}, gdx::call_error::too_few_arguments, 0, 2},
        {"take_damage",
         {Integer(5), Real(1.0), Integer(1)},
         gdx::call_error::too_many_arguments,
         0,
         2},
        {"take_damage", {Integer(5), Integer(1)}, gdx::call_error::invalid_argument, 1, 3},
        {"explode", {}, gdx::call_error::invalid_method, 0, 0},
    };
    for (Case& c : cases) {
        Variant result = VariantCall(object, c.method, std::move(c.arguments), error);
        EXPECT_EQ(error.type, c.type) << c.method;
        EXPECT_EQ(error.argument, c.argument) << c.method;
        EXPECT_EQ(error.expected, c.expected) << c.method;
        EXPECT_EQ(result.type, fakeengine::Nil);
    }
    EXPECT_EQ(CallObject(object, "get", 2760726917, {Name(U"health")}).as<std::int64_t>(), 90)
        << "no failed call reached the method";

    Variant text{};
    fakeengine::variant_set_text(text, U"north", "test");
    Variant greeting = VariantCall(object, "greet", {text}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    ASSERT_EQ(greeting.type, fakeengine::StringType);
    EXPECT_EQ(fakeengine::string_text(greeting.data, "test"), U"turret:north");
    fakeengine::variant_destroy(greeting, "test");
    Destroy(object);
}

// An abort inside a callback the engine makes is reported and the engine gets the empty answer,
// nothing stored, read or given as text; the object stays usable.
TEST_F(Registration, AbortsInEngineCallbacksAreReportedAndAnswerNothing) {
    ASSERT_TRUE(gd::gdclass::Register<Fragile>().ok());
    fakeengine::Object* object = Construct(U"TestFragile");
    ASSERT_NE(object, nullptr);
    const gdx::ClassCreationInfo5& info = session.registered_class("TestFragile")->info;
    auto reported = [&](std::string_view message) {
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.message.find(message) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        const char* message;
        std::function<bool()> answered;
    };
    const Case cases[] = {
        {"fragile set failed",
         [&] {
             void* name = nullptr;
             fakeengine::name_make(&name, U"loose");
             Variant value = Integer(1);
             const bool stored = info.set(object->instance, &name, &value) != 0;
             session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
             return stored;
         }},
        {"fragile get failed",
         [&] {
             void* name = nullptr;
             fakeengine::name_make(&name, U"loose");
             Variant out{};
             const bool read = info.get(object->instance, &name, &out) != 0;
             session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
             const bool written = out.type != fakeengine::Nil;
             fakeengine::variant_destroy(out, "test");
             return read || written;
         }},
        {"fragile text failed",
         [&] {
             gdx::Bool valid = 0;
             void* text[1] = {};
             info.to_string(object->instance, &valid, text);
             const bool given = valid != 0 || !fakeengine::string_text(text, "test").empty();
             fakeengine::string_destroy(text, "test");
             return given;
         }},
        {"fragile notice failed",
         [&] {
             fakeengine::notify_instance(*object, 42, false);
             return false; // a notification has no answer: only the report counts
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(reported(c.message));
        EXPECT_FALSE(c.answered());
        EXPECT_TRUE(reported(c.message));
    }
    // A registered member is not the hooks' business and still answers.
    EXPECT_EQ(CallObject(object, "get", 2760726917, {Name(U"steady")}).as<std::int64_t>(), 4);
    Destroy(object);
}

} // namespace
} // namespace registration_cases
