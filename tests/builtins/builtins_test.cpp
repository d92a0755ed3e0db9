// The builtin methods called on the library's engine value handles, through the stand-in: text
// length, slices and order on String and StringName, a Callable's method, bound arguments and
// deferred call, the copy of a byte array and the sort of a Dictionary with keys of mixed types.
#include "internal/builtins/builtins.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "support/engine_session.h"
#include "variant/Callable/engine.h"
#include "variant/Packed/engine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
using gd::convert::Raw;
using support::AbortOf;

using Builtins = support::EngineSession;

std::string TextOf(const gd::strings::StringHandle& handle) {
    return gd::convert::StringText(gdx::String{gd::pointers::Get(handle)[0]});
}

// A receiver of either text kind over the same characters.
struct Receivers {
    explicit Receivers(std::string_view text)
        : string(gd::strings::NewString(text)), name(gd::strings::NewStringName(text)) {}
    gd::strings::StringHandle string;
    gd::strings::StringNameHandle name;
};

TEST_F(Builtins, LengthCountsCharactersNotBytes) {
    struct Case {
        std::string_view text;
        std::int64_t length;
    };
    for (const Case& each :
         {Case{"", 0}, Case{"wave", 4}, Case{"h\xC3\xA9llo", 5}, Case{"\xE2\x82\xAC 12", 4}}) {
        const Receivers receivers(each.text);
        EXPECT_EQ(gd::builtins::Length(receivers.string), each.length) << each.text;
        EXPECT_EQ(gd::builtins::Length(receivers.name), each.length) << each.text;
    }
}

TEST_F(Builtins, SubstrCutsAsTheEngineDoes) {
    // "héllo wörld": eleven characters, thirteen bytes.
    const std::string_view text = "h\xC3\xA9llo w\xC3\xB6rld";
    struct Case {
        std::int64_t from;
        std::int64_t length;
        std::string_view part;
    };
    const Case cases[] = {
        {0, -1, text},               // the default: the rest from the start
        {0, 11, text},               // the whole, counted in characters
        {2, 3, "llo"},               // three characters from position 2
        {6, -1, "w\xC3\xB6rld"},     // the rest from a position
        {3, 100, "lo w\xC3\xB6rld"}, // a length past the end stops there
        {10, 1, "d"},                // the last character
        {11, 1, ""},                 // a start at the end
        {40, -1, ""},                // a start past the end
        {-1, 3, ""},                 // a negative start
        {1, 0, ""},                  // no characters
        {4, -2, ""},                 // a negative length other than -1
    };
    const Receivers receivers(text);
    for (const Case& each : cases) {
        EXPECT_EQ(TextOf(gd::builtins::Substr(receivers.string, each.from, each.length)), each.part)
            << "String from " << each.from << " length " << each.length;
        EXPECT_EQ(TextOf(gd::builtins::Substr(receivers.name, each.from, each.length)), each.part)
            << "StringName from " << each.from << " length " << each.length;
    }
    EXPECT_EQ(TextOf(gd::builtins::Substr(receivers.string, 6)), "w\xC3\xB6rld");
}

TEST_F(Builtins, CasecmpToOrdersByCodePointAndLength) {
    struct Case {
        std::string_view text;
        std::string_view other;
        std::int64_t order;
    };
    const Case cases[] = {
        {"abc", "abc", 0},
        {"a", "b", -1},
        {"b", "a", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"B", "a", -1},       // case-sensitive: upper case letters come first
        {"\xC3\xA9", "z", 1}, // é (U+00E9) after z (U+007A)
        {"tower_10", "tower_9", -1},
    };
    for (const Case& each : cases) {
        const Receivers receivers(each.text);
        const gd::strings::StringHandle other = gd::strings::NewString(each.other);
        EXPECT_EQ(gd::builtins::CasecmpTo(receivers.string, other), each.order)
            << each.text << " against " << each.other;
        EXPECT_EQ(gd::builtins::CasecmpTo(receivers.name, other), each.order)
            << each.text << " against " << each.other;
    }
}

TEST_F(Builtins, AReleasedTextAbortsBeforeTheEngineIsCalled) {
    const gd::strings::StringHandle text = gd::strings::NewString("gone");
    gd::strings::Free(text);
    const std::string message = AbortOf([&] { (void)gd::builtins::Length(text); });
    EXPECT_EQ(message.rfind("use of an invalid reference", 0), 0u) << message;
    const gd::strings::StringHandle other = gd::strings::NewString("kept");
    const std::string compared = AbortOf([&] { (void)gd::builtins::CasecmpTo(other, text); });
    EXPECT_EQ(compared.rfind("use of an invalid reference", 0), 0u) << compared;
}

