// Objects in engine variants: borrowed references, the class hook, deleted objects, and game
// class pointers that are checked against the instance's own class.
#include "classdb/Node3D/declaration.h"
#include "fixture.h"
#include "internal/convert/convert.h"
#include "support/game_classes.h"
#include "variant/record.h"

namespace {

using gd::convert::NewVariant;
using gd::convert::VariantAs;
namespace gdx = gd::gdextension;
using support::RegisteredTower;
using support::Tower;
using support::Turret;

// A replacement for the class hook that ignores the object and returns the class name it was
// called with, as text.
gd::Any ClassNameOnly(std::string_view class_name, const gd::gdreference::Object&) {
    return gd::Any::New(std::string(class_name));
}

class Objects : public NodeTest {
protected:
    void TearDown() override {
        // The hook is a global that outlives the test, so it is put back here; otherwise a test
        // that replaced it would change what Interface gives in the tests after it.
        gd::internal::ObjectAs = &gd::internal::BareObject;
        NodeTest::TearDown();
    }
};

// Wave and Spot have engine keys of their own, while Label has none and goes by its member name,
// as the set("Label") call below shows.
struct Marker {
    std::int64_t Wave = 0;
    std::string Label;
    gd::Vector3 Spot;
    static gd::Fields<Marker> describe() {
        return gd::Fields<Marker>()
            .Add("Wave", &Marker::Wave, "wave")
            .Add("Label", &Marker::Label)
            .Add("Spot", &Marker::Spot, "spot");
    }
};

// A record wanted from an object takes each field from the object's property under the field's
// key; a property the object lacks leaves its field zero, and a property of the wrong type fails.
TEST_F(Objects, ARecordIsFilledFromTheObjectsProperties) {
    const auto object = NewVariant(gd::gdreference::LetObject(node));
    // Writes a property through the engine's own setter. The setter takes a pointer to a raw
    // variant, so a local copy of the raw value is passed; it refers to the same object, so the
    // write lands on node.
    const auto set = [&](std::string_view key, const gd::internal::Variant& value) {
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8(key);
        gd::convert::Raw target = object.Resolve();
        const bool stored = gdx::Host.Variants.Set.Field(&target, name, value.Resolve());
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        EXPECT_TRUE(stored) << key;
    };
    set("wave", NewVariant(std::int64_t{7}));
    set("spot", NewVariant(gd::Vector3{1, 2, 3}));
    // Label has not been set yet, so it stays empty while the other two fields are filled.
    const Marker marker = VariantAs<Marker>(object);
    EXPECT_EQ(marker.Wave, 7);
    EXPECT_EQ(marker.Spot, (gd::Vector3{1, 2, 3}));
    EXPECT_EQ(marker.Label, "");
    set("Label", NewVariant(gd::Vector2{}));
    // One field of the wrong type fails the whole record, even though wave and spot still hold
    // good values, and the error is that field's own.
    EXPECT_EQ(gd::convert::ConvertTo<Marker>(object).error().message(),
              "cannot convert Vector2 to stringy string");
}

TEST_F(Objects, AReferenceComesBackAsTheSameObject) {
    const auto variant = NewVariant(gd::gdreference::LetObject(node));
    EXPECT_EQ(variant.Type(), gd::Type::Object);
    EXPECT_EQ(gd::gdreference::GetObject(VariantAs<gd::gdreference::Object>(variant)), node);
    // With the default hook, the dynamic value holds the bare reference.
    const gd::Any plain = variant.Interface();
    ASSERT_TRUE(plain.Holds<gd::gdreference::Object>());
    EXPECT_EQ(gd::gdreference::GetObject(*plain.TryGet<gd::gdreference::Object>()), node);
}

TEST_F(Objects, TheClassHookNamesTheEngineClass) {
    // Interface passes each object's class name through this hook and gives back what the hook
    // returns, here the String "Node" in place of a reference.
    gd::internal::ObjectAs = &ClassNameOnly;
    EXPECT_EQ(NewVariant(gd::gdreference::LetObject(node)).Interface().String(), "Node");
}

TEST_F(Objects, NullAndDeletedObjectsGiveNothing) {
    EXPECT_TRUE(NewVariant(gd::gdreference::Object{}).Interface().IsNil());
    const auto variant = NewVariant(gd::gdreference::LetObject(node));
    // The variant was made while the object lived. Interface finds it gone and gives nil instead
    // of a dangling pointer. Clearing node keeps TearDown from freeing it again.
    gdx::Host.Objects.Unsafe.Free(node);
    node = nullptr;
    EXPECT_TRUE(variant.Interface().IsNil());
}

TEST_F(Objects, GameClassPointersAreCheckedNotCast) {
    Tower tower{gd::gdreference::LetObject(node)};
    // Ties the engine object to tower, which is how the variant, holding only the engine object,
    // can lead back to the same C++ address.
    RegisteredTower registration(tower, node);
    const auto variant = NewVariant(&tower);
    EXPECT_EQ(variant.Type(), gd::Type::Object);
    EXPECT_EQ(VariantAs<Tower*>(variant), &tower);
    EXPECT_EQ(gd::convert::ConvertTo<Turret*>(variant).error().message(),
              "cannot convert Tower to Turret");
    // Once the tie is dropped, the engine object is still alive but is only a Node, so the same
    // variant no longer converts and the error names Node where it named Tower before.
    registration.Forget();
    EXPECT_EQ(gd::convert::ConvertTo<Tower*>(variant).error().message(),
              "cannot convert Node to Tower");
    // Nil reads as a null pointer and is not an error, unlike an object of the wrong class.
    EXPECT_EQ(VariantAs<Tower*>(gd::internal::Variant{}), nullptr);
}

TEST_F(Objects, EngineClassReferencesAreClassTestedOnTheWayBack) {
    const gd::Node plain_node(gd::gdreference::LetObject(node));
    const auto variant = NewVariant(plain_node);
    EXPECT_EQ(variant.Type(), gd::Type::Object);
    EXPECT_EQ(VariantAs<gd::Node>(variant).engine_pointer(), node);
    EXPECT_EQ(gd::convert::ConvertTo<gd::Node3D>(variant).error().message(),
              "cannot convert Node to Node3D");

    gdx::StringName name = gdx::Host.Strings.Intern.UTF8("Node3D");
    void* spatial = gdx::Host.Objects.Make(name);
    gd::convert::DestroyNative(gd::Type::StringName, &name);
    const auto derived = NewVariant(gd::Node3D(gd::gdreference::LetObject(spatial)));
    EXPECT_EQ(VariantAs<gd::Node>(derived).engine_pointer(), spatial)
        << "an object of a derived class is accepted";
    EXPECT_EQ(VariantAs<gd::Node3D>(derived).engine_pointer(), spatial);
    // The fixture does not own spatial, so it is freed here, and early enough to read the variant
    // after the object is gone.
    gdx::Host.Objects.Unsafe.Free(spatial);
    EXPECT_TRUE(VariantAs<gd::Node3D>(derived).is_null()) << "a deleted object reads as null";

    EXPECT_TRUE(VariantAs<gd::Node3D>(gd::internal::Variant{}).is_null());
    // Only Nil and deleted objects read as null: an Int is refused, even though object ids accept
    // one.
    EXPECT_EQ(gd::convert::ConvertTo<gd::Node>(NewVariant(std::int64_t{4})).error().message(),
              "cannot convert Int to Node");
}

TEST_F(Objects, DeclaredTypesOfObjects) {
    // The answer comes from the C++ type alone, with no value at hand: bare references, game class
    // pointers and engine wrappers all declare Object.
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::gdreference::Object>(), gd::Type::Object);
    EXPECT_EQ(gd::convert::VariantTypeOf<Tower*>(), gd::Type::Object);
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::Node3D>(), gd::Type::Object);
}

} // namespace
