// The typed read of one engine variant: Nil as every wanted type, dynamic values that never go
// through the conversion rules, the error numbers the variadic calls read, and the abort text of a
// variant that does not convert.
#include "fixture.h"
#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "variant/Error/Error.h"

namespace {

using gd::convert::NewVariant;
using gd::convert::VariantAs;

class VariantAsRead : public NodeTest {};

// Nil is the zero value of whatever is wanted, and is never a failure.
TEST_F(VariantAsRead, NilReadsAsTheZeroValueOfEveryWantedType) {
    const gd::internal::Variant nil;
    EXPECT_EQ(VariantAs<std::int64_t>(nil), 0);
    EXPECT_EQ(VariantAs<std::int32_t>(nil), 0);
    EXPECT_EQ(VariantAs<float>(nil), 0.0f);
    EXPECT_EQ(VariantAs<double>(nil), 0.0);
    EXPECT_FALSE(VariantAs<bool>(nil));
    EXPECT_EQ(VariantAs<gd::ErrorCode::Code>(nil), gd::ErrorCode::Code::Ok);
    EXPECT_EQ(VariantAs<gd::RID::Any>(nil), gd::RID::Any{});
    EXPECT_EQ(VariantAs<gd::Vector2>(nil), gd::Vector2{});
    EXPECT_EQ(VariantAs<gd::Vector3i>(nil), gd::Vector3i{});
    EXPECT_EQ(VariantAs<gd::Plane>(nil), gd::Plane{});
    EXPECT_EQ(VariantAs<std::string>(nil), "");
    EXPECT_EQ(VariantAs<gd::String::Name>(nil).String(), "");
    EXPECT_EQ(VariantAs<gd::Path::ToNode>(nil).String(), "");
    EXPECT_TRUE(VariantAs<gd::Node>(nil).is_null());
    EXPECT_EQ(VariantAs<std::vector<std::int64_t>>(nil), std::vector<std::int64_t>{});
    EXPECT_EQ(VariantAs<gd::Array::Contains<gd::Any>>(nil).Len(), 0);
    EXPECT_EQ((VariantAs<gd::Dictionary::Map<gd::Any, gd::Any>>(nil).Len()), 0);
    EXPECT_TRUE(VariantAs<gd::Any>(nil).IsNil()) << "the Nil form of the dynamic value";
}

// A dynamic value is read as what the variant holds, never as the handle that carries it: a
// container comes back as that container, an object as a reference to it.
TEST_F(VariantAsRead, DynamicValuesHoldTheVariantsValueNotItsHandle) {
    const gd::Any number = VariantAs<gd::Any>(NewVariant(std::int64_t{42}));
    EXPECT_EQ(number.Type(), gd::Type::Int);
    EXPECT_EQ(number.Int(), 42);

    const gd::Array::Contains<gd::Any> list =
        gd::Array::New<gd::Any>({gd::Any::New(std::int64_t{1}), gd::Any::New(std::int64_t{2})});
    const gd::Any held = VariantAs<gd::Any>(NewVariant(list));
    EXPECT_FALSE(held.Holds<gd::internal::Variant>());
    EXPECT_EQ(held.Type(), gd::Type::Array);
    const auto back = held.TryGet<gd::Array::Contains<gd::Any>>();
    ASSERT_TRUE(back.has_value()) << held.HeldName();
    EXPECT_EQ(back->Len(), 2);
    EXPECT_EQ(back->Index(1).Int(), 2);

    const gd::Node plain(gd::gdreference::LetObject(node));
    const gd::Any object = VariantAs<gd::Any>(NewVariant(plain));
    EXPECT_EQ(object.Type(), gd::Type::Object);
    EXPECT_FALSE(object.Holds<gd::internal::Variant>());
}

// The variadic calls read their result as an error number: 0 is success, any other number that
// code, whatever width the engine's integer has.
TEST_F(VariantAsRead, EngineIntegersReadAsErrorCodes) {
    struct Case {
        std::int64_t number;
        gd::ErrorCode::Code code;
    };
    const Case cases[] = {
        {0, gd::ErrorCode::Code::Ok},
        {1, gd::ErrorCode::Code::Failed},
        {static_cast<std::int64_t>(gd::ErrorCode::Code::Unauthorized),
         gd::ErrorCode::Code::Unauthorized},
        {static_cast<std::int64_t>(gd::ErrorCode::Code::Bug), gd::ErrorCode::Code::Bug},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.number);
        const gd::ErrorCode::Code code = VariantAs<gd::ErrorCode::Code>(NewVariant(each.number));
        EXPECT_EQ(code, each.code);
        EXPECT_EQ(gd::ErrorCode::Check(code).ok(), each.number == 0);
    }
}

// A 32-bit float is the nearest one to the engine's 64-bit value; numbers of the other kind are
// converted, as the loader's progress may come as either.
TEST_F(VariantAsRead, NumbersNarrowToTheWantedWidth) {
    EXPECT_EQ(VariantAs<float>(NewVariant(0.1)), 0.1f);
    EXPECT_EQ(VariantAs<float>(NewVariant(1.0 / 3.0)), static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(VariantAs<float>(NewVariant(std::int64_t{3})), 3.0f);
    EXPECT_EQ(VariantAs<std::int64_t>(NewVariant(std::int64_t{-7})), -7);
}

// An object read as an engine-class reference is borrowed: the read neither owns nor frees it.
TEST_F(VariantAsRead, AnObjectReadsAsABorrowedReference) {
    const gd::internal::Variant variant = NewVariant(gd::Node(gd::gdreference::LetObject(node)));
    {
        const gd::Node read = VariantAs<gd::Node>(variant);
        EXPECT_EQ(read.engine_pointer(), node);
    }
    // The reference is gone and the object lives on: the fixture frees it, and a second free
    // would fail the stand-in's checks.
    EXPECT_EQ(VariantAs<gd::Node>(variant).engine_pointer(), node);
}

// A variant that does not convert aborts with the wanted type's name and the conversion error as
// it prints, and leaves the handle as it was.
TEST_F(VariantAsRead, AVariantThatDoesNotConvertAbortsNamingBothTypes) {
    struct Case {
        const char* label;
        std::function<void(const gd::internal::Variant&)> read;
        std::string wanted;
    };
    const Case cases[] = {
        {"int64", [](const auto& v) { (void)VariantAs<std::int64_t>(v); }, "int64"},
        {"float32", [](const auto& v) { (void)VariantAs<float>(v); }, "float32"},
        {"Vector3", [](const auto& v) { (void)VariantAs<gd::Vector3>(v); }, "Vector3"},
        {"Node", [](const auto& v) { (void)VariantAs<gd::Node>(v); }, "Node"},
    };
    const gd::internal::Variant text = NewVariant(std::string("fast"));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        const std::string message = AbortOf([&] { each.read(text); });
        const std::string prefix = "cannot convert gd.Variant to " + each.wanted + ": Error: ";
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        // The error's message, an empty line, then two lines for each place it passed.
        const std::size_t blank = message.find("\n\n");
        ASSERT_NE(blank, std::string::npos) << message;
        const std::string places = message.substr(blank + 2);
        EXPECT_NE(places.find("()\n\t"), std::string::npos) << message;
        EXPECT_NE(places.find(".h:"), std::string::npos) << message;
        EXPECT_EQ(VariantAs<std::string>(text), "fast") << "the handle stays valid";
    }
}

} // namespace
