// Log reports: texts copied into the frame below their buffer sizes, through the engine
// allocator at and above them, null when empty.
#include "internal/gdextension/adapters.h"
#include "loaded.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace gd::gdextension;

// Takes the loading and the check for leftover engine blocks from Loaded, so a report that keeps
// an allocated text fails at teardown.
class Log : public stub::Loaded {};

// The first four fields are text lengths in bytes; the last is how many of those texts must go
// through the engine allocator.
struct LengthCase {
    std::size_t message;
    std::size_t description;
    std::size_t function;
    std::size_t file;
    int allocations;
};

TEST_F(Log, TextsAtAndOverTheirBufferLengths) {
    // The longest message that stays in the frame is 255 bytes and the longest of the other texts
    // is 99, one less than the buffer so that the closing zero fits. So {256, 99, 99, 99} costs
    // one allocation, and {1000, 100, 500, 100} costs four.
    const LengthCase cases[] = {
        {255, 99, 99, 99, 0},  {256, 99, 99, 99, 1},  {255, 100, 99, 99, 1},
        {255, 99, 100, 99, 1}, {255, 99, 99, 100, 1}, {1000, 100, 500, 100, 4},
        {1, 1, 1, 1, 0},
    };
    for (const LengthCase& c : cases) {
        stub::state().reports.clear();
        // The stub's counters keep running from case to case, so each case compares differences.
        const int before_allocations = stub::state().allocations;
        const int before_releases = stub::state().releases;
        const std::string message(c.message, 'm');
        const std::string description(c.description, 'd');
        const std::string function(c.function, 'f');
        const std::string file(c.file, 'x');
        gd_log_error(message, description, function, file, 12, true);
        EXPECT_EQ(stub::state().allocations - before_allocations, c.allocations) << c.message;
        // As many releases as allocations by the time the call returns: the copies live only as
        // long as the report.
        EXPECT_EQ(stub::state().releases - before_releases, c.allocations) << c.message;
        ASSERT_EQ(stub::state().reports.size(), 1u);
        const stub::LogReport& report = stub::state().reports[0];
        EXPECT_EQ(report.message, message);
        EXPECT_EQ(report.description, description);
        EXPECT_EQ(report.function, function);
        EXPECT_EQ(report.file, file);
        EXPECT_EQ(report.line, 12);
        EXPECT_EQ(report.notify, 1);
    }
}

TEST_F(Log, EmptyTextsReachTheEngineAsNull) {
    // An empty literal and a default-made text are treated alike; both arrive as null, not as a
    // pointer to an empty string.
    gd_log_error("message only", "", {}, "", 0, false);
    ASSERT_EQ(stub::state().reports.size(), 1u);
    const stub::LogReport& report = stub::state().reports[0];
    EXPECT_EQ(report.message, "message only");
    EXPECT_FALSE(report.description.has_value());
    EXPECT_FALSE(report.function.has_value());
    EXPECT_FALSE(report.file.has_value());
    EXPECT_EQ(report.notify, 0);
}

TEST_F(Log, WarningsUseTheWarningFunction) {
    // Both calls send the same texts and line, so the engine function chosen and the notify flag
    // are all that can differ between the reports.
    gd_log_warning("careful", "desc", "fn", "file.cpp", 3, false);
    gd_log_error("careful", "desc", "fn", "file.cpp", 3, true);
    ASSERT_EQ(stub::state().reports.size(), 2u);
    EXPECT_TRUE(stub::state().reports[0].warning);
    EXPECT_FALSE(stub::state().reports[1].warning);
    EXPECT_EQ(stub::state().reports[0].notify, 0);
    EXPECT_EQ(stub::state().reports[1].notify, 1);
    EXPECT_EQ(stub::state().reports[0].description, "desc");
}

TEST_F(Log, TextWithAZeroByteIsCopiedWhole) {
    // The length is given because the literal holds a zero: 6 bytes, the zero, then 5 more make
    // 12. Without it the string would end at "before".
    const std::string message("before\0after", 12);
    char buffer[256];
    // Starts true so that fit_string has to write false for a text that fits.
    bool allocated = true;
    const char* copy = fit_string(message, buffer, allocated);
    EXPECT_FALSE(allocated);
    EXPECT_EQ(std::string(copy, 12), message);
    EXPECT_EQ(copy[12], '\0');
    gd_log_error(message, {}, {}, {}, 0, false);
    // The whole text was copied, but the engine receives a C string and reads it up to its first
    // zero.
    EXPECT_EQ(stub::state().reports[0].message, "before");
}

} // namespace
