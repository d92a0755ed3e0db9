// The dynamic value: forms, accessors and their mismatch messages, equality, engine-backed values.
#include "internal/gdreference/gdreference.h"
#include "variant/Signal/Signal.h"
#include "variant/variant.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <unordered_set>

namespace any_cases {
namespace {

using gd::Any;
using gd::AnyForm;
using ::testing::HasSubstr;

// Runs `action` and returns the abort message it raised, or "" when it did not abort.
template <typename Action>
std::string AbortOf(Action action) {
    // Only gd::Abort is caught. Any other exception passes through and fails the test that called
    // this.
    try {
        action();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "";
}

// Builds the whole expected message, so the tests compare it exactly and also fix which name is
// reported for each side.
std::string Mismatch(std::string_view held, std::string_view wanted) {
    return "variant conversion: variant is " + std::string(held) + ", not " + std::string(wanted);
}

TEST(AnyForms, SmallValuesSitInlineWithTheirOwnTag) {
    // As 16 bits, -2 is 0xFFFE, stored low byte first as FE FF. The other fourteen bytes of the
    // state must be zero and not leftovers.
    const Any value = Any::New(std::int16_t{-2});
    EXPECT_EQ(value.Form(), AnyForm::Inline);
    EXPECT_EQ(value.Int16(), -2);
    // Int accepts the narrower signed value and keeps its sign, while Int16 reads it at its own
    // width.
    EXPECT_EQ(value.Int(), -2);
    unsigned char bytes[16];
    std::memcpy(bytes, value.Local().data(), 16);
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 0xFF);
    for (int index = 2; index < 16; ++index) {
        EXPECT_EQ(bytes[index], 0) << index;
    }

    const Any vector = Any::New(gd::Vector3{1, 2, 3});
    EXPECT_EQ(vector.Form(), AnyForm::Inline);
    EXPECT_EQ(vector.Type(), gd::Type::Vector3);
    EXPECT_EQ(vector.Interface().TryGet<gd::Vector3>(), (gd::Vector3{1, 2, 3}));
    // Fixes the size of the value: a 16-byte state plus what is needed to tell what it holds.
    EXPECT_EQ(sizeof(Any), 32u);
}

TEST(AnyForms, NullAndEmptyThingsAreNil) {
    EXPECT_TRUE(Any::New(nullptr).IsNil());
    EXPECT_TRUE(Any::New(std::function<void()>{}).IsNil());
    // A null pointer counts as Nil even though its type is known, and so do an empty function and
    // an empty shared pointer.
    EXPECT_TRUE(Any::New(static_cast<int*>(nullptr)).IsNil());
    // A buffer that never had storage is Nil. An empty std::vector is different: it keeps its
    // packed type, as ListsAreCopiedIntoStorageTheAnyOwns shows.
    EXPECT_TRUE(Any::New(gd::SharedBuffer<std::uint8_t>{}).IsNil());
    EXPECT_TRUE(Any::New(std::shared_ptr<int>{}).IsNil());
    EXPECT_EQ(Any::New(nullptr), gd::Nil);
    EXPECT_EQ(gd::Nil.Type(), gd::Type::Nil);
    EXPECT_TRUE(gd::Nil.Interface().IsNil());
    EXPECT_EQ(gd::Nil.String(), "<nil>");
}

TEST(AnyForms, NewOfAnAnyReturnsItUnchanged) {
    // Forty characters are too many for the inline text form, so the text lives outside the value,
    // and equal data pointers prove that it is shared.
    const Any inner = Any::New(std::string(40, 'x'));
    const Any outer = Any::New(inner);
    EXPECT_EQ(outer.Tag(), inner.Tag());
    EXPECT_EQ(outer.Local(), inner.Local());
    EXPECT_EQ(outer.TextView().data(), inner.TextView().data()); // shared, not copied
}

TEST(AnyForms, TypeNumbersByHeldType) {
    struct Record {
        int field = 0;
        bool operator==(const Record&) const = default;
    };
    // Some results are easy to get wrong. An unsigned 64-bit number counts as an RID, while
    // narrower unsigned ones are Int. A vector of bool has no packed form and becomes Array. Maps
    // and plain records become Dictionary, whereas complex numbers, fixed-size arrays and Degrees
    // fall back to Object.
    const std::vector<std::pair<Any, gd::Type>> cases = {
        {Any::New(true), gd::Type::Bool},
        {Any::New(std::int8_t{1}), gd::Type::Int},
        {Any::New(std::uint8_t{1}), gd::Type::Int},
        {Any::New(std::int64_t{42}), gd::Type::Int},
        {Any::New(std::uint32_t{42}), gd::Type::Int},
        {Any::New(std::uint64_t{42}), gd::Type::RID},
        {Any::New(gd::RID::Any{3}), gd::Type::RID},
        {Any::New(1.5f), gd::Type::Float},
        {Any::New(1.5), gd::Type::Float},
        {Any::New(""), gd::Type::String},
        {Any::New(gd::Basis::Identity), gd::Type::Basis},
        {Any::New(gd::Color{}), gd::Type::Color},
        {Any::New(gd::Projection{}), gd::Type::Projection},
        {Any::New(std::vector<std::int32_t>{1, 2, 3}), gd::Type::PackedInt32Array},
        {Any::New(std::vector<std::string>{"a"}), gd::Type::PackedStringArray},
        {Any::New(std::vector<gd::Vector4>{{}}), gd::Type::PackedVector4Array},
        {Any::New(std::vector<bool>{true}), gd::Type::Array},
        {Any::New(std::map<std::string, int>{}), gd::Type::Dictionary},
        {Any::New(std::function<void()>([] {})), gd::Type::Callable},
        {Any::New(Record{}), gd::Type::Dictionary},
        {Any::New(std::complex<float>{1, 2}), gd::Type::Object},
        {Any::New(std::array<std::int32_t, 3>{1, 2, 3}), gd::Type::Object},
        {Any::New(std::array<std::string, 1>{"a"}), gd::Type::Object},
        {Any::New(gd::Angle::Degrees{90}), gd::Type::Object},
        {Any::New(gd::gdreference::Object{}), gd::Type::Object},
        {Any::New(gd::Signal::Any{}), gd::Type::Signal},
    };
    for (const auto& [value, type] : cases) {
        // The held name is printed on failure because the table rows carry no label of their own.
        EXPECT_EQ(value.Type(), type) << value.HeldName();
    }
}

TEST(AnyForms, BoxedRecordsComeBackEqual) {
    // Nine components do not fit in the 16-byte state, so the value is boxed. A Quaternion is
    // boxed too, unlike the inline Vector3.
    const gd::Basis basis{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const Any value = Any::New(basis);
    EXPECT_EQ(value.Form(), AnyForm::Boxed);
    EXPECT_EQ(value.TryGet<gd::Basis>(), basis);
    EXPECT_EQ(value.Basis(), basis);
    EXPECT_EQ(Any::New(gd::Quaternion{1, 2, 3, 4}).Form(), AnyForm::Boxed);
}

TEST(AnyText, ShortAndLongTextReadBackAndCompareByValue) {
    // The lengths cover empty text, both sides of the step from 15 to 16 characters, and text far
    // beyond it.
    for (const std::string& text : {std::string(), std::string("abc"), std::string(15, 'q'),
                                    std::string(16, 'q'), std::string(300, 'z')}) {
        const Any value = Any::New(text);
        EXPECT_EQ(value.Type(), gd::Type::String);
        EXPECT_EQ(value.String(), text);
        EXPECT_EQ(value.TryGet<std::string>(), text);
        // The same text made from a string, a view or a C string must be equal and hash alike,
        // whichever source type it came from.
        EXPECT_EQ(value, Any::New(std::string_view(text)));
        EXPECT_EQ(value.Hash(), Any::New(text.c_str()).Hash());
    }
    EXPECT_NE(Any::New("abc"), Any::New("abd"));
}

// Short text is gathered with loads that overlap and shift: each length reads back exactly its
// own bytes, never the bytes that follow it in the source, and the unused bytes stay zero.
TEST(AnyText, EveryShortLengthHoldsExactlyItsBytes) {
    const std::string source = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Runs two lengths past the limit, so the change from the inline form to the separately stored
    // one is checked on both sides.
    for (std::size_t size = 0; size <= Any::kShortTextLimit + 2; ++size) {
        SCOPED_TRACE(size);
        // The view is a prefix of a longer string, so a load that reads too far would pick up real
        // letters: for size 3, a D after ABC.
        const std::string_view text = std::string_view(source).substr(0, size);
        const Any value = Any::New(text);
        ASSERT_EQ(value.TextView(), text);
        EXPECT_EQ(value.String(), std::string(text));
        EXPECT_EQ(value, Any::New(std::string(text)));
        if (size <= Any::kShortTextLimit) {
            EXPECT_EQ(value.Form(), AnyForm::ShortText);
            std::array<char, sizeof(gd::State)> bytes{};
            std::memcpy(bytes.data(), value.Local().data(), bytes.size());
            // For ABC, bytes 0 to 2 hold the letters, the remaining bytes below the limit are
            // zero, and the byte at the limit itself holds the length, 3.
            for (std::size_t index = size; index < Any::kShortTextLimit; ++index) {
                EXPECT_EQ(bytes[index], '\0') << "byte " << index;
            }
            EXPECT_EQ(static_cast<unsigned char>(bytes[Any::kShortTextLimit]), size);
        } else {
            EXPECT_EQ(value.Form(), AnyForm::Text);
        }
    }
}
TEST(AnyText, TextOutlivesTheStringItWasMadeFrom) {
    Any value;
    {
        // The source is too long for the inline form, and it is overwritten and then destroyed.
        // The value can read back k's only if it made its own copy.
        std::string source(100, 'k');
        value = Any::New(source);
        source.assign(100, 'X');
    }
    EXPECT_EQ(value.String(), std::string(100, 'k'));
}

TEST(AnyText, CopiesAcrossThreadsKeepSharedTextAlive) {
    const Any original = Any::New(std::string(64, 'm'));
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 4; ++worker) {
        // The capture is by copy, so each thread starts from its own value over the same shared
        // text.
        threads.emplace_back([original] {
            for (int round = 0; round < 2000; ++round) {
                Any copy = original;
                // Copying takes a further share and moving hands it on, so each round takes and
                // drops shares while the other threads do the same.
                Any moved = std::move(copy);
                // A failed assertion returns from this lambda only, so the threads are still
                // joined below.
                ASSERT_EQ(moved.TextView().size(), 64u);
            }
        });
    }
    // All threads must be joined before the vector goes out of scope, because destroying a
    // joinable std::thread ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(original.String(), std::string(64, 'm'));
}

TEST(AnyPacked, ByteListSharesItsStorage) {
    // A capacity of 8 with three elements keeps the two numbers different, so a swap of length and
    // capacity would show.
    auto list = gd::SharedBuffer<std::uint8_t>::WithCapacity(8);
    list.Append(1);
    list.Append(2);
    list.Append(3);
    const Any value = Any::New(list);
    // The state itself carries the length in its first word and the capacity in its second.
    EXPECT_EQ(value.Local()[0], 3u);
    EXPECT_EQ(value.Local()[1], 8u);
    gd::SharedBuffer<std::uint8_t> back = value.Bytes();
    EXPECT_TRUE(back.SameStorage(list));
    EXPECT_EQ(back.size(), 3u);
    EXPECT_EQ(back.capacity(), 8u);
    // The write through the returned buffer must reach `list`, since Bytes gives a share of the
    // storage and not a copy.
    back[1] = 42;
    EXPECT_EQ(list[1], 42);
}

TEST(AnyPacked, ListsAreCopiedIntoStorageTheAnyOwns) {
    Any value;
    {
        std::vector<float> numbers = {1.5f, 2.5f};
        value = Any::New(numbers);
        // Changing the vector and then letting it go must not affect the value, because a
        // std::vector is copied when the value is made, unlike a SharedBuffer.
        numbers[0] = 99;
    }
    EXPECT_EQ(value.TryGet<std::vector<float>>(), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(value.Packed<float>().size(), 2u);
    EXPECT_EQ(Any::New(std::vector<std::int32_t>{}).Type(), gd::Type::PackedInt32Array);
}

TEST(AnyAccessors, UnsignedNumbersReadAtTheirOwnWidthOnly) {
    // The largest number of each width is used, so a read through a signed or narrower type would
    // give a different result.
    EXPECT_EQ(Any::New(std::uint8_t{255}).Uint8(), 255);
    EXPECT_EQ(Any::New(std::uint16_t{65535}).Uint16(), 65535);
    EXPECT_EQ(Any::New(std::uint32_t{4294967295u}).Uint32(), 4294967295u);
    EXPECT_EQ(Any::New(~std::uint64_t{0}).Uint64(), ~std::uint64_t{0});
    // Unsigned numbers are not widened: an 8-bit value is refused by Uint although it would fit.
    EXPECT_EQ(AbortOf([] { (void)Any::New(std::uint8_t{1}).Uint(); }), Mismatch("uint8", "uint"));
    EXPECT_EQ(AbortOf([] { (void)Any::New(std::uint16_t{1}).Uint32(); }),
              Mismatch("uint16", "uint32"));
    // Here the held side is named by its general type, Int, whereas the unsigned accessors name
    // the exact held type, such as uint16.
    EXPECT_EQ(AbortOf([] { (void)Any::New(std::uint32_t{1}).Int(); }), Mismatch("Int", "int"));
}

TEST(AnyAccessors, MismatchesAbortWithBothNames) {
    // Each read is wrapped in a function so that it aborts inside AbortOf and not while the table
    // is being built. The rows show that exact accessors never convert: an int32 is refused by
    // Int64, and a Vector2i by Vector2. A failed Bytes names its element type, uint8, but Packed
    // names a list, []float32.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { (void)Any::New(std::uint32_t{1}).Uint64(); }, Mismatch("uint32", "uint64")},
        {[] { (void)Any::New(1.0).Float32(); }, Mismatch("float64", "float32")},
        {[] { (void)Any::New(gd::Vector3{}).Vector3i(); }, Mismatch("Vector3", "Vector3i")},
        {[] { (void)Any::New(gd::Transform3D{}).Basis(); }, Mismatch("Transform3D", "Basis")},
        {[] { (void)Any::New("text").Bytes(); }, Mismatch("String", "uint8")},
        {[] { (void)Any::New("text").Int(); }, Mismatch("String", "int")},
        {[] { (void)gd::Nil.Int(); }, Mismatch("Nil", "int")},
        {[] { (void)gd::Nil.Bytes(); }, Mismatch("Nil", "uint8")},
        {[] { (void)gd::Nil.Bool(); }, Mismatch("Nil", "bool")},
        {[] { (void)Any::New(std::int32_t{1}).Int64(); }, Mismatch("int32", "int64")},
        {[] { (void)Any::New(gd::Vector2i{}).Vector2(); }, Mismatch("Vector2i", "Vector2")},
        {[] { (void)Any::New(std::vector<std::int32_t>{1}).Packed<float>(); },
         Mismatch("PackedInt32Array", "[]float32")},
    };
    for (const auto& [action, message] : cases) {
        EXPECT_EQ(AbortOf(action), message);
    }
}

TEST(AnyAccessors, IntWidensEverySignedWidth) {
    EXPECT_EQ(Any::New(std::int8_t{-5}).Int(), -5);
    // From here each number is too large for the next narrower width: -300 does not fit 8 bits,
    // -70000 does not fit 16 and -5000000000 does not fit 32. A read at the wrong width would
    // change it.
    EXPECT_EQ(Any::New(std::int16_t{-300}).Int(), -300);
    EXPECT_EQ(Any::New(std::int32_t{-70000}).Int(), -70000);
    EXPECT_EQ(Any::New(std::int64_t{-5000000000}).Int(), -5000000000);
    // long and long long are distinct types even where they have the same size, so both must be
    // recognised as signed integers.
    EXPECT_EQ(Any::New(-7L).Int(), -7);
    EXPECT_EQ(Any::New(-7LL).Int(), -7);
    EXPECT_EQ(Any::New(1.5).Float64(), 1.5);
    EXPECT_EQ(Any::New(std::uint64_t{9}).Uint(), 9u);
    EXPECT_EQ(Any::New(gd::RID::Any{9}).RID(), 9u);
    EXPECT_EQ(Any::New(std::complex<double>{1, -2}).Complex128(), (std::complex<double>{1, -2}));
}

TEST(AnyAccessors, DefaultTextForms) {
    EXPECT_EQ(Any::New(42).String(), "42");
    EXPECT_EQ(Any::New(true).String(), "true");
    EXPECT_EQ(Any::New(0.5f).String(), "0.5");
    // Records print in braces and lists in square brackets, with spaces between the parts and
    // nested records in braces of their own. Whole floats print without a decimal point.
    EXPECT_EQ(Any::New(gd::Vector3{1, 2.5f, -3}).String(), "{1 2.5 -3}");
    EXPECT_EQ(Any::New(gd::Rect2{{1, 2}, {3, 4}}).String(), "{{1 2} {3 4}}");
    EXPECT_EQ(Any::New(std::vector<std::int64_t>{1, 2, 3}).String(), "[1 2 3]");
    EXPECT_EQ(Any::New(std::vector<bool>{true, false}).String(), "[true false]");
}

TEST(AnyEquality, FloatsCompareAsNumbersIntegersAsBits) {
    EXPECT_EQ(Any::New(0.0), Any::New(-0.0));
    // The two zeros differ in their bits but compare equal, so their hashes must match too, or a
    // hash set could keep both.
    EXPECT_EQ(Any::New(0.0).Hash(), Any::New(-0.0).Hash());
    // As with plain floats, NaN is not equal to itself, so a value holding it cannot be found
    // again by comparison.
    EXPECT_NE(Any::New(std::nan("")), Any::New(std::nan("")));
    // Integers whose bits read as a double NaN or as -0 are ordinary keys.
    EXPECT_EQ(Any::New(std::int64_t{-1}), Any::New(std::int64_t{-1}));
    // INT64_MIN has only its top bit set, the same bits as the double -0.0. Compared as a
    // floating-point number it would wrongly equal 0.
    EXPECT_NE(Any::New(std::int64_t{INT64_MIN}), Any::New(std::int64_t{0}));
    EXPECT_NE(Any::New(std::int32_t{1}), Any::New(std::int64_t{1})); // different held types
    EXPECT_EQ(Any::New(gd::Basis::Identity), Any::New(gd::Basis::Identity));

    // Each key is inserted twice and must be kept once. All bits of -1 are set, which as a double
    // would be NaN and never match. The two long texts have separate storage and must match by
    // content.
    std::unordered_set<Any> keys;
    keys.insert(Any::New(std::int64_t{-1}));
    keys.insert(Any::New(std::int64_t{-1}));
    keys.insert(Any::New(std::string(20, 'a')));
    keys.insert(Any::New(std::string(20, 'a')));
    EXPECT_EQ(keys.size(), 2u);
}

TEST(AnyEquality, PackedListsCompareByStorage) {
    const auto list = gd::SharedBuffer<std::int32_t>{1, 2};
    // Two values made from one buffer share its storage and are equal. Equal contents in separate
    // buffers are not, which differs from text.
    EXPECT_EQ(Any::New(list), Any::New(list));
    EXPECT_NE(Any::New(list), Any::New(gd::SharedBuffer<std::int32_t>{1, 2}));
}

TEST(AnyEquality, BoxedValuesWithoutEqualityAbort) {
    // The type deliberately has no operator==. It can still be held, and the abort comes only when
    // two such values are compared or one is hashed, even if their fields agree.
    struct Opaque {
        int field;
    };
    const Any a = Any::New(Opaque{1});
    const Any b = Any::New(Opaque{1});
    EXPECT_THAT(AbortOf([&] { (void)(a == b); }), HasSubstr("cannot be compared"));
    EXPECT_THAT(AbortOf([&] { (void)a.Hash(); }), HasSubstr("cannot be hashed"));
}

// Declared at namespace scope, unlike the records local to a test, because the traits
// specialization below has to name it.
struct Counter {
    int count = 0;
    bool operator==(const Counter&) const = default;
};

// Gives twice the count plus the first argument, or plus 0 without arguments. The result of TryGet
// is used unchecked, as the method is listed only for Counter and `self` therefore holds one.
Any Twice(const Any& self, std::span<const Any> arguments) {
    return Any::New(static_cast<std::int64_t>(self.TryGet<Counter>()->count * 2 +
                                              (arguments.empty() ? 0 : arguments[0].Int())));
}
Any Nothing(const Any&, std::span<const Any>) {
    // A default-constructed value is Nil, which is how a method without a result answers.
    return Any();
}
constexpr gd::AnyMethod kCounterMethods[] = {{"Twice", &Twice}, {"Nothing", &Nothing}};

} // namespace
} // namespace any_cases

