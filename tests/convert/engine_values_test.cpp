// Values that stay in the engine when read from variants (text, callables), enumeration records,
// and lists and records reached element by element in place.
#include "fixture.h"
#include "internal/convert/callable.h"
#include "internal/convert/containers.h"
#include "internal/convert/convenient.h"
#include "internal/convert/convert.h"
#include "internal/linking/linking.h"
#include "internal/strings/proxy.h"
#include "variant/Callable/engine.h"
#include "variant/record.h"

#include <array>
#include <functional>
#include <map>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace {

using gd::convert::NewVariant;
using gd::convert::Raw;
using gd::convert::VariantAs;

// An enumeration held in a record, listing its constants in its own order.
struct Speed {
    std::int64_t value = 0;
    std::int64_t Int() const { return value; }
    void SetInt(std::int64_t number) { value = number; }
    template <typename Consumer>
    void Enum(Consumer&& consumer) const {
        if (!consumer("Slow", 1)) {
            return;
        }
        if (!consumer("Fast", 4)) {
            return;
        }
        consumer("Frantic", 9);
    }
};

struct Tower {
    Speed Rate;
    std::vector<gd::Basis> Turns;
    static gd::Fields<Tower> describe() {
        return gd::Fields<Tower>().Add("Rate", &Tower::Rate, "rate").Add("Turns", &Tower::Turns);
    }
};

struct Twice {
    std::int64_t A = 0;
    std::int64_t B = 0;
    static gd::Fields<Twice> describe() {
        return gd::Fields<Twice>().Add("A", &Twice::A, "same").Add("B", &Twice::B, "same");
    }
};

// Made exact once a field is listed: that field would read by the other rule.
struct LateExact {
    std::int64_t A = 0;
    static gd::Fields<LateExact> describe() {
        return gd::Fields<LateExact>().Add("A", &LateExact::A).Exact();
    }
};

using EngineValues = EngineTest;

TEST_F(EngineValues, TextReadFromTheEngineStaysEngineText) {
    const auto string = NewVariant(std::string("wave 4"));
    const gd::Any text = string.Interface();
    ASSERT_TRUE(text.Holds<gd::String::Unicode>());
    const gd::String::Unicode unicode = *text.TryGet<gd::String::Unicode>();
    EXPECT_EQ(unicode.api, &gd::strings::TheStringProxy()) << "a copy of the text, not the String";
    EXPECT_EQ(text.Type(), gd::Type::String);
    EXPECT_EQ(text.String(), "wave 4");
    // Equal to held library text of the same characters, as a dictionary key too.
    EXPECT_EQ(text, gd::Any::New("wave 4"));
    EXPECT_EQ(text.Hash(), gd::Any::New("wave 4").Hash());

    const gd::Any name = NewVariant(gd::String::Name(gd::String::FromCopy("_process"))).Interface();
    ASSERT_TRUE(name.Holds<gd::String::Name>());
    EXPECT_EQ(name.Type(), gd::Type::StringName);
    EXPECT_EQ(name.String(), "_process");
    const gd::Any path =
        NewVariant(gd::Path::ToNode(gd::String::FromCopy("Level/Towers"))).Interface();
    ASSERT_TRUE(path.Holds<gd::Path::ToNode>());
    EXPECT_EQ(path.Type(), gd::Type::NodePath);
    EXPECT_EQ(path.String(), "Level/Towers");
    EXPECT_FALSE(name.Holds<std::string>());
    EXPECT_FALSE(path.Holds<std::string>());

    // Each crosses back as its own engine type with the same text.
    for (const gd::Any& value : {text, name, path}) {
        const auto back = NewVariant(value);
        EXPECT_EQ(back.Type(), value.Type());
        EXPECT_EQ(VariantAs<std::string>(back), value.String());
    }
}

