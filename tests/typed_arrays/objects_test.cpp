// Arrays of engine-object references: the local store, the untyped face, typed views over local
// and engine-variant storage, and the element's own engine crossing.
#include "objects/fixture.h"
#include "typed_arrays/engine_list.h"
#include "typed_arrays/object_elements.h"
#include "variant/Array/algorithms.h"
#include "variant/Array/objects.h"
#include "variant/Object/Object.h"

#include <gtest/gtest.h>

namespace {

using namespace typed_test;

// Each test gets fresh engine objects: three Node3D, one plain Node for the class test to refuse,
// and one Area3D, which passes as a Node3D because it derives from it. The pointers are owned here
// and freed in TearDown, while the arrays under test only refer to the objects.
class ObjectArrays : public ObjectTest {
protected:
    // The base fixture is set up first and torn down last, so the objects are made and freed while
    // it is in place.
    void SetUp() override {
        ObjectTest::SetUp();
        for (void*& object : spatial) {
            object = Make("Node3D");
        }
        plain = Make("Node");
        area = Make("Area3D");
    }
    void TearDown() override {
        for (void* object : spatial) {
            Free(object);
        }
        Free(plain);
        // A test may free the area itself and then clear the pointer, and this check prevents a
        // second free.
        if (area != nullptr) {
            Free(area);
        }
        ObjectTest::TearDown();
    }

    // Builds a new array on each call, with spatial[i] at position i, so writes to one result do
    // not show in another.
    Objects<Node3D> ThreeSpatial() const {
        return gd::Array::New<Element>(
            {ElementOf(spatial[0]), ElementOf(spatial[1]), ElementOf(spatial[2])});
    }