// A specialization must be declared in a namespace that encloses the template's own, so any_cases
// is closed before it and reopened after. It also has to come before the first use that needs the
// traits of Counter.
template <>
struct gd::AnyTraits<any_cases::Counter> {
    // The span only points at the table, which must last as long as the program. As a constexpr
    // variable at namespace scope, it does.
    static constexpr std::span<const gd::AnyMethod> methods = any_cases::kCounterMethods;
};

namespace any_cases {
namespace {

TEST(AnyCall, FindsMethodsByNameAndAbortsOnMissingOnes) {
    const Any value = Any::New(Counter{21});
    const Any argument = Any::New(std::int64_t{1});
    // One argument is passed as a span over a single value: 21 * 2 + 1 = 43.
    EXPECT_EQ(value.Call("Twice", std::span(&argument, 1)).Int(), 43);
    EXPECT_TRUE(value.Call("Nothing").IsNil());
    EXPECT_EQ(AbortOf([&] { (void)value.Call("Missing"); }), "method not found: Missing");
    // Nil has no methods and fails with the same message as a value whose methods do not include
    // the name.
    EXPECT_EQ(AbortOf([] { (void)gd::Nil.Call("Missing"); }), "method not found: Missing");
}

// An engine-backed implementation that keeps its values in a table the state indexes.
class TableAPI final : public gd::API {
public:
    std::vector<Any> values;
    // Mutable because Free is a const member and still has to count its calls.
    mutable int freed = 0;

