// Keep-alive of engine references held by game values: the per-pass visited set and the walkers,
// composed at compile time per member type, that mark every reachable owned reference as used.
#pragma once

#include "internal/gdreference/gdreference.h"
#include "variant/any.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace gd::gdclass {

class Instance;

// The values one pass has walked already, by address. Cleared by a new generation, so a pass
// after warm-up allocates nothing; the table only grows.
class KeepAlivePass {
public:
    void Begin() noexcept;
    // True the first time an address is seen in this pass.
    bool Visit(const void* address);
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
    // asked about each object once a pass, and the pass's answer marks its other references.
    void Use(gdreference::Object& reference);

private:
    struct Slot {
        const void* address = nullptr;
        std::uint64_t generation = 0;
    };
    // An object the engine was asked about in this pass, and where it answered it lives (null:
    // gone).
    struct Answer {
        std::uint64_t id = 0;
        void* pointer = nullptr;
        std::uint64_t generation = 0;
    };
    void Grow();
    void GrowAnswers();
    void* Ask(const gdreference::Object& reference);

    std::vector<Slot> slots_;
    std::vector<Answer> answers_;
    std::uint64_t generation_ = 1;
    std::size_t count_ = 0;
    std::size_t answered_ = 0;
};

// A record that holds references opts in with `void KeepAlive(KeepAlivePass&) const`, walking its
// members with Walk; records reached twice in a pass, through cycles included, are walked once.
// An engine reference: anything that gives its four-word object reference.
template <typename T>
concept EngineReference = requires(const T& value) {
    { value.AsObject() } -> std::convertible_to<gdreference::Object>;
};
// One that lies in its own storage, marked in place.
template <typename T>
concept StoredReference = requires(T& value) {
    { value.reference } -> std::same_as<gdreference::Object&>;
};

// An engine-class wrapper whose four words are reached through ReferenceOf, found by argument
// lookup: a wrapper of a reference-counted class hides its `reference` member behind the engine
// method of that name.
template <typename T>
concept WrappedReference = requires(const T& value) {
    { ReferenceOf(value) } -> std::same_as<const gdreference::Object&>;
};

template <typename T>
concept WalksItself = requires(const T& value, KeepAlivePass& pass) {
    value.KeepAlive(pass);
};

namespace detail {
template <typename T>
struct IsSmartPointer : std::false_type {};
template <typename T, typename D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
template <typename T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVariant : std::false_type {};
template <typename... A>
struct IsVariant<std::variant<A...>> : std::true_type {};
template <typename T>
struct IsPair : std::false_type {};
template <typename A, typename B>
struct IsPair<std::pair<A, B>> : std::true_type {};
} // namespace detail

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

// Whether a value of T can hold an engine reference; types that cannot get no walker at all.
template <typename T>
constexpr bool HoldsReferences() noexcept {
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_base_of_v<Instance, Plain> || WalksItself<Plain> ||
                  EngineReference<Plain> || std::is_same_v<Plain, gd::Any>) {
        // A dynamic value may hold an engine reference; what it holds is asked at run time.
        return true;
    } else if constexpr (std::is_pointer_v<Plain>) {
        using Target = std::remove_cv_t<std::remove_pointer_t<Plain>>;
        if constexpr (std::is_void_v<Target> || std::is_function_v<Target>) {
            return false;
        } else {
            return HoldsReferences<Target>();
        }
    } else if constexpr (detail::IsSmartPointer<Plain>::value) {
        return HoldsReferences<typename Plain::element_type>();
    } else if constexpr (detail::IsOptional<Plain>::value) {
        return HoldsReferences<typename Plain::value_type>();
    } else if constexpr (detail::IsPair<Plain>::value) {
        return HoldsReferences<typename Plain::first_type>() ||
               HoldsReferences<typename Plain::second_type>();
    } else if constexpr (detail::IsVariant<Plain>::value) {
        return []<typename... A>(std::variant<A...>*) {
            return (false || ... || HoldsReferences<A>());
        }(static_cast<Plain*>(nullptr));
    } else if constexpr (std::ranges::range<Plain>) {
        return HoldsReferences<std::ranges::range_value_t<Plain>>();
    } else {
        return false;
    }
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
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_base_of_v<Instance, Plain>) {
        detail::WalkInstance(pass, value);
    } else if constexpr (StoredReference<Plain>) {
        // Marked in place: the reference lies in storage the walk reached.
        pass.Use(const_cast<Plain&>(value).reference);
    } else if constexpr (WrappedReference<Plain>) {
        pass.Use(const_cast<gdreference::Object&>(ReferenceOf(value)));
    } else if constexpr (EngineReference<Plain>) {
        // Copies share the tracking record, so marking the copy marks the original.
        gdreference::Object copy = value.AsObject();
        pass.Use(copy);
    } else if constexpr (WalksItself<Plain>) {
        if (pass.Visit(&value)) {
            value.KeepAlive(pass);
        }
    } else if constexpr (std::is_same_v<Plain, gd::Any>) {
        gdreference::Object held;
        if (HeldReference(value, held)) {
            pass.Use(held);
        }
    } else if constexpr (std::is_pointer_v<Plain>) {
        if constexpr (HoldsReferences<Plain>()) {
            if (value != nullptr) {
                Walk(pass, *value);
            }
        }
    } else if constexpr (detail::IsSmartPointer<Plain>::value) {
        if constexpr (HoldsReferences<Plain>()) {
            if (value) {
                Walk(pass, *value);
            }
        }
    } else if constexpr (detail::IsOptional<Plain>::value) {
        if constexpr (HoldsReferences<typename Plain::value_type>()) {
            if (value) {
                Walk(pass, *value);
            }
        }
    } else if constexpr (detail::IsPair<Plain>::value) {
        Walk(pass, value.first);
        Walk(pass, value.second);
    } else if constexpr (detail::IsVariant<Plain>::value) {
        std::visit([&](const auto& held) { Walk(pass, held); }, value);
    } else if constexpr (std::ranges::range<Plain>) {
        if constexpr (HoldsReferences<std::ranges::range_value_t<Plain>>()) {
            for (const auto& element : value) {
                Walk(pass, element);
            }
        }
    }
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
