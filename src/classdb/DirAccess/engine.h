// Engine-backed DirectoryCalls: an engine DirAccess object opened by path and called by bind.
#pragma once

#include "classdb/DirAccess/extra.h"

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace gd::classdb::DirAccess {

struct OpenResult;

// One open engine directory; it holds one reference to the engine object, released when it goes.
class EngineDirectory final : public DirectoryCalls {
public:
    ~EngineDirectory() override;
    EngineDirectory(const EngineDirectory&) = delete;
    EngineDirectory& operator=(const EngineDirectory&) = delete;

    std::int64_t ListDirBegin() override;
    std::string GetNext() override;
    void ListDirEnd() override;

    // A new directory inside this one (or at an absolute engine path); the mapped engine error.
    std::error_code MakeDir(std::string_view path);
    bool DirExists(std::string_view path);
    bool FileExists(std::string_view path);

private:
    friend OpenResult Open(std::string_view path);
    explicit EngineDirectory(void* object) noexcept : object_(object) {}

    void* object_;
};

struct OpenResult {
    std::unique_ptr<EngineDirectory> directory; // null on failure
    std::error_code error;
};

// Opens the directory at `path` through the engine; the engine's open error, mapped, when it
// refuses.
OpenResult Open(std::string_view path);

} // namespace gd::classdb::DirAccess
