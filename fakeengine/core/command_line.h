// The engine-like command line and the .gdextension file format.
#pragma once

#include "core/engine.h"

#include <string>
#include <vector>

namespace fakeengine {

struct CommandLine {
    Options options;
    std::string extension_file; // --extension
    std::string library;        // --library override
    bool dump_api = false;
    std::string error; // set when the line cannot be used
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);

struct ExtensionFile {
    std::string entry_symbol;
    std::string library; // the linux.x86_64 entry, "res://" resolved against the project
    std::string error;
};

ExtensionFile read_extension_file(const std::string& path, const std::string& project_dir);

// Loads the extension named on the command line into the engine; an error text on failure.
std::string load_extension(Engine& engine, const CommandLine& line);

// Writes the loaded API description as JSON to `path` ("-" for standard output).
std::string dump_api(const Engine& engine, const std::string& path);

} // namespace fakeengine
