// The Function operations that are not templates and the deferred-call queue.
#include "variant/Callable/Callable.h"

#include "internal/cleanup/cleanup.h"

#include <cstdio>
#include <mutex>

namespace gd::Callable {
namespace {

// Forwards each Function operation to the proxy with the state it needs, and settles the nil
// function here, where there is no proxy to ask. Binding to nil fails, while the other operations
// give an empty answer. The rest is the deferred-call queue: Defer copies a function and its
// arguments in under a mutex, and Cycle swaps the whole queue out and runs it unlocked, so a
// running call may itself use Defer.
struct DeferredCall {
    Function function;
    std::vector<gd::Any> arguments;
};

// Built on first use, so a Defer from another file's static initialiser finds a live mutex. Queue
// works the same way, and its vector is touched only with this lock held.
std::mutex& QueueMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<DeferredCall>& Queue() {
    static std::vector<DeferredCall> queue;
    return queue;
}

} // namespace

gd::Any Function::Call(std::span<const gd::Any> arguments, std::source_location where) const {
    const cleanup::CallSite site(where);
    if (proxy_ == nullptr) {
        return gd::Any{};
    }
    return proxy_->Call(state_, arguments);
}

Function Function::Bind(std::span<const gd::Any> arguments) const {
    if (proxy_ == nullptr) {
        Fail("cannot bind arguments to a nil callable");
    }
    return proxy_->Bind(state_, arguments);
}

std::int64_t Function::ParameterCount() const {
    return proxy_ == nullptr ? 0 : proxy_->ParameterCount(state_);
}

std::vector<gd::Any> Function::Bound() const {
    return proxy_ == nullptr ? std::vector<gd::Any>{} : proxy_->Bound(state_);
}

std::string Function::Name() const {
    return proxy_ == nullptr ? std::string("<nil callable>") : proxy_->Name(state_);
}

std::size_t Function::Hash() const noexcept {
    std::uint64_t value = cleanup::Environment().callablesHash;
    // Each step feeds the previous result into the next, so swapping first and second changes the
    // hash. Equal Functions share all three inputs and therefore hash alike.
    value = detail::MixBits(value ^ reinterpret_cast<std::uintptr_t>(proxy_.get()));
    value = detail::MixBits(value ^ state_.first);
    value = detail::MixBits(value ^ state_.second);
    return static_cast<std::size_t>(value);
}

namespace detail {

std::uint64_t MixBits(std::uint64_t value) noexcept {
    // Each xor-shift and each multiplication by an odd constant can be undone, so two different
    // inputs never give the same 64-bit output.
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

std::string CountMessage(std::string_view name, std::int64_t expected, std::int64_t found) {
    std::string message(name);
    message += ": invalid number of arguments, expected ";
    message += std::to_string(expected);
    message += ", found ";
    message += std::to_string(found);
    return message;
}

void ConversionFailed(std::string_view name, std::size_t position, std::string_view held,
                      gd::Type expected) {
    std::string message(name);
    message += ": argument ";
    // position counts from zero and the text from one: position 0 reads "argument 1". The
    // exception keeps the zero-based value.
    message += std::to_string(position + 1);
    message += ": cannot use ";
    message += held;
    message += " as the parameter's type";
    throw ArgumentMismatch(message, position, expected);
}

std::string DefaultName(const std::source_location& where) {
    std::string name = "function made at ";
    name += where.file_name();
    name += ':';
    name += std::to_string(where.line());
    return name;
}

} // namespace detail

void Defer(const Function& function, std::span<const gd::Any> arguments) {
    if (function.IsNil()) {
        return;
    }
    // The copies are made before locking, so no argument's copy runs while other threads wait.
    DeferredCall call{function, std::vector<gd::Any>(arguments.begin(), arguments.end())};
    std::lock_guard lock(QueueMutex());
    Queue().push_back(std::move(call));
}

std::size_t Cycle() {
    std::vector<DeferredCall> batch;
    {
        std::lock_guard lock(QueueMutex());
        batch.swap(Queue());
    }
    for (const DeferredCall& call : batch) {
        // An abort is reported and the rest still run; under GDTRACEBACK=crash it is not caught.
        (void)cleanup::Recover([&] { call.function.Call(call.arguments); });
    }
    const std::size_t ran = batch.size();
    // Destroys the functions and arguments before the lock is taken: a destructor that called
    // Defer would otherwise block on the mutex this thread holds.
    batch.clear();
    // Hand the storage back so steady-state draining allocates nothing.
    std::lock_guard lock(QueueMutex());
    if (Queue().empty() && Queue().capacity() < batch.capacity()) {
        Queue().swap(batch);
    }
    return ran;
}

std::size_t Pending() {
    std::lock_guard lock(QueueMutex());
    return Queue().size();
}

} // namespace gd::Callable
