// The generic reader and writer over described records: key matching, missing and unknown
// keys, nulls, containers, numbers at the edges of their types, and error reports.
#include "internal/json/json.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using gd::json::Fields;
using gd::json::Omit;

// The nested record of the tests. Its 8-bit field makes range errors easy to reach, and the
// defaulted equality compares both fields at once.
struct Leaf {
    std::string Name;
    std::uint8_t Small = 0;

    static Fields<Leaf> describe() {
        // The name given here is what error messages print as the type, as in "of type Leaf".
        return Fields<Leaf>("Leaf").Add("name", &Leaf::Name).Add("small", &Leaf::Small);
    }
    friend bool operator==(const Leaf&, const Leaf&) = default;
};

// Holds a field for each kind of value the tests read or write. The defaults are zero or empty, so
// a value that was read stands out.
struct Sample {
    std::string Text;
    bool Flag = false;
    std::int64_t Signed = 0;
    std::uint64_t Unsigned = 0;
    std::uint32_t Count = 0;
    std::int32_t Offset = 0;
    float Single = 0;
    double Double = 0;
    gd::json::Time When;
    // Held by value, so a JSON object is read into the existing record. The pointer below gets a
    // new record instead, and several tests depend on that difference.
    Leaf Inner;
    std::shared_ptr<Leaf> Pointer;
    std::vector<std::string> Words;
    std::vector<std::shared_ptr<Leaf>> Leaves;
    std::map<std::string, std::shared_ptr<Leaf>> Named;
    std::string Skipped;

    static Fields<Sample> describe() {
        // The order of these calls is the order in which the writer puts out the keys. The
        // spelling is also the one that error messages use.
        return Fields<Sample>("Sample")
            .Add("text", &Sample::Text)
            .Add("flag", &Sample::Flag)
            .Add("signed", &Sample::Signed)
            .Add("unsigned", &Sample::Unsigned)
            .Add("count", &Sample::Count)
            .Add("offset", &Sample::Offset)
            .Add("single", &Sample::Single)
            .Add("double", &Sample::Double)
            .Add("when", &Sample::When)
            .Add("inner", &Sample::Inner)
            .Add("pointer", &Sample::Pointer)
            .Add("words", &Sample::Words)
            .Add("leaves", &Sample::Leaves)
            .Add("named", &Sample::Named)
            .Add("skipped", &Sample::Skipped, Omit::WhenEmpty);
    }
};

// Reads into a fresh record. A failure is reported without stopping the test, so the caller still
// gets a sample to look at.
Sample Read(std::string_view text) {
    Sample sample;
    gd::Result<void> status = gd::json::Read(text, sample);
    // The message is asked for only after a failure, because a successful result has no error to
    // give.
    EXPECT_TRUE(status.ok()) << text << ": " << (status.ok() ? "" : status.error().message());
    return sample;
}

TEST(JsonReader, MatchesKeysIgnoringCaseAndSkipsUnknownOnes) {
    // The unknown values mix objects, arrays and null at several depths. Each must be skipped to
    // its exact end, or the keys behind it would be lost.
    const Sample sample = Read(R"({"TEXT":"a","Flag":true,"sIgNeD":-5,
        "unknown":{"deep":[1,{"x":[null,{"y":2}]}],"more":"text"},"also-unknown":[[],[[]]],
        "Inner":{"NAME":"leaf","extra":1},"Words":["w1","w2"]})");
    EXPECT_EQ(sample.Text, "a");
    EXPECT_TRUE(sample.Flag);
    EXPECT_EQ(sample.Signed, -5);
    EXPECT_EQ(sample.Inner.Name, "leaf");
    EXPECT_EQ(sample.Words, (std::vector<std::string>{"w1", "w2"}));
}

TEST(JsonReader, LaterDuplicateKeysWinInDocumentOrder) {
    // Tried in both orders so that a key in the declared spelling gains no priority over one that
    // differs in case. Only the position in the text decides.
    EXPECT_EQ(Read(R"({"text":"first","TEXT":"second"})").Text, "second");
    EXPECT_EQ(Read(R"({"TEXT":"first","text":"second"})").Text, "second");
}

TEST(JsonReader, MissingKeysKeepEarlierValues) {
    // The record is filled before reading, so a field that the reader resets on its way would show
    // up as a lost value.
    Sample sample;
    sample.Text = "kept";
    sample.Count = 7;
    sample.Inner.Name = "inner kept";
    sample.Words = {"old"};
    ASSERT_TRUE(gd::json::Read(R"({"flag":true,"inner":{"small":3}})", sample).ok());
    EXPECT_EQ(sample.Text, "kept");
    EXPECT_EQ(sample.Count, 7u);
    EXPECT_TRUE(sample.Flag);
    // A record value is filled in place; a list that is not mentioned stays.
    EXPECT_EQ(sample.Inner, (Leaf{"inner kept", 3}));
    EXPECT_EQ(sample.Words, std::vector<std::string>{"old"});
}

