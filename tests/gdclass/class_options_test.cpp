// What a class declares beyond its members: an icon, an OnRegister hook, a singleton with the
// members that point to it, the ShaderMaterial rule, and object-id members.
#include "classdb/Node/Node.h"
#include "classdb/RefCounted/RefCounted.h"
#include "classdb/ShaderMaterial/ShaderMaterial.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using gd::gdclass::Describe;

class Marked : public gd::gdclass::Extension<Marked, gd::Node> {
public:
    void OnRegister() { ++registered; }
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
    Ledger() { ++made; }
    inline static int made = 0;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Ledger>("GoSingletonLedger", "RefCounted").Singleton().Done();
    }
};
class Director : public gd::gdclass::Extension<Director, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Director>("GoSingletonDirector", "Node").Singleton().Done();
    }
};
// Every instance finds the singletons in its members.
class Clerk : public gd::gdclass::Extension<Clerk, gd::Node> {
public:
    Ledger* ledger = nullptr;
    Director* director = nullptr;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Clerk>("TestClerk", "Node")
            .SingletonMember(&Clerk::ledger)
            .SingletonMember(&Clerk::director)
            .Done();
    }
};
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
    gd::ID<gd::Node> target;
    gd::ObjectID anything;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Tracker>("TestTracker", "Node")
            .Property("Target", &Tracker::target)
            .Property("Anything", &Tracker::anything)
            .Done();
    }
};

class ClassOptions : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        session.start();
    }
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
    EXPECT_FALSE(gd::gdclass::Register<Marked>().ok());
    EXPECT_EQ(Marked::registered, 1) << "a refused registration runs no hook";
}

TEST_F(ClassOptions, SingletonsAreRegisteredPlacedAndFoundByTheMembersThatPointToThem) {
    Ledger::made = 0;
    ASSERT_TRUE(gd::gdclass::Register<Ledger>().ok());
    ASSERT_TRUE(gd::gdclass::Register<Director>().ok());
    EXPECT_EQ(Ledger::made, 1) << "one value per registration";
    fakeengine::Engine& engine = session.engine();
    ASSERT_EQ(engine.registered_singletons.count("Ledger"), 1u);
    ASSERT_EQ(engine.registered_singletons.count("Director"), 1u);
    const fakeengine::Object* ledger = engine.objects.find(engine.registered_singletons["Ledger"]);
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->cls->name, "GoSingletonLedger");

    // The node goes under the scene root at the next drain, not before.
    const std::uint64_t director_id = engine.registered_singletons["Director"];
    const auto parent_of = [&](std::uint64_t id) {
        fakeengine::Object* object = engine.objects.find(id);
        return object == nullptr
                   ? std::string("(gone)")
                   : gd::Node(gd::gdreference::LetObject(object)).get_parent().ClassName();
    };
    session.frame();
    EXPECT_EQ(parent_of(director_id), "Window");

    ASSERT_TRUE(gd::gdclass::Register<Clerk>().ok());
    fakeengine::Object* clerk_object = Construct(U"TestClerk");
    ASSERT_NE(clerk_object, nullptr);
    const auto* clerk =
        static_cast<Clerk*>(gd::internal::ExtensionInstanceLookup(clerk_object).instance);
    ASSERT_NE(clerk, nullptr);
    ASSERT_NE(clerk->ledger, nullptr);
    ASSERT_NE(clerk->director, nullptr);
    EXPECT_EQ(gd::gdreference::GetObject(clerk->ledger->ObjectReference()), ledger);
    EXPECT_EQ(gd::gdreference::GetObject(clerk->director->ObjectReference()),
              engine.objects.find(director_id));
    Destroy(clerk_object);
    // The tree's node goes with the tree; this one ends before its class.
    Destroy(engine.objects.find(director_id));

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
    EXPECT_EQ(recorded->parent, "ShaderMaterial");
    EXPECT_TRUE(recorded->properties.empty());
    EXPECT_TRUE(recorded->methods.empty());
    EXPECT_TRUE(recorded->signals.empty());
    EXPECT_TRUE(recorded->constants.empty());
}

// A typed id names its class and hint; a plain id is an object of no class of its own.
TEST_F(ClassOptions, ObjectIdMembersAreObjectsNamingTheirClass) {
    ASSERT_TRUE(gd::gdclass::Register<Tracker>().ok());
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestTracker");
    ASSERT_NE(recorded, nullptr);
    struct Case {
        const char* name;
        const char* class_name;
        std::uint32_t hint;
    };
    const Case cases[] = {{"target", "Node", 34}, {"anything", "", 0}};
    for (const Case& c : cases) {
        const fakeengine::ExtensionProperty* property = recorded->find_property(c.name);
        ASSERT_NE(property, nullptr) << c.name;
        EXPECT_EQ(property->type, fakeengine::ObjectType) << c.name;
        EXPECT_EQ(property->class_name, c.class_name) << c.name;
        EXPECT_EQ(property->hint, c.hint) << c.name;
        EXPECT_EQ(property->hint_string, c.class_name) << c.name;
    }
}

} // namespace
