// What crosses the boundary: basis rows both ways, record keys, ownership under cut, typed reads
// that refuse or convert, and the error texts.
#include "fixture.h"
#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "variant/Callable/engine.h"
#include "variant/record.h"

#include <map>

namespace {

using gd::convert::CutVariant;
using gd::convert::NewVariant;
using gd::convert::Raw;
using gd::convert::VariantAs;

// The third argument for Size gives it a key that differs from its field name, while X and Y go by
// their own names. The tests below need both kinds.
struct Labelled {
    float X = 0;
    float Y = 0;
    std::int64_t Size = 0;
    static gd::Fields<Labelled> describe() {
        return gd::Fields<Labelled>()
            .Add("X", &Labelled::X)
            .Add("Y", &Labelled::Y)
            .Add("Size", &Labelled::Size, "size_px");
    }
};

class Crossing : public EngineTest {
protected:
    // The caller owns the returned value and must destroy it, since release() gives up the
    // automatic cleanup.
    static Raw Key(std::string_view text) {
        return gd::convert::FromText(gd::Type::String, text).release();
    }
    // The entry under `key` of a dictionary variant, as the engine holds it.
    static gd::Any Entry(const gd::internal::Variant& dictionary, std::string_view key) {
        Raw raw = dictionary.Resolve();
        Raw engine_key = Key(key);
        const gd::Any value = gd::convert::Interface(gd::convert::EntryAt(raw, engine_key));
        // Only the key is destroyed here, and only after the entry has been read out; the
        // dictionary still belongs to the variant passed in.
        gd::convert::Destroy(engine_key);
        return value;
    }
};

TEST_F(Crossing, BasisGoesToTheEngineAsRows) {
    // The three vectors are columns, so the first row collects their first parts: 1, 4, 7.
    const gd::Basis basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const gd::Basis rows{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
    const auto variant = NewVariant(basis);
    // ToNative reads the engine's layout as it stands, without turning it back, so the basis
    // appears transposed here.
    EXPECT_EQ(gd::convert::ToNative<gd::Basis>(gd::Type::Basis, variant.Resolve()), rows);

    const gd::Transform3D transform{basis, {10, 11, 12}};
    const auto engine = gd::convert::ToNative<gd::Transform3D>(gd::Type::Transform3D,
                                                               NewVariant(transform).Resolve());
    EXPECT_EQ(engine.Basis, rows);
    // The origin is a plain vector and crosses unchanged; only the basis part is turned.
    EXPECT_EQ(engine.Origin, (gd::Vector3{10, 11, 12}));
}

TEST_F(Crossing, EngineRowsComeBackAsColumns) {
    const gd::Basis rows{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
    // FromNative stores the rows untouched, which stands in for a value the engine made itself.
    const auto variant = gd::internal::Variant::Own(gd::convert::FromNative(gd::Type::Basis, rows));
    const gd::Basis expected{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // The typed read, the named getter and the plain value from Interface are separate ways out,
    // and each has to turn the rows into columns.
    EXPECT_EQ(VariantAs<gd::Basis>(variant), expected);
    EXPECT_EQ(variant.Basis(), expected);
    EXPECT_EQ(variant.Interface().Basis(), expected);
    const auto transform = gd::internal::Variant::Own(
        gd::convert::FromNative(gd::Type::Transform3D, gd::Transform3D{rows, {1, 2, 3}}));
    EXPECT_EQ(transform.Transform3D(), (gd::Transform3D{expected, {1, 2, 3}}));
}

TEST_F(Crossing, RecordKeysAreEngineNamesOrFieldNames) {
    const auto variant = NewVariant(Labelled{1.5f, -2, 48});
    EXPECT_EQ(variant.Type(), gd::Type::Dictionary);
    EXPECT_EQ(Entry(variant, "X").Float64(), 1.5);
    EXPECT_EQ(Entry(variant, "Y").Float64(), -2);
    EXPECT_EQ(Entry(variant, "size_px").Int(), 48);
    // The engine name replaces the field name rather than joining it, so looking up the field name
    // finds nothing.
    EXPECT_TRUE(Entry(variant, "Size").IsNil());
    EXPECT_TRUE(Entry(variant, "x").IsNil()) << "keys keep their letter case";
}

TEST_F(Crossing, MissingKeysLeaveFieldsZero) {
    // A map serves as the source because it can leave out keys, which a Labelled value written as
    // a record does not.
    const auto variant = NewVariant(std::map<std::string, std::int64_t>{{"size_px", 7}});
    const Labelled read = VariantAs<Labelled>(variant);
    EXPECT_EQ(read.Size, 7);
    EXPECT_EQ(read.X, 0);
    EXPECT_EQ(read.Y, 0);
}

TEST_F(Crossing, AFieldOfTheWrongTypeAbortsTheRead) {
    const auto variant = NewVariant(std::map<std::string, std::string>{{"X", "wide"}});
    const std::string message = AbortOf([&] { (void)VariantAs<Labelled>(variant); });
    // rfind with position 0 tests only the start of the text, so this asks whether the message
    // begins with that phrase. The message is checked in pieces, not as a whole.
    EXPECT_EQ(message.rfind("cannot convert gd.Variant to ", 0), 0u) << message;
    // The inner cause names the type of the field, float32 for X, and not the record being read.
    EXPECT_NE(message.find("Error: cannot convert String to float32\n\n"), std::string::npos)
        << message;
    EXPECT_NE(message.find("()\n\t"), std::string::npos) << message;
}

TEST_F(Crossing, EmptyValuesCanBeHandedToTheEngine) {
    // The text, list and record forms whose engine values are empty must still cross with cut.
    const gd::internal::Variant handed[] = {
        CutVariant(std::string(), true),
        CutVariant(gd::String::FromConstant("ready"), true),
        CutVariant(std::vector<std::uint8_t>{}, true),
        CutVariant(std::vector<std::string>{}, true),
        CutVariant(std::vector<std::int16_t>{}, true),
        CutVariant(std::map<std::string, bool>{}, true),
        CutVariant(gd::String::Unicode(), true),
        CutVariant(gd::Callable::Nil, true),
        CutVariant(gd::Packed::Bytes(), true),
        CutVariant(gd::Array::Contains<std::int64_t>(), true),
        // Engine text handed back: the engine gets its own copy, the library keeps its String.
        CutVariant(VariantAs<gd::String::Unicode>(NewVariant(std::string("kept"))), true),
    };
    for (const auto& variant : handed) {
        Raw raw = variant.Resolve();
        // An empty value must still arrive with a type of its own; Nil would mean that it was lost
        // on the way.
        EXPECT_NE(gd::convert::TypeOf(raw), gd::Type::Nil);
        // The engine now owns the value: destroying it there is the only release.
        gd::convert::Destroy(raw);
    }
    // The handles in the array are still alive while the cycles run, although the loop has already
    // destroyed their values.
    gd::pointers::Cycle();
    gd::pointers::Cycle();
}

TEST_F(Crossing, AVariantHandedOverIsACopy) {
    const auto original = NewVariant(std::vector<std::int32_t>{1, 2, 3});
    const auto handed = CutVariant(original, true);
    Raw raw = handed.Resolve();
    // Destroys only the handed value. The original is read afterwards, which would fail if both
    // shared one engine value.
    gd::convert::Destroy(raw); // what the engine does with its value
    EXPECT_EQ(gd::convert::VariantAs<std::vector<std::int32_t>>(original),
              (std::vector<std::int32_t>{1, 2, 3}));
    // Freeing twice is deliberate: the second call must do nothing.
    original.Free();
    original.Free();
    // This compares handles and does not read the value, so it holds although the original has
    // just been freed.
    EXPECT_EQ(NewVariant(original), original) << "without cut the same handle comes back";
}

TEST_F(Crossing, CutMakesASlotWithoutRelease) {
    // An ordinary variant made without cut, so that ReleaseAll meets both kinds. Its value is not
    // read after that call.
    const auto kept = NewVariant(std::string("kept"));
    const auto handed = CutVariant(std::string("handed"), true);
    // The raw value is taken before the handle is freed, because it is what the engine would keep
    // using.
    Raw engine_value = handed.Resolve();
    // Freeing the handed handle must not destroy the engine's value; only the engine does.
    handed.Free();
    handed.Free();
    gd::pointers::ReleaseAll();
    // The text must be read before the destroy below, which is the one real release of this value.
    EXPECT_EQ(gd::convert::TextOf(engine_value), "handed");
    gd::convert::Destroy(engine_value);
    (void)kept;
}

TEST_F(Crossing, TypedGettersRefuseOtherTypes) {
    // The getters want the exact type and do not convert, so even a number is refused as Int.
    // VariantAs, in the next test, is the call that converts.
    const auto number = NewVariant(7.75);
    EXPECT_EQ(AbortOf([&] { (void)number.Int(); }),
              "variant conversion: variant is Float, not Int");
    EXPECT_EQ(AbortOf([&] { (void)number.Vector3(); }),
              "variant conversion: variant is Float, not Vector3");
    EXPECT_EQ(AbortOf([&] { (void)NewVariant(true).Color(); }),
              "variant conversion: variant is Bool, not Color");
    EXPECT_DOUBLE_EQ(number.Float(), 7.75);
}

TEST_F(Crossing, WantedTypesConvertNumbersAndRefuseTheRest) {
    // Fractions are cut toward zero: 2.9 becomes 2 and -2.9 becomes -2, where rounding down would
    // give -3.
    EXPECT_EQ(VariantAs<std::int8_t>(NewVariant(2.9)), 2);
    EXPECT_EQ(VariantAs<std::int64_t>(NewVariant(-2.9)), -2);
    EXPECT_EQ(VariantAs<float>(NewVariant(std::int64_t{3})), 3.0f);
    // Any value can be asked whether it is true in this way; here non-empty text counts as true
    // and the integer 0 as false.
    EXPECT_TRUE(VariantAs<bool>(NewVariant(std::string("x"))));
    EXPECT_FALSE(VariantAs<bool>(NewVariant(std::int64_t{0})));
    // A nil variant reads as the zero value of the wanted type instead of aborting.
    EXPECT_EQ(VariantAs<gd::Vector3>(gd::internal::Variant{}), gd::Vector3{});
    // Digits in a text are not parsed, so "12" is refused as an integer just as other text would
    // be.
    const auto text = NewVariant(std::string("12"));
    EXPECT_EQ(gd::convert::ConvertTo<std::int64_t>(text).error().message(),
              "cannot convert String to int64");
    EXPECT_EQ(gd::convert::ConvertTo<std::string>(NewVariant(gd::Vector2{})).error().message(),
              "cannot convert Vector2 to stringy string");
    EXPECT_EQ(gd::convert::ConvertTo<gd::Vector2>(text).error().message(),
              "cannot convert String to Vector2");
}

// An integer read as text is a character's code point; a truth value is no number.
TEST_F(Crossing, IntegersReadAsCharactersAndTruthValuesAsNoNumber) {
    // Valid code points become UTF-8, so 0x20AC takes the three bytes E2 82 AC. A negative number,
    // a surrogate such as 0xD800 and anything above 0x10FFFF give the replacement character, EF BF
    // BD, and not an error.
    const std::vector<std::pair<std::int64_t, std::string>> characters = {
        {65, "A"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {-1, "\xEF\xBF\xBD"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& [number, text] : characters) {
        EXPECT_EQ(VariantAs<std::string>(NewVariant(number)), text) << number;
    }
    // The rule runs one way only: an integer can be read as a truth value, but a truth value is
    // refused by integer and floating types alike.
    for (const bool truth : {true, false}) {
        EXPECT_EQ(gd::convert::ConvertTo<std::int64_t>(NewVariant(truth)).error().message(),
                  "cannot convert Bool to int64");
        EXPECT_EQ(gd::convert::ConvertTo<std::uint8_t>(NewVariant(truth)).error().message(),
                  "cannot convert Bool to uint8");
        EXPECT_EQ(gd::convert::ConvertTo<double>(NewVariant(truth)).error().message(),
                  "cannot convert Bool to float64");
    }
}

TEST_F(Crossing, InterfaceGivesPlainValues) {
    EXPECT_TRUE(gd::internal::Variant{}.Interface().IsNil());
    // The narrower types are widened: an int32 comes back through Int and a float through Float64.
    // 1.25 has an exact binary form, so plain equality works.
    EXPECT_EQ(NewVariant(std::int32_t{-4}).Interface().Int(), -4);
    EXPECT_EQ(NewVariant(1.25f).Interface().Float64(), 1.25);
    EXPECT_EQ(NewVariant(std::string("hp")).Interface().String(), "hp");
    EXPECT_EQ(NewVariant(gd::RID::Any{9}).Interface().RID(), 9u);
    // Containers come back over the engine's own value, read on access.
    const gd::Any list = NewVariant(std::vector<std::int16_t>{5, 6}).Interface();
    using List = gd::Array::Contains<gd::Any>;
    // ASSERT stops the test here if the type is wrong, because the TryGet result below is
    // dereferenced without a check.
    ASSERT_TRUE(list.Holds<List>());
    EXPECT_EQ(list.Type(), gd::Type::Array);
    // The int16 element type does not survive the crossing: the list comes back as an array of
    // plain values, and its elements are read with Int.
    EXPECT_EQ(list.TryGet<List>()->Index(1).Int(), 6);
    const gd::Any map = NewVariant(std::map<std::string, bool>{{"on", true}}).Interface();
    using Map = gd::Dictionary::Map<gd::Any, gd::Any>;
    ASSERT_TRUE(map.Holds<Map>());
    EXPECT_EQ(map.Type(), gd::Type::Dictionary);
    // The key type is a plain value as well, so the lookup key has to be wrapped before indexing.
    EXPECT_TRUE(map.TryGet<Map>()->Index(gd::Any::New("on")).Bool());
    // Bytes and floats come back as packed arrays, unlike the int16 list above, which became an
    // ordinary array.
    const gd::Any bytes = NewVariant(std::vector<std::uint8_t>{7, 8}).Interface();
    ASSERT_TRUE(bytes.Holds<gd::Packed::Bytes>());
    EXPECT_EQ(bytes.Type(), gd::Type::PackedByteArray);
    const gd::Any numbers = NewVariant(std::vector<float>{0.5f}).Interface();
    ASSERT_TRUE(numbers.Holds<gd::Packed::Array<float>>());
    EXPECT_EQ(numbers.TryGet<gd::Packed::Array<float>>()->Index(0), 0.5f);
}

} // namespace
