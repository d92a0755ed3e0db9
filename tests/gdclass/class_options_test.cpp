// What a class declares beyond its members: an icon, an OnRegister hook, a singleton with the
// members that point to it, the ShaderMaterial rule, object-id members, static methods and a
// constructor of its own.
#include "classdb/Node/Node.h"
#include "classdb/RefCounted/RefCounted.h"
#include "classdb/ShaderMaterial/ShaderMaterial.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using gd::gdclass::Describe;

// Carries the icon and the hook in one class, so a single registration exercises both; Level gives
// it an ordinary property beside them.
class Marked : public gd::gdclass::Extension<Marked, gd::Node> {
public:
    void OnRegister() { ++registered; }
    // Static, so the test can read the count without holding an instance. It outlives a single
    // test, which is why the test sets it back to 0 first.
    inline static int registered = 0;
    std::int64_t level = 0;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Marked>("TestMarked", "Node")
            .Icon("res://icons/marked.svg")
            .Property("Level", &Marked::level)
            .Done();
    }
};

// A singleton that is no node, and one that is.
class Ledger : public gd::gdclass::Extension<Ledger, gd::RefCounted> {
public:
    // Counts constructions wherever they come from, so the test can tell that registering the
    // singleton makes exactly one value.
    Ledger() { ++made; }
    inline static int made = 0;
    static gd::gdclass::ClassDescription describe() {
        // The singleton's own name is what follows the GoSingleton prefix: GoSingletonLedger is
        // found in the engine as Ledger.
        return Describe<Ledger>("GoSingletonLedger", "RefCounted").Singleton().Done();
    }
};
// Derives from Node, so besides being registered by name it also gets a place in the scene tree,
// which a RefCounted singleton cannot have.
class Director : public gd::gdclass::Extension<Director, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Director>("GoSingletonDirector", "Node").Singleton().Done();
    }
};
// Every instance finds the singletons in its members.
class Clerk : public gd::gdclass::Extension<Clerk, gd::Node> {
public:
    // Both pointers start null and nothing in this class assigns them, so a non-null value after
    // construction shows that the SingletonMember entries filled them. Clerk does not delete what
    // they point to.
    Ledger* ledger = nullptr;
    Director* director = nullptr;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Clerk>("TestClerk", "Node")
            .SingletonMember(&Clerk::ledger)
            .SingletonMember(&Clerk::director)
            .Done();
    }
};
// Asks to be a singleton under a name without the GoSingleton prefix, so no singleton name can be
// derived and the registration is refused.
class Misnamed : public gd::gdclass::Extension<Misnamed, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Misnamed>("TestMisnamed", "Node").Singleton().Done();
    }
};

// Its members and operations stay the library's: the engine sees the material's own.
class Glaze : public gd::gdclass::Extension<Glaze, gd::ShaderMaterial> {
public:
    std::int64_t tint = 0;
    std::int64_t Tint() const { return tint; }
    static gd::gdclass::ClassDescription describe() {
        // Declares one property, one method, one signal and one constant, so each of the four
        // empty lists in the test stands for something that was really described.
        return Describe<Glaze>("TestGlaze", "ShaderMaterial")
            .Property("Tint", &Glaze::tint)
            .Method("GetTint", &Glaze::Tint)
            .Signal<std::int64_t>("Tinted")
            .Constant("DEEP", 3)
            .Done();
    }
};

class Tracker : public gd::gdclass::Extension<Tracker, gd::Node> {
public:
    // Both members go through the same Property call; only the member's type decides whether the
    // engine is told Node or plain Object.
    gd::ID<gd::Node> target;
    gd::ObjectID anything;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Tracker>("TestTracker", "Node")
            .Property("Target", &Tracker::target)
            .Property("Anything", &Tracker::anything)
            .Done();
    }
};

