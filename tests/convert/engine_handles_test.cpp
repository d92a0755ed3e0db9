// The library's handles to engine values in conversions: each crosses as the value it holds under
// the type it declares, a never-made container handle as Nil, and each reads back as a new handle.
#include "fixture.h"
#include "internal/convert/handles.h"
#include "internal/strings/strings.h"

namespace {

using gd::convert::NewVariant;
using gd::convert::VariantAs;
using gd::convert::VariantTypeOf;

using EngineHandles = EngineTest;

TEST_F(EngineHandles, TextHandlesCrossAsTheirTextAndComeBack) {
    const gd::strings::StringHandle text =
        gd::strings::InternalString(gd::String::New(std::string("wave ") + "4"));
    const gd::strings::StringNameHandle name =
        gd::strings::InternalStringName(gd::String::Name(gd::String::New(std::string("_ready"))));
    const gd::strings::NodePathHandle path =
        gd::strings::InternalNodePath(gd::Path::ToNode(gd::String::New(std::string("a/b"))));
    EXPECT_EQ(VariantTypeOf<gd::strings::StringHandle>(), gd::Type::String);
    EXPECT_EQ(VariantTypeOf<gd::strings::StringNameHandle>(), gd::Type::StringName);
    EXPECT_EQ(VariantTypeOf<gd::strings::NodePathHandle>(), gd::Type::NodePath);
    const auto text_variant = NewVariant(text);
    const auto name_variant = NewVariant(name);
    const auto path_variant = NewVariant(path);
    EXPECT_EQ(text_variant.Type(), gd::Type::String);
    EXPECT_EQ(name_variant.Type(), gd::Type::StringName);
    EXPECT_EQ(path_variant.Type(), gd::Type::NodePath);
    EXPECT_EQ(VariantAs<std::string>(text_variant), "wave 4");
    EXPECT_EQ(VariantAs<std::string>(name_variant), "_ready");
    EXPECT_EQ(VariantAs<std::string>(path_variant), "a/b");
    // Read back, a handle of its own holds the same text.
    const auto back = VariantAs<gd::strings::StringNameHandle>(name_variant);
    EXPECT_NE(back, name);
    EXPECT_EQ(VariantAs<std::string>(NewVariant(back)), "_ready");
    EXPECT_EQ(gd::convert::ConvertTo<gd::strings::StringHandle>(name_variant).error().message(),
              "cannot convert StringName to String");
}

TEST_F(EngineHandles, ContainerHandlesCrossAsTheirContainerOrNilWhenNeverMade) {
    using Array = gd::Array::EngineArray;
    using Dictionary = gd::Array::EngineDictionary;
    using Bytes = gd::Array::EngineHandle<gd::Type::PackedByteArray>;
    EXPECT_EQ(VariantTypeOf<Array>(), gd::Type::Array);
    EXPECT_EQ(VariantTypeOf<Dictionary>(), gd::Type::Dictionary);
    EXPECT_EQ(VariantTypeOf<Bytes>(), gd::Type::PackedByteArray);
    EXPECT_EQ(VariantTypeOf<gd::Signal::Handle>(), gd::Type::Signal);
    EXPECT_EQ(NewVariant(Array{}).Type(), gd::Type::Nil);
    EXPECT_EQ(NewVariant(Dictionary{}).Type(), gd::Type::Nil);
    EXPECT_EQ(NewVariant(Bytes{}).Type(), gd::Type::Nil);
    EXPECT_EQ(NewVariant(gd::Signal::Handle{}).Type(), gd::Type::Nil);

    const auto list = NewVariant(std::vector<std::string>{"a", "b"});
    const auto made = NewVariant(std::vector<bool>{true, false, true});
    const Array array = VariantAs<Array>(made);
    const auto again = NewVariant(array);
    EXPECT_EQ(again.Type(), gd::Type::Array);
    EXPECT_EQ(VariantAs<std::vector<bool>>(again), (std::vector<bool>{true, false, true}));
    const auto bytes = NewVariant(std::vector<std::uint8_t>{7, 8});
    EXPECT_EQ(VariantAs<std::vector<std::uint8_t>>(NewVariant(VariantAs<Bytes>(bytes))),
              (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(gd::convert::ConvertTo<Array>(list).error().message(),
              "cannot convert PackedStringArray to Array");
    EXPECT_EQ(VariantAs<Array>(gd::internal::Variant{}), Array{});
}

} // namespace
