// The engine references inside a value, found from its type alone: which types can hold one, and
// the one walk that reaches each. The keep-alive pass walks the members of game values with it,
// and an Any's descriptor, made where the held type is known, walks what a dynamic value holds.
#pragma once

#include "internal/gdreference/gdreference.h"

#include <concepts>
#include <memory>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <variant>

namespace gd {
class Any;
}
namespace gd::gdclass {
class Instance;
class KeepAlivePass;
} // namespace gd::gdclass

namespace gd {

// One keep-alive pass as the walk sees it. The pass implements it; a value held in an Any is
// walked through its descriptor, which reaches the pass through this alone.
class ReferenceWalk {
public:
    // Marks one reference as used this frame.
    virtual void Use(gdreference::Object& reference) = 0;
    // True the first time an address is seen in this pass.
    virtual bool Visit(const void* address) = 0;
    // A dynamic value: what it holds is asked at run time.
    virtual void Held(const Any& value) = 0;
    // A game value, walked with its own members.
    virtual void GameValue(const gdclass::Instance& value) = 0;
    // The pass itself, for records that walk themselves.
    virtual gdclass::KeepAlivePass& Pass() noexcept = 0;

protected:
    ~ReferenceWalk() = default;
};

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

// A record that holds references opts in with `void KeepAlive(KeepAlivePass&) const`, walking its
// members with Walk; records reached twice in a pass, through cycles included, are walked once.
template <typename T>
concept WalksItself = requires(const T& value, gdclass::KeepAlivePass& pass) {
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

// Whether a value of T can hold an engine reference; types that cannot get no walk at all.
template <typename T>
constexpr bool HoldsReferences() noexcept {
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<Plain> || std::is_function_v<Plain>) {
        return false;
    } else if constexpr (std::is_base_of_v<gdclass::Instance, Plain> || WalksItself<Plain> ||
                         EngineReference<Plain> || std::is_same_v<Plain, gd::Any>) {
        // A dynamic value may hold an engine reference; what it holds is asked at run time.
        return true;
    } else if constexpr (std::is_pointer_v<Plain>) {
        return HoldsReferences<std::remove_pointer_t<Plain>>();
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
        // A range of itself (a file path, a JSON document) holds no more than its parts do.
        using Element = std::remove_cvref_t<std::ranges::range_value_t<Plain>>;
        if constexpr (std::is_same_v<Element, Plain>) {
            return false;
        } else {
            return HoldsReferences<Element>();
        }
    } else {
        return false;
    }
}

// Marks every engine reference reachable from the value as used this frame. `Walk` is the pass
// itself (every call then goes straight to it) or the pass seen through ReferenceWalk.
template <typename Walk, typename T>
void WalkReferences(Walk& walk, const T& value) {
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_base_of_v<gdclass::Instance, Plain>) {
        walk.GameValue(value);
    } else if constexpr (StoredReference<Plain>) {
        // Marked in place: the reference lies in storage the walk reached.
        walk.Use(const_cast<Plain&>(value).reference);
    } else if constexpr (WrappedReference<Plain>) {
        walk.Use(const_cast<gdreference::Object&>(ReferenceOf(value)));
    } else if constexpr (EngineReference<Plain>) {
        // Copies share the tracking record, so marking the copy marks the original.
        gdreference::Object copy = value.AsObject();
        walk.Use(copy);
    } else if constexpr (WalksItself<Plain>) {
        if (walk.Visit(&value)) {
            value.KeepAlive(walk.Pass());
        }
    } else if constexpr (std::is_same_v<Plain, gd::Any>) {
        walk.Held(value);
    } else if constexpr (!HoldsReferences<Plain>()) {
        // Nothing inside can be an engine reference.
    } else if constexpr (std::is_pointer_v<Plain> || detail::IsSmartPointer<Plain>::value ||
                         detail::IsOptional<Plain>::value) {
        if (value) {
            WalkReferences(walk, *value);
        }
    } else if constexpr (detail::IsPair<Plain>::value) {
        WalkReferences(walk, value.first);
        WalkReferences(walk, value.second);
    } else if constexpr (detail::IsVariant<Plain>::value) {
        std::visit([&](const auto& held) { WalkReferences(walk, held); }, value);
    } else if constexpr (std::ranges::range<Plain>) {
        for (const auto& element : value) {
            WalkReferences(walk, element);
        }
    }
}

} // namespace gd
