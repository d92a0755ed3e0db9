// Engine-backed FileCalls: an engine FileAccess object opened by path and called by method bind.
#pragma once

#include "classdb/FileAccess/extra.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace gd::classdb::FileAccess {

// The engine's open modes.
enum class Mode : std::int64_t { Read = 1, Write = 2, ReadWrite = 3, WriteRead = 7 };

struct OpenResult;

// One open engine file; it holds one reference to the engine object, released when it goes.
class EngineFile final : public FileCalls {
public:
    ~EngineFile() override;
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;

    std::string GetPath() override;
    std::int64_t GetLength() override;
    std::int64_t GetPosition() override;
    void Seek(std::int64_t position) override;
    std::vector<std::uint8_t> GetBuffer(std::int64_t length) override;
    bool StoreBuffer(std::span<const std::uint8_t> bytes) override;
    std::int64_t GetError() override;
    void Close() override;
    std::int64_t GetModifiedTime(const std::string& path) override;

    void* Object() const noexcept { return object_; }

private:
    friend OpenResult Open(std::string_view path, Mode mode);
    explicit EngineFile(void* object) noexcept : object_(object) {}

    void* object_;
};

struct OpenResult {
    std::unique_ptr<EngineFile> file; // null on failure
    std::error_code error;
};

// Opens `path` ("res://..." or "user://...") through the engine; the engine's open error,
// mapped, when it refuses.
OpenResult Open(std::string_view path, Mode mode);

// Whether the engine sees a file at `path`.
bool Exists(std::string_view path);

} // namespace gd::classdb::FileAccess
