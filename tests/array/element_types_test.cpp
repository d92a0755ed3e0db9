// What the element type changes: zero elements, copies of handle elements, untyped crossing.
#include "array/remote_storage.h"
#include "variant/Plane/Plane.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector3/Vector3.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace gd::Array;
using array_test::AbortMessage;

// Checks behaviour that depends on the element type. Growth must fill records with zeros and texts
// with empty strings, reading a nested array yields a handle that may share storage, and reading a
// text yields an independent copy. Any() gives an untyped view of the same elements, so planes can
// be read and written back through it and a value of another type is refused.
TEST(ElementTypes, GrowthFillsZeroRecords) {
    Contains<gd::Transform3D> transforms;
    transforms.Resize(3);
    for (std::int64_t i = 0; i < 3; ++i) {
        const gd::Transform3D transform = transforms.Index(i);
        // Reading the record as plain floats covers each component; an identity transform would
        // fail on its ones.
        const auto* floats = reinterpret_cast<const float*>(&transform);
        for (std::size_t k = 0; k < sizeof transform / sizeof(float); ++k) {
            EXPECT_EQ(floats[k], 0.0f) << "transform " << i << " float " << k;
        }
    }
    Contains<gd::Plane> planes;
    // The new element is added beside a non-zero one, so a copy of its neighbour would not pass
    // for a zero plane.
    planes.Append(gd::Plane{{1, 2, 3}, 4});
    planes.Resize(2);
    EXPECT_EQ(planes.Index(1), gd::Plane{});
}

TEST(ElementTypes, ArrayWithoutStorageOfPlanes) {
    Contains<gd::Plane> planes;
    EXPECT_EQ(AbortMessage([&] { (void)planes.Index(5); }), "index out of range");
    EXPECT_EQ(planes.Len(), 0);
    // Taken before the array has storage, the sequence stays empty even after the Append below
    // gives it one.
    auto sequence = planes.Iter();
    planes.Append(gd::Plane{});
    int calls = 0;
    sequence([&](std::int64_t, const gd::Plane&) { return ++calls, true; });
    EXPECT_EQ(calls, 0);
}

TEST(ElementTypes, NestedUntypedArraysShareOnceTheyHaveStorage) {
    Contains<Contains<gd::Any>> outer;
    outer.Resize(1);
    // The nested array has no storage yet, so this copy is not tied to the element in outer.
    Contains<gd::Any> inner = outer.Index(0);
    EXPECT_FALSE(inner.HasStorage());
    inner.Append(gd::Any::New(std::int32_t{1}));
    EXPECT_EQ(outer.Index(0).Len(), 0); // the copy got its own store
    // Storing the handle back makes the element share inner's storage. The next append then shows
    // through outer as length 2, and one through a handle read afresh brings inner to 3.
    outer.SetIndex(0, inner);
    inner.Append(gd::Any::New(std::int32_t{2}));
    EXPECT_EQ(outer.Index(0).Len(), 2);
    Contains<gd::Any> again = outer.Index(0);
    again.Append(gd::Any::New(std::int32_t{3}));
    EXPECT_EQ(inner.Len(), 3);
}

TEST(ElementTypes, PlanesCrossTheUntypedViewUnchanged) {
    auto planes = New<gd::Plane>({gd::Plane{{1, 0, 0}, 2}, gd::Plane{{0, 1, 0}, -3.5f}});
    Contains<gd::Any> untyped = planes.Any();
    for (std::int64_t i = 0; i < 2; ++i) {
        const gd::Any element = untyped.Index(i);
        // TryGet returns an optional, so a wrong type would show up as an empty value that differs
        // from the typed read.
        EXPECT_EQ(element.TryGet<gd::Plane>(), std::optional<gd::Plane>(planes.Index(i)));
        untyped.SetIndex(i, element); // written back after an inline read
    }
    EXPECT_EQ(planes.Index(1), (gd::Plane{{0, 1, 0}, -3.5f}));
    const std::string message = AbortMessage([&] {
        untyped.SetIndex(0, gd::Any::New(gd::Vector3{1, 2, 3}));
    });
    // The refusal names both types and comes before the write, so plane 0 keeps its value.
    EXPECT_EQ(message, "array element type mismatch: variant holds Vector3, the array holds Plane");
    EXPECT_EQ(planes.Index(0), (gd::Plane{{1, 0, 0}, 2}));
}

TEST(ElementTypes, TextElementsAreCopiedByValue) {
    auto texts = New<std::string>({"alpha"});
    std::string read = texts.Index(0);
    read += "!";
    EXPECT_EQ(texts.Index(0), "alpha");
    texts.Resize(3);
    EXPECT_EQ(texts.Index(2), "");
    Contains<std::string> through;
    // An array without storage takes over the one behind the untyped view, so a write through it
    // is seen in texts.
    through.SetAny(texts.Any());
    through.SetIndex(1, "beta");
    EXPECT_EQ(texts.Index(1), "beta");
}

TEST(ElementTypes, ElemTypeIsDistinctPerElementType) {
    // ElemType is static, so the element type is known without an array, and a nested array
    // reports its full type.
    EXPECT_EQ(Contains<gd::Plane>::ElemType(), typeid(gd::Plane));
    EXPECT_EQ(Contains<Contains<gd::Any>>::ElemType(), typeid(Contains<gd::Any>));
    EXPECT_NE(Contains<gd::Plane>::ElemType(), Contains<gd::Transform3D>::ElemType());
}

} // namespace