// A class with plain functions the engine calls on the class itself.
std::int64_t ArmorFor(std::int64_t level, double scale) {
    // The product is cut toward zero, not rounded: level 6 at scale 1.5 gives 9, while level 3 at
    // 1.5 would give 4 from 4.5.
    return static_cast<std::int64_t>(static_cast<double>(level) * scale);
}
std::string Motto() {
    return "hold";
}
class Armory : public gd::gdclass::Extension<Armory, gd::Node> {
public:
    std::int64_t stock = 0;
    void Fire() {}
    static gd::gdclass::ClassDescription describe() {
        // Fire is described ahead of the static methods, so the order the engine receives differs
        // from the order written here. Fire becomes fire for the engine, while the static names
        // armor_for and Motto arrive exactly as spelled.
        return Describe<Armory>("TestArmory", "Node")
            .Property("Stock", &Armory::stock)
            .Method("Fire", &Armory::Fire)
            .StaticMethod("armor_for", &ArmorFor)
            .StaticMethod("Motto", &Motto)
            .Constant("RACKS", 4)
            .Done();
    }
};
// A static method under an operation's engine name.
class Clashing : public gd::gdclass::Extension<Clashing, gd::Node> {
public:
    void Fire() {}
    static gd::gdclass::ClassDescription describe() {
        // The two names differ as written, but Fire turns into fire for the engine, so the clash
        // shows only once the names are compared in their engine form.
        return Describe<Clashing>("TestClashing", "Node")
            .Method("Fire", &Clashing::Fire)
            .StaticMethod("fire", &Motto)
            .Done();
    }
};

// Instances made by the class's own constructor; one whose constructor makes nothing.
class Forge : public gd::gdclass::Extension<Forge, gd::Node> {
public:
    std::int64_t heat = 0;
    // Hands ownership to the caller through the unique_ptr. Heat is set to 451 against a default
    // of 0, so reading 451 later proves that this function, and not plain default construction,
    // made the instance.
    static std::unique_ptr<Forge> New() {
        auto made = std::make_unique<Forge>();
        made->heat = 451;
        return made;
    }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Forge>("TestForge", "Node")
            .Property("Heat", &Forge::heat)
            .Constructor(&Forge::New)
            .Done();
    }
};
class EmptyForge : public gd::gdclass::Extension<EmptyForge, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe() {
        // Returns an empty pointer on purpose, to drive the path where creation must fail.
        return Describe<EmptyForge>("TestEmptyForge", "Node")
            .Constructor([] { return std::unique_ptr<EmptyForge>(); })
            .Done();
    }
};

class ClassOptions : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void BeforeLevels() override { gd::linking::Install(); }
    // The engine is started first, then the class callbacks are installed, then the session
    // starts, so every Register call in a test body runs with all three in place.
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        session.start();
    }
    // Unregisters while the engine is still running, since the classes live in it. The tests rely
    // on this and never unregister anything themselves.
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
};

TEST_F(ClassOptions, TheIconReachesTheEngineAndOnRegisterRunsOncePerRegistration) {
    Marked::registered = 0;
    ASSERT_TRUE(gd::gdclass::Register<Marked>().ok());
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestMarked");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->icon_path, "res://icons/marked.svg");
    EXPECT_EQ(Marked::registered, 1);
    // The class is still registered from the call above, so a second attempt must return an error
    // and leave the count at 1.
    EXPECT_FALSE(gd::gdclass::Register<Marked>().ok());
    EXPECT_EQ(Marked::registered, 1) << "a refused registration runs no hook";
}

TEST_F(ClassOptions, SingletonsAreRegisteredPlacedAndFoundByTheMembersThatPointToThem) {
    Ledger::made = 0;
    ASSERT_TRUE(gd::gdclass::Register<Ledger>().ok());
    ASSERT_TRUE(gd::gdclass::Register<Director>().ok());
    // Nothing has asked the engine for a Ledger yet, so the one construction counted here came
    // from Register itself.
    EXPECT_EQ(Ledger::made, 1) << "one value per registration";
    fakeengine::Engine& engine = session.engine();
    // The counts are asserted before the map is indexed, because operator[] would quietly insert a
    // default entry for a missing name.
    ASSERT_EQ(engine.registered_singletons.count("Ledger"), 1u);
    ASSERT_EQ(engine.registered_singletons.count("Director"), 1u);
    const fakeengine::Object* ledger = engine.objects.find(engine.registered_singletons["Ledger"]);
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->cls->name, "GoSingletonLedger");

    // The node goes under the scene root at the next drain, not before.
    const std::uint64_t director_id = engine.registered_singletons["Director"];
    // Looks the object up by id on each call instead of keeping a pointer, so an object that has
    // ended yields "(gone)" rather than a stale read.
    const auto parent_of = [&](std::uint64_t id) {
        fakeengine::Object* object = engine.objects.find(id);
        return object == nullptr
                   ? std::string("(gone)")
                   : gd::Node(gd::gdreference::LetObject(object)).get_parent().ClassName();
    };
    // One frame runs the drain that places the node; the scene root is a Window, hence the
    // expected parent class.
    session.frame();
    EXPECT_EQ(parent_of(director_id), "Window");

    // Clerk is registered and built after both singletons exist, so its members have something to
    // find.
    ASSERT_TRUE(gd::gdclass::Register<Clerk>().ok());
    fakeengine::Object* clerk_object = Construct(U"TestClerk");
    ASSERT_NE(clerk_object, nullptr);
    // The cast is unchecked. It holds because the object was constructed under the name TestClerk,
    // whose instances are Clerk values.
    const auto* clerk =
        static_cast<Clerk*>(gd::internal::ExtensionInstanceLookup(clerk_object).instance);
    ASSERT_NE(clerk, nullptr);
    ASSERT_NE(clerk->ledger, nullptr);
    ASSERT_NE(clerk->director, nullptr);
    // Compares engine objects rather than C++ pointers: the member must lead to the very object
    // registered under the singleton's name, not to a second instance of the class.
    EXPECT_EQ(gd::gdreference::GetObject(clerk->ledger->ObjectReference()), ledger);
    EXPECT_EQ(gd::gdreference::GetObject(clerk->director->ObjectReference()),
              engine.objects.find(director_id));
    // This object was never added to the tree, so the test has to end it itself.
    Destroy(clerk_object);
    // The tree's node goes with the tree; this one ends before its class.
    Destroy(engine.objects.find(director_id));

    // A refusal comes back as an error value that names the class, and nothing of the class may
    // reach the engine.
    const auto misnamed = gd::gdclass::Register<Misnamed>();
    ASSERT_FALSE(misnamed.ok());
    EXPECT_EQ(misnamed.error().message(),
              "classdb.Register: TestMisnamed: a singleton class's name is GoSingleton followed "
              "by the singleton's");
    EXPECT_EQ(session.registered_class("TestMisnamed"), nullptr);
}

