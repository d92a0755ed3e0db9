// Reading a project resource whole through the engine's file access.
#include "pkg/tools/files/resources.h"

#include "classdb/FileAccess/engine.h"

#include <cstdint>
#include <vector>

namespace pkg::tools::files {

gd::Result<std::string> ReadResource(std::string_view path) {
    namespace engine = gd::classdb::FileAccess;
    engine::OpenResult opened = engine::Open(path, engine::Mode::Read);
    if (!opened.file) {
        return gd::Error("open " + std::string(path) + ": " + opened.error.message());
    }
    const std::int64_t length = opened.file->GetLength();
    const std::vector<std::uint8_t> bytes = opened.file->GetBuffer(length);
    const std::error_code error = engine::ConvertEngineError(opened.file->GetError());
    opened.file->Close();
    if (static_cast<std::int64_t>(bytes.size()) != length ||
        (error && error != engine::StreamError::EndOfStream)) {
        return gd::Error("read " + std::string(path) + ": " +
                         (error ? error.message() : std::string("the file ended early")));
    }
    return std::string(bytes.begin(), bytes.end());
}

} // namespace pkg::tools::files
