// The standard-output tap: a pipe in place of file descriptor 1 and a thread that reads it.
#include "core/output_tap.h"

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fakeengine {

namespace {
// The C run time's descriptor calls under their POSIX names and types.
#ifdef _WIN32
using ssize_t = int;
int pipe(int ends[2]) {
    return ::_pipe(ends, 65536, _O_BINARY);
}
int dup(int descriptor) {
    return ::_dup(descriptor);
}
int dup2(int from, int to) {
    return ::_dup2(from, to);
}
int close(int descriptor) {
    return ::_close(descriptor);
}
ssize_t read(int descriptor, void* buffer, std::size_t size) {
    return ::_read(descriptor, buffer, static_cast<unsigned>(size));
}
ssize_t write(int descriptor, const void* buffer, std::size_t size) {
    return ::_write(descriptor, buffer, static_cast<unsigned>(size));
}
#else
using ::close;
using ::dup;
using ::dup2;
using ::pipe;
using ::read;
using ::write;
#endif
} // namespace

bool OutputTap::start(std::function<void(std::string)> line) {
    if (original_ >= 0) {
        return true;
    }
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) {
        return false;
    }
    std::fflush(stdout);
    const int original = dup(STDOUT_FILENO);
    if (original < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        if (original >= 0) {
            close(original);
        }
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    close(ends[1]);
    original_ = original;
    read_end_ = ends[0];
    line_ = std::move(line);
    reader_ = std::thread([this] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(read_end_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            // Copied on first, so the output keeps its pace whatever the log does.
            for (ssize_t written = 0; written < got;) {
                const ssize_t step =
                    write(original_, buffer + written, static_cast<std::size_t>(got - written));
                if (step <= 0) {
                    break;
                }
                written += step;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                line_(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        if (!pending.empty()) {
            line_(pending);
        }
    });
    return true;
}

void OutputTap::stop() {
    if (original_ < 0) {
        return;
    }
    std::fflush(stdout);
    // The pipe's last writer goes: the reader sees its end.
    dup2(original_, STDOUT_FILENO);
    reader_.join();
    close(read_end_);
    close(original_);
    original_ = read_end_ = -1;
}

} // namespace fakeengine
