// The surface-name to material table of model imports: its file, and which material a surface
// gets.
#pragma once

#include "internal/base/result.h"
#include "internal/json/codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::tools::imports {

inline constexpr std::string_view kTablePath =
    "res://assets/prefabs/env_scripts/mat_replace/table.json";
inline constexpr std::string_view kMaterialsFolder = "res://assets/materials/";

struct tableEntry {
    std::vector<std::string> Find; // surface names, matched exactly
    std::string Replace;           // a file of the materials folder, with its extension

    static gd::json::Fields<tableEntry> describe() {
        return gd::json::Fields<tableEntry>("tableEntry")
            .Add("find", &tableEntry::Find)
            .Add("replace", &tableEntry::Replace);
    }
    friend bool operator==(const tableEntry&, const tableEntry&) = default;
};

using Table = std::vector<tableEntry>;

gd::Result<Table> DecodeTable(std::string_view text);

// The material path for a surface: the first entry listing the name exactly whose "replace" is
// not empty. Nothing when no entry gives one.
std::optional<std::string> MaterialFor(const Table& table, std::string_view surface);

} // namespace pkg::tools::imports