TEST(JsonReader, ContainersAreReplacedAndReferencesMadeFresh) {
    Sample sample;
    sample.Words = {"old1", "old2", "old3"};
    // One record is held by the pointer, the list, the map and this variable. Writing into it
    // through any of the three fields would show here.
    auto shared = std::make_shared<Leaf>(Leaf{"shared", 9});
    sample.Pointer = shared;
    sample.Leaves = {shared};
    sample.Named = {{"gone", shared}};
    ASSERT_TRUE(gd::json::Read(R"({"words":["new"],"pointer":{"small":1},
        "leaves":[{"name":"n"}],"named":{"b":{"name":"B"},"a":null}})",
                               sample)
                    .ok());
    EXPECT_EQ(sample.Words, std::vector<std::string>{"new"});
    // The record others hold is left alone; missing keys of a fresh record are zero.
    EXPECT_EQ(*shared, (Leaf{"shared", 9}));
    ASSERT_NE(sample.Pointer, nullptr);
    EXPECT_EQ(*sample.Pointer, (Leaf{"", 1}));
    ASSERT_EQ(sample.Leaves.size(), 1u);
    EXPECT_EQ(*sample.Leaves[0], (Leaf{"n", 0}));
    // The size is checked before the map is indexed below, because operator[] adds a missing key
    // and could hide that it was never read.
    ASSERT_EQ(sample.Named.size(), 2u);
    EXPECT_EQ(sample.Named.count("gone"), 0u);
    // A null entry keeps its key and holds a null pointer, so it differs from a key that is
    // absent.
    EXPECT_EQ(sample.Named["a"], nullptr);
    EXPECT_EQ(sample.Named["b"]->Name, "B");
}

TEST(JsonReader, NullLeavesScalarsAndRecordsButEmptiesContainers) {
    // Every field named in the text starts with something other than its default. That makes a
    // value left alone distinguishable from one that was reset.
    Sample sample;
    sample.Text = "t";
    sample.Count = 4;
    sample.Inner.Name = "i";
    sample.When = gd::json::Time::FromUnix(5);
    sample.Pointer = std::make_shared<Leaf>();
    sample.Words = {"w"};
    sample.Leaves = {std::make_shared<Leaf>()};
    sample.Named = {{"k", nullptr}};
    ASSERT_TRUE(gd::json::Read(R"({"text":null,"count":null,"inner":null,"when":null,
        "pointer":null,"words":null,"leaves":[null,{"name":"x"}],"named":null})",
                               sample)
                    .ok());
    EXPECT_EQ(sample.Text, "t");
    EXPECT_EQ(sample.Count, 4u);
    EXPECT_EQ(sample.Inner.Name, "i");
    EXPECT_EQ(sample.When, gd::json::Time::FromUnix(5));
    // A pointer counts with the containers here: null empties it, while the record held by value
    // keeps its contents.
    EXPECT_EQ(sample.Pointer, nullptr);
    EXPECT_TRUE(sample.Words.empty());
    // Null inside a list is an element of its own, so the list has two entries and the second
    // keeps its position.
    ASSERT_EQ(sample.Leaves.size(), 2u);
    EXPECT_EQ(sample.Leaves[0], nullptr);
    EXPECT_EQ(sample.Leaves[1]->Name, "x");
    EXPECT_TRUE(sample.Named.empty());
    // A document that is just null changes nothing.
    ASSERT_TRUE(gd::json::Read("null", sample).ok());
    EXPECT_EQ(sample.Text, "t");
}

TEST(JsonReader, IntegersNeverPassThroughADouble) {
    // A double would turn the first number into 9007199254740992 and the second into 2^64, which
    // no longer fits. The other two are the limits of their 32-bit types.
    const Sample sample = Read(R"({"signed":9007199254740993,"unsigned":18446744073709551615,
        "count":4294967295,"offset":-2147483648})");
    EXPECT_EQ(sample.Signed, 9007199254740993); // 2^53 + 1
    EXPECT_EQ(sample.Unsigned, 18446744073709551615u);
    EXPECT_EQ(sample.Count, 4294967295u);
    EXPECT_EQ(sample.Offset, -2147483648);
    // The magnitude of this number is one more than INT64_MAX, so it cannot be read as a positive
    // value first and negated afterwards.
    EXPECT_EQ(Read(R"({"signed":-9223372036854775808})").Signed, INT64_MIN);
    EXPECT_EQ(Read(R"({"signed":9223372036854775807})").Signed, INT64_MAX);
}

