// Reading the material table and matching surface names against it.
#include "pkg/tools/imports/table.h"

#include "internal/json/json.h"

namespace pkg::tools::imports {

// Parses the table's JSON and answers lookups by scanning entries in file order, so an earlier
// match wins over a later one.
gd::Result<Table> DecodeTable(std::string_view text) {
    return gd::json::Parse<Table>(text);
}

std::optional<std::string> MaterialFor(const Table& table, std::string_view surface) {
    for (const tableEntry& entry : table) {
        // Skipped before its names are compared, so an entry with no replacement cannot hide a
        // later one listing the same surface.
        if (entry.Replace.empty()) {
            continue;
        }
        for (const std::string& name : entry.Find) {
            if (name == surface) {
                return std::string(kMaterialsFolder) + entry.Replace;
            }
        }
    }
    return std::nullopt;
}

} // namespace pkg::tools::imports
