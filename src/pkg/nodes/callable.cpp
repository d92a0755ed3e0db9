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

} // namespace pkg::nodes
