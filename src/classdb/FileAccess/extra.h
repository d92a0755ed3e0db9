// An engine file as a byte stream: read, write, seek, close and stat, with the engine's error
// codes turned into the standard errors for a missing file, a denied permission, an existing
// file and the end of a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace gd::classdb::FileAccess {

// Engine error codes with a standard meaning here.
inline constexpr std::int64_t kFileNotFound = 7;
inline constexpr std::int64_t kFileNoPermission = 10;
inline constexpr std::int64_t kFileAlreadyInUse = 11;
inline constexpr std::int64_t kFileEof = 18;

// Errors of streams that have no standard error code.
enum class StreamError {
    EndOfStream = 1, // the stream has no more bytes
    ShortWrite = 2,  // the engine stored nothing and said nothing about why
};
const std::error_category& StreamCategory() noexcept;
std::error_code make_error_code(StreamError error) noexcept;

// Engine error codes that keep their own number.
const std::error_category& EngineCategory() noexcept;

// The engine's error code as a stream error; 0 is no error.
std::error_code ConvertEngineError(std::int64_t code) noexcept;

// The engine methods a stream needs from one open file. The engine-backed implementation calls
// the file's methods; tests give their own.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual std::string GetPath() = 0;
    virtual std::int64_t GetLength() = 0;
    virtual std::int64_t GetPosition() = 0;
    virtual void Seek(std::int64_t position) = 0;
    virtual std::vector<std::uint8_t> GetBuffer(std::int64_t length) = 0;
    virtual bool StoreBuffer(std::span<const std::uint8_t> bytes) = 0;
    virtual std::int64_t GetError() = 0;
    virtual void Close() = 0;
    virtual std::int64_t GetModifiedTime(const std::string& path) = 0;
};

struct Count {
    std::int64_t count = 0;
    std::error_code error;
};

// A snapshot of a file's facts, taken at Stat.
struct FileInfo {
    std::string name;
    std::int64_t size = 0;
    std::uint32_t mode = 0666;
    std::time_t modTime = 0;

    const std::string& Name() const noexcept { return name; }
    std::int64_t Size() const noexcept { return size; }
    std::uint32_t Mode() const noexcept { return mode; }
    std::time_t ModTime() const noexcept { return modTime; }
    bool IsDir() const noexcept { return false; }
};

struct Stat {
    FileInfo info;
    std::error_code error;
};

// The stream operations over one file's calls.
class Stream {
public:
    explicit Stream(FileCalls& file) noexcept : file_(file) {}

    Count Read(std::span<std::uint8_t> destination);
    Count Write(std::span<const std::uint8_t> source);
    // whence: 0 from the start, 1 from the current position, 2 from the end.
    Count Seek(std::int64_t offset, std::int64_t whence);
    std::error_code Close();
    gd::classdb::FileAccess::Stat Stat();

private:
    std::error_code FileError() { return ConvertEngineError(file_.GetError()); }

    FileCalls& file_;
};

} // namespace gd::classdb::FileAccess

template <>
struct std::is_error_code_enum<gd::classdb::FileAccess::StreamError> : std::true_type {};