TEST_F(EngineValues, EngineTextIsReleasedByTheSweep) {
    const gd::String::Unicode unicode =
        VariantAs<gd::String::Unicode>(NewVariant(std::string("x")));
    EXPECT_EQ(unicode.String(), "x");
    // A cycle runs only after new values were made, so each one is preceded by a new value.
    for (int frame = 0; frame < 3; ++frame) {
        (void)NewVariant(std::int64_t{frame});
        gd::pointers::Cycle();
    }
    const std::string message = AbortOf([&] { (void)unicode.String(); });
    EXPECT_EQ(message.rfind("use of an invalid reference", 0), 0u) << message;
}

TEST_F(EngineValues, AHeldFunctionCrossesAsACallable) {
    int calls = 0;
    const gd::Callable::Function add = gd::Callable::New(
        [&calls](std::int64_t a, std::int64_t b) {
            ++calls;
            return a + b;
        },
        "add");
    const auto callable = NewVariant(gd::Any::New(add));
    ASSERT_EQ(callable.Type(), gd::Type::Callable);
    const gd::internal::Variant arguments[] = {NewVariant(std::int64_t{2}),
                                               NewVariant(std::int64_t{40})};
    auto [result, error] = callable.Call("call", arguments);
    ASSERT_TRUE(error) << error.error().message();
    EXPECT_EQ(result.Int(), 42);
    EXPECT_EQ(calls, 1);

    // The zero Function crosses too, as a Callable that does nothing.
    const auto nil = NewVariant(gd::Any::New(gd::Callable::Nil));
    EXPECT_EQ(nil.Type(), gd::Type::Callable);
    auto [nothing, fine] = nil.Call("call", {});
    EXPECT_TRUE(fine);
    EXPECT_EQ(nothing.Type(), gd::Type::Nil);
}

TEST_F(EngineValues, ACallableReadFromTheEngineCallsTheEngine) {
    // Binding asks the engine's own Callable methods, linked as at load.
    struct Linked {
        Linked() {
            gd::linking::Install();
            gd::linking::Init(0);
        }
        ~Linked() { gd::linking::Unlink(); }
    } linked;
    std::vector<std::string> seen;
    const gd::Callable::Function record = gd::Callable::New(
        [&seen](std::string first, std::int64_t second) {
            seen.push_back(first + ":" + std::to_string(second));
            return static_cast<std::int64_t>(seen.size());
        },
        "record");
    const gd::Any read = NewVariant(gd::Any::New(record)).Interface();
    ASSERT_TRUE(read.Holds<gd::Callable::Function>());
    EXPECT_EQ(read.Type(), gd::Type::Callable);
    const gd::Callable::Function function = *read.TryGet<gd::Callable::Function>();
    EXPECT_NE(function, record) << "a Function over the engine's Callable, not the original";
    EXPECT_EQ(function.ParameterCount(), 2);
    EXPECT_EQ(function("tower", std::int64_t{3}).Int(), 1);

    // Arguments bound to it follow the call's own.
    const gd::Any bound_argument = gd::Any::New(std::int64_t{7});
    const gd::Callable::Function bound = function.Bind(std::span(&bound_argument, 1));
    EXPECT_EQ(bound.ParameterCount(), 1);
    EXPECT_EQ(bound.Bound().size(), 1u);
    EXPECT_EQ(bound("wall").Int(), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"tower:3", "wall:7"}));

    // A call the engine refuses aborts with the engine's error.
    const std::string message = AbortOf([&] { (void)function(std::int64_t{1}); });
    EXPECT_NE(message.find("gd.Callable.Call: "), std::string::npos) << message;
}

TEST_F(EngineValues, EnumerationRecordsCrossAsTheirNumber) {
    EXPECT_EQ(gd::convert::VariantTypeOf<Speed>(), gd::Type::Int);
    const auto variant = NewVariant(Speed{4});
    EXPECT_EQ(variant.Type(), gd::Type::Int);
    EXPECT_EQ(variant.Int(), 4);
    EXPECT_EQ(VariantAs<Speed>(NewVariant(std::int64_t{9})).value, 9);
    EXPECT_EQ(VariantAs<Speed>(gd::internal::Variant{}).value, 0);
    const std::string message =
        AbortOf([] { (void)VariantAs<Speed>(NewVariant(std::string("fast"))); });
    EXPECT_NE(message.find("Error: cannot convert String to struct "), std::string::npos)
        << message;
    EXPECT_EQ(gd::convert::EnumHint<Speed>(), "Slow:1,Fast:4,Frantic:9");
}

