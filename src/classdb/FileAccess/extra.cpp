// Stream operations over an engine file and the mapping of engine error codes.
#include "classdb/FileAccess/extra.h"

#include <algorithm>
#include <cstring>

namespace gd::classdb::FileAccess {

namespace {

class StreamCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "stream"; }
    std::string message(int value) const override {
        switch (static_cast<StreamError>(value)) {
        case StreamError::EndOfStream:
            return "end of stream";
        case StreamError::ShortWrite:
            return "short write: the engine stored nothing";
        }
        return "stream error " + std::to_string(value);
    }
};

class EngineCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "engine"; }
    std::string message(int value) const override {
        return "engine error " + std::to_string(value);
    }
};

} // namespace

const std::error_category& StreamCategory() noexcept {
    static const StreamCategoryImpl category;
    return category;
}

std::error_code make_error_code(StreamError error) noexcept {
    return {static_cast<int>(error), StreamCategory()};
}

const std::error_category& EngineCategory() noexcept {
    static const EngineCategoryImpl category;
    return category;
}

std::error_code ConvertEngineError(std::int64_t code) noexcept {
    switch (code) {
    case 0:
        return {};
    case kFileNotFound:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case kFileNoPermission:
        return std::make_error_code(std::errc::permission_denied);
    case kFileAlreadyInUse:
        return std::make_error_code(std::errc::file_exists);
    case kFileEof:
        return make_error_code(StreamError::EndOfStream);
    default:
        return {static_cast<int>(code), EngineCategory()};
    }
}

Count Stream::Read(std::span<std::uint8_t> destination) {
    // Nothing asked, nothing to report: the file's error belongs to an earlier call.
    if (destination.empty()) {
        return {};
    }
    const std::vector<std::uint8_t> bytes =
        file_.GetBuffer(static_cast<std::int64_t>(destination.size()));
    const std::size_t count = std::min(bytes.size(), destination.size());
    if (count > 0) {
        std::memcpy(destination.data(), bytes.data(), count);
    }
    return {static_cast<std::int64_t>(count), FileError()};
}

Count Stream::Write(std::span<const std::uint8_t> source) {
    if (file_.StoreBuffer(source)) {
        return {static_cast<std::int64_t>(source.size()), {}};
    }
    std::error_code error = FileError();
    // A refused store never reads as success.
    if (!error && !source.empty()) {
        error = make_error_code(StreamError::ShortWrite);
    }
    return {0, error};
}

Count Stream::Seek(std::int64_t offset, std::int64_t whence) {
    switch (whence) {
    case 0:
        file_.Seek(offset);
        break;
    case 1:
        file_.Seek(offset + file_.GetPosition());
        break;
    case 2:
        file_.Seek(offset + file_.GetLength());
        break;
    default:
        break;
    }
    const std::int64_t position = file_.GetPosition();
    return {position, FileError()};
}

std::error_code Stream::Close() {
    file_.Close();
    return FileError();
}

gd::classdb::FileAccess::Stat Stream::Stat() {
    // Reading to the end leaves the end-of-stream code on the file; that says nothing about the
    // file's facts, so only other errors stop the stat.
    const auto failed = [this](std::error_code& error) {
        error = FileError();
        if (error == make_error_code(StreamError::EndOfStream)) {
            error.clear();
        }
        return static_cast<bool>(error);
    };
    gd::classdb::FileAccess::Stat result;
    std::error_code error;
    result.info.name = file_.GetPath();
    if (failed(error)) {
        return {{}, error};
    }
    result.info.size = file_.GetLength();
    if (failed(error)) {
        return {{}, error};
    }
    result.info.mode = 0666;
    result.info.modTime = static_cast<std::time_t>(file_.GetModifiedTime(file_.GetPath()));
    if (failed(error)) {
        return {{}, error};
    }
    return result;
}

} // namespace gd::classdb::FileAccess