// An engine Callable calling `set_meta` on a plain engine Object, in a variant handle.
class CallableBuiltins : public Builtins {
protected:
    void SetUp() override {
        Builtins::SetUp();
        gdx::StringName klass = gdx::Host.Strings.Intern.UTF8("Object");
        object = gdx::Host.Objects.Make(klass);
        gd::convert::DestroyNative(gd::Type::StringName, &klass);
        ASSERT_NE(object, nullptr);
        gdx::StringName method = gdx::Host.Strings.Intern.UTF8("set_meta");
        const struct {
            void* object;
            gdx::StringName method;
        } frame{object, method};
        gdx::Callable raw{};
        gdx::Host.Builtin.Types.Unsafe.Make(
            gdx::Host.Builtin.Types.Constructor(gdx::variant_type::callable, 2), &raw, 0x447,
            &frame);
        gd::convert::DestroyNative(gd::Type::StringName, &method);
        set_meta = gd::internal::Variant::Own(gd::convert::FromNative(gd::Type::Callable, raw));
        gd::convert::DestroyNative(gd::Type::Callable, &raw);
    }
    void TearDown() override {
        set_meta.Free();
        if (object != nullptr) {
            gdx::Host.Objects.Unsafe.Free(object);
        }
        Builtins::TearDown();
    }

    static std::string NameOf(const gd::strings::StringNameHandle& name) {
        Raw variant = gd::convert::FromNative(gd::Type::StringName,
                                              gdx::StringName{gd::pointers::Get(name)[0]})
                          .release();
        std::string text = gd::convert::TextOf(variant);
        gd::convert::Destroy(variant);
        return text;
    }

    void* object = nullptr;
    gd::internal::Variant set_meta;
};

TEST_F(CallableBuiltins, GetMethodNamesTheMethodAndNothingForACustomCallable) {
    EXPECT_EQ(NameOf(gd::builtins::GetMethod(set_meta)), "set_meta");
    const gd::Callable::EngineCallable custom =
        gd::Callable::NewCallable([] { return std::int64_t{1}; }, "one");
    const gd::internal::Variant held = gd::internal::Variant::Own(custom.ToVariant());
    EXPECT_EQ(NameOf(gd::builtins::GetMethod(held)), "");
    held.Free();
}

int method_lookups = 0;
gdx::function::variant_get_ptr_builtin_method method_lookup = nullptr;
gdx::PtrBuiltInMethod CountedMethodLookup(gdx::VariantType type, gdx::ConstStringNamePtr method,
                                          gdx::Int hash) {
    ++method_lookups;
    return method_lookup(type, method, hash);
}

// The conversions' builtin methods are asked of the engine at their first use only: every later
// size, resize, keys and argument count reads the linked pointer.
TEST_F(CallableBuiltins, ConversionMethodsAreAskedOfTheEngineOnce) {
    Raw array = gd::convert::MakeEmpty(gd::Type::Array).release();
    Raw dictionary = gd::convert::MakeEmpty(gd::Type::Dictionary).release();
    const gd::Callable::EngineCallable sum = gd::Callable::NewCallable(
        [](std::int64_t left, std::int64_t right) { return left + right; }, "sum");
    Raw callable = sum.ToVariant().release();
    const auto each = [&](std::int64_t round) {
        gd::convert::Resize(gd::Type::Array, array, round + 1);
        EXPECT_EQ(gd::convert::SizeOf(gd::Type::Array, array), round + 1);
        Raw keys = gd::convert::Keys(dictionary).release();
        EXPECT_EQ(gd::convert::SizeOf(gd::Type::Array, keys), 0);
        gd::convert::Destroy(keys);
        EXPECT_EQ(gd::convert::ArgumentCount(callable), 2);
    };
    each(0);
    auto& engine = gdx::engine;
    method_lookup = engine.variant_get_ptr_builtin_method;
    method_lookups = 0;
    engine.variant_get_ptr_builtin_method = &CountedMethodLookup;
    for (std::int64_t round = 1; round <= 100; ++round) {
        each(round);
    }
    engine.variant_get_ptr_builtin_method = method_lookup;
    EXPECT_EQ(method_lookups, 0);
    gd::convert::Destroy(array);
    gd::convert::Destroy(dictionary);
    gd::convert::Destroy(callable);
}