    // Every read of an entry comes through here. The first word of the state is the position and
    // the second must be 7, so {0, 99} is refused even when position 0 exists. The reference
    // returned lasts only until the next Add, which may move the entries.
    const Any& At(const gd::State& state) const {
        if (state[0] >= values.size() || state[1] != 7) {
            gd::Fail("use of an invalid reference");
        }
        return values[state[0]];
    }
    gd::State Add(Any value) {
        values.push_back(std::move(value));
        // The position is taken after the push, so the first entry gets {0, 7}. States hold
        // positions and not pointers, so they stay valid while the table grows.
        return {values.size() - 1, 7};
    }

    // The entry is an ordinary value, so its own accessor does the work, and a mismatch aborts
    // with that accessor's message.
    bool Bool(const gd::State& s) const override { return At(s).Bool(); }
    std::int64_t Int(const gd::State& s) const override { return At(s).Int(); }
    // Like the engine, numbers convert between integer and float.
    double Float(const gd::State& s) const override {
        const Any& value = At(s);
        // An integer entry of 7 reads as 7.0, which a plain value would refuse.
        return value.Type() == gd::Type::Int ? static_cast<double>(value.Int()) : value.Float64();
    }
// Each getter has the same name as the record it returns. The gd:: prefix is required, because
// inside the class the bare name would find the member function and not the type.
#define GD_TABLE_GETTER(Record)                                                                    \
    gd::Record Record(const gd::State& s) const override {                                         \
        return At(s).Record();                                                                     \
    }
    GD_TABLE_GETTER(Vector2)
    GD_TABLE_GETTER(Vector2i)
    GD_TABLE_GETTER(Rect2)
    GD_TABLE_GETTER(Rect2i)
    GD_TABLE_GETTER(Vector3)
    GD_TABLE_GETTER(Vector3i)
    GD_TABLE_GETTER(Transform2D)
    GD_TABLE_GETTER(Vector4)
    GD_TABLE_GETTER(Vector4i)
    GD_TABLE_GETTER(Plane)
    GD_TABLE_GETTER(Quaternion)
    GD_TABLE_GETTER(AABB)
    GD_TABLE_GETTER(Basis)
    GD_TABLE_GETTER(Transform3D)
    GD_TABLE_GETTER(Projection)
    GD_TABLE_GETTER(Color)
#undef GD_TABLE_GETTER
    Any Interface(const gd::State& s) const override {
        // Returns the plain entry itself, so the caller gets a value with its exact held type and
        // no longer one backed by the table.
        return At(s);
    }
    gd::RID::Any RID(const gd::State& s) const override {
        return gd::RID::Any{At(s).Uint64()};
    }
    gd::SharedBuffer<std::uint8_t> Bytes(const gd::State& s) const override {
        // Makes a buffer from the bytes of the entry instead of handing out the entry's own
        // buffer.
        return gd::SharedBuffer<std::uint8_t>::Make(At(s).Bytes().span());
    }
    // Being marked as never returning lets the overrides that call it leave out a return
    // statement.
    [[noreturn]] static void NotImplemented() {
        gd::Fail("not implemented");
    }
    gd::State New(const Any&) const override {
        // Entries come from Add, so this and the other New functions abort if they are ever
        // reached.
        NotImplemented();
    }
    gd::State NewBool(bool) const override {
        NotImplemented();
    }
    gd::State NewInt(std::int64_t) const override {
        NotImplemented();
    }
    gd::State NewFloat(double) const override {
        NotImplemented();
    }
    gd::State NewVector2(gd::Vector2) const override {
        NotImplemented();
    }
    gd::State NewVector2i(gd::Vector2i) const override {
        NotImplemented();
    }
    gd::State NewRect2(gd::Rect2) const override {
        NotImplemented();
    }
    gd::State NewRect2i(gd::Rect2i) const override {
        NotImplemented();
    }
    gd::State NewVector3(gd::Vector3) const override {
        NotImplemented();
    }
    gd::State NewVector3i(gd::Vector3i) const override {
        NotImplemented();
    }
    gd::State NewTransform2D(const gd::Transform2D&) const override {
        NotImplemented();
    }
    gd::State NewVector4(gd::Vector4) const override {
        NotImplemented();
    }
    gd::State NewVector4i(gd::Vector4i) const override {
        NotImplemented();
    }
    gd::State NewPlane(gd::Plane) const override {
        NotImplemented();
    }
    gd::State NewQuaternion(gd::Quaternion) const override {
        NotImplemented();
    }
    gd::State NewAABB(const gd::AABB&) const override {
        NotImplemented();
    }
    gd::State NewBasis(const gd::Basis&) const override {
        NotImplemented();
    }
    gd::State NewTransform3D(const gd::Transform3D&) const override {
        NotImplemented();
    }
    gd::State NewProjection(const gd::Projection&) const override {
        NotImplemented();
    }
    gd::State NewColor(gd::Color) const override {
        NotImplemented();
    }
    gd::State NewRID(gd::RID::Any) const override {
        NotImplemented();
    }
    gd::State NewBytes(std::span<const std::uint8_t>) const override {
        NotImplemented();
    }
    Any Convert(const gd::State&, std::type_index) const override {
        NotImplemented();
    }
    bool AssignableTo(const gd::State&, std::type_index) const override {
        // Answers yes for every type without looking at the state.
        return true;
    }
    bool ConvertibleTo(const gd::State&, std::type_index) const override {
        return true;
    }
    Any Calculate(const gd::State&, gd::Operator, const gd::State&) const override {
        NotImplemented();
    }
    Any Call(const gd::State& s, std::string_view method,
             std::span<const Any> arguments) const override {
        // No method is looked up. The text reports the name, the number of arguments and the
        // entry, so a test can see that the call arrived with all three.
        return Any::New("called " + std::string(method) + " with " +
                        std::to_string(arguments.size()) + " on " + At(s).String());
    }
    bool Has(const gd::State&, const Any&) const override {
        NotImplemented();
    }
    bool Set(const gd::State&, const Any&, const Any&) const override {
        NotImplemented();
    }
    std::optional<Any> Get(const gd::State&, const Any&) const override {
        NotImplemented();
    }
    void Iter(const gd::State&, const std::function<bool(const Any&, const Any&)>&) const override {
        NotImplemented();
    }
    std::uint32_t Hash(const gd::State&, std::int64_t) const override {
        NotImplemented();
    }
    Any Duplicate(const gd::State&) const override {
        NotImplemented();
    }
    gd::Type Type(const gd::State& s) const override {
        return At(s).Type();
    }
    std::string String(const gd::State& s) const override {
        // The prefix shows that the text came through this implementation and not from the plain
        // value's own formatting.
        return "engine:" + At(s).String();
    }
    bool KeepAlive(const gd::State&) const override {
        return true;
    }
    void Free(const gd::State&) const override {
        ++freed;
    }
};

TEST(AnyEngineBacked, AccessorsGoThroughTheImplementation) {
    TableAPI table;
    const gd::State seven = table.Add(Any::New(std::int32_t{7}));
    const gd::State vector = table.Add(Any::New(gd::Vector3{1, 2, 3}));
    const gd::State text = table.Add(Any::New("words"));
    const gd::State bytes = table.Add(Any::New(gd::SharedBuffer<std::uint8_t>{4, 5}));

    // The value keeps the state exactly as given and refers to the table, which is therefore
    // declared first and outlives it.
    const Any engine_int = Any::Implementation(table, seven);
    EXPECT_EQ(engine_int.Form(), AnyForm::Engine);
    EXPECT_EQ(engine_int.Local(), seven);
    // The implementation's getter decides, whatever form the plain value would have taken.
    EXPECT_EQ(engine_int.Int64(), 7);
    // The entry is an int32, which a plain value would not read as Int64 or Int8. Here both go
    // through the table's Int and the result is brought to the requested width.
    EXPECT_EQ(engine_int.Int8(), 7);
    // Goes through the table's Float, which converts the integer 7 to 7.0.
    EXPECT_EQ(engine_int.Float32(), 7.0f);
    EXPECT_EQ(engine_int.Type(), gd::Type::Int);
    EXPECT_EQ(engine_int.String(), "engine:7");
    // Interface returns the plain entry, so the exact accessor Int32 works on the result.
    EXPECT_EQ(engine_int.Interface().Int32(), 7);

    EXPECT_EQ(Any::Implementation(table, vector).Vector3(), (gd::Vector3{1, 2, 3}));
    const gd::State pair = table.Add(Any::New(gd::Vector2{1, 2}));
    // The implementation has no getter for complex numbers. The value is read as a Vector2, with x
    // as the real part and y as the imaginary part: {1, 2} becomes 1 + 2i.
    EXPECT_EQ(Any::Implementation(table, pair).Complex64(), (std::complex<float>{1, 2}));
    EXPECT_EQ(Any::Implementation(table, text).Call("size").String(),
              "called size with 0 on words");
    const auto copied = Any::Implementation(table, bytes).Bytes();
    EXPECT_TRUE(copied.Equals(std::vector<std::uint8_t>{4, 5}));

    // Making a value from a bad state does not abort. The state is checked when the value is first
    // read.
    const Any stale = Any::Implementation(table, {0, 99});
    EXPECT_EQ(AbortOf([&] { (void)stale.Int(); }), "use of an invalid reference");
    // Values over the same table are equal when their states are equal, and passing one through
    // New leaves it as it was.
    EXPECT_EQ(Any::Implementation(table, seven), Any::New(Any::Implementation(table, seven)));
    EXPECT_NE(Any::Implementation(table, seven), Any::Implementation(table, vector));
}

TEST(AnyTypeNames, TableAndOutOfRange) {
    // 0 and 38 are the two ends of the name table. Numbers outside it, here -1 and 39, give
    // Object, the same name as the real entry 24, so that name alone does not prove a valid
    // number.
    const std::vector<std::pair<std::int64_t, std::string_view>> cases = {
        {0, "Nil"},     {4, "String"},       {19, "Projection"},         {23, "RID"},
        {24, "Object"}, {28, "Array"},       {38, "PackedVector4Array"}, {39, "Object"},
        {-1, "Object"}, {11, "Transform2D"},
    };
    for (const auto& [number, name] : cases) {
        EXPECT_EQ(gd::TypeName(static_cast<gd::Type>(number)), name) << number;
    }
}

} // namespace
} // namespace any_cases
