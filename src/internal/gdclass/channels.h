// Channel members of game classes: send-only channels whose values the instance's own task hands
// to the main thread, where each becomes one emission of the engine signal.
#pragma once

#include "internal/convert/convert.h"
#include "internal/gdextension/types.h"
#include "variant/Signal/engine.h"
#include "variant/any.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::gdclass {

namespace detail {

// The one lock and wake-up of an instance's channels, so its task waits on all of them at once.
struct ChannelHub {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false; // every channel of the instance is closed
};

// The values of one emission, made on the main thread.
using Emission = std::function<std::vector<gd::Any>()>;

// One channel as its task sees it; every operation runs under the hub's lock.
class ChannelPort {
public:
    virtual ~ChannelPort() = default;
    virtual bool Pending() const noexcept = 0;
    // Takes the value a sender offers; its sender waits on until Finish.
    virtual Emission Take() = 0;
    // The taken value's emission is queued: the oldest waiting sender may go on.
    virtual void Finish() noexcept = 0;
    // Drops a value still on offer: its sender learns that nothing was taken.
    virtual void Close() noexcept = 0;
};

template <typename E>
struct IsFunction : std::false_type {};
template <typename R>
struct IsFunction<std::function<R()>> : std::true_type {
    using Result = R;
};
template <typename E>
inline constexpr bool kEmptyRecord = std::is_class_v<E>&& std::is_empty_v<E>;

template <typename R>
std::vector<gd::Any> ResultValues(R&& results) {
    if constexpr (requires { std::tuple_size<std::remove_cvref_t<R>>::value; }) {
        return std::apply(
            [](auto&&... each) {
                return std::vector<gd::Any>{gd::Any::New(std::forward<decltype(each)>(each))...};
            },
            std::forward<R>(results));
    } else {
        return {gd::Any::New(std::forward<R>(results))};
    }
}

// A function element runs here, on the main thread; its results are the values.
template <typename E>
std::vector<gd::Any> EmissionValues(E& value) {
    if constexpr (IsFunction<E>::value) {
        if (!value) {
            return {};
        }
        if constexpr (std::is_void_v<typename IsFunction<E>::Result>) {
            value();
            return {};
        } else {
            return ResultValues(value());
        }
    } else if constexpr (kEmptyRecord<E>) {
        return {};
    } else {
        return {gd::Any::New(value)};
    }
}

template <typename E>
class ChannelState final : public ChannelPort {
public:
    explicit ChannelState(std::shared_ptr<ChannelHub> hub) : hub_(std::move(hub)) {}

    bool Send(E value) {
        std::unique_lock lock(hub_->mutex);
        hub_->changed.wait(lock, [&] { return closed_ || !offered_.has_value(); });
        if (closed_) {
            return false;
        }
        offered_.emplace(std::move(value));
        const std::uint64_t ticket = ++offers_;
        hub_->changed.notify_all();
        hub_->changed.wait(lock, [&] { return closed_ || taken_ >= ticket; });
        return taken_ >= ticket;
    }

    bool Pending() const noexcept override { return offered_.has_value(); }
    Emission Take() override {
        E value = std::move(*offered_);
        offered_.reset();
        return [value = std::move(value)]() mutable { return EmissionValues(value); };
    }
    void Finish() noexcept override {
        ++taken_;
        hub_->changed.notify_all();
    }
    void Close() noexcept override {
        closed_ = true;
        offered_.reset();
    }

private:
    std::shared_ptr<ChannelHub> hub_;
    std::optional<E> offered_;
    std::uint64_t offers_ = 0; // tickets handed to senders, in order
    std::uint64_t taken_ = 0;
    bool closed_ = false;
};

// The task of one instance with channel members: takes each sent value and queues its emission
// on the main thread. Ending it closes every channel and waits for the task.
class ChannelTask {
public:
    struct Entry {
        std::shared_ptr<ChannelPort> port;
        gd::Signal::Handle signal;
    };
    ChannelTask(std::uint64_t object_id, std::shared_ptr<ChannelHub> hub,
                std::vector<Entry> entries);
    ChannelTask(const ChannelTask&) = delete;
    ChannelTask& operator=(const ChannelTask&) = delete;
    ~ChannelTask();

private:
    void Run();

    std::uint64_t object_id_;
    std::shared_ptr<ChannelHub> hub_;
    std::vector<Entry> entries_;
    std::thread thread_;
};

} // namespace detail

// A send-only channel member: each value sent becomes one emission of the engine signal of the
// instance's object, on the main thread, after the instance's task took it.
template <typename E>
class Channel {
public:
    // Waits until the task takes the value. False, the value dropped, when the channel is closed:
    // before the instance exists and once it is freed.
    bool Send(E value) const {
        const std::shared_ptr<detail::ChannelState<E>> state = state_;
        return state != nullptr && state->Send(std::move(value));
    }

private:
    template <typename>
    friend struct ChannelOf;
    std::shared_ptr<detail::ChannelState<E>> state_;
};

// The engine arguments of a channel member and how a new instance opens it.
template <typename M>
struct ChannelOf;
template <typename E>
struct ChannelOf<Channel<E>> {
    static std::vector<gdextension::VariantType> Types() {
        if constexpr (detail::IsFunction<E>::value) {
            using R = typename detail::IsFunction<E>::Result;
            if constexpr (std::is_void_v<R>) {
                return {};
            } else if constexpr (requires { std::tuple_size<R>::value; }) {
                return TupleTypes(static_cast<R*>(nullptr));
            } else {
                return {static_cast<gdextension::VariantType>(convert::VariantTypeOf<R>())};
            }
        } else if constexpr (detail::kEmptyRecord<E>) {
            return {};
        } else {
            return {static_cast<gdextension::VariantType>(convert::VariantTypeOf<E>())};
        }
    }
    // Names of arguments the text leaves unnamed: results count from 0, a value is "event".
    static std::vector<std::string> DefaultNames() {
        std::vector<std::string> names;
        if constexpr (detail::IsFunction<E>::value) {
            for (std::size_t i = 0; i < Types().size(); ++i) {
                names.push_back("arg" + std::to_string(i));
            }
        } else if constexpr (!detail::kEmptyRecord<E>) {
            names.push_back("event");
        }
        return names;
    }
    static std::shared_ptr<detail::ChannelPort>
    Open(Channel<E>& member, const std::shared_ptr<detail::ChannelHub>& hub) {
        member.state_ = std::make_shared<detail::ChannelState<E>>(hub);
        return member.state_;
    }

private:
    template <typename... A>
    static std::vector<gdextension::VariantType> TupleTypes(std::tuple<A...>*) {
        return {static_cast<gdextension::VariantType>(
            convert::VariantTypeOf<std::remove_cvref_t<A>>())...};
    }
};

} // namespace gd::gdclass
