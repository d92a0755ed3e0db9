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

} // namespace
