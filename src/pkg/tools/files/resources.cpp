// Reading a project resource whole through the engine's file access.
#include "pkg/tools/files/resources.h"

#include "classdb/FileAccess/read.h"

namespace pkg::tools::files {

gd::Result<std::string> ReadResource(std::string_view path) {
    return gd::classdb::FileAccess::ReadWhole(path);
}

} // namespace pkg::tools::files
