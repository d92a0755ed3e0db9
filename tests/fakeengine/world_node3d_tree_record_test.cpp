// The record of tree parameter writes kept apart from the engine calls: entries read back in text
// whenever the record is read, however often, with the names and values they were written with.
#include "world_fixture.h"

namespace world_test {
namespace {

using WorldTreeRecord = WorldTest;

TEST_F(WorldTreeRecord, EntriesReadTheSameWhetherReadOnceOrBetweenWrites) {
    struct Write {
        const char* tree;
        const char* parameter;
        double number;    // a plain value
        const char* text; // an owned one instead, when set
        const char* read; // what the record shows
    };
    const std::vector<Write> writes = {
        {"Left", "parameters/aim/blend_position", 0.5, nullptr, "0.5"},
        {"Left", "parameters/move/transition_request", 0, "run", "run"},
        {"Right", "parameters/aim/blend_position", 0.25, nullptr, "0.25"},
        // The same length as the last tree's name, one letter apart.
        {"Righu", "parameters/aim/blend_position", 0.75, nullptr, "0.75"},
        {"Left", "parameters/shoot/request", 1.5, nullptr, "1.5"},
    };
    // Read after every write, after every other one, and only at the end.
    for (const std::size_t every : {std::size_t{1}, std::size_t{2}, writes.size()}) {
        fakeengine::AnimationLog log;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Write& write = writes[i];
            // Names come from buffers the caller reuses: the record keeps its own copy.
            std::string tree = write.tree;
            std::string parameter = write.parameter;
            Variant value = write.text != nullptr ? text(write.text) : real(write.number);
            log.push(static_cast<std::int64_t>(i + 10), tree, parameter, value,
                     write.text == nullptr);
            // An owned value is gone once the write returns; its text was taken.
            fakeengine::variant_destroy(value, "test");
            tree.assign("Changed");
            parameter.assign("parameters/changed");
            if ((i + 1) % every == 0) {
                EXPECT_EQ(log.entries().size(), i + 1) << "read every " << every;
            }
        }
        const auto& entries = log.entries();
        ASSERT_EQ(entries.size(), writes.size());
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const std::string what = "read every " + std::to_string(every) + ", write " +
                                     std::to_string(i);
            EXPECT_EQ(entries[i].frame, static_cast<std::int64_t>(i + 10)) << what;
            EXPECT_EQ(entries[i].tree, writes[i].tree) << what;
            EXPECT_EQ(entries[i].parameter, writes[i].parameter) << what;
            EXPECT_EQ(entries[i].value, writes[i].read) << what;
        }
        log.clear();
        EXPECT_TRUE(log.entries().empty());
        Variant after = real(0.125);
        log.push(99, "Left", "parameters/aim/blend_position", after, true);
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].frame, 99);
        EXPECT_EQ(log.entries()[0].tree, "Left");
        EXPECT_EQ(log.entries()[0].value, "0.125");
    }
}

} // namespace
} // namespace world_test
