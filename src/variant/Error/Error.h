// Engine error numbers (0 is success) with their fixed texts, and the bridge to library errors.
#pragma once

#include "internal/base/result.h"

#include <cstdint>
#include <optional>
#include <string>

// The engine's error number lives in its own namespace so it does not clash with gd::Error, the
// library's error value.
namespace gd::ErrorCode {

enum class Code : std::uint8_t {
    Ok = 0,
    Failed = 1,
    Unavailable = 2,
    Unconfigured = 3,
    Unauthorized = 4,
    ParameterRangeError = 5,
    OutOfMemory = 6,
    FileNotFound = 7,
    FileBadDrive = 8,
    FileBadPath = 9,
    FileNoPermission = 10,
    FileAlreadyInUse = 11,
    FileCantOpen = 12,
    FileCantWrite = 13,
    FileCantRead = 14,
    FileUnrecognized = 15,
    FileCorrupt = 16,
    FileMissingDependencies = 17,
    FileEof = 18,
    CantOpen = 19,
    CantCreate = 20,
    QueryFailed = 21,
    AlreadyInUse = 22,
    Locked = 23,
    Timeout = 24,
    CantConnect = 25,
    CantResolve = 26,
    ConnectionError = 27,
    CantAcquireResource = 28,
    CantFork = 29,
    InvalidData = 30,
    InvalidParameter = 31,
    AlreadyExists = 32,
    DoesNotExist = 33,
    DatabaseCantRead = 34,
    DatabaseCantWrite = 35,
    CompilationFailed = 36,
    MethodNotFound = 37,
    LinkFailed = 38,
    ScriptFailed = 39,
    CyclicLink = 40,
    InvalidDeclaration = 41,
    DuplicateSymbol = 42,
    ParseError = 43,
    Busy = 44,
    Skip = 45,
    Help = 46,
    Bug = 47,
    PrinterOnFire = 48,
};

// The code's fixed text; numbers without one give "Unknown Error.Code: <number>".
std::string Text(Code code);

// A library error as an engine error number: 0 without an error, 1 (Failed) for any error.
constexpr Code New(const gd::Error* error) noexcept {
    return error ? Code::Failed : Code::Ok;
}
inline Code New(const std::optional<gd::Error>& error) noexcept {
    return error ? Code::Failed : Code::Ok;
}
inline Code New(const gd::Result<void>& result) noexcept {
    return result.ok() ? Code::Ok : Code::Failed;
}

// An engine result as the library reports it: no error for 0, else an error with the code's text.
gd::Result<void> Check(Code code);

} // namespace gd::ErrorCode
