// A whole-file read over one engine-backed file.
#include "classdb/FileAccess/read.h"

#include "classdb/FileAccess/engine.h"

#include <cstdint>
#include <vector>

namespace gd::classdb::FileAccess {

gd::Result<std::string> ReadWhole(std::string_view path) {
    OpenResult opened = Open(path, Mode::Read);
    if (!opened.file) {
        return gd::Error("open " + std::string(path) + ": " + opened.error.message());
    }
    const std::int64_t length = opened.file->GetLength();
    const std::vector<std::uint8_t> bytes = opened.file->GetBuffer(length);
    const std::error_code error = ConvertEngineError(opened.file->GetError());
    opened.file->Close();
    if (static_cast<std::int64_t>(bytes.size()) != length ||
        (error && error != StreamError::EndOfStream)) {
        return gd::Error("read " + std::string(path) + ": " +
                         (error ? error.message() : std::string("the file ended early")));
    }
    return std::string(bytes.begin(), bytes.end());
}

} // namespace gd::classdb::FileAccess
