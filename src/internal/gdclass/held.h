// Held<T>: a member holding engine references that links itself to its owning game value, so the
// keep-alive pass reaches it with no description and the engine's free releases it.
#pragma once

#include "internal/gdclass/keepalive.h"

#include <utility>

namespace gd::gdclass {

class Instance;

// The part of a held member its owner sees: the owner keeps a list of them, walked by every
// keep-alive pass after the described members, and released when the engine frees the object.
class HeldMember {
public:
    HeldMember(const HeldMember&) = delete;
    HeldMember& operator=(const HeldMember&) = delete;

    // Marks what the member holds as used this frame.
    virtual void Mark(KeepAlivePass& pass) const = 0;
    // Releases the member's references to reference-counted objects (the engine freed the owner).
    virtual void Release() = 0;

protected:
    // Links the member to `owner`, which from then on is a root of the keep-alive pass.
    explicit HeldMember(const Instance* owner);
    // Unlinks it; the owner stops being a root with its last held member unless its class
    // describes members of its own to walk.
    virtual ~HeldMember();

private:
    friend struct HeldList;
    const Instance* owner_;
    HeldMember* next_ = nullptr;
    HeldMember* previous_ = nullptr;
};

// A member of type T that keeps what it holds alive for as long as its owner lives:
// `Held<gd::PackedScene> scene{this};` in the class body. Any type the keep-alive walk knows
// (engine references, lists and records of them, records with KeepAlive) can be held.
template <typename T>
class Held final : public HeldMember {
public:
    static_assert(HoldsReferences<T>(), "a held member holds engine references");

    explicit Held(const Instance* owner) : HeldMember(owner) {}
    Held(const Instance* owner, T value) : HeldMember(owner), value_(std::move(value)) {}

    Held& operator=(T value) {
        value_ = std::move(value);
        return *this;
    }
    T& operator*() noexcept { return value_; }
    const T& operator*() const noexcept { return value_; }
    T* operator->() noexcept { return &value_; }
    const T* operator->() const noexcept { return &value_; }
    const T& get() const noexcept { return value_; }

    void Mark(KeepAlivePass& pass) const override { Walk(pass, value_); }
    void Release() override;

private:
    T value_{};
};

} // namespace gd::gdclass
