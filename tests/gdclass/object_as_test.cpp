// Engine objects read into gd::Any become the typed wrapper of their engine class, and a game
// class casts its own object to each engine class of its base's ancestry.
#include "api/classes.h"
#include "classdb/Control/Control.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/StaticBody3D/StaticBody3D.h"
#include "engine_test.h"
#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "internal/gdclass/engine_classes.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using gd::gdclass::Describe;

// Checks two directions between engine objects and typed wrappers. Going in, the fixture starts
// the engine and registers a game class, then a test constructs an object by class name, passes it
// through an engine variant into a dynamic value and asks which wrapper that value holds. Going
// out, a game object is cast to its ancestors and the engine pointers are compared. Between the
// two, the table of typed classes is matched against the API's class list.
class Crate : public gd::gdclass::Extension<Crate, gd::StaticBody3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Crate>("TestCrate", "StaticBody3D").Done();
    }
};

// Satisfied only if the call compiles on a const value; a missing cast makes the concept false
// instead of breaking the build, so its absence can be asserted too.
template <typename T>
concept CastsToControl = requires(const T& value) {
    value.AsControl();
};
template <typename T>
concept CastsToPhysicsBody = requires(const T& value) {
    value.AsPhysicsBody3D();
};

class ObjectAs : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register<Crate>().ok());
    }
    // Undoes SetUp in reverse: classes are unregistered while the engine is still running.
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    // The object as an engine variant read into a dynamic value.
    static gd::Any Read(void* object) {
        const gd::convert::Owned raw = gd::convert::FromNative(gd::Type::Object, object);
        gd::Result<gd::Any> read = gd::convert::Traits<gd::Any>::Take(raw.raw());
        EXPECT_TRUE(read.ok());
        // A failed read is already recorded by the expectation above; the nil value lets the
        // caller carry on without calling value() on an error.
        return read.ok() ? std::move(read).value() : gd::Any();
    }
};

TEST_F(ObjectAs, AnObjectBecomesTheWrapperOfItsEngineClass) {
    struct Case {
        std::u32string_view class_name;
        // The wrapper type is a template argument and can't be stored as data, so each row carries
        // a captureless lambda that converts to this plain function pointer.
        bool (*holds)(const gd::Any&);
    };
    const Case cases[] = {
        {U"Node3D", [](const gd::Any& any) { return any.Holds<gd::Node3D>(); }},
        {U"Control", [](const gd::Any& any) { return any.Holds<gd::Control>(); }},
        {U"StaticBody3D", [](const gd::Any& any) { return any.Holds<gd::StaticBody3D>(); }},
        // No entry: the bare reference.
        {U"Object", [](const gd::Any& any) { return any.Holds<gd::gdreference::Object>(); }},
        {U"TestCrate", [](const gd::Any& any) { return any.Holds<gd::gdreference::Object>(); }},
    };
    for (const Case& c : cases) {
        fakeengine::Object* object = Construct(c.class_name);
        ASSERT_NE(object, nullptr);
        {
            // The inner scope ends the dynamic value's life before Destroy frees the object it
            // refers to.
            const gd::Any read = Read(object);
            EXPECT_TRUE(c.holds(read)) << std::string(c.class_name.begin(), c.class_name.end())
                                       << " read as " << read.HeldName();
        }
        Destroy(object);
    }
    // A variant holding no object never reaches the table.
    EXPECT_TRUE(Read(nullptr).IsNil());
}

TEST_F(ObjectAs, EveryWrapperFamilyButObjectAndRefCountedHasAnEntry) {
    const std::vector<std::string_view> typed = gd::gdclass::TypedEngineClasses();
    for (const gd::api::ClassInfo& engine_class : gd::api::classes) {
        const bool bare = engine_class.name == "Object" || engine_class.name == "RefCounted";
        // An exact count catches a duplicate entry as well as a missing one.
        EXPECT_EQ(std::count(typed.begin(), typed.end(), engine_class.name), bare ? 0 : 1)
            << engine_class.name;
    }
    // Catches what the loop can't: with 10 API classes, 8 entries are expected, and a ninth under
    // an unknown name would pass every count above but fail here.
    EXPECT_EQ(typed.size(), gd::api::classes.size() - 2);
}

TEST_F(ObjectAs, AGameClassCastsToItsBasesAncestry) {
    // Checked at compile time; Control is not an ancestor of StaticBody3D, so that cast must not
    // exist.
    static_assert(CastsToPhysicsBody<Crate> && !CastsToControl<Crate>);
    Crate crate;
    // Each cast makes the object on first use and names the same object.
    void* object = crate.AsStaticBody3D().engine_pointer();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(crate.AsNode().engine_pointer(), object);
    EXPECT_EQ(crate.AsNode3D().engine_pointer(), object);
    EXPECT_EQ(crate.AsCollisionObject3D().engine_pointer(), object);
    EXPECT_EQ(crate.AsPhysicsBody3D().engine_pointer(), object);
    EXPECT_EQ(crate.Super().engine_pointer(), object);
    // Set through one cast and read through another, so the state must live in the shared engine
    // object, not in a wrapper.
    crate.AsNode3D().set_visible(false);
    EXPECT_FALSE(crate.AsNode3D().is_visible());
}

} // namespace
