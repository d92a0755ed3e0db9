// The untyped signal's operations and the library list of consumers.
#include "variant/Signal/Signal.h"

#include "internal/cleanup/cleanup.h"

#include <algorithm>
#include <mutex>

namespace gd::Signal {

void Any::SetAny(const Any& other) {
    if (auto local = std::dynamic_pointer_cast<LocalFirst>(proxy_);
        local != nullptr && other.proxy_ != nullptr && other.proxy_ != proxy_ &&
        !local->HandedOver()) {
        local->HandOver(other.proxy_, other.state_);
    }
    state_ = other.state_;
    proxy_ = other.proxy_;
}

gd::ErrorCode::Code Any::AttachWith(const gd::Callable::Function& function, Flags flags) {
    if (proxy_ == nullptr) {
        proxy_ = std::make_shared<LocalFirst>();
        state_ = State{};
    }
    return proxy_->Attach(state_, function, flags);
}

void Any::Remove(const gd::Callable::Function& function, std::source_location where) {
    const cleanup::CallSite site(where);
    if (proxy_ != nullptr) {
        proxy_->Remove(state_, function);
    }
}

void Any::Emit(std::span<const gd::Any> values, std::source_location where) const {
    const cleanup::CallSite site(where);
    if (proxy_ != nullptr) {
        proxy_->Emit(state_, values);
    }
}

Walk Any::Consumers() const {
    if (proxy_ == nullptr) {
        return [](const Visitor&) {};
    }
    return proxy_->Consumers(state_);
}

bool Any::HasConnections() const {
    bool found = false;
    Consumers()([&](const Consumer&) {
        found = true;
        return false;
    });
    return found;
}

bool Any::Has(const gd::Callable::Function& function) const {
    bool found = false;
    Consumers()([&](const Consumer& consumer) {
        found = consumer.Callable == function;
        return !found;
    });
    return found;
}

gd::String::Unicode Any::Name() const {
    return proxy_ == nullptr ? gd::String::Unicode{} : proxy_->Name(state_);
}

gd::Any Any::Emitter() const {
    return proxy_ == nullptr ? gd::Any{} : proxy_->Emitter(state_);
}

std::optional<LocalFirst::Forward> LocalFirst::Forwarded() const {
    std::shared_lock lock(mutex_);
    return forward_;
}

gd::ErrorCode::Code LocalFirst::Attach(const State&, const gd::Callable::Function& function,
                                       Flags flags) {
    std::optional<Forward> forward;
    {
        std::unique_lock lock(mutex_);
        if (!forward_) {
            const Consumer consumer{function, flags};
            if (std::find(consumers_->begin(), consumers_->end(), consumer) != consumers_->end()) {
                return gd::ErrorCode::Code::InvalidParameter;
            }
            auto changed = std::make_shared<List>(*consumers_);
            changed->push_back(consumer);
            consumers_ = std::move(changed);
            return gd::ErrorCode::Code::Ok;
        }
        forward = forward_;
    }
    return forward->proxy->Attach(forward->state, function, flags);
}

void LocalFirst::Remove(const State&, const gd::Callable::Function& function) {
    std::optional<Forward> forward;
    {
        std::unique_lock lock(mutex_);
        if (!forward_) {
            const auto matches = [&](const Consumer& consumer) {
                return consumer.Callable == function;
            };
            if (std::none_of(consumers_->begin(), consumers_->end(), matches)) {
                return;
            }
            auto changed = std::make_shared<List>(*consumers_);
            std::erase_if(*changed, matches);
            consumers_ = std::move(changed);
            return;
        }
        forward = forward_;
    }
    forward->proxy->Remove(forward->state, function);
}

Walk LocalFirst::Consumers(const State&) {
    if (std::optional<Forward> forward = Forwarded()) {
        return forward->proxy->Consumers(forward->state);
    }
    // The list is read when the walk begins, as a snapshot that no change can disturb.
    return [self = shared_from_this()](const Visitor& visit) {
        std::shared_ptr<const List> list;
        {
            std::shared_lock lock(self->mutex_);
            list = self->consumers_;
        }
        for (const Consumer& consumer : *list) {
            if (!visit(consumer)) {
                return;
            }
        }
    };
}

void LocalFirst::Emit(const State&, std::span<const gd::Any> values) {
    std::shared_ptr<const List> list;
    std::optional<Forward> forward;
    {
        std::shared_lock lock(mutex_);
        forward = forward_;
        list = consumers_;
    }
    if (forward) {
        forward->proxy->Emit(forward->state, values);
        return;
    }
    const auto oneShot = [](const Consumer& consumer) { return (consumer.flags & OneShot) != 0; };
    if (std::any_of(list->begin(), list->end(), oneShot)) {
        // Claim the one-shot consumers and take the snapshot in one step under the write
        // lock, so concurrent emissions cannot both run them.
        std::unique_lock lock(mutex_);
        if (forward_) {
            forward = forward_;
        } else {
            list = consumers_;
            std::vector<gd::Callable::Function> claimed;
            for (const Consumer& consumer : *list) {
                if (oneShot(consumer)) {
                    claimed.push_back(consumer.Callable);
                }
            }
            auto remaining = std::make_shared<List>(*list);
            std::erase_if(*remaining, [&](const Consumer& consumer) {
                return std::find(claimed.begin(), claimed.end(), consumer.Callable) !=
                       claimed.end();
            });
            consumers_ = std::move(remaining);
        }
    }
    if (forward) {
        forward->proxy->Emit(forward->state, values);
        return;
    }
    for (const Consumer& consumer : *list) {
        if ((consumer.flags & Deferred) != 0) {
            gd::Callable::Defer(consumer.Callable, values);
        } else if (!consumer.Callable.IsNil()) {
            (void)consumer.Callable.Call(values);
        }
    }
}

gd::Any LocalFirst::Emitter(const State&) {
    if (std::optional<Forward> forward = Forwarded()) {
        return forward->proxy->Emitter(forward->state);
    }
    return gd::Any{};
}

gd::String::Unicode LocalFirst::Name(const State&) {
    if (std::optional<Forward> forward = Forwarded()) {
        return forward->proxy->Name(forward->state);
    }
    return gd::String::From(gd::String::Literal("anonymous"));
}

void LocalFirst::HandOver(const std::shared_ptr<API>& target, const State& targetState) {
    std::unique_lock lock(mutex_);
    if (forward_) {
        // Already handed over: the consumers live in the earlier target.
        const Forward earlier = *forward_;
        forward_ = Forward{target, targetState};
        lock.unlock();
        earlier.proxy->Consumers(earlier.state)([&](const Consumer& consumer) {
            (void)target->Attach(targetState, consumer.Callable, consumer.flags);
            return true;
        });
        return;
    }
    for (const Consumer& consumer : *consumers_) {
        (void)target->Attach(targetState, consumer.Callable, consumer.flags);
    }
    forward_ = Forward{target, targetState};
    consumers_ = std::make_shared<const List>();
}

} // namespace gd::Signal
