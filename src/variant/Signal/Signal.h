// Signal values: the untyped signal Any and the typed Void, Solo, Pair and Trio, with the
// library-side consumer list that a signal gets from its first Attach.
#pragma once

#include "variant/Callable/Callable.h"
#include "variant/Error/Error.h"
#include "variant/String/String.h"
#include "variant/any.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <source_location>
#include <span>
#include <utility>
#include <vector>

namespace gd::Signal {

// Sixteen bytes owned by the implementation: zero for the library list, the value handle of
// the engine Signal for an engine-backed one.
struct State {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const State&, const State&) = default;
};

// The engine's connection flags; the library list acts on Deferred and OneShot and keeps the
// other bits as they are.
using Flags = std::int64_t;
inline constexpr Flags Deferred = 1;
inline constexpr Flags OneShot = 4;

// One connection. Equal when both the Function (same implementation object and state) and
// the flags are equal.
struct Consumer {
    gd::Callable::Function Callable;
    Flags flags = 0;
    friend bool operator==(const Consumer&, const Consumer&) = default;
};

// A walk over consumers: called with a visitor, it hands over consumers until the visitor
// answers false.
using Visitor = std::function<bool(const Consumer&)>;
using Walk = std::function<void(const Visitor&)>;

// The signal interface. Every operation takes the signal's state first.
class API {
public:
    virtual ~API() = default;
    virtual gd::ErrorCode::Code Attach(const State& state, const gd::Callable::Function& function,
                                       Flags flags) = 0;
    virtual Walk Consumers(const State& state) = 0;
    virtual void Emit(const State& state, std::span<const gd::Any> values) = 0;
    virtual gd::Any Emitter(const State& state) = 0;
    virtual gd::String::Unicode Name(const State& state) = 0;
    virtual void Remove(const State& state, const gd::Callable::Function& function) = 0;
};

// The untyped signal. Copies share the implementation; the zero value is Nil and has none.
class Any {
public:
    Any() = default;
    Any(std::shared_ptr<API> proxy, State state) noexcept
        : state_(state), proxy_(std::move(proxy)) {}

    // Takes the other signal's implementation and state. Consumers attached to a library list
    // before are moved across (in order, with their flags), and the copies sharing that list
    // forward to the new implementation, so no connection made early is lost.
    void SetAny(const Any& other);

    // Connects `function`; the flags are combined. A Nil signal gets a library list first.
    template <typename... More>
    gd::ErrorCode::Code Attach(const gd::Callable::Function& function, More... flags) {
        return AttachWith(function, (Flags{0} | ... | static_cast<Flags>(flags)));
    }
    gd::ErrorCode::Code AttachWith(const gd::Callable::Function& function, Flags flags);
    // Aborts inside are reported at the caller's line (see cleanup::CallSite).
    void Remove(const gd::Callable::Function& function,
                std::source_location where = std::source_location::current());
    void Emit(std::span<const gd::Any> values,
              std::source_location where = std::source_location::current()) const;
    Walk Consumers() const;
    bool HasConnections() const;
    bool Has(const gd::Callable::Function& function) const;
    gd::String::Unicode Name() const;
    gd::Any Emitter() const;
    bool IsNull() const noexcept { return proxy_ == nullptr && state_ == State{}; }

    const State& state() const noexcept { return state_; }
    const std::shared_ptr<API>& proxy() const noexcept { return proxy_; }

private:
    State state_;
    std::shared_ptr<API> proxy_;
};

inline const Any Nil{};

// The library list of consumers. Emission takes a snapshot of the list under the lock and
// calls the consumers without it, so consumers may attach to or remove from the same signal,
// walks never see a list being changed, and concurrent emissions run side by side. Once handed
// over, every operation forwards to the new implementation.
class LocalFirst final : public API, public std::enable_shared_from_this<LocalFirst> {
public:
    gd::ErrorCode::Code Attach(const State& state, const gd::Callable::Function& function,
                               Flags flags) override;
    Walk Consumers(const State& state) override;
    void Emit(const State& state, std::span<const gd::Any> values) override;
    gd::Any Emitter(const State& state) override;
    gd::String::Unicode Name(const State& state) override;
    void Remove(const State& state, const gd::Callable::Function& function) override;

