// The stand-in engine's host executable: loads the extension, runs levels and frames, and
// exits non-zero on any leak or misuse it saw.
#include "core/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    fakeengine::CommandLine line = fakeengine::parse_command_line(arguments);
    if (!line.error.empty()) {
        std::fprintf(stderr, "fakeengine: %s\n", line.error.c_str());
        return 2;
    }
    fakeengine::Engine engine(line.options);
    if (line.dump_api) {
        // Like the engine, the description goes to extension_api.json in the working folder.
        std::string error = fakeengine::dump_api(engine, "extension_api.json");
        if (!error.empty()) {
            std::fprintf(stderr, "fakeengine: %s\n", error.c_str());
            return 1;
        }
        return fakeengine::failures().count() == 0 ? 0 : 1;
    }
    if (std::string error = fakeengine::load_extension(engine, line); !error.empty()) {
        std::fprintf(stderr, "fakeengine: %s\n", error.c_str());
        return 1;
    }
    return engine.run();
}
