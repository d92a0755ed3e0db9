// Library callables (a C++ function or value, with bound arguments) and the deferred-call queue
// drained on the main thread at the first frame and at the start of every frame.
#pragma once

#include "internal/base/abort.h"
#include "variant/any.h"
#include "variant/as.h"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::Callable {

// Sixteen bytes owned by the implementation: zero for library callables, the value handle of
// an engine Callable for engine-backed ones.
struct State {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend auto operator<=>(const State&, const State&) = default;
};

class Function;

// The callable interface. Every operation takes the callable's state first.
class Proxy {
public:
    virtual ~Proxy() = default;
    // The parameter count and the bound arguments, in binding order.
    virtual std::int64_t ParameterCount(const State& state) const = 0;
    virtual std::vector<gd::Any> Bound(const State& state) const = 0;
    // A new callable with `arguments` bound after the existing ones; this one is left as it is.
    virtual Function Bind(const State& state, std::span<const gd::Any> arguments) const = 0;
    virtual gd::Any Call(const State& state, std::span<const gd::Any> arguments) const = 0;
    virtual std::string Name(const State& state) const = 0;
};

// The library's callable value. The zero Function is Nil: calling it answers Nil of variant.
// Two Functions are equal when they hold the same implementation object and state; they hash
// and order by that handle.
class Function {
public:
    Function() = default;
    Function(std::shared_ptr<const Proxy> proxy, State state) noexcept
        : state_(state), proxy_(std::move(proxy)) {}

    bool IsNil() const noexcept { return proxy_ == nullptr && state_ == State{}; }

    // An abort inside is reported at the caller's line (see cleanup::CallSite).
    gd::Any Call(std::span<const gd::Any> arguments,
                 std::source_location where = std::source_location::current()) const;
    template <typename... Arguments>
    gd::Any operator()(Arguments&&... arguments) const {
        const std::array<gd::Any, sizeof...(Arguments)> list{
            gd::Any::New(std::forward<Arguments>(arguments))...};
        return Call(list);
    }

    Function Bind(std::span<const gd::Any> arguments) const;
    std::int64_t ParameterCount() const;
    std::vector<gd::Any> Bound() const;
    std::string Name() const;

    const State& state() const noexcept { return state_; }
    const std::shared_ptr<const Proxy>& proxy() const noexcept { return proxy_; }

    friend bool operator==(const Function& a, const Function& b) noexcept {
        return a.proxy_ == b.proxy_ && a.state_ == b.state_;
    }
    friend std::strong_ordering operator<=>(const Function& a, const Function& b) noexcept {
        if (auto order = std::compare_three_way{}(a.proxy_.get(), b.proxy_.get()); order != 0) {
            return order;
        }
        return a.state_ <=> b.state_;
    }
    // Seeded once per process, so no order of hashes is relied upon.
    std::size_t Hash() const noexcept;

private:
    State state_;
    std::shared_ptr<const Proxy> proxy_;
};

inline const Function Nil{};

namespace detail {

// The bits of callable hashes: every input bit moves about half of the output's.
std::uint64_t MixBits(std::uint64_t value) noexcept;

template <typename F>
struct Signature;

template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Parameters = std::tuple<A...>;
};
template <typename R, typename... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (*)(A...)> {};

template <typename F>
concept FunctionPointer = std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>;

template <typename F>
concept FunctionObject = std::is_class_v<F> && requires {
    &F::operator();
};

template <typename F>
concept Invocable = FunctionPointer<F> || FunctionObject<F>;

template <typename F>
struct FunctionSignature : Signature<decltype(&F::operator())> {};
template <FunctionPointer F>
struct FunctionSignature<F> : Signature<F> {};

std::string CountMessage(std::string_view name, std::int64_t expected, std::int64_t found);
// An argument that cannot become its parameter's type. It names the argument and the type
// wanted, so a call from the engine answers with an invalid-argument error naming both.
class ArgumentMismatch : public gd::Abort {
public:
    ArgumentMismatch(std::string_view message, std::size_t position, gd::Type expected)
        : gd::Abort(message), position_(position), expected_(expected) {}
    std::size_t position() const noexcept { return position_; }
    gd::Type expected() const noexcept { return expected_; }

private:
    std::size_t position_;
    gd::Type expected_;
};

[[noreturn]] void ConversionFailed(std::string_view name, std::size_t position,
                                   std::string_view held, gd::Type expected);

// A held number of any width converted to Number by ordinary value conversion.
template <typename Number, typename Held, typename... Others>
std::optional<Number> ConvertNumberFrom(const gd::Any& argument) {
    if (std::optional<Held> held = argument.TryGet<Held>()) {
        return static_cast<Number>(*held);
    }
    if constexpr (sizeof...(Others) > 0) {
        return ConvertNumberFrom<Number, Others...>(argument);
    } else {
        return std::nullopt;
    }
}

template <typename Number>
std::optional<Number> ConvertNumber(const gd::Any& argument) {
    const gd::Any& plain = argument;
    if (plain.Form() == gd::AnyForm::Engine) {
        return ConvertNumber<Number>(plain.Interface());
    }
    return ConvertNumberFrom<Number, std::int64_t, std::int32_t, std::int16_t, std::int8_t,
                             std::uint64_t, std::uint32_t, std::uint16_t, std::uint8_t, double,
                             float>(plain);
}

