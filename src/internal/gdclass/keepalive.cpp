// The keep-alive pass: its visited set, the roots, and the walk of one game value.
#include "internal/gdclass/keepalive.h"

#include "internal/cleanup/cleanup.h"
#include "internal/gdclass/gdclass.h"
#include "internal/threadsafe/threadcheck.h"
#include "internal/threadsafe/threadsafe.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace gd::gdclass {

namespace {

// The held-member chains of every game value: linked and unlinked from any thread, walked by the
// pass on the main thread while it holds this lock.
std::mutex held_mutex;

// The live game values the pass starts from, each with the name its trace prints. Roots are added
// and removed from engine callbacks on any thread; the pass reads them in place, and a removal
// (an instance's free) waits until the pass is done with the value.
struct Root {
    const std::string* class_name = nullptr;
};
threadsafe::Map<const Instance*, Root> roots;

std::size_t Hash(const void* address) noexcept {
    auto bits = reinterpret_cast<std::uintptr_t>(address);
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdULL;
    bits ^= bits >> 33;
    return static_cast<std::size_t>(bits);
}

} // namespace

void KeepAlivePass::Begin() noexcept {
    ++generation_;
    count_ = 0;
    if (++answer_pass_ == 0) {
        answered_.fill(0);
        answer_pass_ = 1;
    }
}

inline void* KeepAlivePass::Ask(const gdreference::Object& reference) {
    const std::uint64_t id = reference.assigned.objectID;
    const std::size_t index = id & (kAnswers - 1);
    Answer& answer = answers_[index];
    if (answer.id == id && answered_[index] == answer_pass_) {
        return answer.pointer;
    }
    // The first reference to this object in the pass, or the first since another took its slot:
    // the engine answers for all of them (nothing the pass runs can free an object meanwhile).
    answer = {id, gdreference::GetObject(reference)};
    answered_[index] = answer_pass_;
    return answer.pointer;
}

void KeepAlivePass::Use(gdreference::Object& reference) {
    // Only an owned reference from an earlier epoch, whose record is its object's and not yet
    // marked this frame, makes UseObject ask the engine; every other one it settles by itself.
    const std::uint64_t id = reference.assigned.objectID;
    void* const pointer = reference.assigned.inEngine;
    gdreference::ObjectRecord* const record = reference.sentinel;
    const std::uint64_t epoch = gdreference::Epoch();
    if (id == 0 || pointer == nullptr || record == nullptr || record == &reference.assigned ||
        reference.revision <= 1 || reference.revision == epoch ||
        std::atomic_ref<const std::uint64_t>(record->objectID).load(std::memory_order_relaxed) !=
            id ||
        std::atomic_ref<void* const>(record->inEngine).load(std::memory_order_relaxed) == pointer ||
        !threadsafe::IsMainThread()) {
        gdreference::UseObject(&reference);
        return;
    }
    if (Ask(reference) != pointer) {
        // Gone, or not where this reference says: UseObject decides, as it would without the
        // pass.
        gdreference::UseObject(&reference);
        return;
    }
    // Found alive by the engine in this very epoch, where the reference says.
    gdreference::UseFoundObject(&reference, pointer);
}

bool KeepAlivePass::Visit(const void* address) {
    if ((count_ + 1) * 2 > slots_.size()) {
        Grow();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = Hash(address) & mask;; index = (index + 1) & mask) {
        Slot& slot = slots_[index];
        if (slot.generation != generation_) {
            slot = {address, generation_};
            ++count_;
            return true;
        }
        if (slot.address == address) {
            return false;
        }
    }
}

void KeepAlivePass::Grow() {
    std::vector<Slot> previous = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, previous.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : previous) {
        if (slot.generation != generation_) {
            continue;
        }
        std::size_t index = Hash(slot.address) & mask;
        while (slots_[index].generation == generation_) {
            index = (index + 1) & mask;
        }
        slots_[index] = slot;
    }
}

namespace detail {

void WalkInstance(KeepAlivePass& pass, const Instance& value) {
    // Game values carry their own stamp: no look-up in the visited set for them.
    if (!pass.Stamp(value.keepalive_pass_)) {
        return;
    }
    // The value's own reference is pinned from pairing to free (or zero before and after), and a
    // pinned reference has no pool record to mark: the walk leaves it, and with it the value's
    // first words, which the pass then never reads.
    if (value.keepalive_ != nullptr) {
        for (const Instance::KeepAliveStep& step : *value.keepalive_) {
            step(pass, value);
        }
    }
    HeldList::Walk(pass, value);
}

void AddRoot(const Instance& value, const std::string& class_name) {
    // A value already a root stays one root, walked once a pass, under its first name.
    (void)roots.InsertNew(&value, Root{&class_name});
}

void RemoveRoot(const Instance& value) noexcept {
    roots.Remove(&value);
}

} // namespace detail

