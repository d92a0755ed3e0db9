// Shared helpers of the generator tests: fixtures, whole-file reads and scratch folders.
#pragma once

#include "support/class_blocks.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace bindgen_test {

// The generator's tests read their fixtures and outputs with the suites' one whole-file read.
inline constexpr auto& ReadText = support::ReadWhole;

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(GD_TEST_DATA_DIR) / "fixtures" / name;
}

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("bindgen-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace bindgen_test
