// An engine FileAccess object behind FileCalls: each call is the FileAccess wrapper's.
#include "classdb/FileAccess/engine.h"

#include "classdb/FileAccess/FileAccess.h"
#include "classdb/FileAccess/calls.h"

namespace gd::classdb::FileAccess {

namespace {

constexpr std::int64_t kFailed = 1;

using Wrapper = ::gd::FileAccess;

bool Linked(std::string_view method) {
    return calls::Linked(Wrapper::methods, method);
}

Wrapper Of(void* object) {
    return Wrapper(gdreference::RawObject(object));
}

} // namespace

EngineFile::~EngineFile() {
    calls::Release(object_);
}

std::string EngineFile::GetPath() {
    return Linked("get_path") ? calls::TakeText(Of(object_).get_path()) : std::string();
}

std::int64_t EngineFile::GetLength() {
    return Linked("get_length") ? static_cast<std::int64_t>(Of(object_).get_length()) : 0;
}

std::int64_t EngineFile::GetPosition() {
    return Linked("get_position") ? static_cast<std::int64_t>(Of(object_).get_position()) : 0;
}

void EngineFile::Seek(std::int64_t position) {
    if (Linked("seek")) {
        Of(object_).seek(static_cast<std::uint64_t>(position));
    }
}

std::vector<std::uint8_t> EngineFile::GetBuffer(std::int64_t length) {
    if (!Linked("get_buffer")) {
        return {};
    }
    return calls::TakeBytes(Of(object_).get_buffer(length));
}

bool EngineFile::StoreBuffer(std::span<const std::uint8_t> bytes) {
    if (!Linked("store_buffer")) {
        return false;
    }
    return Of(object_).store_buffer(calls::EngineBytes(bytes));
}

std::int64_t EngineFile::GetError() {
    // An engine without the method cannot confirm anything went right.
    return Linked("get_error") ? calls::ErrorNumber(Of(object_).get_error()) : kFailed;
}

void EngineFile::Close() {
    if (Linked("close")) {
        Of(object_).close();
    }
}

std::int64_t EngineFile::GetModifiedTime(const std::string& path) {
    if (!Linked("get_modified_time")) {
        return 0;
    }
    return static_cast<std::int64_t>(Wrapper::get_modified_time(path));
}

OpenResult Open(std::string_view path, Mode mode) {
    if (!Linked("open")) {
        return {nullptr, ConvertEngineError(kFailed)};
    }
    void* object =
        calls::Keep(Wrapper::open(path, static_cast<enums::FileAccess::ModeFlags>(mode)));
    if (object == nullptr) {
        const std::int64_t code =
            Linked("get_open_error") ? calls::ErrorNumber(Wrapper::get_open_error()) : 0;
        // No object and no reason is still a failure.
        return {nullptr, ConvertEngineError(code == 0 ? kFailed : code)};
    }
    return {std::unique_ptr<EngineFile>(new EngineFile(object)), {}};
}

bool Exists(std::string_view path) {
    if (!Linked("file_exists")) {
        return false;
    }
    return Wrapper::file_exists(path);
}

} // namespace gd::classdb::FileAccess
