// A program run through the shell for a test: its exit status and all it wrote.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace support {

struct CommandRun {
    int status = -1;    // the exit code; -1 when the shell could not start or the program died
    std::string output; // standard output and error together, in the order written
};

// Runs `command` with its standard error joined to its standard output.
inline CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, read);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace support
