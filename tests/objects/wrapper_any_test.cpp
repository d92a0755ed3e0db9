// Engine methods that take and return variants, dictionaries and packed arrays, called through
// the generated wrappers against the stand-in engine with the library's own values; and the
// dynamic values and error results a game implementation of an engine virtual meets.
#include "classdb/Curve3D/Curve3D.h"
#include "classdb/FileAccess/FileAccess.h"
#include "classdb/Node/Node.h"
#include "fixture.h"
#include "internal/gdclass/native_values.h"
#include "internal/variant_proxy.h"
#include "variant/Dictionary/Dictionary.h"
#include "variant/Packed/bytes.h"
#include "variant/kept_any.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace wrapper_any_cases {
namespace {

using gd::gdreference::LetObject;

class WrapperAny : public NodeTest {};

TEST_F(WrapperAny, PlainValuesCrossAsVariantsAndComeBackEqual) {
    struct Case {
        const char* kind;
        gd::Any value;
        gd::Type engine_type;
        std::function<bool(const gd::Any&)> same;
    };
    const Case cases[] = {
        {"integer", gd::Any::New(std::int64_t{-7}), gd::Type::Int,
         [](const gd::Any& back) { return back.Int() == -7; }},
        {"flag", gd::Any::New(true), gd::Type::Bool,
         [](const gd::Any& back) { return back.Bool(); }},
        {"real", gd::Any::New(2.5), gd::Type::Float,
         [](const gd::Any& back) { return back.Float64() == 2.5; }},
        {"text", gd::Any::New(std::string("placed")), gd::Type::String,
         [](const gd::Any& back) { return back.String() == "placed"; }},
        {"name", gd::Any::New(gd::String::Name("tower")), gd::Type::StringName,
         [](const gd::Any& back) { return back.String() == "tower"; }},
        {"vector", gd::Any::New(gd::Vector3{1, 2, 3}), gd::Type::Vector3,
         [](const gd::Any& back) {
             return back.Vector3() == gd::Vector3{1, 2, 3};
         }},
    };
    for (const Case& each : cases) {
        node.set_meta("value", each.value);
        const gd::Any back = node.get_meta("value");
        ASSERT_FALSE(back.IsNil()) << each.kind << " came back as Nil";
        EXPECT_EQ(back.Type(), each.engine_type) << each.kind;
        EXPECT_TRUE(each.same(back)) << each.kind;
    }
}

TEST_F(WrapperAny, ALeftOutDefaultIsNilAndAGivenOneComesBack) {
    EXPECT_TRUE(node.get_meta("missing").IsNil());
    EXPECT_EQ(node.get_meta("missing", gd::Any::New(std::int64_t{5})).Int(), 5);
    // Nil crosses as the engine's Nil, not as a missing argument.
    node.set_meta("empty", gd::Any{});
    EXPECT_TRUE(node.get_meta("empty", gd::Any::New(std::int64_t{9})).IsNil());
}

TEST_F(WrapperAny, AKeptValueCrossesAsItselfAndIsRewrittenInPlace) {
    gd::KeptAny kept(gd::convert::FromNative(gd::Type::Float, 1.5));
    ASSERT_EQ(kept.Value().Form(), gd::AnyForm::Engine);
    node.set_meta("kept", kept.Value());
    EXPECT_EQ(node.get_meta("kept").Float64(), 1.5);
    kept.Overwrite(gd::convert::FromNative(gd::Type::Float, -4.0).raw());
    node.set_meta("kept", kept.Value());
    EXPECT_EQ(node.get_meta("kept").Float64(), -4.0);

    // A kept text crosses as its own engine String.
    gd::KeptAny name(gd::convert::FromText(gd::Type::String, "run"));
    node.set_meta("state", name.Value());
    EXPECT_EQ(node.get_meta("state").String(), "run");
}

TEST_F(WrapperAny, AKeptValueOutlivesTheSweepReplacesInPlaceAndEndsWithItself) {
    const std::size_t live = gd::pointers::Live();
    std::optional<gd::KeptAny> kept;
    kept.emplace(gd::convert::FromText(gd::Type::String, "run"));
    EXPECT_EQ(gd::pointers::Live(), live + 1);

    // A temporary made alongside is swept; the kept value is not, however long it goes unused.
    const gd::internal::Variant temporary =
        gd::internal::InternalVariant(gd::Any::New(std::int64_t{3}));
    for (int frame = 0; frame < 3; ++frame) {
        (void)gd::internal::InternalVariant(gd::Any::New(std::int64_t{frame}));
        gd::pointers::Cycle();
    }
    EXPECT_TRUE(gd::pointers::Bad(
        static_cast<const gd::pointers::Handle<gd::internal::VariantTag, 3>&>(temporary)));
    node.set_meta("state", kept->Value());
    EXPECT_EQ(node.get_meta("state").String(), "run");

    const std::size_t held = gd::pointers::Live();
    kept->Replace(gd::convert::FromText(gd::Type::String, "walk"));
    EXPECT_EQ(gd::pointers::Live(), held) << "the replaced variant is destroyed, not left behind";
    node.set_meta("state", kept->Value());
    EXPECT_EQ(node.get_meta("state").String(), "walk");

    const gd::Any copy = kept->Value();
    const std::size_t before_end = gd::pointers::Live();
    kept.reset();
    EXPECT_EQ(gd::pointers::Live(), before_end - 1);
    EXPECT_EQ(AbortOf([&] { (void)copy.String(); }), gd::pointers::kInvalidReference)
        << "the value ends with its keeper";
}

TEST_F(WrapperAny, AnEmptyKeptValueIsNilAndItsFirstOverwriteTakesTheVariantOver) {
    gd::KeptAny kept;
    EXPECT_TRUE(kept.Empty());
    EXPECT_TRUE(kept.Value().IsNil());
    const std::size_t live = gd::pointers::Live();
    kept.Overwrite(gd::convert::FromNative(gd::Type::Int, std::int64_t{12}).release());
    ASSERT_FALSE(kept.Empty());
    EXPECT_EQ(gd::pointers::Live(), live + 1);
    node.set_meta("count", kept.Value());
    EXPECT_EQ(node.get_meta("count").Int(), 12);
}

// Writes of one kind rewrite the kept variant's bytes and make no other; a write of another
// kind, or after a variant was put in from outside, makes the variant anew with its own value.
TEST_F(WrapperAny, WritesRewriteInPlaceUntilTheKindOrTheHeldVariantChanges) {
    gd::KeptAny kept;
    const std::size_t live = gd::pointers::Live();
    kept.Write(gd::Vector2{0.5F, 0.25F});
    EXPECT_EQ(gd::pointers::Live(), live + 1);
    kept.Write(gd::Vector2{1, 2});
    EXPECT_EQ(gd::pointers::Live(), live + 1);
    node.set_meta("v", kept.Value());
    EXPECT_EQ(node.get_meta("v").Vector2(), (gd::Vector2{1, 2}));

    kept.Write(2.5);
    node.set_meta("v", kept.Value());
    EXPECT_EQ(node.get_meta("v").Float64(), 2.5);
    kept.Write(std::int64_t{7});
    node.set_meta("v", kept.Value());
    EXPECT_EQ(node.get_meta("v").Int(), 7);

    kept.Replace(gd::convert::FromText(gd::Type::String, "outside"));
    // The new variant takes the place of the one it replaces.
    const std::size_t held = gd::pointers::Live();
    kept.Write(std::int64_t{8});
    EXPECT_EQ(gd::pointers::Live(), held);
    node.set_meta("v", kept.Value());
    EXPECT_EQ(node.get_meta("v").Int(), 8);
}

TEST_F(WrapperAny, ADictionaryInAVariantReachesTheEngineAsADictionary) {
    gd::Dictionary::Map<gd::Any, gd::Any> config;
    config.SetIndex(gd::Any::New(std::string("rpc_mode")), gd::Any::New(std::int64_t{2}));
    config.SetIndex(gd::Any::New(std::string("call_local")), gd::Any::New(true));
    node.rpc_config("shoot", gd::Any::New(config));
    // The stand-in keeps the configuration as given, where a property read finds it.
    const gd::Any kept = node.get("rpc_config/shoot");
    ASSERT_EQ(kept.Type(), gd::Type::Dictionary);
    const auto read = kept.TryGet<gd::Dictionary::Map<gd::Any, gd::Any>>();
    ASSERT_TRUE(read.has_value()) << kept.HeldName();
    EXPECT_EQ(read->Len(), 2);
    EXPECT_EQ(read->Index(gd::Any::New(std::string("rpc_mode"))).Int(), 2);
    EXPECT_TRUE(read->Index(gd::Any::New(std::string("call_local"))).Bool());
}

TEST_F(WrapperAny, PackedArraysAreTakenAndReturnedAsTheLibrarys) {
    const std::vector<std::uint8_t> bytes{0, 7, 255, 42};
    {
        gd::FileAccess file =
            gd::FileAccess::open("user://packed.bin", gd::FileAccess::ModeFlags::WRITE);
        ASSERT_FALSE(file.is_null());
        EXPECT_TRUE(file.store_buffer(gd::Packed::BytesFrom(bytes)));
        file.close();
        gd::internal::ObjectFree(gd::internal::ReferenceOf(file));
    }
    gd::FileAccess file =
        gd::FileAccess::open("user://packed.bin", gd::FileAccess::ModeFlags::READ);
    ASSERT_FALSE(file.is_null());
    const gd::Packed::Bytes back = file.get_buffer(16);
    std::vector<std::uint8_t> read;
    for (std::int64_t index = 0; index < back.Len(); ++index) {
        read.push_back(back.Index(index));
    }
    EXPECT_EQ(read, bytes);
    file.close();
    gd::internal::ObjectFree(gd::internal::ReferenceOf(file));

    void* curve_object = Make("Curve3D");
    const gd::Curve3D curve(LetObject(curve_object));
    curve.add_point(gd::Vector3{0, 0, 0});
    curve.add_point(gd::Vector3{0, 0, 4});
    const gd::Packed::Array<gd::Vector3> points = curve.get_baked_points();
    ASSERT_GE(points.Len(), 2);
    EXPECT_EQ(points.Index(0), (gd::Vector3{0, 0, 0}));
    EXPECT_EQ(points.Index(points.Len() - 1), (gd::Vector3{0, 0, 4}));
    Free(curve_object);
}

// A virtual's variant argument, read from the engine's argument array as class registration
// reads it for a game implementation.
TEST_F(WrapperAny, AVirtualsVariantArgumentIsAnEngineBackedValue) {
    gd::convert::Raw lent = gd::convert::Traits<gd::Vector3>::Put(gd::Vector3{1, -2, 3}).release();
    const gd::gdextension::ConstTypePtr arguments[] = {&lent};
    const gd::Any argument = gd::gdclass::detail::ArgumentFromNative<gd::Any>(arguments, 0);
    EXPECT_EQ(argument.Form(), gd::AnyForm::Engine);
    // The engine's variant is only lent for the call: the value reads its own copy.
    gd::convert::Destroy(lent);
    EXPECT_EQ(argument.Type(), gd::Type::Vector3);
    EXPECT_EQ(argument.Vector3(), (gd::Vector3{1, -2, 3}));
    // Handed back to the engine, it is that variant again.
    node.set_meta("argument", argument);
    EXPECT_EQ(node.get_meta("argument").Vector3(), (gd::Vector3{1, -2, 3}));

    gd::convert::Raw nil{};
    const gd::gdextension::ConstTypePtr nils[] = {&nil};
    EXPECT_TRUE(gd::gdclass::detail::ArgumentFromNative<gd::Any>(nils, 0).IsNil());
}

// What a game implementation of a virtual that reports an error gives the engine: 0 for no
// error, the failed code for any error, whatever its text.
TEST_F(WrapperAny, AVirtualsErrorResultIsTheEnginesNumber) {
    struct Case {
        gd::Result<void> result;
        std::int64_t number;
    };
    const Case cases[] = {
        {gd::Result<void>{}, 0},
        {gd::Result<void>(gd::Error("could not save")), 1},
        {gd::ErrorCode::Check(gd::ErrorCode::Code::FileNotFound), 1},
    };
    for (const Case& each : cases) {
        std::int64_t slot = -1;
        gd::gdclass::detail::ResultToNative<gd::Result<void>>(&slot, each.result);
        EXPECT_EQ(slot, each.number);
    }
}

} // namespace
} // namespace wrapper_any_cases
