// Engine Callables read from variants, as library Functions whose calls go to the engine, and
// C++ function values to and from engine Callables.
#pragma once

#include "internal/base/abort.h"
#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "variant/Callable/Callable.h"
#include "variant/Callable/engine.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace gd::convert {

// A Function over a copy of the Callable `raw` holds. The copy lives in a temporary variant
// handle, so the Function works until the handle sweep releases it (pin or call it to keep it).
gd::Callable::Function EngineFunction(const Raw& raw);

// For a Function over an engine Callable (EngineFunction's), a copy of that Callable the
// caller owns; nothing for any other Function. Aborts with the invalid-reference message when
// the Function's handle was released.
std::optional<gdx::Callable> EngineCallableOf(const gd::Callable::Function& function);

namespace detail {

// Calls the Callable behind `callable` with the converted arguments; the result is a new
// temporary handle. Aborts with the engine's call error.
internal::Variant CallEngine(const internal::Variant& callable,
                             std::span<const internal::Variant> arguments);
// Emits the engine Signal `signal` holds with the converted arguments, as a signal value would.
void EmitEngine(const Raw& signal, std::span<const internal::Variant> arguments);

} // namespace detail

// Function values cross as new engine Callables whose parameters are checked against what the
// engine passes; null ones as Nil. Read back from a Callable, a function value calls the engine,
// its arguments crossing as variants and its result read as R ("invalid return type" when the
// result cannot be). Read back from a Signal, a function without a result emits the signal with
// its arguments; a signal gives nothing back, so a function with a result cannot be one.
template <typename R, typename... A>
requires(Convertible<std::remove_cvref_t<A>>&&...) struct Traits<std::function<R(A...)>> {
    using Function = std::function<R(A...)>;
    static constexpr gd::Type type = gd::Type::Callable;
    static constexpr std::string_view name = "func";
    static Owned Put(const Function& value) {
        if (!value) {
            return Owned{};
        }
        return gd::Callable::NewCallable(value, "<function value>").ToVariant();
    }
    static Result<Function> Take(const Raw& raw) {
        if (IsNil(raw)) {
            return Function{};
        }
        if constexpr (std::is_void_v<R>) {
            if (TypeOf(raw) == gd::Type::Signal) {
                // The function keeps its own copy of the Signal, released with the function.
                auto signal = std::make_shared<Owned>(Copy(raw));
                return Function([signal](A... arguments) {
                    const std::array<internal::Variant, sizeof...(A)> converted{
                        NewVariant(std::remove_cvref_t<A>(arguments))...};
                    detail::EmitEngine(signal->raw(), converted);
                    for (const internal::Variant& argument : converted) {
                        argument.Free();
                    }
                });
            }
        }
        if (TypeOf(raw) != gd::Type::Callable) {
            return CannotConvert(raw, name);
        }
        // The function keeps its own copy of the Callable, released with the function.
        auto callable = std::make_shared<Owned>(Copy(raw));
        return Function([callable](A... arguments) -> R {
            const internal::Variant self = internal::Variant::Track(callable->raw());
            const std::array<internal::Variant, sizeof...(A)> converted{
                NewVariant(std::remove_cvref_t<A>(arguments))...};
            const internal::Variant result = detail::CallEngine(self, converted);
            for (const internal::Variant& argument : converted) {
                argument.Free();
            }
            if constexpr (std::is_void_v<R>) {
                result.Free();
            } else {
                Result<R> value = Traits<R>::Take(result.Resolve());
                result.Free();
                if (!value) {
                    Fail("invalid return type");
                }
                return std::move(value).value();
            }
        });
    }
};

} // namespace gd::convert
