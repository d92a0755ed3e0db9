// Error and warning reports reaching the engine's log.
#include "classdb/Engine/extra.h"
#include "fixture.h"

#include <cstdint>
#include <vector>

namespace {

using gd::classdb::Engine::Raise;
using gd::classdb::Engine::RaiseWarning;

// Picks the entries of one kind in log order, so a test can count its own reports whatever else
// was logged. The entries are copies and stay valid if the log grows.
std::vector<fakeengine::LogEntry> OfKind(const std::vector<fakeengine::LogEntry>& log,
                                         std::string_view kind) {
    std::vector<fakeengine::LogEntry> found;
    for (const fakeengine::LogEntry& entry : log) {
        if (entry.kind == kind) {
            found.push_back(entry);
        }
    }
    return found;
}

// Set by RaiseFromHere just before it raises and compared by the test afterwards, so no line
// number is written into the test and edits above cannot break it.
std::uint_least32_t raise_line = 0;
void RaiseFromHere(const gd::Error& error) {
    // Both on one line, so the line read here is the line Raise reports.
    // clang-format off
    raise_line = std::source_location::current().line(); Raise(error);
    // clang-format on
}

TEST_F(ObjectTest, RaiseNamesTheCallersPosition) {
    // RaiseFromHere passes only the error, yet the report must name that function, this source
    // file and the line of the call.
    RaiseFromHere(gd::Error("tower placement refused"));
    const auto errors = OfKind(session.log(), "error");
    // This has to be an ASSERT, because the checks below index the first entry and must not run on
    // an empty list.
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(session.log().size());
    EXPECT_EQ(errors[0].message, "tower placement refused");
    EXPECT_EQ(errors[0].description, "");
    // The function text is searched, not compared whole, since compilers differ in how much of the
    // signature they put into it.
    EXPECT_NE(errors[0].function.find("RaiseFromHere"), std::string::npos) << errors[0].function;
    EXPECT_NE(errors[0].file.find("report_test.cpp"), std::string::npos) << errors[0].file;
    EXPECT_EQ(errors[0].line, static_cast<std::int32_t>(raise_line));
    // Knowing the position, the report needs none of the utility functions.
    EXPECT_FALSE(gd::classdb::Engine::PrintSetupDone());
}

TEST_F(ObjectTest, RaiseWithoutAPositionFallsBackToPushError) {
    // A default-constructed source_location carries no real position. The report then arrives
    // under the push_error kind, and the utility functions the previous test did without are set
    // up.
    Raise(gd::Error("no position"), std::source_location());
    const auto pushed = OfKind(session.log(), "push_error");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_NE(pushed[0].message.find("no position"), std::string::npos) << pushed[0].message;
    EXPECT_TRUE(gd::classdb::Engine::PrintSetupDone());
}

TEST_F(ObjectTest, WarningsCarryEveryValueInOrder) {
    RaiseWarning(std::string("wave"), std::int64_t{3});
    const auto warnings = OfKind(session.log(), "push_warning");
    ASSERT_EQ(warnings.size(), 1u);
    const std::string& message = warnings[0].message;
    // Only the order of the values is fixed here; whatever stands between them in the message is
    // left open.
    const auto text = message.find("wave");
    const auto number = message.find('3');
    ASSERT_NE(text, std::string::npos) << message;
    ASSERT_NE(number, std::string::npos) << message;
    EXPECT_LT(text, number) << message;
}

TEST_F(ObjectTest, WarningsOverTheShapesRoomAbortAndSendNothing) {
    // Widens each int to the 64-bit type and passes it on as a separate argument, so the number of
    // values written equals the number RaiseWarning receives.
    const auto many = [](auto... values) { RaiseWarning(std::int64_t{values}...); };
    // Two limits apply. Seventeen values already exceed the 16 that a shape can hold, while
    // sixteen pass that check and meet the warning's own limit of 15, so the messages differ.
    EXPECT_EQ(AbortOf([&] { many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17); }),
              "ShapeVariants: count must be between 0 and 16");
    EXPECT_EQ(AbortOf([&] { many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); }),
              "RaiseWarning: a warning carries at most 15 values");
    EXPECT_TRUE(OfKind(session.log(), "push_warning").empty());
    // Fifteen values are the most that is accepted. The first and last are set apart from those
    // between them, so finding both shows that neither end was cut off.
    many(101, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 115);
    const auto warnings = OfKind(session.log(), "push_warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].message.find("101"), std::string::npos) << warnings[0].message;
    EXPECT_NE(warnings[0].message.find("115"), std::string::npos) << warnings[0].message;
}

} // namespace
