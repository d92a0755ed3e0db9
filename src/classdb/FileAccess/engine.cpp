// An engine FileAccess object behind FileCalls: each call is the file's method bind.
#include "classdb/FileAccess/engine.h"

#include "classdb/FileAccess/calls.h"
#include "internal/gdextension/interface.h"

namespace gd::classdb::FileAccess {

namespace {

constexpr std::int64_t kFailed = 1;

// Binds are looked up per call: a cached bind could outlive the engine that gave it.
calls::Method Bind(std::string_view method, std::int64_t hash) {
    return {"FileAccess", method, hash};
}

} // namespace

EngineFile::~EngineFile() {
    calls::Release(object_);
}

std::string EngineFile::GetPath() {
    return Bind("get_path", 201670096).Text(object_);
}

std::int64_t EngineFile::GetLength() {
    return Bind("get_length", 3905245786).Integer(object_);
}

std::int64_t EngineFile::GetPosition() {
    return Bind("get_position", 3905245786).Integer(object_);
}

void EngineFile::Seek(std::int64_t position) {
    const void* const arguments[] = {&position};
    Bind("seek", 1286410249).Call(object_, arguments, nullptr);
}

std::vector<std::uint8_t> EngineFile::GetBuffer(std::int64_t length) {
    return calls::BytesOf(Bind("get_buffer", 4131300905), object_, length);
}

bool EngineFile::StoreBuffer(std::span<const std::uint8_t> bytes) {
    const calls::Method method = Bind("store_buffer", 114037665);
    if (!method.Ready()) {
        return false;
    }
    const calls::EngineBytes buffer(bytes);
    gd::gdextension::Bool stored = 0;
    const void* const arguments[] = {buffer.get()};
    method.Call(object_, arguments, &stored);
    return stored != 0;
}

std::int64_t EngineFile::GetError() {
    const calls::Method method = Bind("get_error", 3185525595);
    // An engine without the method cannot confirm anything went right.
    return method.Ready() ? method.Integer(object_) : kFailed;
}

void EngineFile::Close() {
    Bind("close", 3218959716).Plain(object_);
}

std::int64_t EngineFile::GetModifiedTime(const std::string& path) {
    return Bind("get_modified_time", 1597066294).IntegerOfText(nullptr, path);
}

OpenResult Open(std::string_view path, Mode mode) {
    const calls::Method open = Bind("open", 263029768);
    if (!open.Ready()) {
        return {nullptr, ConvertEngineError(kFailed)};
    }
    const calls::EngineString text(path);
    const auto flags = static_cast<std::int64_t>(mode);
    const void* const arguments[] = {text.get(), &flags};
    void* object = open.ObjectOf(nullptr, arguments);
    if (object == nullptr) {
        const std::int64_t code = Bind("get_open_error", 1369211937).Integer(nullptr);
        // No object and no reason is still a failure.
        return {nullptr, ConvertEngineError(code == 0 ? kFailed : code)};
    }
    return {std::unique_ptr<EngineFile>(new EngineFile(object)), {}};
}

bool Exists(std::string_view path) {
    return Bind("file_exists", 363442012).BoolOfText(nullptr, path);
}

} // namespace gd::classdb::FileAccess
