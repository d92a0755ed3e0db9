// The JSON writer's exact output: layout, string escapes and number text.
#include "internal/json/writer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using gd::json::Writer;

// AppendQuoted adds the surrounding quotes itself and appends to what the string holds, so each
// call starts from an empty one.
std::string Quoted(std::string_view text) {
    std::string out;
    gd::json::AppendQuoted(out, text);
    return out;
}

TEST(JsonWriter, EscapesStrings) {
    const struct {
        std::string_view input;
        std::string_view expected;
    } cases[] = {
        {"plain", R"("plain")"},
        {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
        {"quote \" back \\ slash", R"("quote \" back \\ slash")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string_view("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82\""},
        {"line\xe2\x80\xa8para\xe2\x80\xa9", R"("line\u2028para\u2029")"},
        // Malformed UTF-8: a lone continuation byte, a cut sequence, an overlong '/',
        // an encoded surrogate.
        {"a\x80z", R"("a\ufffdz")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quoted(c.input), c.expected) << c.expected;
    }
}

TEST(JsonWriter, Float32ShortestForm) {
    const struct {
        float input;
        std::string_view expected;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.0f, "1"},
        {0.1f, "0.1"},
        {1.5f, "1.5"},
        {-12.25f, "-12.25"},
        {16777216.0f, "16777216"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e21f, "1e+21"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {1.5e-10f, "1.5e-10"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {0.3f, "0.3"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(gd::json::AppendFloat32(out, c.input));
        EXPECT_EQ(out, c.expected);
    }
}

// The float 0.1f widened to double carries its rounding error along, and as a double it needs
// 0.10000000149011612 to read back exactly. Doubles switch to exponent form at the same 1e21 as
// floats.
TEST(JsonWriter, Float64ShortestForm) {
    const struct {
        double input;
        std::string_view expected;
    } cases[] = {
        {0.1, "0.1"},    {0.1f, "0.10000000149011612"},    {1e20, "100000000000000000000"},
        {1e21, "1e+21"}, {123456789e-15, "1.23456789e-7"}, {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(gd::json::AppendFloat64(out, c.input));
        EXPECT_EQ(out, c.expected);
    }
}

// JSON has no text for NaN or infinity. The failure must outlast later calls: EndArray still runs
// after the bad number, and ok() stays false.
TEST(JsonWriter, NonFiniteNumbersFailTheDocument) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        std::string out;
        Writer writer(out);
        writer.BeginArray();
        writer.Float64(bad);
        writer.EndArray();
        EXPECT_FALSE(writer.ok());
        std::string small;
        Writer narrow(small);
        // The cast keeps NaN and both infinities as they are, so the float path meets the same
        // three cases.
        narrow.Float32(static_cast<float>(bad));
        EXPECT_FALSE(narrow.ok());
    }
}

// One document of every kind of value, nested two levels deep.
void WriteSample(Writer& writer) {
    writer.BeginObject();
    writer.Key("name");
    writer.String("a<b");
    writer.Key("list");
    writer.BeginArray();
    // The smallest 64-bit integer is built by subtraction because 9223372036854775808, without its
    // minus sign, does not fit the signed type.
    writer.Integer(-9223372036854775807 - 1);
    // The largest unsigned 64-bit value would turn negative if it passed through a signed integer
    // on the way.
    writer.Unsigned(18446744073709551615u);
    writer.Bool(true);
    writer.Null();
    writer.EndArray();
    writer.Key("empty-object");
    // Empty containers are included because the indented layout keeps {} and [] on one line
    // instead of breaking between the brackets.
    writer.BeginObject();
    writer.EndObject();
    writer.Key("empty-list");
    writer.BeginArray();
    writer.EndArray();
    writer.Key("inner");
    writer.BeginObject();
    writer.Key("f");
    writer.Float32(2.5f);
    writer.EndObject();
    writer.EndObject();
}

TEST(JsonWriter, CompactLayout) {
    std::string out;
    Writer writer(out);
    WriteSample(writer);
    EXPECT_TRUE(writer.ok());
    EXPECT_EQ(out, R"({"name":"a\u003cb","list":[-9223372036854775808,18446744073709551615,)"
                   R"(true,null],"empty-object":{},"empty-list":[],"inner":{"f":2.5}})");
}

TEST(JsonWriter, TabIndentedLayout) {
    std::string out;
    // The second argument is the text of one indent step, repeated once per open level: list items
    // sit two levels deep and get two tabs, and the closing bracket gets one. This layout also
    // puts a space after each colon and no newline at the end.
    Writer writer(out, "\t");
    WriteSample(writer);
    EXPECT_EQ(out, "{\n"
                   "\t\"name\": \"a\\u003cb\",\n"
                   "\t\"list\": [\n"
                   "\t\t-9223372036854775808,\n"
                   "\t\t18446744073709551615,\n"
                   "\t\ttrue,\n"
                   "\t\tnull\n"
                   "\t],\n"
                   "\t\"empty-object\": {},\n"
                   "\t\"empty-list\": [],\n"
                   "\t\"inner\": {\n"
                   "\t\t\"f\": 2.5\n"
                   "\t}\n"
                   "}");
}

// The first document is abandoned in the worst state, with an object still open and a failed
// value, so Reset has to drop the nesting as well as the failure.
TEST(JsonWriter, ResetStartsANewDocumentInTheSameBuffer) {
    std::string out;
    Writer writer(out, "  ");
    writer.BeginObject();
    writer.Key("a");
    writer.Float64(std::nan(""));
    ASSERT_FALSE(writer.ok());
    // The writer holds on to this same string, so the half-written text is removed here and the
    // second document starts at its beginning.
    out.clear();
    writer.Reset();
    EXPECT_TRUE(writer.ok());
    writer.BeginObject();
    writer.Key("b");
    writer.Integer(1);
    writer.EndObject();
    // One indent step and no leading comma show that depth and member count started over.
    EXPECT_EQ(out, "{\n  \"b\": 1\n}");
}

} // namespace
