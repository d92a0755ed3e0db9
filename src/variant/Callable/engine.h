// Library functions handed to the engine as custom Callables: the table of held functions, the
// eight callbacks the engine calls them through, and the conversion of a Function to a variant.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/values.h"
#include "variant/Callable/Callable.h"
#include "variant/any.h"
#include "variant/type.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::Callable {

namespace gdx = gd::gdextension;

// What the engine's calls reach: parameters described at run time so the engine's arguments can
// be checked and converted before the function runs.
struct Target {
    using Converter = gd::Result<gd::Any> (*)(const gdx::Variant& raw);
    // Fixed parameters, a variadic tail counting as one.
    std::int64_t parameters = 0;
    bool variadic = false;
    // No parameters and no result: the engine's arguments are ignored.
    bool simple = false;
    // Per parameter; the variadic one's entry is its element type.
    std::vector<gd::Type> types;
    std::vector<Converter> converters;
    // Gets the converted arguments (variadic ones flattened at the end) and returns an owned
    // engine variant, or Nil for a function without result.
    std::function<gdx::Variant(std::span<const gd::Any>)> call;
    // Set when every parameter is fixed: converts the engine's arguments (`parameters` of them)
    // straight to the parameter types and calls the function, with no dynamic values between.
    // False, with the position of the first argument that did not convert in `failed`, leaves
    // `out` untouched and the function uncalled.
    std::function<bool(const gdx::Variant* const* arguments, gdx::Variant& out,
                       std::int32_t& failed)>
        direct;
    std::string name;
};

// An engine Callable owned by the library; destroying it drops the library's engine copy.
class EngineCallable {
public:
    EngineCallable() = default;
    explicit EngineCallable(gdx::Callable raw) noexcept : raw_(raw) {}
    EngineCallable(const EngineCallable&) = delete;
    EngineCallable& operator=(const EngineCallable&) = delete;
    EngineCallable(EngineCallable&& other) noexcept : raw_(std::exchange(other.raw_, {})) {}
    EngineCallable& operator=(EngineCallable&& other) noexcept;
    ~EngineCallable() { Reset(); }

    const gdx::Callable& raw() const noexcept { return raw_; }
    // The table handle the engine passes back to the callbacks.
    gdx::FunctionID handle() const noexcept { return handle_; }
    void Reset() noexcept;
    // A new engine variant holding a copy.
    gd::convert::Owned ToVariant() const;
    // Gives the library's engine copy to the caller, who destroys it; this is empty afterwards.
    gdx::Callable Release() noexcept {
        handle_ = 0;
        return std::exchange(raw_, {});
    }

private:
    friend EngineCallable Make(std::shared_ptr<const Target> target, std::optional<Function> id);
    gdx::Callable raw_;
    gdx::FunctionID handle_ = 0;
};

namespace detail {

// One engine argument as the parameter type P wants.
template <typename P>
gd::Result<std::remove_cvref_t<P>> TakeArgument(const gdx::Variant& raw) {
    using Plain = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<Plain, gd::Any>) {
        return gd::convert::Interface(raw);
    } else {
        return gd::convert::Traits<Plain>::Take(raw);
    }
}

template <typename P>
gd::Result<gd::Any> ConvertArgument(const gdx::Variant& raw) {
    using Plain = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<Plain, gd::Any>) {
        return TakeArgument<P>(raw);
    } else {
        return gd::Any::New(GD_TRY(TakeArgument<P>(raw)));
    }
}

template <typename P>
std::remove_cvref_t<P> Extract(const gd::Any& value) {
    using Plain = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<Plain, gd::Any>) {
        return value;
    } else {
        std::optional<Plain> held = value.TryGet<Plain>();
        if (!held) {
            gd::Fail("callable argument lost its type: " + std::string(value.HeldName()));
        }
        return std::move(*held);
    }
}

template <typename T>
inline constexpr bool kVariadicTail = std::is_same_v<std::remove_cvref_t<T>, std::vector<gd::Any>>;

// Several results (a pair or tuple): the first reaches the engine, the others are dropped.
template <typename T>
struct Several : std::false_type {};
template <typename... T>
struct Several<std::tuple<T...>> : std::bool_constant<(sizeof...(T) > 0)> {};
template <typename A, typename B>
struct Several<std::pair<A, B>> : std::true_type {};

template <typename R>
gdx::Variant PutResult(R&& result) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (Several<Plain>::value) {
        return PutResult(std::get<0>(std::forward<R>(result)));
    } else {
        // The result goes to the engine: an object in it is handed over, so the sweep does not
        // free what the engine now holds.
        gd::convert::Owned out = gd::convert::Traits<Plain>::Put(result);
        gd::convert::HandOver(result);
        return out.release();
    }
}

