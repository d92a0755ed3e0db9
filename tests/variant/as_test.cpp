// Reading a dynamic value as a wanted type.
#include "variant/encoding/encoding.h"
#include "variant/variant.h"

#include <gtest/gtest.h>

namespace as_cases {
namespace {

using gd::Any;
using gd::As;

std::string AbortOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "";
}

TEST(As, AnyComesBackUnchanged) {
    const Any text = Any::New(std::string(30, 'w'));
    const Any same = As<Any>(text);
    EXPECT_EQ(same.Tag(), text.Tag());
    EXPECT_EQ(same.TextView().data(), text.TextView().data());
    EXPECT_TRUE(As<Any>(gd::Nil).IsNil());
}

TEST(As, ExactTypesAreTakenOut) {
    EXPECT_EQ(As<gd::Vector3>(Any::New(gd::Vector3{1, 2, 3})), (gd::Vector3{1, 2, 3}));
    EXPECT_EQ(As<std::uint8_t>(Any::New(std::uint8_t{200})), 200);
    EXPECT_EQ(As<gd::Transform3D>(Any::New(gd::Transform3D::FlipX)), gd::Transform3D::FlipX);
    EXPECT_EQ(As<gd::RID::Any>(Any::New(gd::RID::Any{77})), gd::RID::Any{77});
    EXPECT_EQ(As<std::string>(Any::New("abc")), "abc");
}

TEST(As, RecordsOfAnotherTypeGiveTheirZeroValue) {
    for (const Any& value :
         {Any::New(gd::Vector3{1, 2, 3}), Any::New(5), Any::New("text"), gd::Nil}) {
        EXPECT_EQ(As<gd::Vector2>(value), gd::Vector2{}) << value.HeldName();
        EXPECT_EQ(As<gd::Transform3D>(value), gd::Transform3D{}) << value.HeldName();
    }
}

TEST(As, NumbersConvertByTheWantedCategory) {
    EXPECT_EQ(As<std::int32_t>(Any::New(std::int64_t{(1ll << 32) + 5})), 5);
    EXPECT_EQ(As<std::int32_t>(Any::New(std::int64_t{-1})), -1);
    EXPECT_EQ(As<std::int64_t>(Any::New(std::int16_t{-9})), -9);
    EXPECT_EQ(As<std::uint8_t>(Any::New(std::uint64_t{300})), 44);
    EXPECT_EQ(As<float>(Any::New(0.1)), 0.1f);
    EXPECT_EQ(As<double>(Any::New(0.25)), 0.25);
    EXPECT_EQ(As<gd::RID::Any>(Any::New(std::uint64_t{12})), gd::RID::Any{12});
    EXPECT_EQ(As<std::complex<float>>(Any::New(std::complex<double>{1, 2})),
              (std::complex<float>{1, 2}));
    // The accessor decides what it takes: a 32-bit float is not a 64-bit one.
    EXPECT_EQ(AbortOf([] { (void)As<double>(Any::New(1.5f)); }),
              "variant conversion: variant is float32, not float64");
    EXPECT_EQ(AbortOf([] { (void)As<std::int64_t>(Any::New("12")); }),
              "variant conversion: variant is String, not int");
    // Nil has no number to give: the accessor's mismatch applies.
    EXPECT_EQ(AbortOf([] { (void)As<std::int32_t>(gd::Nil); }),
              "variant conversion: variant is Nil, not int");
    EXPECT_EQ(AbortOf([] { (void)As<bool>(Any::New(1)); }),
              "variant conversion: variant is int32, not bool");
}

TEST(As, TextTypesConvertBetweenEachOther) {
    // A text type of the library's own is made from held text of any text type...
    EXPECT_EQ(As<gd::encoding::NodePath>(Any::New("a/b")).text, "a/b");
    // ...and plain text is read from one.
    EXPECT_EQ(As<std::string>(Any::New(gd::encoding::NodePath{"root/child"})), "root/child");
    // Values that are not text give the zero value, as for any record.
    EXPECT_EQ(As<gd::encoding::NodePath>(Any::New(42)).text, "");
}

// The library's text values are made from held text of any text kind, never left empty: a
// held plain string, a held text value of another kind and engine text read back alike.
TEST(As, TextValuesAreMadeFromHeldText) {
    const std::vector<Any> texts = {
        Any::New("hi"),
        Any::New(std::string(40, 'h')),
        Any::New(gd::String::Name(gd::String::New(std::string("hi")))),
        Any::New(gd::Path::ToNode(gd::String::New(std::string("hi")))),
    };
    for (const Any& text : texts) {
        const std::string expected = text.String();
        EXPECT_EQ(As<gd::String::Unicode>(text).String(), expected) << text.HeldName();
        EXPECT_EQ(As<gd::String::Name>(text).String(), expected) << text.HeldName();
        EXPECT_EQ(As<gd::Path::ToNode>(text).String(), expected) << text.HeldName();
    }
    // A value that is not text still gives the empty text, as any record gives its zero value.
    EXPECT_EQ(As<gd::String::Unicode>(Any::New(42)).String(), "");
    EXPECT_EQ(As<gd::Path::ToNode>(gd::Nil).String(), "");
}

TEST(As, TypedViewOfAnUntypedList) {
    const std::vector<Any> elements = {Any::New(gd::Vector2{1, 2}), Any::New("text")};
    EXPECT_EQ(As<gd::Vector2>(elements[0]), (gd::Vector2{1, 2}));
    EXPECT_EQ(As<gd::Vector2>(elements[1]), gd::Vector2{});
}

} // namespace
} // namespace as_cases