    // Moves the consumers to `target` (attached in order with their flags, errors ignored)
    // and forwards to it from then on.
    void HandOver(const std::shared_ptr<API>& target, const State& targetState);
    // True once handed over.
    bool HandedOver() const { return Forwarded().has_value(); }

private:
    using List = std::vector<Consumer>;
    struct Forward {
        std::shared_ptr<API> proxy;
        State state;
    };
    // The forwarding target, or none while local; read under the lock.
    std::optional<Forward> Forwarded() const;

    mutable std::shared_mutex mutex_;
    std::shared_ptr<const List> consumers_ = std::make_shared<const List>();
    std::optional<Forward> forward_;
};

// Hands `signal` over to an implementation T. A signal that is already a T accepted by `reuse`
// is kept; a library list moves its consumers across and forwards to the new one; any other
// implementation has its consumers attached to the new one and is left unchanged.
// `reuse(T&, const State&) -> bool`; `allocate() -> std::pair<std::shared_ptr<T>, State>`.
template <typename T, typename Reuse, typename Allocate>
std::pair<std::shared_ptr<API>, State> Proxy(const Any& signal, Reuse&& reuse,
                                             Allocate&& allocate) {
    if (signal.proxy() == nullptr) {
        auto [proxy, state] = allocate();
        return {std::shared_ptr<API>(std::move(proxy)), state};
    }
    if (auto existing = std::dynamic_pointer_cast<T>(signal.proxy())) {
        if (reuse(*existing, signal.state())) {
            return {signal.proxy(), signal.state()};
        }
    }
    auto [created, createdState] = allocate();
    std::shared_ptr<API> target(std::move(created));
    if (auto local = std::dynamic_pointer_cast<LocalFirst>(signal.proxy())) {
        local->HandOver(target, createdState);
    } else {
        signal.Consumers()([&](const Consumer& consumer) {
            (void)target->Attach(createdState, consumer.Callable, consumer.flags);
            return true;
        });
    }
    return {target, createdState};
}

// A signal without arguments.
class Void : public Any {
public:
    using Any::Any;
    using Any::Emit;
    void Emit(std::source_location where = std::source_location::current()) const {
        Any::Emit({}, where);
    }
};

namespace detail {
template <typename Signal, typename... Values>
void EmitTyped(const Signal& signal, const std::source_location& where, Values&&... values) {
    const std::array<gd::Any, sizeof...(Values)> list{
        gd::Any::New(std::forward<Values>(values))...};
    signal.Any::Emit(list, where);
}
} // namespace detail

// Typed signals: Emit takes the argument types in order; Call connects a function of them.
template <typename A>
class Solo : public Any {
public:
    using Any::Any;
    using Any::Emit;
    void Emit(A a, std::source_location where = std::source_location::current()) const {
        detail::EmitTyped(*this, where, std::move(a));
    }
    // Connects `function` (taking A) to this signal itself, without flags.
    template <typename F>
    void Call(F&& function) {
        (void)Attach(gd::Callable::New(std::function<void(A)>(std::forward<F>(function))));
    }
    // Emit as a function value over the signal as it is now, to pass an emission on.
    gd::Callable::Function EmitFunction() const {
        return gd::Callable::New([signal = *this](A a) { signal.Emit(std::move(a)); });
    }
};

template <typename A, typename B>
class Pair : public Any {
public:
    using Any::Any;
    using Any::Emit;
    void Emit(A a, B b, std::source_location where = std::source_location::current()) const {
        detail::EmitTyped(*this, where, std::move(a), std::move(b));
    }
    template <typename F>
    void Call(F&& function) {
        (void)Attach(gd::Callable::New(std::function<void(A, B)>(std::forward<F>(function))));
    }
    gd::Callable::Function EmitFunction() const {
        return gd::Callable::New(
            [signal = *this](A a, B b) { signal.Emit(std::move(a), std::move(b)); });
    }
};

template <typename A, typename B, typename C>
class Trio : public Any {
public:
    using Any::Any;
    using Any::Emit;
    void Emit(A a, B b, C c, std::source_location where = std::source_location::current()) const {
        detail::EmitTyped(*this, where, std::move(a), std::move(b), std::move(c));
    }
    template <typename F>
    void Call(F&& function) {
        (void)Attach(gd::Callable::New(std::function<void(A, B, C)>(std::forward<F>(function))));
    }
    gd::Callable::Function EmitFunction() const {
        return gd::Callable::New([signal = *this](A a, B b, C c) {
            signal.Emit(std::move(a), std::move(b), std::move(c));
        });
    }
};

} // namespace gd::Signal