TEST_F(CallableBuiltins, GetBoundArgumentsListsWhatBindvBound) {
    const gd::Array::EngineArray none = gd::builtins::GetBoundArguments(set_meta);
    gdx::Array raw_none{gd::pointers::Get(none)[0]};
    EXPECT_EQ(gd::Array::engine::Size(gd::Type::Array, &raw_none), 0);

    // The engine's own bindv, asked for here as any caller of the engine would.
    Raw arguments = gd::convert::MakeEmpty(gd::Type::Array).release();
    gd::convert::Resize(gd::Type::Array, arguments, 2);
    gd::convert::SetElement(arguments, 0, gd::convert::FromText(gd::Type::StringName, "wave"));
    gd::convert::SetElement(arguments, 1, gd::convert::FromNative(gd::Type::Int, std::int64_t{4}));
    gdx::StringName bindv = gdx::Host.Strings.Intern.UTF8("bindv");
    const gdx::PtrBuiltInMethod method =
        gdx::Host.Builtin.Types.Method(gdx::variant_type::callable, bindv, 3564560322);
    gd::convert::DestroyNative(gd::Type::StringName, &bindv);
    ASSERT_NE(method, nullptr);
    Raw callable = set_meta.Resolve();
    gdx::Callable bound{};
    gdx::Host.Builtin.Types.Unsafe.Call(gd::convert::Inside(gd::Type::Callable, callable), method,
                                        &bound, 0x477,
                                        gd::convert::Inside(gd::Type::Array, arguments));
    gd::convert::Destroy(arguments);
    const gd::internal::Variant held =
        gd::internal::Variant::Own(gd::convert::FromNative(gd::Type::Callable, bound));
    gd::convert::DestroyNative(gd::Type::Callable, &bound);

    const gd::Array::EngineArray listed = gd::builtins::GetBoundArguments(held);
    Raw list = gd::convert::FromNative(gd::Type::Array, gdx::Array{gd::pointers::Get(listed)[0]})
                   .release();
    ASSERT_EQ(gd::convert::SizeOf(gd::Type::Array, list), 2);
    EXPECT_EQ(gd::convert::TextOf(gd::convert::ElementAt(list, 0)), "wave");
    // Elements and entries are read in place, borrowed from their container.
    EXPECT_EQ(gd::convert::ToNative<std::int64_t>(gd::Type::Int, gd::convert::ElementAt(list, 1)),
              4);
    gd::convert::Destroy(list);
    // The bound Callable still calls the same method.
    EXPECT_EQ(NameOf(gd::builtins::GetMethod(held)), "set_meta");
    held.Free();
}

TEST_F(CallableBuiltins, CallDeferredRunsAtTheEnginesNextIdleTimeWithTheArguments) {
    const std::vector<gd::internal::Variant> arguments = {
        gd::internal::Variant::Own(gd::convert::FromText(gd::Type::StringName, "wave")),
        gd::internal::Variant::Own(gd::convert::FromNative(gd::Type::Int, std::int64_t{4})),
    };
    gd::builtins::CallDeferred(set_meta, arguments);
    auto* engine_object = static_cast<fakeengine::Object*>(object);
    EXPECT_EQ(engine_object->meta.count("wave"), 0u) << "called before the engine's idle time";
    session.engine().flush_deferred();
    ASSERT_EQ(engine_object->meta.count("wave"), 1u);
    EXPECT_EQ(engine_object->meta.at("wave").as<std::int64_t>(), 4);

    std::vector<std::string> seen;
    const gd::Callable::EngineCallable record = gd::Callable::NewCallable(
        [&seen](std::vector<gd::Any> values) { seen.push_back(std::to_string(values.size())); },
        "record");
    const gd::internal::Variant held = gd::internal::Variant::Own(record.ToVariant());
    gd::builtins::CallDeferred(held, {});
    session.engine().flush_deferred();
    EXPECT_EQ(seen, std::vector<std::string>{"0"});

    const std::vector<gd::internal::Variant> many(15, arguments[1]);
    const std::string message = AbortOf([&] { gd::builtins::CallDeferred(held, many); });
    EXPECT_EQ(message,
              "Callable.CallDeferred: 15 arguments, but a builtin call carries at most 14");
    session.engine().flush_deferred();
    EXPECT_EQ(seen.size(), 1u) << "nothing reached the engine";
    held.Free();
    for (const gd::internal::Variant& argument : arguments) {
        argument.Free();
    }
}

