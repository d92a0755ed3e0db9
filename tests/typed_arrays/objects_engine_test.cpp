// Arrays of engine-object references in engine Arrays: the hand-over of a local array, reads that
// class-test what the engine holds, and typed views over an engine Array of variants.
#include "objects/fixture.h"
#include "typed_arrays/object_elements.h"
#include "variant/Array/engine.h"
#include "variant/Array/objects.h"
#include "variant/Object/Object.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using gd::Array::Contains;
using namespace typed_test;

class EngineObjectArrays : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        first = Make("Node3D");
        second = Make("Node3D");
        plain = Make("Node");
    }
    void TearDown() override {
        Free(first);
        Free(second);
        Free(plain);
        ObjectTest::TearDown();
    }

    // What the engine Array holds, read back untyped: the object behind each bare reference, or
    // null for Nil (only an engine Object variant reads back as a bare reference).
    static std::vector<void*> EngineObjects(const gd::Array::Held<gd::Type::Array>& held) {
        std::vector<void*> objects;
        for (const gd::Any& element : gd::Array::ArrayAs<gd::Any>(held)) {
            const auto reference = element.TryGet<gd::gdreference::Object>();
            EXPECT_TRUE(reference || element.IsNil()) << element.HeldName();
            objects.push_back(reference ? reference->assigned.inEngine : nullptr);
        }
        return objects;
    }

    void* first = nullptr;
    void* second = nullptr;
    void* plain = nullptr;
};

TEST_F(EngineObjectArrays, HandOverWritesObjectsAndNilIntoAnUntypedEngineArray) {
    Objects<Node3D> array =
        gd::Array::New<Element>({ElementOf(first), Element{}, ElementOf(second)});
    array.MakeReadOnly();
    const auto held = gd::Array::InternalArray(array);
    EXPECT_EQ(EngineObjects(held), (std::vector<void*>{first, nullptr, second}));
    const std::vector<Element> back = gd::Array::ArrayAs<Element>(held);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], ElementOf(first));
    EXPECT_TRUE(back[1].IsNull());
    EXPECT_EQ(back[2], ElementOf(second));
    // The mark went along, and the local store now reads the engine Array.
    EXPECT_TRUE(array.IsReadOnly());
    EXPECT_EQ(array.proxy()->Contiguous(), nullptr);
    EXPECT_EQ(array.Index(2), ElementOf(second));
    EXPECT_EQ(AbortOf([&] { array.SetIndex(0, Element{}); }), "array is read-only");
}

TEST_F(EngineObjectArrays, EngineStorageClassTestsEveryRead) {
    Objects<Node3D> array = gd::Array::NewEngineArray<Element>({ElementOf(first), Element{}});
    array.SetIndex(1, ElementOf(second));
    EXPECT_EQ(array.Index(1), ElementOf(second));
    EXPECT_EQ(AbortOf([&] { (void)array.Index(2); }), "index out of range");

    // The same engine Array, written untyped with an object of another class.
    Contains<gd::Any> untyped = array.Any();
    untyped.SetIndex(0, gd::Any::New(gd::gdreference::LetObject(plain)));
    const std::string message = AbortOf([&] { (void)array.Index(0); });
    EXPECT_NE(message.find("object is Node, not Node3D"), std::string::npos) << message;
}

TEST_F(EngineObjectArrays, TypedViewOverAnEngineArrayOfVariants) {
    Contains<gd::Any> untyped = gd::Array::NewEngineArray<gd::Any>(std::vector<gd::Any>{});
    Objects<Node3D> view;
    view.SetAny(untyped);
    view.Resize(2);
    view.SetIndex(0, ElementOf(first));
    EXPECT_EQ(untyped.Index(0).TryGet<gd::gdreference::Object>().value().assigned.inEngine, first);
    EXPECT_TRUE(untyped.Index(1).IsNil());
    EXPECT_EQ(view.Index(0), ElementOf(first));
    EXPECT_TRUE(view.Index(1).IsNull());
}

} // namespace
