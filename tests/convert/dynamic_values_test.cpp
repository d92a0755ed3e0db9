// Dynamic values through engine variants: unsigned numbers of every width, bare object references
// and engine signals, each handed to the engine inside an Any and read back.
#include "fixture.h"
#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "variant/record.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace {

using gd::convert::NewVariant;
using gd::convert::VariantAs;
namespace gdx = gd::gdextension;

class DynamicValues : public EngineTest {
protected:
    // An unsigned number in an Any crosses as the engine type of its width and comes back as the
    // same number, both as a plain value and read as the width itself.
    template <typename T>
    void CheckUnsigned(T value, gd::Type expected) {
        SCOPED_TRACE(std::string(gd::detail::NameOf<T>()) + " " + std::to_string(value));
        const gd::Any held = gd::Any::New(value);
        EXPECT_EQ(held.Type(), expected);
        const auto variant = NewVariant(held);
        ASSERT_EQ(variant.Type(), expected);
        EXPECT_EQ(VariantAs<T>(variant), value);
        const gd::Any plain = variant.Interface();
        if (expected == gd::Type::Int) {
            EXPECT_EQ(variant.Int(), static_cast<std::int64_t>(value));
            EXPECT_EQ(plain.Int(), static_cast<std::int64_t>(value));
        } else {
            EXPECT_EQ(plain.RID(), static_cast<std::uint64_t>(value));
        }
        // The engine's number read into the width, whichever way it was made.
        EXPECT_EQ(VariantAs<T>(NewVariant(static_cast<std::int64_t>(value))), value);
    }
};

TEST_F(DynamicValues, UnsignedNumbersOfEveryWidthCrossBothWays) {
    CheckUnsigned(std::uint8_t{0}, gd::Type::Int);
    CheckUnsigned(std::uint8_t{200}, gd::Type::Int);
    CheckUnsigned(std::numeric_limits<std::uint8_t>::max(), gd::Type::Int);
    CheckUnsigned(std::uint16_t{1}, gd::Type::Int);
    CheckUnsigned(std::numeric_limits<std::uint16_t>::max(), gd::Type::Int);
    CheckUnsigned(std::uint32_t{70000}, gd::Type::Int);
    CheckUnsigned(std::numeric_limits<std::uint32_t>::max(), gd::Type::Int);
    CheckUnsigned(std::uint64_t{42}, gd::Type::RID);
    CheckUnsigned(std::numeric_limits<std::uint64_t>::max(), gd::Type::RID);
}

TEST_F(DynamicValues, UnsignedNumbersInsideEngineContainers) {
    const std::vector<gd::Any> list{gd::Any::New(std::uint8_t{255}),
                                    gd::Any::New(std::uint16_t{65535}),
                                    gd::Any::New(std::uint32_t{4294967295u})};
    const auto variant = NewVariant(list);
    ASSERT_EQ(variant.Type(), gd::Type::Array);
    const auto back = VariantAs<std::vector<std::int64_t>>(variant);
    EXPECT_EQ(back, (std::vector<std::int64_t>{255, 65535, 4294967295}));
}

// A record in its engine form, for a dynamic value holding one.
struct Wave {
    std::int64_t Number = 0;
    std::string Name;
    static gd::Fields<Wave> describe() {
        return gd::Fields<Wave>().Add("Number", &Wave::Number, "number").Add("Name", &Wave::Name);
    }
};

// Held types that a dynamic value knows by no kind of its own cross as the types themselves do:
// a fixed array as the Array it declares, a record as the Dictionary of its fields, a list of
// narrow numbers as an Array of Int. Each comes back as it went.
TEST_F(DynamicValues, HeldRecordsFixedArraysAndListsCrossAsTheirTypesDo) {
    using Three = std::array<std::int32_t, 3>;
    const auto fixed = NewVariant(gd::Any::New(Three{4, -5, 6}));
    ASSERT_EQ(fixed.Type(), gd::convert::VariantTypeOf<Three>());
    EXPECT_EQ(VariantAs<Three>(fixed), (Three{4, -5, 6}));

    const auto record = NewVariant(gd::Any::New(Wave{3, "tanks"}));
    ASSERT_EQ(record.Type(), gd::Type::Dictionary);
    const auto entries = record.Interface().TryGet<gd::Dictionary::Map<gd::Any, gd::Any>>();
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->Len(), 2);
    const Wave back = VariantAs<Wave>(record);
    EXPECT_EQ(back.Number, 3);
    EXPECT_EQ(back.Name, "tanks");

    using Narrow = std::vector<std::int16_t>;
    const auto narrow = NewVariant(gd::Any::New(Narrow{7, -8}));
    ASSERT_EQ(narrow.Type(), gd::Type::Array);
    EXPECT_EQ(VariantAs<Narrow>(narrow), (Narrow{7, -8}));

    // Cut, the held value crosses the same way.
    const auto cut = gd::convert::CutVariant(gd::Any::New(Three{1, 2, 3}), true);
    ASSERT_EQ(cut.Type(), gd::Type::Array);
    EXPECT_EQ(VariantAs<Three>(cut), (Three{1, 2, 3}));
    gd::internal::Variant::Own(gd::convert::Owned::Adopt(cut.Resolve())).Free();
}

using DynamicObjects = NodeTest;

TEST_F(DynamicObjects, AHeldReferenceIsAnObjectAndComesBackAsTheSameObject) {
    const gd::Any held = gd::Any::New(gd::gdreference::LetObject(node));
    EXPECT_EQ(held.Type(), gd::Type::Object);
    EXPECT_EQ(held.HeldName(), "gdreference.Object");
    const auto variant = NewVariant(held);
    ASSERT_EQ(variant.Type(), gd::Type::Object);
    const gd::Any back = variant.Interface();
    ASSERT_TRUE(back.Holds<gd::gdreference::Object>());
    EXPECT_EQ(back.Type(), gd::Type::Object);
    EXPECT_EQ(gd::gdreference::GetObject(*back.TryGet<gd::gdreference::Object>()), node);
}

TEST_F(DynamicObjects, AHeldZeroReferenceIsANullObject) {
    const gd::Any held = gd::Any::New(gd::gdreference::Object{});
    EXPECT_EQ(held.Type(), gd::Type::Object);
    const auto variant = NewVariant(held);
    EXPECT_EQ(variant.Type(), gd::Type::Object);
    EXPECT_TRUE(variant.Interface().IsNil());
}

} // namespace
