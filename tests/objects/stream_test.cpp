// Files and directories as streams: the error mapping and each operation against a recorded file.
#include "classdb/DirAccess/extra.h"
#include "classdb/FileAccess/extra.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace files = gd::classdb::FileAccess;
namespace directories = gd::classdb::DirAccess;

// A file whose answers a test sets, recording the calls it receives.
class RecordedFile final : public files::FileCalls {
public:
    // The comma operator records the call first and then yields the answer, which keeps the
    // override to one statement.
    std::string GetPath() override { return record("get_path"), path; }
    std::int64_t GetLength() override { return record("get_length"), length; }
    std::int64_t GetPosition() override { return record("get_position"), position; }
    // Moves the position without any range check, so the next GetPosition returns exactly what was
    // asked for.
    void Seek(std::int64_t to) override {
        record("seek " + std::to_string(to));
        position = to;
    }
    // Returns the whole content whatever size was asked, which lets a test play an engine that
    // answers with more or fewer bytes than requested.
    std::vector<std::uint8_t> GetBuffer(std::int64_t asked) override {
        record("get_buffer " + std::to_string(asked));
        return content;
    }
    // Records only the number of bytes, and the stores flag alone decides the outcome.
    bool StoreBuffer(std::span<const std::uint8_t> bytes) override {
        record("store_buffer " + std::to_string(bytes.size()));
        return stores;
    }
    // Nothing resets the error after it is read; it stays as the test set it, like a stale error
    // left by an earlier operation.
    std::int64_t GetError() override { return record("get_error"), error; }
    void Close() override { record("close"); }
    std::int64_t GetModifiedTime(const std::string& of) override {
        return record("get_modified_time " + of), modified;
    }

    std::string path = "user://saves/slot1.dat";
    // The length is the base for seeks from the end, so an offset of -4 leads to position 6.
    std::int64_t length = 10;
    std::int64_t position = 0;
    std::vector<std::uint8_t> content;
    bool stores = true;
    std::int64_t error = 0;
    std::int64_t modified = 1700000000;
    // Calls in the order received, arguments included. Tests compare the whole list, so an extra,
    // missing or reordered call fails them.
    std::vector<std::string> calls;

private:
    void record(std::string call) { calls.push_back(std::move(call)); }
};

const std::error_code kEnd = files::make_error_code(files::StreamError::EndOfStream);

TEST(StreamErrors, EngineCodesBecomeStandardErrors) {
    struct Case {
        std::int64_t code;
        std::error_code expected;
    };
    // Code 0 is no error, some codes have a standard counterpart, and 18 becomes the library's own
    // end of stream. Codes without a counterpart, here 12 and 1, keep their number in the engine
    // category.
    const Case cases[] = {
        {0, {}},
        {7, std::make_error_code(std::errc::no_such_file_or_directory)},
        {10, std::make_error_code(std::errc::permission_denied)},
        {11, std::make_error_code(std::errc::file_exists)},
        {18, kEnd},
        {12, std::error_code(12, files::EngineCategory())},
        {1, std::error_code(1, files::EngineCategory())},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(files::ConvertEngineError(each.code), each.expected) << each.code;
    }
    EXPECT_EQ(files::ConvertEngineError(12).value(), 12);
}

TEST(Streams, OperationsAndTheirErrors) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> content;
        std::int64_t error;
        std::size_t buffer;
        std::int64_t count;
        std::error_code expected;
        std::vector<std::string> calls;
    };
    // The count is the smaller of the bytes returned and the buffer size: 4 bytes for a buffer of
    // 10 give 4, and 3 bytes for a buffer of 2 give 2. An end of stream is reported together with
    // the bytes that did arrive. An empty buffer returns at once without any call, so the old
    // error 18 is not seen.
    const Case cases[] = {
        {"short read at the end", {1, 2, 3, 4}, 18, 10, 4, kEnd, {"get_buffer 10", "get_error"}},
        {"nothing left", {}, 18, 10, 0, kEnd, {"get_buffer 10", "get_error"}},
        {"full read", {9, 8}, 0, 2, 2, {}, {"get_buffer 2", "get_error"}},
        {"longer answer than asked", {1, 2, 3}, 0, 2, 2, {}, {"get_buffer 2", "get_error"}},
        {"empty buffer ignores a stale error", {1}, 18, 0, 0, {}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        RecordedFile file;
        file.content = each.content;
        file.error = each.error;
        // The filler makes writes past the reported count visible.
        std::vector<std::uint8_t> buffer(each.buffer, 0xEE);
        const files::Count read = files::Stream(file).Read(buffer);
        EXPECT_EQ(read.count, each.count);
        EXPECT_EQ(read.error, each.expected);
        EXPECT_EQ(file.calls, each.calls);
        for (std::size_t index = 0; index < buffer.size(); ++index) {
            // Bytes below the count come from the content and the rest must keep the filler. In
            // the first case indexes 0 to 3 hold 1 to 4, and 4 to 9 are untouched.
            const std::uint8_t expected = index < static_cast<std::size_t>(each.count)
                                              ? each.content[index]
                                              : std::uint8_t{0xEE};
            EXPECT_EQ(buffer[index], expected) << index;
        }
    }
}

