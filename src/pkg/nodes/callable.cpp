// Engine Callables over library functions, kept apart from the wrapper headers.
#include "pkg/nodes/callable.h"

#include "variant/Callable/native.h"

namespace pkg::nodes {

// Wraps library functions for the engine by moving each into a lambda that gd::Callable::Checked
// receives with the name. The lambdas differ in their parameter, which fixes the argument the
// function gets. Each lambda owns its function, but anything that function refers to must still
// exist when it runs. An empty function is not rejected here, so callers must pass a real one.
gd::Callable::Function MakeCallable(std::function<void()> function, std::string name) {
    return gd::Callable::Checked([run = std::move(function)] { run(); }, std::move(name));
}

gd::Callable::Function MakeTextCallable(std::function<void(const std::string&)> function,
                                        std::string name) {
    // The string belongs to the lambda's call, so a function that needs the text later must copy
    // it.
    return gd::Callable::Checked(
        [run = std::move(function)](std::string text) { run(text); }, std::move(name));
}

gd::Callable::Function MakeIntCallable(std::function<void(std::int64_t)> function,
                                       std::string name) {
    return gd::Callable::Checked(
        [run = std::move(function)](std::int64_t number) { run(number); }, std::move(name));
}

gd::Callable::Function MakeBoolCallable(std::function<void(bool)> function, std::string name) {
    return gd::Callable::Checked(
        [run = std::move(function)](bool state) { run(state); }, std::move(name));
}

gd::Callable::Function MakeFloatCallable(std::function<void(double)> function, std::string name) {
    return gd::Callable::Checked(
        [run = std::move(function)](double number) { run(number); }, std::move(name));
}

} // namespace pkg::nodes