// An argument as the parameter type: an Any passes as it is, an exact match is taken, numbers
// and text convert by ordinary value conversion, anything else aborts.
template <typename Parameter>
Parameter Convert(const gd::Any& argument, std::string_view name, std::size_t position) {
    using Plain = std::remove_cvref_t<Parameter>;
    if constexpr (std::is_same_v<Plain, gd::Any>) {
        return argument;
    } else {
        if (std::optional<Plain> exact = argument.TryGet<Plain>()) {
            return std::move(*exact);
        }
        if constexpr (std::is_arithmetic_v<Plain> && !std::is_same_v<Plain, bool>) {
            if (std::optional<Plain> number = ConvertNumber<Plain>(argument)) {
                return *number;
            }
            ConversionFailed(name, position, argument.HeldName(), gd::detail::TypeOf<Plain>());
        } else if constexpr (std::is_same_v<Plain, std::string>) {
            return gd::As<Plain>(argument);
        } else {
            if (argument.Form() == gd::AnyForm::Engine) {
                if (std::optional<Plain> resolved = argument.Interface().TryGet<Plain>()) {
                    return std::move(*resolved);
                }
            }
            ConversionFailed(name, position, argument.HeldName(), gd::detail::TypeOf<Plain>());
        }
    }
}

// The library implementation: a C++ function (or any other value) with bound arguments.
template <typename F>
class Local final : public Proxy {
public:
    Local(F value, std::vector<gd::Any> binds, std::string name)
        : value_(std::move(value)), binds_(std::move(binds)), name_(std::move(name)) {}

    std::int64_t ParameterCount(const State&) const override {
        if constexpr (Invocable<F>) {
            return std::tuple_size_v<typename FunctionSignature<F>::Parameters>;
        } else {
            return 0;
        }
    }

    std::vector<gd::Any> Bound(const State&) const override { return binds_; }

    Function Bind(const State&, std::span<const gd::Any> arguments) const override {
        std::vector<gd::Any> binds = binds_;
        binds.insert(binds.end(), arguments.begin(), arguments.end());
        return Function(std::make_shared<Local>(value_, std::move(binds), name_), State{});
    }

    gd::Any Call(const State& state, std::span<const gd::Any> arguments) const override {
        const std::int64_t expected = ParameterCount(state);
        const std::int64_t found = static_cast<std::int64_t>(arguments.size() + binds_.size());
        if (expected != found) {
            Fail(CountMessage(name_, expected, found));
        }
        if constexpr (Invocable<F>) {
            using Parameters = typename FunctionSignature<F>::Parameters;
            return Invoke(arguments, std::make_index_sequence<std::tuple_size_v<Parameters>>{});
        } else {
            return gd::Any::New(value_);
        }
    }

    std::string Name(const State&) const override { return name_; }

private:
    // Call arguments first, then the bound ones, read in place: no argument buffer is made.
    const gd::Any& At(std::span<const gd::Any> arguments, std::size_t position) const {
        return position < arguments.size() ? arguments[position]
                                           : binds_[position - arguments.size()];
    }

    template <std::size_t... Positions>
    gd::Any Invoke(std::span<const gd::Any> arguments, std::index_sequence<Positions...>) const {
        using Signature = FunctionSignature<F>;
        using Parameters = typename Signature::Parameters;
        if constexpr (std::is_void_v<typename Signature::Result>) {
            std::invoke(value_, Convert<std::tuple_element_t<Positions, Parameters>>(
                                    At(arguments, Positions), name_, Positions)...);
            return gd::Any{};
        } else {
            return gd::Any::New(
                std::invoke(value_, Convert<std::tuple_element_t<Positions, Parameters>>(
                                        At(arguments, Positions), name_, Positions)...));
        }
    }

    F value_;
    std::vector<gd::Any> binds_;
    std::string name_;
};

std::string DefaultName(const std::source_location& where);

} // namespace detail

// A Function over any value: a function pointer or function object is called with its
// arguments converted to its parameter types; any other value answers itself when called with
// no arguments. A Function is returned as it is; a null function or Nil value gives Nil.
// `name` names the function in messages; by default, the place where New was called.
template <typename F>
Function New(F&& value, std::string_view name = {},
             std::source_location where = std::source_location::current()) {
    using Kind = std::decay_t<F>;
    if constexpr (std::is_same_v<Kind, Function>) {
        return value;
    } else if constexpr (std::is_same_v<Kind, std::nullptr_t>) {
        return Nil;
    } else {
        if constexpr (std::is_same_v<Kind, gd::Any>) {
            if (value.IsNil()) {
                return Nil;
            }
        } else if constexpr (detail::FunctionPointer<Kind>) {
            if (value == nullptr) {
                return Nil;
            }
        } else if constexpr (requires(const Kind& function) { static_cast<bool>(function); } &&
                             detail::FunctionObject<Kind>) {
            if (!static_cast<bool>(value)) {
                return Nil;
            }
        }
        std::string label = name.empty() ? (detail::Invocable<Kind> ? detail::DefaultName(where)
                                                                    : "<unknown callable>")
                                         : std::string(name);
        return Function(std::make_shared<detail::Local<Kind>>(
                            std::forward<F>(value), std::vector<gd::Any>{}, std::move(label)),
                        State{});
    }
}

// Queues a call of `function` with a copy of `arguments`, from any thread, for the next drain
// on the main thread. Nil is ignored.
void Defer(const Function& function, std::span<const gd::Any> arguments = {});

// Runs the calls queued before it began, in request order, without holding the queue's lock.
// A call that aborts is reported and the others still run, each once; a call queued while
// draining runs at the next drain. Returns how many calls ran.
std::size_t Cycle();
inline std::size_t DrainDeferred() {
    return Cycle();
}

// Calls waiting for the next drain.
std::size_t Pending();

} // namespace gd::Callable

template <>
struct std::hash<gd::Callable::Function> {
    std::size_t operator()(const gd::Callable::Function& function) const noexcept {
        return function.Hash();
    }
};
