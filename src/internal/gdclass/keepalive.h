// Keep-alive of engine references held by game values: the per-pass visited set and the walkers,
// composed at compile time per member type, that mark every reachable owned reference as used.
#pragma once

#include "internal/gdreference/gdreference.h"
#include "variant/any.h"
#include "variant/any_walk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gd::gdclass {

class Instance;

// The values one pass has walked already, by address. Cleared by a new generation, so a pass
// after warm-up allocates nothing; the table only grows. Final, so the walk of a member, which
// knows it has the pass itself, calls it directly; a value held in an Any reaches it as a
// ReferenceWalk.
class KeepAlivePass final : public ReferenceWalk {
public:
    void Begin() noexcept;
    // True the first time an address is seen in this pass.
    bool Visit(const void* address) override;
    // Marks a record that carries its own pass stamp; true the first time in this pass.
    bool Stamp(std::uint64_t& stamp) const noexcept {
        if (stamp == generation_) {
            return false;
        }
        stamp = generation_;
        return true;
    }
    // Marks one reference as used this frame, as gdreference::UseObject does. Many values hold
    // references of their own to one object (every enemy to its explosion scene): the engine is
    // asked about such an object once a pass, as a rule, and the pass's answer marks its other
    // references.
    void Use(gdreference::Object& reference) override;
    // A dynamic value: the reference it is, or whatever its descriptor finds inside it.
    void Held(const gd::Any& value) override;
    void GameValue(const Instance& value) override;
    KeepAlivePass& Pass() noexcept override { return *this; }

private:
    struct Slot {
        const void* address = nullptr;
        std::uint64_t generation = 0;
    };
    // An object the engine was asked about, and where it answered it lives (null: gone).
    struct Answer {
        std::uint64_t id = 0;
        void* pointer = nullptr;
    };
    // The answers are a cache, not a record of every object asked about: one slot per id's low
    // bits, a later object in the same slot replacing the earlier one, which is asked about again
    // if it turns up once more. Objects made together have ids close together, so a pass over
    // them walks the slots in order, and the cache stays one size however many objects there are:
    // a table grown to the population, probed at hashed places, made a pass over many values
    // slower per value than over few. Which pass wrote a slot is a byte of its own, in a table
    // apart, rather than a pass number in every slot: four slots share a cache line instead of
    // under three, and the bytes stay in the nearest cache. A byte names one pass among the last
    // 255; the table is cleared when the count comes round, so a byte equal to this pass's was
    // written by this pass.
    static constexpr std::size_t kAnswers = 4096;
    static_assert((kAnswers & (kAnswers - 1)) == 0);
    void Grow();
    void* Ask(const gdreference::Object& reference);

    std::vector<Slot> slots_;
    std::array<Answer, kAnswers> answers_{};
    std::array<std::uint8_t, kAnswers> answered_{};
    std::uint8_t answer_pass_ = 0; // never 0 in a pass: a cleared byte matches none
    std::uint64_t generation_ = 1;
    std::size_t count_ = 0;
};

// Which types can hold engine references, and the walk that reaches them, live with the values
// (variant/any_walk.h): a value held in an Any is walked by its descriptor, made where its type is
// known. They are the pass's own names here.
using gd::EngineReference;
using gd::HoldsReferences;
using gd::StoredReference;
using gd::WalksItself;
using gd::WrappedReference;

// The engine reference a dynamic value holds as itself (an engine-class wrapper or a bare
// reference), copied out: false, with `out` untouched, for any other value.
inline bool HeldReference(const gd::Any& value, gdreference::Object& out) {
    const AnyDescriptor* tag = value.Tag();
    if (tag == nullptr || tag->reference == nullptr) {
        return false;
    }
    tag->reference(value, out);
    return true;
}

// Marks every engine reference reachable from the value as used this frame.
template <typename T>
void Walk(KeepAlivePass& pass, const T& value);

class HeldMember;

// The held members of a game value: linked and unlinked by the members themselves, walked by the
// pass under the same lock.
struct HeldList {
    static void Link(const Instance& owner, HeldMember& member);
    static void Unlink(const Instance& owner, HeldMember& member) noexcept;
    // Releases what every held member of `owner` holds (the engine freed its object).
    static void ReleaseAll(const Instance& owner);
    static void Walk(KeepAlivePass& pass, const Instance& owner);
};

namespace detail {
void WalkInstance(KeepAlivePass& pass, const Instance& value);
// The live game values the pass starts from: added at creation when the class has members to
// walk, removed when the instance is freed.
void AddRoot(const Instance& value, const std::string& class_name);
void RemoveRoot(const Instance& value) noexcept;
} // namespace detail

template <typename T>
void Walk(KeepAlivePass& pass, const T& value) {
    WalkReferences(pass, value);
}

inline void KeepAlivePass::Held(const gd::Any& value) {
    const AnyDescriptor* tag = value.Tag();
    if (tag == nullptr) {
        return;
    }
    if (tag->reference != nullptr) {
        gdreference::Object held;
        tag->reference(value, held);
        Use(held);
    } else if (tag->walk != nullptr) {
        tag->walk(value, *this);
    }
}

inline void KeepAlivePass::GameValue(const Instance& value) {
    detail::WalkInstance(*this, value);
}

// Walks several members at once, for a record's KeepAlive.
template <typename... T>
void WalkAll(KeepAlivePass& pass, const T&... members) {
    (Walk(pass, members), ...);
}

// The keep-alive pass over every live game value that can hold references: run once a frame
// after the game code and before the sweep of owned references.
void KeepReachableInstancesAlive();

// The number of live game values the pass starts from (tests, diagnostics).
std::size_t KeepAliveRootCount();

} // namespace gd::gdclass
