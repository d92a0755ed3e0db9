// The generator as a library: read a description, select classes, write the wrappers.
#pragma once

#include "emit.h"
#include "output.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bindgen {

struct Options {
    std::filesystem::path description;
    std::filesystem::path output;
    std::optional<std::filesystem::path> profile; // every class when absent
    std::string build_configuration = "float_64";
    // A method whose hash is not the one its signature gives stops generation, unless this
    // turns it into a warning (a dump of an engine whose rule this generator does not know).
    bool warn_on_hash_mismatch = false;
};

struct Outcome {
    std::size_t classes = 0;
    WriteReport files;
    std::vector<std::string> warnings; // for standard error, one line each
};

// Throws DescriptionError for a malformed description or profile or a wrong method hash,
// std::runtime_error for files that cannot be read or written.
Outcome Generate(const Options& options);

} // namespace bindgen
