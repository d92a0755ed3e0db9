// Change-only writing of the generated tree, with a manifest for removing stale files.
#include "output.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace bindgen {

namespace {

// Brings a directory in line with a set of generated files while touching as little as possible.
// WriteFiles compares each file with what is on disk and writes the ones that differ, then removes
// files the previous manifest lists but the new set lacks, and stores the new manifest last. That
// order matters: the old manifest is the sole record of what has become stale, so it must be read
// before it is replaced.
bool ReadWhole(const std::filesystem::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    return true;
}

// Writes through a temporary and a rename, so a reader never sees half a file.
void WriteWhole(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // Closed before the test so that a failure of the last buffered write is seen too, and the
        // rename never puts a short file in place.
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

} // namespace

WriteReport WriteFiles(const std::filesystem::path& root, const FileSet& files) {
    WriteReport report;
    for (const auto& [relative, content] : files) {
        const std::filesystem::path path = root / relative;
        std::string existing;
        // A file that cannot be read counts as different and is written.
        if (ReadWhole(path, existing) && existing == content) {
            ++report.unchanged;
            continue;
        }
        WriteWhole(path, content);
        ++report.written;
    }

    const std::filesystem::path manifest = root / manifest_name;
    std::string previous;
    if (ReadWhole(manifest, previous)) {
        std::istringstream lines(previous);
        std::string relative;
        while (std::getline(lines, relative)) {
            // Only plain relative paths the generator could have written are considered.
            if (relative.empty() || files.count(relative) != 0 ||
                relative.find("..") != std::string::npos || relative.front() == '/') {
                continue;
            }
            std::error_code error;
            // The error code form reports a file that is already gone as false instead of
            // throwing, so it is simply not counted.
            if (std::filesystem::remove(root / relative, error)) {
                ++report.removed;
                std::filesystem::path folder = (root / relative).parent_path();
                // Goes up one level: the folder that held the file is dropped once empty, its own
                // parent is not looked at.
                if (std::filesystem::is_empty(folder, error)) {
                    std::filesystem::remove(folder, error);
                }
            }
        }
    }
    std::string listing;
    for (const auto& [relative, content] : files) {
        listing += relative;
        listing += '\n';
    }
    std::string existing;
    if (!ReadWhole(manifest, existing) || existing != listing) {
        WriteWhole(manifest, listing);
    }
    return report;
}

} // namespace bindgen
