// A tap on the process's standard output: what the game writes there itself, line by line, for
// the stand-in's log, while every byte still reaches the original output.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace fakeengine {

class OutputTap {
public:
    OutputTap() = default;
    OutputTap(const OutputTap&) = delete;
    OutputTap& operator=(const OutputTap&) = delete;
    ~OutputTap() { stop(); }

    // Routes standard output through a pipe; a thread copies it on and hands each complete
    // line (without its line break) to `line`. False, and nothing changed, when it cannot.
    bool start(std::function<void(std::string)> line);
    // Puts standard output back and hands on what is left, a last line without a break too.
    void stop();

private:
    std::function<void(std::string)> line_;
    std::thread reader_;
    int original_ = -1;
    int read_end_ = -1;
};

} // namespace fakeengine
