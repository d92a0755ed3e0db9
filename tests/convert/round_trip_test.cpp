// Every library type through an engine variant and back: the engine type it arrives as is the
// type its trait declares, and the value comes back unchanged.
#include "fixture.h"
#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "variant/record.h"

#include <map>
#include <unordered_map>

namespace {

using gd::convert::NewVariant;
using gd::convert::VariantAs;
using gd::convert::VariantTypeOf;

// Record used by the crossing tests below. Its three Add calls give the third argument, leave it
// out and pass it empty, so a single value exercises each way of declaring a field.
struct Sized {
    std::int64_t Pixels = 0;
    std::string Label;
    gd::Vector2 Offset;
    static gd::Fields<Sized> describe() {
        return gd::Fields<Sized>()
            .Add("Pixels", &Sized::Pixels, "size_px")
            .Add("Label", &Sized::Label)
            .Add("Offset", &Sized::Offset, "");
    }
    // Check compares whole values with EXPECT_EQ, so the record needs an equality that covers
    // every field. The defaulted one picks up a new member by itself, but describe has to be
    // extended by hand.
    friend bool operator==(const Sized&, const Sized&) = default;
};

// A record inside a record plus a list that has no packed form, so the conversion has to recurse
// through both kinds of field. Its equality relies on the one Sized defines.
struct Nested {
    Sized Inner;
    std::vector<std::int16_t> Counts;
    static gd::Fields<Nested> describe() {
        return gd::Fields<Nested>().Add("Inner", &Nested::Inner).Add("Counts", &Nested::Counts);
    }
    friend bool operator==(const Nested&, const Nested&) = default;
};

// The test value is Build rather than Idle because a number lost on the way would read back as
// zero, which is Idle.
enum class Mode : std::int32_t { Idle = 0, Build = 3 };

class RoundTrip : public EngineTest {
protected:
    // The type the engine reports equals the declared type, and the value returns unchanged.
    template <typename T>
    void Check(const T& value, gd::Type expected) {
        // A test makes many Check calls that all fail at the same lines here, so the trace adds
        // the type's name to tell them apart.
        SCOPED_TRACE(std::string(gd::convert::Traits<T>::name));
        // The literal from the caller pins the trait itself. The next type check only compares the
        // variant with the trait, so both being wrong in the same way would pass without this one.
        EXPECT_EQ(VariantTypeOf<T>(), expected);
        const auto variant = NewVariant(value);
        EXPECT_EQ(variant.Type(), VariantTypeOf<T>());
        EXPECT_EQ(VariantAs<T>(variant), value);
    }
};

TEST_F(RoundTrip, Scalars) {
    Check(true, gd::Type::Bool);
    // False is also what a Nil variant reads as, so for this value the type check carries the
    // proof that something crossed.
    Check(false, gd::Type::Bool);
    // Each signed value is too large for the next narrower type: -300 does not fit 8 bits, -70000
    // does not fit 16, and minus 2 to the 40th does not fit 32. A conversion through too small a
    // width changes the number.
    Check(std::int8_t{-5}, gd::Type::Int);
    Check(std::int16_t{-300}, gd::Type::Int);
    Check(std::int32_t{-70000}, gd::Type::Int);
    Check(std::int64_t{-(std::int64_t{1} << 40)}, gd::Type::Int);
    // These unsigned values have their top bit set, so a widening that treats them as signed shows
    // up: 200 taken as a signed byte would come back as -56.
    Check(std::uint8_t{200}, gd::Type::Int);
    Check(std::uint16_t{60000}, gd::Type::Int);
    Check(std::uint32_t{4000000000u}, gd::Type::Int);
    // The 64-bit unsigned type is the one integer here that crosses as an RID instead of an Int.
    // This value lies above the signed 64-bit maximum, so all of its bits have to survive.
    Check(std::uint64_t{0xFFFF'0000'1234'5678u}, gd::Type::RID);
    Check(gd::RID::Any{77}, gd::Type::RID);
    Check(Mode::Build, gd::Type::Int);
    Check(1.5f, gd::Type::Float);
    Check(-2.25, gd::Type::Float);
    // Real and imaginary parts become the two vector components. Both numbers are exact in a
    // 32-bit float, so the comparison holds even if the components are narrower than double.
    Check(std::complex<double>(1.5, -2), gd::Type::Vector2);
    Check(std::complex<float>(0.5f, 4), gd::Type::Vector2);
}

TEST_F(RoundTrip, MathRecords) {
    Check(gd::Vector2{1, 2}, gd::Type::Vector2);
    Check(gd::Vector2i{-1, 2}, gd::Type::Vector2i);
    Check(gd::Rect2{{1, 2}, {3, 4}}, gd::Type::Rect2);
    Check(gd::Rect2i{{1, 2}, {3, 4}}, gd::Type::Rect2i);
    Check(gd::Vector3{1, 2, 3}, gd::Type::Vector3);
    Check(gd::Vector3i{1, -2, 3}, gd::Type::Vector3i);
    Check(gd::Transform2D{{1, 2}, {3, 4}, {5, 6}}, gd::Type::Transform2D);
    Check(gd::Vector4{1, 2, 3, 4}, gd::Type::Vector4);
    Check(gd::Vector4i{1, 2, 3, 4}, gd::Type::Vector4i);
    Check(gd::Plane{{0, 1, 0}, 2}, gd::Type::Plane);
    Check(gd::Quaternion{0.5f, 0.5f, 0.5f, 0.5f}, gd::Type::Quaternion);
    Check(gd::AABB{{1, 2, 3}, {4, 5, 6}}, gd::Type::AABB);
    // The nine entries differ and the matrix is not symmetric, so swapping rows and columns, which
    // would start with 1, 4, 7, fails the comparison.
    Check(gd::Basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, gd::Type::Basis);
    Check(gd::Transform3D{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}}, gd::Type::Transform3D);
    Check(gd::Projection{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}},
          gd::Type::Projection);
    Check(gd::Color{0.1f, 0.2f, 0.3f, 1}, gd::Type::Color);
}

TEST_F(RoundTrip, Angles) {
    // The braces zero all three angles, so setting X alone gives a fully defined value.
    gd::Euler::Degrees degrees{};
    degrees.X.value = 90;
    const auto variant = NewVariant(degrees);
    EXPECT_EQ(variant.Type(), gd::Type::Vector3);
    // The raw vector is checked because a round trip alone would also pass if writing turned 90
    // into radians, about 1.57, and reading turned it back. The number has to cross as degrees.
    EXPECT_EQ(variant.Vector3(), (gd::Vector3{90, 0, 0}));
    EXPECT_EQ(VariantAs<gd::Euler::Degrees>(variant).X.value, 90);
}

TEST_F(RoundTrip, Text) {
    Check(std::string("tower"), gd::Type::String);
    // An empty text is still a String and must not turn into Nil.
    Check(std::string(), gd::Type::String);
    // Two- and three-byte UTF-8 sequences: 5 characters in 9 bytes, so a conversion that mixes up
    // the two lengths truncates or pads the text.
    Check(std::string("\xC3\xA9t\xC3\xA9 \xE2\x9C\x93"), gd::Type::String);
    const auto unicode = NewVariant(gd::String::FromCopy("wave 3"));
    EXPECT_EQ(unicode.Type(), gd::Type::String);
    EXPECT_EQ(VariantAs<gd::String::Unicode>(unicode).String(), "wave 3");
    const auto name = NewVariant(gd::String::Name(gd::String::FromCopy("_ready")));
    EXPECT_EQ(name.Type(), gd::Type::StringName);
    EXPECT_EQ(VariantAs<gd::String::Name>(name).String(), "_ready");
    // Every text kind reads as plain text.
    EXPECT_EQ(VariantAs<std::string>(name), "_ready");
}

TEST_F(RoundTrip, PackedLists) {
    // 255 is the largest byte and would come back as -1 through a signed element.
    Check(std::vector<std::uint8_t>{1, 2, 255}, gd::Type::PackedByteArray);
    Check(std::vector<std::int32_t>{-1, 0, 1 << 30}, gd::Type::PackedInt32Array);
    // This element needs more than 32 bits, and the 1e300 two lines down is beyond the range of a
    // 32-bit float, so storing either in the narrower packed array would lose it.
    Check(std::vector<std::int64_t>{std::int64_t{1} << 50}, gd::Type::PackedInt64Array);
    Check(std::vector<float>{0.5f, -1}, gd::Type::PackedFloat32Array);
    Check(std::vector<double>{1e300}, gd::Type::PackedFloat64Array);
    // The empty middle element has to keep its place, or the list would come back with two
    // entries.
    Check(std::vector<std::string>{"a", "", "ccc"}, gd::Type::PackedStringArray);
    Check(std::vector<gd::Vector2>{{1, 2}}, gd::Type::PackedVector2Array);
    Check(std::vector<gd::Vector3>{{1, 2, 3}, {4, 5, 6}}, gd::Type::PackedVector3Array);
    Check(std::vector<gd::Color>{{1, 0, 0, 1}}, gd::Type::PackedColorArray);
    Check(std::vector<gd::Vector4>{{1, 2, 3, 4}}, gd::Type::PackedVector4Array);
    // With no element to look at, the packed type has to follow from the C++ element type alone.
    Check(std::vector<std::uint8_t>{}, gd::Type::PackedByteArray);
    Check(std::vector<std::string>{}, gd::Type::PackedStringArray);
}

TEST_F(RoundTrip, ArraysAndDictionaries) {
    // A 16-bit element has no packed array, so the list becomes a general Array whose elements
    // must narrow again on the way back.
    Check(std::vector<std::int16_t>{1, -2, 3}, gd::Type::Array);
    Check(std::vector<gd::Vector2i>{{1, 2}, {3, 4}}, gd::Type::Array);
    // The empty inner list must survive as an element of its own between its neighbours.
    Check(std::vector<std::vector<std::uint8_t>>{{1}, {}, {2, 3}}, gd::Type::Array);
    Check(std::map<std::string, std::int64_t>{{"hp", 10}, {"armour", 3}}, gd::Type::Dictionary);
    Check(std::map<std::int64_t, bool>{}, gd::Type::Dictionary);
    Check(std::unordered_map<std::string, gd::Vector3>{{"spawn", {1, 2, 3}}}, gd::Type::Dictionary);
}

TEST_F(RoundTrip, ListsOfNamedElementsAreArrays) {
    // A named element type is not the packed array's own element, so it crosses as an Array.
    Check(std::vector<Mode>{Mode::Build, Mode::Idle}, gd::Type::Array);
    const auto texts = NewVariant(std::vector<gd::String::Unicode>{gd::String::FromCopy("a")});
    // Compared with the trait rather than a literal, so this line only requires declaration and
    // crossing to agree. The read below then takes the list as plain strings, a different element
    // type from the one written.
    EXPECT_EQ(texts.Type(), gd::convert::VariantTypeOf<std::vector<gd::String::Unicode>>());
    EXPECT_EQ(gd::convert::VariantAs<std::vector<std::string>>(texts),
              (std::vector<std::string>{"a"}));
}

TEST_F(RoundTrip, PointsInTime) {
    using Clock = std::chrono::system_clock;
    const Clock::time_point second = Clock::time_point(std::chrono::seconds(1));
    const auto variant = NewVariant(second);
    EXPECT_EQ(variant.Type(), gd::Type::Int);
    // The number that crosses counts nanoseconds since the clock's epoch, so one second is
    // 1000000000.
    EXPECT_EQ(variant.Int(), 1000000000);
    Check(second, gd::Type::Int);
    // A moment before the epoch has to stay negative. The line compiles only where nanoseconds
    // convert to the clock's own duration without loss.
    Check(Clock::time_point(std::chrono::nanoseconds(-1)), gd::Type::Int);
}

TEST_F(RoundTrip, Records) {
    Check(Sized{24, "big", {1, 2}}, gd::Type::Dictionary);
    Check(Nested{{1, "", {}}, {4, 5}}, gd::Type::Dictionary);
}

// A pointer target gets a new value of its own holding what the variant converts to; Nil gives
// the null pointer, and a value that does not convert is the value's error.
TEST_F(RoundTrip, SharedPointersCrossAsTheirValues) {
    using Number = std::shared_ptr<std::int64_t>;
    using Record = std::shared_ptr<const Sized>;
    // A pointer declares the type of what it points to, since no engine type stands for the
    // pointer itself.
    EXPECT_EQ(VariantTypeOf<Number>(), gd::Type::Int);
    EXPECT_EQ(VariantTypeOf<Record>(), gd::Type::Dictionary);
    const auto number = NewVariant(std::make_shared<std::int64_t>(41));
    EXPECT_EQ(number.Type(), gd::Type::Int);
    const Number back = VariantAs<Number>(number);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, 41);
    const Sized sized{24, "big", {1, 2}};
    // The dictionary is written from a plain record, so reading into a pointer does not depend on
    // a pointer having been written.
    const Record record = VariantAs<Record>(NewVariant(sized));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*record, sized);
    // The null pointer departs from the declared type: the trait says Int, yet the variant is Nil.
    EXPECT_EQ(NewVariant(Number{}).Type(), gd::Type::Nil);
    EXPECT_EQ(VariantAs<Number>(gd::internal::Variant{}), nullptr);
    // ConvertTo hands the failure back as a result, where VariantAs would abort. The message names
    // the pointed-to type, not the pointer.
    EXPECT_EQ(gd::convert::ConvertTo<Number>(NewVariant(std::string("x"))).error().message(),
              "cannot convert String to int64");
}

