// The generator as a library: read a description, select classes, write the wrappers.
#pragma once

#include "emit.h"
#include "output.h"

#include <filesystem>
#include <optional>
#include <string>

namespace bindgen {

struct Options {
    std::filesystem::path description;
    std::filesystem::path output;
    std::optional<std::filesystem::path> profile; // every class when absent
    std::string build_configuration = "float_64";
};

struct Outcome {
    std::size_t classes = 0;
    WriteReport files;
};

// Throws DescriptionError for a malformed description or profile, std::runtime_error for
// files that cannot be read or written.
Outcome Generate(const Options& options);

} // namespace bindgen
