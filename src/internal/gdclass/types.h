// What the engine is told of the library's types: variant type, class, hint and hint string.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/types.h"
#include "internal/gdmemory/view.h"
#include "variant/Object/Object.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace gd::gdclass {

namespace gdx = gd::gdextension;

// Property hints. A type gives at most one; WithHint replaces it.
enum class Hint : std::uint32_t {
    None = 0,
    Range = 1,
    Enum = 2,
    ResourceType = 17,
    ArrayType = 31,
    NodeType = 34,
};

namespace usage {
inline constexpr std::uint32_t storage_editor = 6;
inline constexpr std::uint32_t nil_is_variant = 0x20000;
} // namespace usage
struct ConstantDescription {
    std::string name;
    std::int64_t value = 0;
};

// An enumeration type's constants, registered with a class under the type's own name.
struct EnumerationDescription {
    std::string name;
    std::vector<ConstantDescription> constants;
};

// What the engine is told about the type of a property, method argument or result, or signal
// argument.
struct TypeDescription {
    gdx::VariantType type = gdx::variant_type::nil;
    std::string class_name; // the engine or game class of an object type
    Hint hint = Hint::None;
    std::string hint_string;
    // A typed array: its element's variant type; with hint ArrayType and no hint string, the
    // hint string is the engine's name of this type, asked at registration.
    gdx::VariantType element = gdx::variant_type::nil;
    // An enumeration type: its constants, made once per type.
    const EnumerationDescription* enumeration = nullptr;
};

namespace detail {

template <typename T>
using Plain = std::remove_cvref_t<T>;

// Types whose values can be read from the engine, and those that can be handed to it.
template <typename T>
concept Readable = convert::Convertible<T> && requires(const convert::Raw& raw) {
    { convert::Traits<T>::Take(raw) } -> std::same_as<Result<T>>;
};
template <typename T>
concept Writable = convert::Convertible<T> && requires(const T& value) {
    { convert::Traits<T>::Put(value) } -> std::same_as<convert::Owned>;
};

// The name of a type without its namespaces ("Speed" for "pkg::tower::Speed").
std::string UnqualifiedName(std::string_view spelled);

// T, named where it may still be incomplete: looked at only when a use instantiates it.
template <typename T, typename>
struct Deferred {
    using type = T;
};

// Whether an engine wrapper is the named engine class or derives from it.
template <typename B>
constexpr bool InChain(std::string_view name) {
    if constexpr (requires { B::class_name; }) {
        if (B::class_name == name) {
            return true;
        }
        if constexpr (requires { typename B::Parent; }) {
            return InChain<typename B::Parent>(name);
        }
    }
    return false;
}

template <convert::Enumeration E>
const EnumerationDescription& EnumerationOf() {
    static const EnumerationDescription described = [] {
        EnumerationDescription out;
        out.name = UnqualifiedName(convert::Traits<E>::name);
        const E zero{};
        zero.Enum([&](std::string_view constant, std::int64_t value) {
            out.constants.push_back({std::string(constant), value});
            return true;
        });
        return out;
    }();
    return described;
}

// The object class an object type names and the engine class its chain starts at: an engine
// wrapper is its own chain, a game class pointer the chain of its engine base.
template <typename P>
struct ObjectClass {
    static constexpr bool known = false;
};
// A plain object id may name any object: the engine declares such a value as of class Object.
template <>
struct ObjectClass<gd::ObjectID> {
    static constexpr bool known = true;
    static constexpr std::string_view name = "Object";
    static constexpr bool resource = false;
    static constexpr bool node = false;
};
template <convert::EngineClassReference P>
struct ObjectClass<P> {
    static constexpr bool known = true;
    static constexpr std::string_view name = P::class_name;
    static constexpr bool resource = InChain<P>("Resource");
    static constexpr bool node = InChain<P>("Node");
};
// A typed object id names the class of the references it gives.
template <typename E>
struct ObjectClass<gd::ID<E>> : ObjectClass<E> {};
template <convert::GameClass U>
struct ObjectClass<U*> {
    static constexpr bool known = true;
    static constexpr std::string_view name = U::class_name;
    template <typename B>
    static constexpr bool BaseIn(std::string_view engine_class) {
        if constexpr (requires { typename B::Base; }) {
            return InChain<typename B::Base>(engine_class);
        }
        return false;
    }
    static constexpr bool resource = BaseIn<U>("Resource");
    static constexpr bool node = BaseIn<U>("Node");
};

// The element type of an engine Array type, when it has one.
template <typename P>
struct ElementOf {};
template <typename E>
struct ElementOf<std::vector<E>> {
    using type = E;
};
template <typename E, std::size_t N>
struct ElementOf<std::array<E, N>> {
    using type = E;
};
template <typename E>
struct ElementOf<gd::Array::Contains<E>> {
    using type = E;
};

} // namespace detail

// Engine memory lent to a virtual: no variant type describes it, as none describes the engine's
// raw pointer the wrapper states for that argument.
inline constexpr gdx::VariantType no_variant_type = 0xFFFF;

// The engine's description of type T: variant type, class name, hint and hint string. Objects
// name their class and hint resources (17) and nodes (34); enumerations are integers with the
// enumeration hint "name:value,..."; arrays of typed elements carry the array-type hint
// ("24/17:<class>" for resources); any value is Nil.
template <typename T>
TypeDescription DescribeType() {
    using P = detail::Plain<T>;
    TypeDescription out;
    if constexpr (gdmemory::MemoryView<P>) {
        out.type = no_variant_type;
        return out;
    } else {
        static_assert(convert::Convertible<P>, "no engine form for this type");
        out.type = static_cast<gdx::VariantType>(convert::VariantTypeOf<P>());
        if constexpr (convert::Enumeration<P>) {
            out.hint = Hint::Enum;
            out.hint_string = convert::EnumHint<P>();
            out.enumeration = &detail::EnumerationOf<P>();
        } else if constexpr (detail::ObjectClass<P>::known) {
            using Object = detail::ObjectClass<P>;
            out.class_name = std::string(Object::name);
            out.hint_string = out.class_name;
            out.hint = Object::resource ? Hint::ResourceType
                       : Object::node   ? Hint::NodeType
                                        : Hint::None;
        } else if constexpr (requires { typename detail::ElementOf<P>::type; }) {
            if (out.type == gdx::variant_type::array) {
                using E = detail::Plain<typename detail::ElementOf<P>::type>;
                out.element = static_cast<gdx::VariantType>(convert::VariantTypeOf<E>());
                if constexpr (detail::ObjectClass<E>::known) {
                    if (detail::ObjectClass<E>::resource) {
                        out.hint = Hint::ArrayType;
                        out.hint_string = "24/17:" + std::string(detail::ObjectClass<E>::name);
                        return out;
                    }
                }
                if (out.element != gdx::variant_type::nil) {
                    out.hint = Hint::ArrayType;
                }
            }
        }
        return out;
    }
}

// The variant types of a list of descriptions.
std::vector<gdx::VariantType> VariantTypes(std::span<const TypeDescription> types);
} // namespace gd::gdclass