TEST_F(ClassOptions, AShaderMaterialClassRegistersNoMembersOfItsOwn) {
    ASSERT_TRUE(gd::gdclass::Register<Glaze>().ok());
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestGlaze");
    ASSERT_NE(recorded, nullptr);
    // The parent shows that the class itself did get registered, so the empty lists below mean
    // withheld members and not a missing class.
    EXPECT_EQ(recorded->parent, "ShaderMaterial");
    EXPECT_TRUE(recorded->properties.empty());
    EXPECT_TRUE(recorded->methods.empty());
    EXPECT_TRUE(recorded->signals.empty());
    EXPECT_TRUE(recorded->constants.empty());
}

// A typed id names its class and hint; a plain id is an Object, as the engine declares one.
TEST_F(ClassOptions, ObjectIdMembersAreObjectsNamingTheirClass) {
    ASSERT_TRUE(gd::gdclass::Register<Tracker>().ok());
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestTracker");
    ASSERT_NE(recorded, nullptr);
    struct Case {
        const char* name;
        const char* class_name;
        std::uint32_t hint;
    };
    // For both rows the class name is expected twice, once as the property's class and once as its
    // hint string. Target takes Node from its type argument; Anything has none and falls back to
    // Object with hint 0.
    const Case cases[] = {{"target", "Node", 34}, {"anything", "Object", 0}};
    for (const Case& c : cases) {
        const fakeengine::ExtensionProperty* property = recorded->find_property(c.name);
        ASSERT_NE(property, nullptr) << c.name;
        EXPECT_EQ(property->type, fakeengine::ObjectType) << c.name;
        EXPECT_EQ(property->class_name, c.class_name) << c.name;
        EXPECT_EQ(property->hint, c.hint) << c.name;
        EXPECT_EQ(property->hint_string, c.class_name) << c.name;
    }
}