TEST(JsonReader, FloatsAreRoundedOnceFromTheText) {
    // Halfway between two float32 values when read through a double, but not in full.
    EXPECT_EQ(Read(R"({"single":1.00000005960464477539062500000000001})").Single,
              1.00000011920928955078125f);
    EXPECT_EQ(Read(R"({"single":0.1,"double":0.1})").Single, 0.1f);
    EXPECT_EQ(Read(R"({"double":0.1})").Double, 0.1);
    // 16777217 is 2^24 + 1 and needs 25 bits, while a float has 24. It lies halfway between two
    // floats and goes to the even one, 16777216.
    EXPECT_EQ(Read(R"({"single":16777217})").Single, 16777216.0f);
    // A number written without a fraction is accepted for a float field. The reverse is refused:
    // 1.5 does not go into an integer.
    EXPECT_EQ(Read(R"({"single":-7})").Single, -7.0f);
    // Too small for the width reads as zero, like the peers' decoder does.
    const float tiny = Read(R"({"single":-1e-60})").Single;
    EXPECT_EQ(tiny, 0.0f);
    // Negative zero compares equal to zero, so the sign that was kept has to be tested separately.
    EXPECT_TRUE(std::signbit(tiny));
    // A number too small for a double becomes zero as well, while one that is too large is an
    // error.
    EXPECT_EQ(Read(R"({"double":1e-400})").Double, 0.0);
}

TEST(JsonReader, RefusesValuesThatDoNotFit) {
    // Complete messages are compared, so their wording is part of what is fixed here. They quote a
    // number as it was written, such as 1e39, give nested fields as a path like "inner.small", and
    // say "value" when the outermost value is wrong. For a list element they name the list's field
    // with the element's type.
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {R"({"count":4294967296})",
         "json: number 4294967296 out of range for field \"count\" of type uint32"},
        {R"({"count":-1})", "json: number -1 out of range for field \"count\" of type uint32"},
        {R"({"offset":2147483648})",
         "json: number 2147483648 out of range for field \"offset\" of type int32"},
        {R"({"signed":9223372036854775808})",
         "json: number 9223372036854775808 out of range for field \"signed\" of type int64"},
        {R"({"unsigned":18446744073709551616})",
         "json: number 18446744073709551616 out of range for field \"unsigned\" of type uint64"},
        {R"({"signed":1.5})", "json: cannot read number into field \"signed\" of type int64"},
        {R"({"signed":1e3})", "json: cannot read number into field \"signed\" of type int64"},
        {R"({"single":1e39})",
         "json: number 1e39 out of range for field \"single\" of type float32"},
        {R"({"text":5})", "json: cannot read number into field \"text\" of type string"},
        {R"({"flag":"true"})", "json: cannot read string into field \"flag\" of type bool"},
        {R"({"count":"5"})", "json: cannot read string into field \"count\" of type uint32"},
        {R"({"words":"w"})", "json: cannot read string into field \"words\" of type list"},
        {R"({"words":[1]})", "json: cannot read number into field \"words\" of type string"},
        {R"({"inner":[]})", "json: cannot read array into field \"inner\" of type Leaf"},
        {R"({"inner":{"small":256}})",
         "json: number 256 out of range for field \"inner.small\" of type uint8"},
        {R"({"when":"yesterday"})",
         "json: invalid value \"yesterday\" for field \"when\" of type time"},
        {R"({"when":17})", "json: cannot read number into field \"when\" of type time"},
        {R"([1,2])", "json: cannot read array into value of type Sample"},
        {R"("text")", "json: cannot read string into value of type Sample"},
    };
    for (const auto& c : cases) {
        Sample sample;
        gd::Result<void> status = gd::json::Read(c.text, sample);
        // Stops at a success, since asking a successful result for its error below would not be
        // valid.
        ASSERT_FALSE(status.ok()) << c.text;
        EXPECT_EQ(status.error().message(), c.message);
    }
}

TEST(JsonReader, NumbersBeyondADoubleFailInTheParser) {
    Sample sample;
    // 1e39 fits a double but not a float and gets the message about its field. 1e309 does not even
    // fit a double, so the parser gives up earlier, and the test asks only that the number appears
    // in the message.
    gd::Result<void> status = gd::json::Read(R"({"double":1e309})", sample);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message().find("1e309"), std::string::npos);
}

TEST(JsonReader, ReportsMalformedText) {
    // In order: no text, an unclosed object, text after the end, a missing value, single quotes, a
    // byte that is not valid UTF-8, and a trailing comma.
    for (const std::string_view text : {"", "{", R"({"text":"a"} extra)", R"({"text":})",
                                        "{'text':1}", "{\"text\":\"\xff\"}", R"({"text":"a",})"}) {
        Sample sample;
        gd::Result<void> status = gd::json::Read(text, sample);
        ASSERT_FALSE(status.ok()) << text;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix.
        EXPECT_EQ(status.error().message().rfind("json: ", 0), 0u) << status.error().message();
    }
}

