// The value registry's reports on destroyed values: a second destroy and a late use name the
// value as it was when destroyed, whether its text is kept at once or made from its quarantined
// storage when reported.
#include "core/tracker.h"
#include "core/values.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace fakeengine;

class TrackerReports : public ::testing::Test {
protected:
    void SetUp() override { failures().clear(); }
    void TearDown() override {
        failures().clear();
        tracker.clear();
    }
    // The one failure reported since the last call, or "" when there is not exactly one.
    static std::string reported() {
        const std::vector<std::string> messages = failures().messages();
        failures().clear();
        return messages.size() == 1 ? messages.front() : std::string();
    }
    Tracker tracker;
};

TEST_F(TrackerReports, ADestroyedValueIsNamedAsItWasWhenDestroyed) {
    struct Row {
        const char* what;
        std::function<Tracked*(Tracker&)> make;
        // What a destroyer does to the storage after ending its life, as the engine's do.
        std::function<void(Tracked*)> after;
        std::string named;
    };
    const auto nothing = [](Tracked*) {};
    const std::vector<Row> rows = {
        {"boxed transform",
         [](Tracker& values) {
             const unsigned char zero[64] = {};
             return values.make<BoxedValue>("test", Transform3D, zero);
         },
         nothing, "boxed Transform3D variant payload"},
        {"string",
         [](Tracker& values) { return values.make<StringData>("test", U"twice"); },
         nothing, "String \"twice\""},
        {"node path",
         [](Tracker& values) { return values.make<NodePathData>("test", U"Pool/Shot"); },
         nothing, "NodePath \"Pool/Shot\""},
        {"array whose elements its destroyer let go",
         [](Tracker& values) {
             auto shared = std::make_shared<ArrayShared>();
             shared->elements.resize(2);
             return values.make<ArrayValue>("test", shared);
         },
         [](Tracked* value) { static_cast<ArrayValue*>(value)->shared.reset(); },
         "Array of 2 elements"},
        {"dictionary whose entries its destroyer let go",
         [](Tracker& values) {
             auto shared = std::make_shared<DictionaryShared>();
             shared->entries.resize(3);
             return values.make<DictionaryValue>("test", shared);
         },
         [](Tracked* value) { static_cast<DictionaryValue*>(value)->shared.reset(); },
         "Dictionary of 3 entries"},
    };
    for (const Row& row : rows) {
        Tracked* value = row.make(tracker);
        ASSERT_TRUE(tracker.destroy(value, "first"));
        row.after(value);
        EXPECT_EQ(reported(), "") << row.what << ": a first destroy is no fault";
        EXPECT_FALSE(tracker.destroy(value, "second")) << row.what;
        EXPECT_NE(reported().find("double destroy of " + row.named), std::string::npos)
            << row.what;
        EXPECT_EQ(tracker.check<Tracked>(value, "late", "value"), nullptr) << row.what;
        EXPECT_NE(reported().find("use after destroy of " + row.named), std::string::npos)
            << row.what;
    }
}

// The registry's other records: which function made each leaked value (names in runs, names that
// change between values, a name whose text the caller reuses), the live count, and the kind check.
TEST_F(TrackerReports, LeaksNameTheFunctionThatMadeEachValue) {
    const unsigned char zero[64] = {};
    std::string reused = "gamma";
    const std::vector<std::string> made_by = {"alpha", "alpha", "beta", "alpha", "gamma", "delta"};
    std::vector<Tracked*> values;
    for (std::size_t i = 0; i < made_by.size(); ++i) {
        if (made_by[i] == "gamma" || made_by[i] == "delta") {
            // The same storage holds another text for the next value.
            reused.assign(made_by[i]);
            values.push_back(tracker.make<BoxedValue>(reused, Vector3, zero));
        } else {
            values.push_back(tracker.make<BoxedValue>(made_by[i], Vector3, zero));
        }
    }
    EXPECT_EQ(tracker.live_count(), made_by.size());
    ASSERT_TRUE(tracker.destroy(values[1], "test"));
    EXPECT_EQ(tracker.live_count(), made_by.size() - 1);
    EXPECT_FALSE(tracker.alive(values[1]));
    EXPECT_TRUE(tracker.alive(values[2]));

    const std::vector<std::string> leaks = tracker.leaks();
    ASSERT_EQ(leaks.size(), made_by.size() - 1);
    std::size_t at = 0;
    for (std::size_t i = 0; i < made_by.size(); ++i) {
        if (i == 1) {
            continue; // destroyed: no leak
        }
        EXPECT_NE(leaks[at].find("(made by " + made_by[i] + ")"), std::string::npos) << leaks[at];
        ++at;
    }
    EXPECT_EQ(reported(), "");
}

TEST_F(TrackerReports, AValueOfAnotherKindIsRefusedByName) {
    const unsigned char zero[64] = {};
    Tracked* boxed = tracker.make<BoxedValue>("test", Transform3D, zero);
    Tracked* text = tracker.make<StringData>("test", U"shot");
    EXPECT_EQ(tracker.check<StringData>(text, "read", "String"), text);
    EXPECT_EQ(tracker.check<BoxedValue>(boxed, "read", "boxed"), boxed);
    EXPECT_EQ(reported(), "");
    EXPECT_EQ(tracker.check<StringData>(boxed, "read", "String"), nullptr);
    EXPECT_NE(reported().find("expected String, got boxed Transform3D"), std::string::npos);
    EXPECT_EQ(tracker.check<BoxedValue>(text, "read", "boxed"), nullptr);
    EXPECT_NE(reported().find("expected boxed, got String \"shot\""), std::string::npos);
}

// Destroyed values are held back up to a bound; past it the oldest go first, and every value
// within it is still named on a second destroy.
TEST_F(TrackerReports, TheLatestDestroyedValuesAreStillNamed) {
    const unsigned char zero[64] = {};
    constexpr std::size_t kept = 4096;
    constexpr std::size_t extra = 300;
    std::vector<Tracked*> values;
    for (std::size_t i = 0; i < kept + extra; ++i) {
        values.push_back(tracker.make<BoxedValue>("test", Vector3, zero));
    }
    for (Tracked* value : values) {
        ASSERT_TRUE(tracker.destroy(value, "first"));
    }
    EXPECT_EQ(tracker.live_count(), 0u);
    EXPECT_TRUE(tracker.leaks().empty());
    for (std::size_t i = extra; i < values.size(); i += 97) {
        EXPECT_FALSE(tracker.destroy(values[i], "second")) << i;
        EXPECT_NE(reported().find("double destroy of boxed Vector3"), std::string::npos) << i;
    }
    EXPECT_FALSE(tracker.destroy(values.back(), "second"));
    EXPECT_NE(reported().find("double destroy of boxed Vector3"), std::string::npos);
}

} // namespace