TEST_F(RoundTrip, DynamicValues) {
    const gd::Any values[] = {
        gd::Any::New(std::int64_t{9}),
        gd::Any::New(true),
        gd::Any::New(2.5),
        gd::Any::New("text"),
        gd::Any::New(gd::Vector3{1, 2, 3}),
        gd::Any::New(gd::Basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
        gd::Any::New(std::vector<std::int32_t>{1, 2}),
        gd::Any::New(gd::RID::Any{5}),
    };
    for (const gd::Any& value : values) {
        SCOPED_TRACE(std::string(value.HeldName()));
        const auto variant = NewVariant(value);
        EXPECT_EQ(variant.Type(), value.Type());
        const gd::Any back = VariantAs<gd::Any>(variant);
        // Packed lists compare by storage, so the held kind and text form are compared instead.
        // Text comes back as a text value over the engine's String.
        if (value.Kind() == gd::AnyKind::Text) {
            // Only the held type is checked here. The engine type and the text form are compared
            // after the branches, as for the other kinds.
            EXPECT_TRUE(back.Holds<gd::String::Unicode>());
        } else if (value.Kind() == gd::AnyKind::PackedInt32) {
            // Packed lists come back over the engine's packed array.
            ASSERT_TRUE(back.Holds<gd::Packed::Array<std::int32_t>>());
            const auto packed = *back.TryGet<gd::Packed::Array<std::int32_t>>();
            EXPECT_EQ(packed.Len(), 2);
            EXPECT_EQ(packed.Index(1), 2);
            EXPECT_EQ(back.Type(), value.Type());
            // The type was already compared just above, so this skips only the text comparison.
            continue;
        } else {
            EXPECT_EQ(back.Kind(), value.Kind());
        }
        EXPECT_EQ(back.Type(), value.Type());
        EXPECT_EQ(back.String(), value.String());
    }
    EXPECT_EQ(NewVariant(gd::Any()).Type(), gd::Type::Nil);
    // Nil has to come back as a Nil dynamic value, not as one that holds an empty variant.
    EXPECT_TRUE(VariantAs<gd::Any>(NewVariant(gd::Any())).IsNil());
}

} // namespace