TEST_F(EngineValues, ListsOfPlainValuesKeepTheirRules) {
    // The in-place path transposes every basis of a list, both ways.
    const gd::Basis columns{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const gd::Basis rows{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
    const auto list = NewVariant(std::vector<gd::Basis>{columns, columns});
    ASSERT_EQ(list.Type(), gd::Type::Array);
    Raw array = list.Resolve();
    EXPECT_EQ(gd::convert::ToNative<gd::Basis>(gd::Type::Basis, gd::convert::ElementAt(array, 1)),
              rows);
    EXPECT_EQ(VariantAs<std::vector<gd::Basis>>(list), (std::vector<gd::Basis>{columns, columns}));

    // An untyped engine array of mixed numbers reads as any number would; text and truth values
    // do not.
    const auto mixed =
        NewVariant(std::vector<gd::Any>{gd::Any::New(std::int64_t{3}), gd::Any::New(2.75)});
    EXPECT_EQ(VariantAs<std::vector<std::int16_t>>(mixed), (std::vector<std::int16_t>{3, 2}));
    EXPECT_EQ(VariantAs<std::vector<double>>(mixed), (std::vector<double>{3, 2.75}));
    const auto truths =
        NewVariant(std::vector<gd::Any>{gd::Any::New(std::int64_t{3}), gd::Any::New(true)});
    const std::string refused =
        AbortOf([&] { (void)VariantAs<std::vector<std::int16_t>>(truths); });
    EXPECT_NE(refused.find("Error: cannot convert Bool to int16"), std::string::npos) << refused;
    const auto texts =
        NewVariant(std::vector<gd::Any>{gd::Any::New(std::int64_t{1}), gd::Any::New("two")});
    const std::string message = AbortOf([&] { (void)VariantAs<std::vector<std::int32_t>>(texts); });
    EXPECT_NE(message.find("Error: cannot convert String to int32"), std::string::npos) << message;
    // Empty lists give empty typed Arrays.
    const auto empty = NewVariant(std::vector<bool>{});
    EXPECT_EQ(empty.Type(), gd::Type::Array);
    EXPECT_TRUE(VariantAs<std::vector<bool>>(empty).empty());
}

TEST_F(EngineValues, RecordFieldsReachTheirEntriesInPlace) {
    const Tower tower{Speed{4}, {gd::Basis{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}};
    const auto variant = NewVariant(tower);
    const Tower back = VariantAs<Tower>(variant);
    EXPECT_EQ(back.Rate.value, 4);
    EXPECT_EQ(back.Turns, tower.Turns);
    // The same record type converts again after an engine restart, with keys made anew.
    gd::pointers::ReleaseAll();
    gd::cleanup::RunCleanups();
    EXPECT_EQ(VariantAs<Tower>(NewVariant(tower)).Rate.value, 4);

    const std::string message = AbortOf([] { (void)NewVariant(Twice{1, 2}); });
    EXPECT_EQ(message, "gd.Variant: two fields of one record under the key same");
    EXPECT_EQ(AbortOf([] { (void)NewVariant(LateExact{1}); }),
              "gd.Variant: a record is made exact before its fields are listed");
}

TEST_F(EngineValues, FixedArraysCrossAsArrays) {
    using Corners = std::array<gd::Vector2i, 3>;
    const Corners corners{{{0, 0}, {4, 0}, {4, 3}}};
    EXPECT_EQ(gd::convert::VariantTypeOf<Corners>(), gd::Type::Array);
    const auto variant = NewVariant(corners);
    EXPECT_EQ(variant.Type(), gd::Type::Array);
    EXPECT_EQ(VariantAs<Corners>(variant), corners);
    // The first elements of a longer packed array fill the array; a shorter source is refused.
    const auto bytes = NewVariant(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ((VariantAs<std::array<std::uint8_t, 4>>(bytes)),
              (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    const std::string message =
        AbortOf([&] { (void)VariantAs<std::array<std::uint8_t, 8>>(bytes); });
    EXPECT_NE(message.find("cannot convert PackedByteArray of 6 elements to an array of 8"),
              std::string::npos)
        << message;
}

// The type a fixed-length array declares is the type its values cross as, for elements that
// would make a packed array in a list too; they come back as they went.
TEST_F(EngineValues, FixedArraysCrossAsTheArrayTheyDeclare) {
    const auto check = [](const auto& value, const char* name) {
        using Fixed = std::remove_cvref_t<decltype(value)>;
        const auto variant = NewVariant(value);
        EXPECT_EQ(gd::convert::VariantTypeOf<Fixed>(), gd::Type::Array) << name;
        EXPECT_EQ(variant.Type(), gd::convert::VariantTypeOf<Fixed>()) << name;
        EXPECT_EQ(VariantAs<Fixed>(variant), value) << name;
    };
    check(std::array<std::int32_t, 3>{1, -2, 3}, "32-bit integers");
    check(std::array<std::int64_t, 2>{1, 1ll << 40}, "64-bit integers");
    check(std::array<std::uint8_t, 2>{7, 255}, "bytes");
    check(std::array<float, 2>{0.5f, -1.0f}, "32-bit floats");
    check(std::array<double, 2>{0.25, 1e300}, "64-bit floats");
    check(std::array<std::string, 2>{"tower", "core"}, "texts");
    check(std::array<gd::Vector3, 1>{gd::Vector3{1, 2, 3}}, "Vector3");
    check(std::array<gd::Color, 1>{gd::Color{1, 0, 0, 1}}, "Color");
}

TEST_F(EngineValues, FunctionValuesCrossBothWays) {
    using Scale = std::function<double(double, std::int64_t)>;
    EXPECT_EQ(gd::convert::VariantTypeOf<Scale>(), gd::Type::Callable);
    const auto variant =
        NewVariant(Scale([](double base, std::int64_t times) { return base * times; }));
    ASSERT_EQ(variant.Type(), gd::Type::Callable);
    // The engine's arguments are checked against the parameters.
    const gd::internal::Variant wrong[] = {NewVariant(std::string("x")),
                                           NewVariant(std::int64_t{2})};
    auto [refused, error] = variant.Call("call", wrong);
    EXPECT_FALSE(error);
    refused.Free();

    // Read back, the function calls the engine's Callable.
    const Scale scale = VariantAs<Scale>(variant);
    EXPECT_EQ(scale(1.5, 4), 6.0);
    // A result that cannot be the wanted type aborts the call.
    using Texts = std::function<std::string(double, std::int64_t)>;
    const Texts texts = VariantAs<Texts>(variant);
    EXPECT_EQ(AbortOf([&] { (void)texts(1.0, 1); }), "invalid return type");
    // Null functions are Nil, and Nil reads as a null function.
    EXPECT_EQ(NewVariant(Scale{}).Type(), gd::Type::Nil);
    EXPECT_FALSE(static_cast<bool>(VariantAs<Scale>(gd::internal::Variant{})));
    const std::string message =
        AbortOf([] { (void)VariantAs<Scale>(NewVariant(std::int64_t{1})); });
    EXPECT_NE(message.find("Error: cannot convert Int to func"), std::string::npos) << message;
}

// The convenient type of a declared engine type, by the engine type alone.
static_assert(std::is_same_v<gd::convert::ConvenientTypeOf<gd::Type::Float>, float>);
static_assert(std::is_same_v<gd::convert::ConvenientTypeOf<gd::Type::StringName>, std::string>);
static_assert(std::is_same_v<gd::convert::ConvenientTypeOf<gd::Type::Int>, std::int64_t>);
static_assert(std::is_same_v<gd::convert::ConvenientTypeOf<gd::Type::Nil>, gd::Any>);

TEST_F(EngineValues, ConvenientTypesReadTheirEngineTypes) {
    // Each convenient type with a conversion declares the engine type it stands for.
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::convert::ConvenientTypeOf<gd::Type::Float>>(),
              gd::Type::Float);
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::convert::ConvenientTypeOf<gd::Type::NodePath>>(),
              gd::Type::NodePath);
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::convert::ConvenientTypeOf<gd::Type::RID>>(),
              gd::Type::RID);
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::convert::ConvenientTypeOf<gd::Type::Object>>(),
              gd::Type::Object);
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::convert::ConvenientTypeOf<gd::Type::Basis>>(),
              gd::Type::Basis);
    const auto number = NewVariant(2.5);
    EXPECT_EQ(VariantAs<gd::convert::ConvenientTypeOf<gd::Type::Float>>(number), 2.5f);
}

TEST_F(EngineValues, TheRunTimeTableGivesEachEngineTypeItsConvenientType) {
    // Each convenient type declares the engine type it stands for; StringName is read as plain
    // text, which declares String.
    for (std::int64_t number = 0; number <= 38; ++number) {
        const auto found = gd::convert::ConvenientLibraryTypeOf(number);
        ASSERT_TRUE(found.has_value()) << number;
        const auto expected = number == static_cast<std::int64_t>(gd::Type::StringName)
                                  ? gd::Type::String
                                  : static_cast<gd::Type>(number);
        EXPECT_EQ(found->variant, expected) << number << " " << found->name;
    }
    struct Case {
        gd::Type engine;
        std::type_index library;
    };
    const Case cases[] = {
        {gd::Type::Nil, typeid(gd::Any)},
        {gd::Type::Int, typeid(std::int64_t)},
        {gd::Type::Float, typeid(float)},
        {gd::Type::String, typeid(std::string)},
        {gd::Type::StringName, typeid(std::string)},
        {gd::Type::NodePath, typeid(gd::Path::ToNode)},
        {gd::Type::Object, typeid(gd::gdreference::Object)},
        {gd::Type::PackedVector4Array, typeid(gd::Packed::Array<gd::Vector4>)},
    };
    for (const Case& c : cases) {
        const auto found =
            gd::convert::ConvenientLibraryTypeOf(static_cast<std::int64_t>(c.engine));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->identity, c.library) << found->name;
    }
    // The engine's numbers end at 38.
    EXPECT_FALSE(gd::convert::ConvenientLibraryTypeOf(39).has_value());
    EXPECT_FALSE(gd::convert::ConvenientLibraryTypeOf(-1).has_value());
}