template <typename F, typename Parameters, std::size_t... I>
std::shared_ptr<Target> Describe(F function, std::string name, std::index_sequence<I...>) {
    using Signature = FunctionSignature<F>;
    using Result = typename Signature::Result;
    constexpr std::size_t count = sizeof...(I);
    constexpr bool variadic = [] {
        if constexpr (count == 0) {
            return false;
        } else {
            return kVariadicTail<std::tuple_element_t<count - 1, Parameters>>;
        }
    }();
    auto target = std::make_shared<Target>();
    target->parameters = static_cast<std::int64_t>(count);
    target->variadic = variadic;
    target->simple = count == 0 && std::is_void_v<Result>;
    target->name = std::move(name);
    auto describe = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        using P = std::remove_cvref_t<std::tuple_element_t<K, Parameters>>;
        if constexpr (variadic && K == count - 1) {
            target->types.push_back(gd::Type::Nil);
            target->converters.push_back(&ConvertArgument<gd::Any>);
        } else {
            target->types.push_back(gd::convert::Traits<P>::type);
            target->converters.push_back(&ConvertArgument<P>);
        }
    };
    (void)describe; // unused when there are no parameters
    (describe(std::integral_constant<std::size_t, I>{}), ...);
    target->call = [function](std::span<const gd::Any> arguments) -> gdx::Variant {
        (void)arguments;
        auto at = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            using P = std::tuple_element_t<K, Parameters>;
            if constexpr (variadic && K == count - 1) {
                return std::vector<gd::Any>(arguments.begin() + K, arguments.end());
            } else {
                return Extract<P>(arguments[K]);
            }
        };
        if constexpr (std::is_void_v<Result>) {
            std::invoke(function, at(std::integral_constant<std::size_t, I>{})...);
            return gdx::Variant{};
        } else {
            return PutResult(
                std::invoke(function, at(std::integral_constant<std::size_t, I>{})...));
        }
    };
    if constexpr (!variadic && count > 0) {
        target->direct = [function](const gdx::Variant* const* arguments, gdx::Variant& out,
                                    std::int32_t& failed) -> bool {
            const gdx::Variant empty{};
            std::tuple<std::optional<std::remove_cvref_t<std::tuple_element_t<I, Parameters>>>...>
                values;
            bool converted = true;
            // In order, and no further once one fails, as the engine reports the first.
            auto take = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
                if (!converted) {
                    return;
                }
                const gdx::Variant& raw =
                    arguments != nullptr && arguments[K] != nullptr ? *arguments[K] : empty;
                auto value = TakeArgument<std::tuple_element_t<K, Parameters>>(raw);
                if (!value) {
                    converted = false;
                    failed = static_cast<std::int32_t>(K);
                    return;
                }
                std::get<K>(values).emplace(std::move(value).value());
            };
            (take(std::integral_constant<std::size_t, I>{}), ...);
            if (!converted) {
                return false;
            }
            if constexpr (std::is_void_v<Result>) {
                std::invoke(function, std::move(*std::get<I>(values))...);
                out = gdx::Variant{};
            } else {
                out = PutResult(std::invoke(function, std::move(*std::get<I>(values))...));
            }
            return true;
        };
    }
    return target;
}

} // namespace detail

// Makes an engine Callable the engine calls back through the callable callbacks. The table
// entry lives until the engine drops its last copy.
EngineCallable Make(std::shared_ptr<const Target> target, std::optional<Function> id = {});

// A library Function as an engine Callable: arguments reach it as dynamic values and its result
// goes back through the dynamic value conversion. Nil makes a Callable that does nothing.
EngineCallable NewCallable(const Function& function);
// The same, but the engine finds two Callables of equal Functions equal (for disconnecting).
EngineCallable NewComparableCallable(const Function& function);

// A C++ function or function object as an engine Callable, its parameter types checked against
// the engine's arguments. A last parameter of std::vector<gd::Any> takes any further arguments.
template <typename F>
requires detail::Invocable<std::decay_t<F>>
    EngineCallable NewCallable(F&& function, std::string name = "<native callable>") {
    using Kind = std::decay_t<F>;
    using Parameters = typename detail::FunctionSignature<Kind>::Parameters;
    return Make(detail::Describe<Kind, Parameters>(
        std::forward<F>(function), std::move(name),
        std::make_index_sequence<std::tuple_size_v<Parameters>>{}));
}

// A Function that owns `callable`: it crosses to the engine as that very Callable, so every
// engine method it is passed to (connect, then is_connected or disconnect) sees one callable,
// checked against the engine's arguments as it was made. Called from C++, it calls through the
// engine. Copies share the Callable; the last one to go drops the library's engine copy.
Function Keep(EngineCallable callable);
// The engine Callable a kept Function owns, or null for any other Function.
const gdx::Callable* KeptCallable(const Function& function) noexcept;

// An engine Callable (the caller keeps its own copy) as a library Function: a comparable Callable
// the library made gives back the library Function itself, so it finds what was attached; any
// other becomes a Function over an engine copy in a tracked handle, called through the engine.
Function FromEngine(const gdx::Callable& raw);

// Sets the eight callable handlers of the callback table; also done when this file is loaded.
void InstallCallbacks() noexcept;

// The table's view of a handle, for diagnostics and tests: whether it holds a function.
bool Holds(gdx::FunctionID handle) noexcept;

} // namespace gd::Callable

namespace gd::convert {

// A Function crosses as a new engine Callable comparable by the Function.
template <>
struct Traits<gd::Callable::Function> {
    static constexpr gd::Type type = gd::Type::Callable;
    static constexpr std::string_view name = "Callable.Function";
    static Owned Put(const gd::Callable::Function& function) {
        return gd::Callable::NewComparableCallable(function).ToVariant();
    }
};

} // namespace gd::convert