    void* spatial[3] = {};
    void* plain = nullptr;
    void* area = nullptr;
};

TEST_F(ObjectArrays, LocalPositionsOutsideTheArrayAbortBeforeAnyElementIsTouched) {
    const Objects<Node3D> three = ThreeSpatial();
    EXPECT_EQ(three.Index(2), ElementOf(spatial[2]));
    // With three elements, 3 is the first position past the end. The negative positions show that
    // nothing counts from the back: -1 does not mean position 2.
    for (const std::int64_t index : {3, 5, -1, -3}) {
        EXPECT_EQ(AbortOf([&] { (void)three.Index(index); }), "index out of range") << index;
    }
    // An empty array has no valid position, so even 0 aborts, for a read and for a write alike.
    Objects<Node3D> empty = gd::Array::New<Element>();
    EXPECT_EQ(AbortOf([&] { (void)empty.Index(0); }), "index out of range");
    EXPECT_EQ(AbortOf([&] { empty.SetIndex(0, Element{}); }), "index out of range");
}

TEST_F(ObjectArrays, ReadOnlyIsTestedBeforeThePositionAndGrowthGivesNullReferences) {
    Objects<Node3D> empty = gd::Array::New<Element>();
    empty.MakeReadOnly();
    // Position 0 is also out of range in this empty array, so two checks could fail, and the
    // message shows that the read-only one runs first.
    EXPECT_EQ(AbortOf([&] { empty.SetIndex(0, ElementOf(spatial[0])); }), "array is read-only");

    Objects<Node3D> array = ThreeSpatial();
    // Going from 3 to 1 and back to 3 keeps slot 0 and must leave slots 1 and 2 null, not holding
    // their former objects.
    array.Resize(1);
    array.Resize(3);
    EXPECT_EQ(array.Index(0), ElementOf(spatial[0]));
    EXPECT_TRUE(array.Index(1).IsNull());
    EXPECT_TRUE(array.Index(2).IsNull()) << "a reference dropped by the shrink came back";
    EXPECT_EQ(AbortOf([&] { array.Resize(-1); }), "negative array length");
}

TEST_F(ObjectArrays, UntypedFaceTakesOnlyTheElementForm) {
    Objects<Node3D> array = ThreeSpatial();
    // The untyped face works on the same storage as the typed array, which is why writes through
    // it are checked by reading `array`.
    gd::Array::Contains<gd::Any> untyped = array.Any();
    const gd::Any element = untyped.Index(1);
    EXPECT_EQ(element.HeldName(), "element of Node3D");

    // The class's own reference type is not the element form, however alike.
    const Node3D bare(gd::gdreference::LetObject(spatial[0]));
    // Both values refer to spatial[0], so only the form differs: the held type must be the element
    // type itself, and no conversion is tried.
    const std::string refused = AbortOf([&] { untyped.SetIndex(0, gd::Any::New(bare)); });
    EXPECT_NE(refused.find("array element type mismatch"), std::string::npos) << refused;
    EXPECT_EQ(array.Index(0), ElementOf(spatial[0])) << "a refused write changed the slot";

    // The element read from position 1 is already in the accepted form, so it can be stored at 0,
    // and both slots then refer to spatial[1].
    untyped.SetIndex(0, element);
    EXPECT_EQ(array.Index(0), ElementOf(spatial[1]));
}

TEST_F(ObjectArrays, ViewOverTheLocalFaceOfTheSameClassReadsBackWhatWasWritten) {
    Objects<Node3D> base = ThreeSpatial();
    Objects<Node3D> view;
    // SetAny attaches the view to the storage of `base` instead of copying it. Writes, the new
    // length and the read-only mark therefore all show up in `base`.
    view.SetAny(base.Any());
    view.SetIndex(0, ElementOf(spatial[2]));
    view.SetIndex(1, Element{});
    EXPECT_EQ(base.Index(0), ElementOf(spatial[2]));
    EXPECT_TRUE(base.Index(1).IsNull());
    EXPECT_EQ(view.Index(2), ElementOf(spatial[2]));
    view.Resize(4);
    EXPECT_EQ(base.Len(), 4);
    view.MakeReadOnly();
    EXPECT_TRUE(base.IsReadOnly());
}

TEST_F(ObjectArrays, ViewClassTestsWhatOtherStorageHolds) {
    // An array of Node seen as an array of Node3D: Node3D and derived objects pass, others are
    // reported, and a deleted object reads as the null reference.
    gd::Array::Contains<ObjectElement<Node>> nodes = gd::Array::New<ObjectElement<Node>>(
        {ObjectElement<Node>(Node(gd::gdreference::LetObject(spatial[0]))),
         ObjectElement<Node>(Node(gd::gdreference::LetObject(area))),
         ObjectElement<Node>(Node(gd::gdreference::LetObject(plain))), ObjectElement<Node>{}});
    Objects<Node3D> view;
    // Attaching does not look at the elements. The class test runs on each read, so an array with
    // one unsuitable element can still be viewed and its other positions read.
    view.SetAny(nodes.Any());
    EXPECT_EQ(view.Index(0), ElementOf(spatial[0]));
    // The read gives a Node3D reference to the same engine object, so the pointer is unchanged
    // although the object's class is Area3D.
    EXPECT_EQ(view.Index(1).AsObject().assigned.inEngine, area);
    EXPECT_EQ(AbortOf([&] { (void)view.Index(2); }),
              "variant conversion: object is Node, not Node3D");
    EXPECT_TRUE(view.Index(3).IsNull());

    // Borrowed references are trusted until the frame ends; after it a deleted object is null.
    Free(area);
    // Cleared straight after the free, so that TearDown skips it even if a later expectation
    // fails.
    area = nullptr;
    gd::gdreference::Barrier();
    EXPECT_TRUE(view.Index(1).IsNull());

    gd::Array::Contains<gd::Any> numbers = gd::Array::New<gd::Any>({gd::Any::New(7)});
    Objects<Node3D> wrong;
    // An array of numbers is accepted here as well, and the mismatch appears only when a position
    // is read. The literal 7 is an int, which the message reports as int32.
    wrong.SetAny(numbers);
    EXPECT_EQ(AbortOf([&] { (void)wrong.Index(0); }),
              "variant conversion: variant is int32, not Node3D");
}

TEST_F(ObjectArrays, ViewOverEngineVariantsWritesObjectsOrNilAndClassTestsThemBack) {
    // The test keeps its own share of the list, so it can look at the raw variants that the view
    // writes and plant others behind the view's back.
    auto list = std::make_shared<typed_test::EngineList>();
    Objects<Node3D> view;
    view.SetAny(gd::Array::Contains<gd::Any>({}, list));
    view.Resize(3);
    view.SetIndex(0, ElementOf(spatial[1]));
    // A null reference is stored as Nil and not as an Object variant without an object, and it
    // reads back as null.
    view.SetIndex(1, Element{});
    EXPECT_EQ(list->TypeAt(0), gd::Type::Object);
    EXPECT_EQ(list->TypeAt(1), gd::Type::Nil);
    EXPECT_EQ(view.Index(0), ElementOf(spatial[1]));
    EXPECT_TRUE(view.Index(1).IsNull());

    // Written straight into the slot, past the typed view, to place a Node where a Node3D is
    // expected. The refusal comes from the variant conversion, so its wording differs from that
    // for local storage.
    list->slots[2] = gd::convert::NewVariant(Node(gd::gdreference::LetObject(plain)).reference);
    const std::string message = AbortOf([&] { (void)view.Index(2); });
    EXPECT_NE(message.find("cannot convert Node to Node3D"), std::string::npos) << message;
}

TEST_F(ObjectArrays, ElementCrossesAsAnObjectVariantAndBackOnlyForItsClass) {
    using gd::convert::NewVariant;
    using gd::convert::VariantAs;
    const gd::internal::Variant object = NewVariant(ElementOf(spatial[0]));
    EXPECT_EQ(object.Type(), gd::Type::Object);
    EXPECT_EQ(VariantAs<Element>(object), ElementOf(spatial[0]));
    EXPECT_EQ(NewVariant(Element{}), gd::internal::Variant{}) << "null reference is not Nil";
    EXPECT_TRUE(VariantAs<Element>(gd::internal::Variant{}).IsNull());

    // This variant also has type Object, so the type number cannot tell the two apart. The class
    // of the object has to be tested on the way back.
    const gd::internal::Variant other =
        NewVariant(ObjectElement<Node>(Node(gd::gdreference::LetObject(plain))));
    const std::string message = AbortOf([&] { (void)VariantAs<Element>(other); });
    EXPECT_NE(message.find("cannot convert Node to Node3D"), std::string::npos) << message;
    // A number fails too: only Nil becomes the null reference, and other variants that hold no
    // object are refused.
    const std::string number = AbortOf([&] { (void)VariantAs<Element>(NewVariant(3)); });
    EXPECT_NE(number.find("cannot convert"), std::string::npos) << number;
}

// Storage written once for every element type converts what it reads the way engine storage
// does, by the unqualified element conversion, and reaches the class test through it.
template <typename T>
T ReadAsStorageDoes(const gd::Any& element) {
    using gd::Array::ConvertElement;
    // The using-declaration makes the general template visible, and the unqualified call lets
    // argument-dependent lookup add overloads from the namespace of gd::Any. T must be given
    // explicitly, because the argument has the same type for every element type.
    return ConvertElement<T>(element);
}

TEST_F(ObjectArrays, GenericStorageReadsReachTheClassTest) {
    // This holds a plain object reference, not the element form. The untyped face of a typed array
    // would refuse such a value, but this conversion accepts it after testing the class.
    const gd::Any bare = gd::Any::New(gd::gdreference::LetObject(spatial[2]));
    EXPECT_EQ(ReadAsStorageDoes<Element>(bare), ElementOf(spatial[2]));
    EXPECT_TRUE(ReadAsStorageDoes<Element>(gd::Any{}).IsNull());
    const gd::Any other = gd::Any::New(gd::gdreference::LetObject(plain));
    EXPECT_EQ(AbortOf([&] { (void)ReadAsStorageDoes<Element>(other); }),
              "variant conversion: object is Node, not Node3D");
    // Other element types keep the general conversion.
    EXPECT_EQ(ReadAsStorageDoes<std::int64_t>(gd::Any::New(std::int64_t{5})), 5);
}

TEST_F(ObjectArrays, AlgorithmsCompareByObjectAndListsConvertUnchanged) {
    Objects<Node3D> array = ThreeSpatial();
    // The array now refers to objects 0, 1, 2, 0, so object 0 is counted twice and last found at
    // position 3.
    array.Append(ElementOf(spatial[0]));
    // A reference made again for the same object is the same element.
    EXPECT_EQ(gd::Array::Count(array, ElementOf(spatial[0])), 2);
    EXPECT_EQ(gd::Array::FindLast(array, ElementOf(spatial[0])), 3);
    // The second argument is a position. Removing position 0 leaves objects 1, 2, 0, which is why
    // references[0] is spatial[1] and the last element is spatial[0].
    gd::Array::Remove(array, 0);
    const std::vector<Node3D> references = gd::Array::References(array);
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(references[0].reference.assigned.inEngine, spatial[1]);
    const Objects<Node3D> back = gd::Array::FromReferences<Node3D>(references);
    EXPECT_EQ(back.Index(2), ElementOf(spatial[0]));
}

} // namespace