TEST(JsonReader, DeepNestingInUnknownKeysIsSkippedWithoutRecursion) {
    // With one call per level, 100000 nested arrays could exhaust the stack. The key behind them
    // shows that reading resumes at the right place after the last bracket.
    std::string text = R"({"unknown":)";
    text.append(100000, '[');
    text.append(100000, ']');
    text += R"(,"text":"after"})";
    EXPECT_EQ(Read(text).Text, "after");
}

TEST(JsonWriterRecords, WritesDeclaredKeysInOrderAndOmitsMarkedEmptyFields) {
    Sample sample;
    sample.Text = "<&>";
    // Must come out as 0.1. Widening the float to a double before printing would give
    // 0.10000000149011612.
    sample.Single = 0.1f;
    sample.Signed = -9007199254740993;
    sample.Leaves = {nullptr, std::make_shared<Leaf>(Leaf{"l", 2})};
    // Inserted as z and then a, but written as a and then z, because std::map keeps its keys
    // sorted. That makes the output independent of insertion order.
    sample.Named = {{"z", nullptr}, {"a", std::make_shared<Leaf>()}};
    gd::Result<std::string> written = gd::json::Write(sample);
    ASSERT_TRUE(written.ok());
    // Empty values are still written: an empty list as [], a null pointer as null and an unset
    // time as the first instant of year 1. Only "skipped" is missing, since its field is marked to
    // be omitted when empty.
    EXPECT_EQ(written.value(),
              R"({"text":"\u003c\u0026\u003e","flag":false,"signed":-9007199254740993,)"
              R"("unsigned":0,"count":0,"offset":0,"single":0.1,"double":0,)"
              R"("when":"0001-01-01T00:00:00Z","inner":{"name":"","small":0},"pointer":null,)"
              R"("words":[],"leaves":[null,{"name":"l","small":2}],)"
              R"("named":{"a":{"name":"","small":0},"z":null}})");
    // The same field appears as soon as it holds text.
    sample.Skipped = "now here";
    EXPECT_NE(gd::json::Write(sample).value().find(R"("skipped":"now here")"), std::string::npos);
}

TEST(JsonWriterRecords, WriteThenReadGivesTheSameValues) {
    Sample sample;
    // The quote and the line break have to be escaped when written and restored when read.
    sample.Text = "x\"y\n";
    sample.Flag = true;
    sample.Signed = INT64_MIN;
    sample.Unsigned = UINT64_MAX;
    // The largest finite float, followed by the smallest normal double. Losing a digit in the text
    // could push the first out of range or change the second.
    sample.Single = 3.4028235e38f;
    sample.Double = 2.2250738585072014e-308;
    // Besides the instant, the fraction and the offset of two hours must survive. Converting to
    // UTC would give 07:08:09.25Z and fail the comparison below.
    sample.When = gd::json::Time::Parse("2024-05-06T09:08:09.25+02:00").value();
    sample.Words = {"", "<>"};
    const std::string text = gd::json::Write(sample, gd::json::kTabs).value();
    Sample copy = gd::json::Parse<Sample>(text).value();
    EXPECT_EQ(copy.Text, sample.Text);
    EXPECT_EQ(copy.Signed, sample.Signed);
    EXPECT_EQ(copy.Unsigned, sample.Unsigned);
    EXPECT_EQ(copy.Single, sample.Single);
    EXPECT_EQ(copy.Double, sample.Double);
    EXPECT_EQ(copy.When.Format().value(), "2024-05-06T09:08:09.25+02:00");
    EXPECT_EQ(copy.Words, sample.Words);
    // Writing the copy again compares the complete text, which also covers fields that were not
    // checked one by one, such as the flag.
    EXPECT_EQ(gd::json::Write(copy, gd::json::kTabs).value(), text);
}

TEST(JsonWriterRecords, UnwritableValuesFail) {
    Sample sample;
    // JSON has no notation for NaN, so writing has to fail instead of producing text that no
    // reader accepts.
    sample.Double = std::nan("");
    EXPECT_FALSE(gd::json::Write(sample).ok());
    // Made writable again so that the next failure can come only from the time.
    sample.Double = 0;
    // This is 10000-01-01T00:00:00Z, one second after the last instant that a four-digit year can
    // express.
    sample.When = gd::json::Time::FromUnix(253402300800);
    EXPECT_FALSE(gd::json::Write(sample).ok());
}

} // namespace
