// Engine Callables over library functions, kept apart from the wrapper headers.
#include "pkg/nodes/callable.h"

#include "variant/Callable/engine.h"

namespace pkg::nodes {

Value MakeCallable(std::function<void()> function, std::string name) {
    gd::Callable::EngineCallable callable =
        gd::Callable::NewCallable([run = std::move(function)] { run(); }, std::move(name));
    return Value(callable.ToVariant());
}

Value MakeTextCallable(std::function<void(const std::string&)> function, std::string name) {
    gd::Callable::EngineCallable callable = gd::Callable::NewCallable(
        [run = std::move(function)](std::string text) { run(text); }, std::move(name));
    return Value(callable.ToVariant());
}

Value MakeIntCallable(std::function<void(std::int64_t)> function, std::string name) {
    gd::Callable::EngineCallable callable = gd::Callable::NewCallable(
        [run = std::move(function)](std::int64_t number) { run(number); }, std::move(name));
    return Value(callable.ToVariant());
}

Value MakeBoolCallable(std::function<void(bool)> function, std::string name) {
    gd::Callable::EngineCallable callable = gd::Callable::NewCallable(
        [run = std::move(function)](bool state) { run(state); }, std::move(name));
    return Value(callable.ToVariant());
}

Value MakeFloatCallable(std::function<void(double)> function, std::string name) {
    gd::Callable::EngineCallable callable = gd::Callable::NewCallable(
        [run = std::move(function)](double number) { run(number); }, std::move(name));
    return Value(callable.ToVariant());
}

} // namespace pkg::nodes