TEST_F(EngineValues, AnErrorCrossesAsTheEngineErrorNumber) {
    using Outcome = gd::Result<void>;
    EXPECT_EQ(gd::convert::VariantTypeOf<Outcome>(), gd::Type::Int);
    // Any error is 1 to the engine, whatever it says; no error is 0.
    const auto none = NewVariant(Outcome{});
    EXPECT_EQ(none.Type(), gd::Type::Int);
    EXPECT_EQ(none.Int(), 0);
    EXPECT_EQ(NewVariant(Outcome(gd::Error("socket closed"))).Int(), 1);
    // Read back: the number's text, Nil and 0 as no error.
    struct Case {
        std::int64_t code;
        std::string text; // empty: no error
    };
    const Case cases[] = {
        {0, ""},
        {7, "File not found"},
        {48, "Printer on fire"},
        {49, "Unknown Error.Code: 49"},
        {300, "Unknown Error.Code: 300"},
        {-2, "Unknown Error.Code: -2"},
    };
    for (const Case& c : cases) {
        const Outcome read = VariantAs<Outcome>(NewVariant(c.code));
        EXPECT_EQ(read.ok(), c.text.empty()) << c.code;
        if (!read.ok()) {
            EXPECT_EQ(read.error().message(), c.text) << c.code;
        }
    }
    EXPECT_TRUE(VariantAs<Outcome>(gd::internal::Variant{}).ok());
    const std::string message =
        AbortOf([] { (void)VariantAs<Outcome>(NewVariant(std::string("7"))); });
    EXPECT_NE(message.find("cannot convert String to error"), std::string::npos) << message;
}