TEST(Streams, WritesReportWhatTheEngineStored) {
    const std::vector<std::uint8_t> three{1, 2, 3};
    struct Case {
        const char* what;
        bool stores;
        std::int64_t error;
        std::int64_t count;
        std::error_code expected;
    };
    // A refused write counts 0 bytes and must carry an error: the file's own if it has one,
    // otherwise ShortWrite, so a caller never sees a failed write without a reason.
    const Case cases[] = {
        {"stored", true, 0, 3, {}},
        {"refused with a reason", false, 10, 0, std::make_error_code(std::errc::permission_denied)},
        {"refused without a reason", false, 0, 0,
         files::make_error_code(files::StreamError::ShortWrite)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        RecordedFile file;
        file.stores = each.stores;
        file.error = each.error;
        const files::Count written = files::Stream(file).Write(three);
        EXPECT_EQ(written.count, each.count);
        EXPECT_EQ(written.error, each.expected);
    }
}

TEST(Streams, SeeksFromEachOrigin) {
    struct Case {
        std::int64_t offset;
        std::int64_t whence;
        std::int64_t start;
        std::int64_t position;
        std::vector<std::string> calls;
    };
    // Origin 0 takes the offset as it is, 1 adds it to the position (5 + 2 = 7) and 2 adds it to
    // the length (10 - 4 = 6). The unknown origin 7 moves nothing and reports position 5. The
    // result is read back from the file in each case, not taken from the sum.
    const Case cases[] = {
        {3, 0, 5, 3, {"seek 3", "get_position", "get_error"}},
        {2, 1, 5, 7, {"get_position", "seek 7", "get_position", "get_error"}},
        {-4, 2, 5, 6, {"get_length", "seek 6", "get_position", "get_error"}},
        {1, 7, 5, 5, {"get_position", "get_error"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.whence);
        RecordedFile file;
        file.position = each.start;
        const files::Count moved = files::Stream(file).Seek(each.offset, each.whence);
        EXPECT_EQ(moved.count, each.position);
        // This holds for the unknown origin too, which is not treated as an error.
        EXPECT_FALSE(moved.error);
        EXPECT_EQ(file.calls, each.calls);
    }
}

TEST(Streams, StatGivesTheWholePathAndIgnoresTheEndOfAStream) {
    RecordedFile file;
    file.error = 18; // left by reading to the end
    const files::Stat stat = files::Stream(file).Stat();
    ASSERT_FALSE(stat.error) << stat.error.message();
    EXPECT_EQ(stat.info.Name(), "user://saves/slot1.dat");
    EXPECT_EQ(stat.info.Size(), 10);
    // No call on RecordedFile supplies a mode, so this is a fixed value: read and write for
    // everyone, in octal.
    EXPECT_EQ(stat.info.Mode(), 0666u);
    EXPECT_EQ(stat.info.ModTime(), 1700000000);
    EXPECT_FALSE(stat.info.IsDir());

    RecordedFile denied;
    // Unlike 18, this error does count. Stat then stops after the path and the error, asks for
    // neither length nor time, and leaves the info blank.
    denied.error = 10;
    const files::Stat refused = files::Stream(denied).Stat();
    EXPECT_EQ(refused.error, std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(refused.info.Name(), "");
    EXPECT_EQ(denied.calls, (std::vector<std::string>{"get_path", "get_error"}));
}

TEST(Streams, CloseReportsTheFilesError) {
    RecordedFile file;
    file.error = 12;
    EXPECT_EQ(files::Stream(file).Close(), std::error_code(12, files::EngineCategory()));
    // The error is asked for after closing, so that a failure of the close itself can be reported.
    EXPECT_EQ(file.calls, (std::vector<std::string>{"close", "get_error"}));
}

// A directory with two names that records its calls. Beginning a listing rewinds it, so one object
// can be listed several times in a test.
class RecordedDirectory final : public directories::DirectoryCalls {
public:
    std::int64_t ListDirBegin() override {
        calls.push_back("list_dir_begin");
        next = 0;
        return begin_error;
    }
    std::string GetNext() override {
        calls.push_back("get_next");
        // An empty string marks the end of the listing, as the names run out.
        return next < names.size() ? names[next++] : std::string();
    }
    void ListDirEnd() override { calls.push_back("list_dir_end"); }

    std::vector<std::string> names{"a", "b"};
    std::size_t next = 0;
    std::int64_t begin_error = 0;
    std::vector<std::string> calls;
};

TEST(Directories, ListingsGiveNamesInOrderAndAlwaysEnd) {
    RecordedDirectory directory;
    std::vector<std::string> seen;
    EXPECT_FALSE(directories::Iter(directory, [&](std::string_view name) {
        // The name is copied into a string, so the list does not depend on how long the view stays
        // valid. Returning true asks for the next name.
        seen.emplace_back(name);
        return true;
    }));
    // The empty string that ends the listing must not reach the consumer as a name.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(directory.calls.back(), "list_dir_end");

    directory.calls.clear();
    // Stopping early is not an error. Only one name is fetched, and the listing is still ended.
    EXPECT_FALSE(directories::Iter(directory, [](std::string_view) { return false; }));
    EXPECT_EQ(directory.calls,
              (std::vector<std::string>{"list_dir_begin", "get_next", "list_dir_end"}));

    directory.calls.clear();
    // An exception from the consumer passes through Iter unchanged, but the listing has to be
    // ended on the way out.
    EXPECT_THROW(directories::Iter(directory,
                                   [](std::string_view) -> bool {
                                       throw std::runtime_error("consumer gave up");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(directory.calls.back(), "list_dir_end");
}

TEST(Directories, AFailedListingReportsItsError) {
    RecordedDirectory directory;
    // Directories share the mapping used for files, so 7 becomes the standard missing-file error.
    directory.begin_error = 7;
    bool called = false;
    const std::error_code error = directories::Iter(directory, [&](std::string_view) {
        called = true;
        return true;
    });
    EXPECT_EQ(error, std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_FALSE(called);
    // A listing that failed to begin is not ended either, and no name is asked for.
    EXPECT_EQ(directory.calls, (std::vector<std::string>{"list_dir_begin"}));
}

} // namespace