HeldMember::HeldMember(const Instance* owner) : owner_(owner) {
    if (owner_ != nullptr) {
        HeldList::Link(*owner_, *this);
    }
}

HeldMember::~HeldMember() {
    if (owner_ != nullptr) {
        HeldList::Unlink(*owner_, *this);
    }
}

namespace {
// The trace's name of a root that is one for its held members alone.
const std::string held_root_name = "(held members)";
} // namespace

void HeldList::Link(const Instance& owner, HeldMember& member) {
    std::unique_lock lock(held_mutex);
    const bool first = owner.held_ == nullptr;
    member.next_ = owner.held_;
    if (owner.held_ != nullptr) {
        owner.held_->previous_ = &member;
    }
    owner.held_ = &member;
    lock.unlock();
    if (first) {
        detail::AddRoot(owner, held_root_name);
    }
}

void HeldList::Unlink(const Instance& owner, HeldMember& member) noexcept {
    std::unique_lock lock(held_mutex);
    if (member.previous_ != nullptr) {
        member.previous_->next_ = member.next_;
    } else if (owner.held_ == &member) {
        owner.held_ = member.next_;
    }
    if (member.next_ != nullptr) {
        member.next_->previous_ = member.previous_;
    }
    member.next_ = member.previous_ = nullptr;
    // A paired value whose class describes members to walk stays a root until its free.
    const bool described = owner.keepalive_ != nullptr && !owner.keepalive_->empty();
    const bool last = owner.held_ == nullptr && !described;
    lock.unlock();
    if (last) {
        detail::RemoveRoot(owner);
    }
}

void HeldList::ReleaseAll(const Instance& owner) {
    std::vector<HeldMember*> members;
    {
        std::lock_guard lock(held_mutex);
        for (HeldMember* member = owner.held_; member != nullptr; member = member->next_) {
            members.push_back(member);
        }
    }
    // Oldest first, as members are declared; released without the lock, as a release may free
    // objects whose own instances end meanwhile.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        (*it)->Release();
    }
}

// Called by the pass, which holds the held-member lock already.
void HeldList::Walk(KeepAlivePass& pass, const Instance& owner) {
    for (const HeldMember* member = owner.held_; member != nullptr; member = member->next_) {
        member->Mark(pass);
    }
}

void KeepReachableInstancesAlive() {
    static KeepAlivePass pass;
    pass.Begin();
    std::lock_guard held(held_mutex);
    roots.Visit([](std::span<const std::pair<const Instance*, Root>> live) {
        if (cleanup::Environment().debugKeepAlive) {
            for (const auto& [value, root] : live) {
                std::fprintf(stderr, "[keepalive] root: %s keepalive=true\n",
                             root.class_name->c_str());
            }
            std::fprintf(stderr, "[keepalive] === frame: %zu roots ===\n", live.size());
        }
        // Instances lie wherever the heap put them; fetching a few roots ahead hides most of the
        // misses that otherwise make a pass over many instances slower per instance than over
        // few. The walk reads the base value's last words (its stamp, steps and held members)
        // and the members the class adds after them, never its first line: four whole lines are
        // fetched from the one holding the value's 64th byte, so a value that does not start on
        // a line boundary keeps its last line too.
        constexpr std::size_t ahead = 4;
        constexpr std::uintptr_t line = 64;
        for (std::size_t index = 0; index < live.size(); ++index) {
            if (index + ahead < live.size()) {
                const std::uintptr_t walked =
                    (reinterpret_cast<std::uintptr_t>(live[index + ahead].first) + line) &
                    ~(line - 1);
                const char* next = reinterpret_cast<const char*>(walked);
                __builtin_prefetch(next);
                __builtin_prefetch(next + line);
                __builtin_prefetch(next + 2 * line);
                __builtin_prefetch(next + 3 * line);
            }
            detail::WalkInstance(pass, *live[index].first);
        }
    });
}

std::size_t KeepAliveRootCount() {
    return roots.Len();
}

} // namespace gd::gdclass
