// Arrays of planes, transforms and audio frames seen through typed views over engine variants:
// what the engine holds, what comes back, and mismatches reported rather than zeroed.
#include "internal/gdmemory/gdmemory.h"
#include "objects/fixture.h"
#include "typed_arrays/engine_list.h"
#include "variant/Array/engine.h"
#include "variant/Plane/Plane.h"
#include "variant/Transform3D/Transform3D.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using gd::Array::Contains;

// The view keeps no elements of its own. It reads and writes through the given list, so a test can
// look at the same slot from both sides: typed through the view, and as the engine variant in
// slots.
template <typename T>
Contains<T> ViewOver(const std::shared_ptr<typed_test::EngineList>& list) {
    Contains<T> view;
    view.SetAny(Contains<gd::Any>({}, list));
    return view;
}

using MathViews = ObjectTest;

TEST_F(MathViews, PlanesAreEnginePlanesAndComeBackUnchanged) {
    auto list = std::make_shared<typed_test::EngineList>();
    Contains<gd::Plane> planes = ViewOver<gd::Plane>(list);
    // Both slots start as Nil and just the second is written, so the first shows that a resize
    // alone stores no plane.
    planes.Resize(2);
    const gd::Plane plane{{0, 1, 0}, -2.5f};
    planes.SetIndex(1, plane);
    EXPECT_EQ(list->TypeAt(0), gd::Type::Nil);
    EXPECT_EQ(list->TypeAt(1), gd::Type::Plane);
    // The slot is read directly first. A round trip through the view alone would not notice two
    // conversions that cancel each other out.
    EXPECT_EQ(list->slots[1].Plane(), plane);
    EXPECT_EQ(planes.Index(1), plane);
    // An engine Vector3 is not a plane, and says so.
    list->slots[0] = gd::convert::NewVariant(gd::Vector3{1, 2, 3});
    EXPECT_EQ(AbortOf([&] { (void)planes.Index(0); }),
              "variant conversion: variant is Vector3, not Plane");
}

TEST_F(MathViews, TransformsAreTransposedInsideTheEngineOnly) {
    auto list = std::make_shared<typed_test::EngineList>();
    Contains<gd::Transform3D> transforms = ViewOver<gd::Transform3D>(list);
    transforms.Resize(1);
    // Nine different numbers in the basis make any swapped element visible; an identity would look
    // the same transposed.
    const gd::Transform3D transform{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}};
    transforms.SetIndex(0, transform);
    ASSERT_EQ(list->TypeAt(0), gd::Type::Transform3D);
    // The engine's own reading of the slot, without the library's transposition.
    const gd::convert::Raw raw = list->slots[0].Resolve();
    const auto inside = gd::convert::ToNative<gd::Transform3D>(gd::Type::Transform3D, raw);
    // Inside the engine, X holds the first number of each of the three vectors, {1, 4, 7}, and Z
    // the third of each, {3, 6, 9}. The origin is no part of the basis and stays as it was.
    // Reading through the view transposes again, which gives back the first transform.
    EXPECT_EQ(inside.Basis.X, (gd::Vector3{1, 4, 7}));
    EXPECT_EQ(inside.Basis.Z, (gd::Vector3{3, 6, 9}));
    EXPECT_EQ(inside.Origin, transform.Origin);
    EXPECT_EQ(transforms.Index(0), transform);
}

TEST_F(MathViews, AudioFramesHaveNoEngineFormAndAreRefusedThere) {
    auto list = std::make_shared<typed_test::EngineList>();
    Contains<gd::gdmemory::AudioFrame> frames = ViewOver<gd::gdmemory::AudioFrame>(list);
    // The slot exists before the write, so the refusal below can come from the type and not from
    // the index.
    frames.Resize(1);
    const std::string refused = AbortOf([&] {
        frames.SetIndex(0, gd::gdmemory::AudioFrame{0.25f, -0.5f});
    });
    EXPECT_NE(refused.find("unsupported type"), std::string::npos) << refused;
    EXPECT_EQ(list->TypeAt(0), gd::Type::Nil) << "a refused write reached the engine";
    // A dictionary put there by other means is not silently read as silence.
    list->slots[0] = gd::convert::NewVariant(gd::Any::New(7.5));
    const std::string message = AbortOf([&] { (void)frames.Index(0); });
    // The held type is named in the message, and the read stops there instead of handing back an
    // empty frame.
    EXPECT_NE(message.find("variant conversion: variant is float64"), std::string::npos) << message;
}

TEST_F(MathViews, ReadOnlyLocalPlanesRefuseWritesBeforeLookingAtThePosition) {
    Contains<gd::Plane> planes = gd::Array::New<gd::Plane>({gd::Plane{{1, 0, 0}, 1}});
    planes.MakeReadOnly();
    // Index 0 is valid while 1 and -1 are not, yet all three give the same message, so the
    // read-only check comes before the range check.
    for (const std::int64_t index : {0, 1, -1}) {
        EXPECT_EQ(AbortOf([&] { planes.SetIndex(index, gd::Plane{}); }), "array is read-only");
    }
    EXPECT_EQ(planes.Index(0), (gd::Plane{{1, 0, 0}, 1}));
    // Reading is still allowed, and it still checks the range.
    EXPECT_EQ(AbortOf([&] { (void)planes.Index(1); }), "index out of range");
}

TEST_F(MathViews, ReadOnlyLocalPlanesHandOverToAReadOnlyEngineArrayOfPlanes) {
    Contains<gd::Plane> planes =
        gd::Array::New<gd::Plane>({gd::Plane{{1, 0, 0}, 1}, gd::Plane{{0, 0, 1}, -4}});
    planes.MakeReadOnly();
    // InternalArray moves the local elements into an engine Array, and the read-only mark goes
    // with them. The checks below read it untyped, then typed, and then try a write through the
    // local array.
    const auto held = gd::Array::InternalArray(planes);
    for (const gd::Any& element : gd::Array::ArrayAs<gd::Any>(held)) {
        EXPECT_EQ(element.Type(), gd::Type::Plane);
    }
    EXPECT_EQ(gd::Array::ArrayAs<gd::Plane>(held)[1], (gd::Plane{{0, 0, 1}, -4}));
    EXPECT_TRUE(planes.IsReadOnly());
    EXPECT_EQ(AbortOf([&] { planes.SetIndex(0, gd::Plane{}); }), "array is read-only");

    // Engine storage of transforms gives back the twelve floats it was given.
    const gd::Transform3D transform{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}};
    Contains<gd::Transform3D> transforms = gd::Array::NewEngineArray<gd::Transform3D>({transform});
    EXPECT_EQ(transforms.Index(0), transform);
    // The new second element was not given a value. It must read as a Transform3D of zeros,
    // although Godot's own default transform is the identity.
    transforms.Resize(2);
    EXPECT_EQ(transforms.Index(1), gd::Transform3D{}) << "growth gives zero, not identity";
}

} // namespace