TEST_F(EngineValues, PointersCrossAsWhatTheyPointAt) {
    const std::int32_t number = 12;
    const std::int32_t* pointer = &number;
    EXPECT_EQ(gd::convert::VariantTypeOf<const std::int32_t**>(), gd::Type::Int);
    EXPECT_EQ(NewVariant(&pointer).Int(), 12);
    EXPECT_EQ(NewVariant(static_cast<const std::int32_t*>(nullptr)).Type(), gd::Type::Nil);
    // With cut, the value behind the pointer stays the library's: its variant is released by the
    // library (Free destroys it), unlike the handed-over variant of the value itself.
    const auto behind = gd::convert::CutVariant(&number, true);
    EXPECT_EQ(behind.Int(), 12);
    behind.Free();
    EXPECT_NE(AbortOf([&] { (void)behind.Int(); }), "");
}

TEST_F(EngineValues, ContainersAreHandedOverAndShared) {
    using List = gd::Array::Contains<std::int64_t>;
    List list = gd::Array::New<std::int64_t>({1, 2, 3});
    const auto variant = NewVariant(list);
    EXPECT_EQ(variant.Type(), gd::convert::VariantTypeOf<List>());
    List back = VariantAs<List>(variant);
    ASSERT_EQ(back.Len(), 3);
    back.SetIndex(0, 10);
    EXPECT_EQ(list.Index(0), 10) << "the caller's array lives in the engine Array from now on";

    using Map = gd::Dictionary::Map<std::string, std::int64_t>;
    Map map = gd::Dictionary::New<std::string, std::int64_t>();
    map.SetIndex("hp", 5);
    const auto dictionary = NewVariant(map);
    EXPECT_EQ(dictionary.Type(), gd::convert::VariantTypeOf<Map>());
    EXPECT_EQ(VariantAs<Map>(dictionary).Index("hp"), 5);

    const gd::Packed::Array<float> floats(gd::Array::New<float>({0.5f, 1.5f}));
    const auto packed = NewVariant(floats);
    EXPECT_EQ(packed.Type(), gd::Type::PackedFloat32Array);
    EXPECT_EQ(packed.Type(), gd::convert::VariantTypeOf<gd::Packed::Array<float>>());
    EXPECT_EQ(VariantAs<gd::Packed::Array<float>>(packed).Index(1), 1.5f);
    const gd::Packed::Bytes bytes(
        gd::Packed::Array<std::uint8_t>(gd::Array::New<std::uint8_t>({1, 2})));
    EXPECT_EQ(NewVariant(bytes).Type(), gd::Type::PackedByteArray);
    EXPECT_EQ(gd::convert::VariantTypeOf<gd::Packed::Array<std::uint8_t>>(),
              gd::Type::PackedByteArray);
    EXPECT_EQ(VariantAs<gd::Packed::Bytes>(NewVariant(bytes)).AsArray().Index(1), 2);
    const gd::Packed::Strings texts = gd::Packed::MakeStrings({"a", "b"});
    const auto strings = NewVariant(texts);
    EXPECT_EQ(strings.Type(), gd::convert::VariantTypeOf<gd::Packed::Strings>());
    EXPECT_EQ(VariantAs<std::vector<std::string>>(strings), (std::vector<std::string>{"a", "b"}));

    // Held in a dynamic value they cross the same way.
    const gd::Any held = gd::Any::New(gd::Array::New<gd::Any>({gd::Any::New(std::int64_t{4})}));
    const auto untyped = NewVariant(held);
    EXPECT_EQ(untyped.Type(), gd::Type::Array);
    EXPECT_EQ(VariantAs<std::vector<std::int64_t>>(untyped), (std::vector<std::int64_t>{4}));

    const std::string message = AbortOf([] { (void)VariantAs<List>(NewVariant(std::int64_t{1})); });
    EXPECT_NE(message.find("Error: cannot convert Int to Array.Contains"), std::string::npos)
        << message;
    EXPECT_EQ(VariantAs<List>(gd::internal::Variant{}).Len(), 0);
}

} // namespace
