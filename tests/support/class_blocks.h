// A registration dump cut down to the classes one test owns, and the whole text of a golden
// file it is compared with.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The whole file; empty when it cannot be read.
inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The dump's blocks of the named classes, in the dump's order: each block runs from its
// "class <name> " line to the next class line, so each package's test owns the surfaces of the
// classes it adds.
inline std::string ClassBlocks(std::string_view dump, const std::vector<std::string>& names) {
    std::string kept;
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find("\nclass ", start);
        end = end == std::string_view::npos ? dump.size() : end + 1;
        const std::string_view block = dump.substr(start, end - start);
        for (const std::string& name : names) {
            if (block.starts_with("class " + name + " ")) {
                kept += block;
            }
        }
        start = end;
    }
    return kept;
}

} // namespace support
