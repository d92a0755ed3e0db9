// A record that crosses to the engine lists its fields once: the engine keys of its dictionary
// and the keys and omit rules of its JSON come from that list; and engine values written as
// JSON for the decoders that read what scripts hand over.
#include "fixture.h"
#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "internal/convert/json.h"
#include "internal/json/json.h"
#include "variant/record.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using gd::convert::NewVariant;
using gd::convert::VariantAs;
using gd::json::Omit;

struct Part {
    std::int64_t Level = 0;
    static gd::Fields<Part> describe() {
        return gd::Fields<Part>("Part").Add("level", &Part::Level, Omit::WhenEmpty);
    }
    friend bool operator==(const Part&, const Part&) = default;
};

struct Listed {
    std::string Name;
    std::int64_t Count = 0;
    Part Inner;
    std::vector<Part> Parts;
    static gd::Fields<Listed> describe() {
        return gd::Fields<Listed>("Listed")
            .Add("name", &Listed::Name, Omit::WhenEmpty)
            .Add("count", &Listed::Count, Omit::Never, "Count") // engine key of its own
            .Add("inner", &Listed::Inner)
            .Add("parts", &Listed::Parts, Omit::WhenEmpty);
    }
    friend bool operator==(const Listed&, const Listed&) = default;
};

// A member JSON has no form for: the record still crosses to the engine.
struct Placed {
    gd::Vector3 Where;
    Part Inner;
    static gd::Fields<Placed> describe() {
        return gd::Fields<Placed>().Add("where", &Placed::Where).Add("inner", &Placed::Inner);
    }
    friend bool operator==(const Placed&, const Placed&) = default;
};

struct Holder {
    Placed Item;
    static gd::Fields<Holder> describe() { return gd::Fields<Holder>().Add("item", &Holder::Item); }
};

using OneList = EngineTest;

TEST_F(OneList, JsonAndTheEngineReadTheSameKeys) {
    const Listed full{"a<b>", 3, {7}, {{1}, {0}}};
    EXPECT_EQ(
        gd::json::Write(full).value(),
        R"({"name":"a\u003cb\u003e","count":3,"inner":{"level":7},"parts":[{"level":1},{}]})");
    EXPECT_EQ(gd::json::Write(Listed{}).value(), R"({"count":0,"inner":{}})");
    EXPECT_EQ(gd::json::Parse<Listed>(gd::json::Write(full).value()).value(), full);
    // The reader's rules hold for these records as for any: keys match ignoring case.
    EXPECT_EQ(gd::json::Parse<Listed>(R"({"NAME":"x","Inner":{"LEVEL":2}})").value(),
              (Listed{"x", 0, {2}, {}}));
    const gd::Result<Listed> wrong = gd::json::Parse<Listed>(R"({"count":"three"})");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message().find("\"count\""), std::string::npos)
        << wrong.error().message();

    // The dictionary has every field, under the same keys but the one given its own.
    const gd::Result<std::string> engine = gd::convert::JsonOf(full);
    ASSERT_TRUE(engine) << engine.error().message();
    EXPECT_EQ(
        engine.value(),
        R"({"name":"a\u003cb\u003e","Count":3,"inner":{"level":7},"parts":[{"level":1},{"level":0}]})");
    EXPECT_EQ(VariantAs<Listed>(NewVariant(full)), full);
}

TEST_F(OneList, ARecordWithoutJsonFormCrossesAndSaysWhyItHasNoJson) {
    const Placed placed{{1, 2, 3}, {4}};
    EXPECT_EQ(VariantAs<Placed>(NewVariant(placed)), placed);
    EXPECT_EQ(VariantAs<Holder>(NewVariant(Holder{placed})).Item, placed);
    try {
        (void)gd::json::Write(Holder{placed});
        ADD_FAILURE() << "no error for a record JSON cannot hold";
    } catch (const gd::Abort& abort) {
        EXPECT_NE(std::string(abort.what()).find("where"), std::string::npos) << abort.what();
    }
}

TEST_F(OneList, EngineValuesAsJson) {
    using Map = std::map<std::string, gd::Any>;
    const Map nested{{"list", gd::Any::New(std::vector<gd::Any>{gd::Any::New(std::int64_t{1}),
                                                                gd::Any::New(std::string("t")),
                                                                gd::Any{}, gd::Any::New(0.5)})},
                     {"flag", gd::Any::New(true)}};
    EXPECT_EQ(gd::convert::JsonOf(nested).value(), R"({"flag":true,"list":[1,"t",null,0.5]})");

    // Values JSON has no form for are errors, at any depth.
    const std::vector<Map> refused = {
        {{"v", gd::Any::New(gd::Vector3{1, 2, 3})}},
        {{"n", gd::Any::New(std::numeric_limits<double>::quiet_NaN())}},
        {{"deep", gd::Any::New(std::vector<gd::Any>{gd::Any::New(
                      Map{{"inf", gd::Any::New(std::numeric_limits<double>::infinity())}})})}},
    };
    for (const Map& value : refused) {
        EXPECT_FALSE(gd::convert::JsonOf(value));
    }
    EXPECT_FALSE(gd::convert::JsonOf(std::map<std::int64_t, std::int64_t>{{1, 2}}));

    // Nesting past 32 levels ends in an error, not in the stack's end.
    gd::Any deep = gd::Any::New(std::int64_t{0});
    for (int level = 0; level < 40; ++level) {
        deep = gd::Any::New(std::vector<gd::Any>{deep});
    }
    EXPECT_FALSE(gd::convert::JsonOf(std::vector<gd::Any>{deep}));
}

} // namespace