TEST_F(Builtins, DuplicateGivesBytesChangedOnTheirOwn) {
    const gd::Packed::Bytes bytes = gd::Packed::BytesFrom({1, 2, 3});
    const auto held = gd::Packed::InternalPacked(bytes);
    const gd::builtins::PackedBytes copy = gd::builtins::Duplicate(held.handle);
    EXPECT_NE(gd::pointers::Pack(copy), gd::pointers::Pack(held.handle));
    auto raw = gd::pointers::Get(copy);
    gdx::PackedArray packed = gd::Packed::engine::RawOf(raw);
    ASSERT_EQ(gd::Packed::engine::Size(gd::Type::PackedByteArray, packed), 3);
    auto* elements = static_cast<std::uint8_t*>(
        gd::Packed::engine::WritableElements(gd::Type::PackedByteArray, packed));
    EXPECT_EQ(std::vector<std::uint8_t>(elements, elements + 3),
              (std::vector<std::uint8_t>{1, 2, 3}));
    elements[0] = 9;
    gd::pointers::Set(copy, {packed.raw[0], packed.raw[1]});
    EXPECT_EQ(bytes.Index(0), 1) << "the original keeps its bytes";
    EXPECT_EQ(bytes.Len(), 3);
}

// A Dictionary filled in the order given, each key's value its place in that order.
class DictionaryBuiltins : public Builtins {
protected:
    void Fill(std::vector<Raw> keys) {
        gd::convert::Destroy(dictionary);
        dictionary = gd::convert::MakeEmpty(gd::Type::Dictionary).release();
        for (std::size_t index = 0; index < keys.size(); ++index) {
            gd::convert::SetEntry(
                dictionary, keys[index],
                gd::convert::FromNative(gd::Type::Int, static_cast<std::int64_t>(index)));
            gd::convert::Destroy(keys[index]);
        }
        gd::Array::EngineDictionary::Raw copy{};
        gd::Array::engine::CopyConstruct(gd::Type::Dictionary, copy.data(),
                                         gd::convert::Inside(gd::Type::Dictionary, dictionary));
        handle = gd::pointers::New<gd::Array::EngineDictionary>(
            copy, &gd::Array::engine::DestroyPayload<gd::Type::Dictionary>);
    }
    // The places the keys were given in, in the Dictionary's order now.
    std::vector<std::int64_t> Order() {
        Raw keys = gd::convert::Keys(dictionary).release();
        std::vector<std::int64_t> order;
        for (std::int64_t index = 0; index < gd::convert::SizeOf(gd::Type::Array, keys); ++index) {
            const Raw key = gd::convert::ElementAt(keys, index);
            const Raw value = gd::convert::EntryAt(dictionary, key);
            order.push_back(gd::convert::ToNative<std::int64_t>(gd::Type::Int, value));
        }
        gd::convert::Destroy(keys);
        return order;
    }
    void TearDown() override {
        gd::convert::Destroy(dictionary);
        Builtins::TearDown();
    }

    Raw dictionary{};
    gd::Array::EngineDictionary handle;
};

Raw Int(std::int64_t value) {
    return gd::convert::FromNative(gd::Type::Int, value).release();
}
Raw Float(double value) {
    return gd::convert::FromNative(gd::Type::Float, value).release();
}
Raw Text(std::string_view text) {
    return gd::convert::FromText(gd::Type::String, text).release();
}
Raw Name(std::string_view text) {
    return gd::convert::FromText(gd::Type::StringName, text).release();
}
Raw Vector(float x, float y) {
    return gd::convert::FromNative(gd::Type::Vector2, gd::Vector2{x, y}).release();
}

TEST_F(DictionaryBuiltins, SortOrdersMixedKeysByTypeThenValue) {
    Fill({Text("b"), Int(10), Float(2.5), Name("a"), Int(9), Vector(1, 2),
          gd::convert::FromNative(gd::Type::Bool, true).release(), Float(-1.5), Text("c"),
          Vector(0, 5), Int(-3)});
    gd::builtins::Sort(handle);
    // true; -3, 9, 10 (numbers, not their text); -1.5, 2.5 (floats after every int); "a" (a
    // StringName among the Strings, by its text), "b", "c"; (0, 5), (1, 2).
    EXPECT_EQ(Order(), (std::vector<std::int64_t>{6, 10, 4, 1, 7, 2, 3, 0, 8, 9, 5}));
}

TEST_F(DictionaryBuiltins, SortKeepsASortedDictionaryAndRefusesAReadOnlyOne) {
    Fill({Int(1), Int(2), Int(3)});
    gd::builtins::Sort(handle);
    EXPECT_EQ(Order(), (std::vector<std::int64_t>{0, 1, 2}));

    Fill({Int(3), Int(1), Int(2)});
    gd::Array::engine::MakeReadOnly(gd::Type::Dictionary,
                                    gd::convert::Inside(gd::Type::Dictionary, dictionary));
    EXPECT_EQ(AbortOf([&] { gd::builtins::Sort(handle); }), "dictionary is read-only");
    EXPECT_EQ(Order(), (std::vector<std::int64_t>{0, 1, 2})) << "left as it was";
}

} // namespace