// The engine calls a static method with no instance, in both forms; its arguments count from 0,
// and it reaches the engine right after the class's constants, before any member.
TEST_F(ClassOptions, StaticMethodsAreCalledOnTheClassWithoutAnInstance) {
    ASSERT_TRUE(gd::gdclass::Register<Armory>().ok());
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestArmory");
    ASSERT_NE(recorded, nullptr);
    std::vector<std::string> order;
    for (const fakeengine::ExtensionMethod& method : recorded->methods) {
        order.push_back(method.name);
    }
    // Fire was described first yet comes last here, which pins the rule that static methods go out
    // ahead of instance methods.
    EXPECT_EQ(order, (std::vector<std::string>{"armor_for", "Motto", "fire"}));
    ASSERT_EQ(recorded->constants.size(), 1u);
    EXPECT_EQ(recorded->constants[0].name, "RACKS");

    struct Case {
        const char* name;
        std::uint32_t flags;
        std::vector<std::string> arguments;
        bool has_result;
    };
    // A C++ function pointer carries no parameter names, so they are built from position: two
    // parameters give arg_0 and arg_1, and Motto has none. The two static methods share one flags
    // value, and fire, returning void, has no result.
    const Case cases[] = {
        {"armor_for", 32, {"arg_0", "arg_1"}, true},
        {"Motto", 32, {}, true},
        {"fire", 0, {}, false},
    };
    for (const Case& c : cases) {
        const fakeengine::ExtensionMethod* method = recorded->find_method(c.name);
        ASSERT_NE(method, nullptr) << c.name;
        EXPECT_EQ(method->flags, c.flags) << c.name;
        EXPECT_EQ(method->argument_names, c.arguments) << c.name;
        EXPECT_EQ(method->has_return, c.has_result) << c.name;
    }

    // Dereferenced without a check because the loop above has already asserted that armor_for is
    // found.
    const fakeengine::ExtensionMethod& armor = *recorded->find_method("armor_for");
    fakeengine::Variant level = Integer(6);
    fakeengine::Variant scale = Real(1.5);
    const gd::gdextension::ConstVariantPtr arguments[] = {&level, &scale};
    fakeengine::Variant result{};
    gd::gdextension::CallError error{};
    // The variant form: arguments are pointers to variants with a count, and the outcome is
    // reported through error. The null in second place is the absent instance. 6 times 1.5 must
    // come back as 9.
    armor.call(armor.user_data, nullptr, arguments, 2, &result, &error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    EXPECT_EQ(result.as<std::int64_t>(), 9);
    fakeengine::variant_destroy(result, "test");

    // The count is checked as for any method.
    error = {};
    // The array still holds two arguments; only the count of 1 makes the call too short. Error was
    // reset first, so the value read next belongs to this call.
    armor.call(armor.user_data, nullptr, arguments, 1, &result, &error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::too_few_arguments);
    fakeengine::variant_destroy(level, "test");
    fakeengine::variant_destroy(scale, "test");

    // The native form takes pointers to raw values and has neither a count nor an error to report
    // through, so the caller must supply exactly the types ArmorFor declares. 10 times 0.5 gives
    // 5, distinct from the initial 0.
    const std::int64_t native_level = 10;
    const double native_scale = 0.5;
    const void* native[] = {&native_level, &native_scale};
    std::int64_t native_result = 0;
    armor.ptrcall(armor.user_data, nullptr, native, &native_result);
    EXPECT_EQ(native_result, 5);

    // One clashing name refuses the whole class, not just the static method, so the engine must
    // hold no record of it.
    const auto clashing = gd::gdclass::Register<Clashing>();
    ASSERT_FALSE(clashing.ok());
    EXPECT_NE(
        clashing.error().message().find("a static method needs an engine name of its own: fire"),
        std::string::npos)
        << clashing.error().message();
    EXPECT_EQ(session.registered_class("TestClashing"), nullptr);
}

TEST_F(ClassOptions, AConstructorOfTheClassMakesEveryInstanceTheEngineAsksFor) {
    ASSERT_TRUE(gd::gdclass::Register<Forge>().ok());
    fakeengine::Object* object = Construct(U"TestForge");
    ASSERT_NE(object, nullptr);
    // Reads the value through the engine's own get call, so the result covers the whole path from
    // the constructor's instance to the registered property.
    fakeengine::Variant heat = CallObject(object, "get", 2760726917, {Name(U"heat")});
    EXPECT_EQ(heat.as<std::int64_t>(), 451);
    Destroy(object);

    // A constructor that makes nothing fails the creation with the class's name, and the
    // engine gets no object rather than one without a value.
    ASSERT_TRUE(gd::gdclass::Register<EmptyForge>().ok());
    ::testing::internal::CaptureStderr();
    fakeengine::Object* empty = Construct(U"TestEmptyForge");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(empty, nullptr);
    // The engine, like a real one, treats the missing object as the library's fault.
    const std::vector<std::string> failures = session.failures();
    // Exactly one failure is expected. It is cleared once checked, so it no longer stands in the
    // session when the fixture tears down.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("null object"), std::string::npos) << failures[0];
    session.clear_failures();
    bool reported = false;
    for (const fakeengine::LogEntry& entry : session.log()) {
        // Message and description are joined so the text is found in whichever field holds it, and
        // one matching entry anywhere in the log is enough.
        const std::string text = entry.message + entry.description;
        reported = reported ||
                   text.find("TestEmptyForge: its constructor made no value") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

} // namespace
