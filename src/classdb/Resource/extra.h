// Typed resource loading: at once once the engine is linked, else a placeholder that the first
// drain of the deferred calls fills in.
#pragma once

#include "classdb/Resource/declaration.h"
#include "internal/gdreference/gdreference.h"
#include "variant/Object/Object.h"

#include <concepts>
#include <string>
#include <string_view>

namespace gd::classdb::Resource {

namespace detail {

bool Linked() noexcept;
// ResourceLoader.load(path, "", reuse) as an owned reference; the zero reference for nothing.
gdreference::Object LoadNow(std::string_view path);
// "Resource \"<path>\" is <class> not <wanted>".
std::string WrongClass(std::string_view path, const gdreference::Object& resource,
                       std::string_view wanted);
// Queues the load of `path` for the first drain; `matches` is the class test of the wanted type.
void QueuePreload(std::string_view path, const gdreference::Object& placeholder,
                  bool (*matches)(const gdreference::Object& resource), std::string wanted);

} // namespace detail

// The name of a reference type in reports: "PackedScene.Instance" for gd::PackedScene.
template <typename T>
std::string TypeName() {
    if constexpr (requires {
                      { T::TypeName() } -> std::convertible_to<std::string>;
                  }) {
        return T::TypeName();
    } else {
        return std::string(T::class_name) + ".Instance";
    }
}

// The start-up preload of `path` as a T: a placeholder that every copy of it sees filled in at the
// next drain of the deferred calls, and that holds the resource until unload. For resources a
// package loads once, when it starts; a path that gives nothing leaves it empty, and one of
// another class is reported then and leaves it empty.
template <typename T>
T Preload(std::string_view path) {
    const auto matches = [](const gdreference::Object& resource) {
        return gd::Object::As<T>(gd::internal::EngineObject(resource)).second;
    };
    T placeholder{};
    gd::internal::ReferenceOf(placeholder) = gdreference::NewObject();
    detail::QueuePreload(path, gd::internal::ReferenceOf(placeholder), +matches, TypeName<T>());
    return placeholder;
}

// The resource at `path` as a T (an engine-class reference type). A path that gives nothing gives
// the zero T; a resource of another class aborts the call, naming the path and both classes.
// Asked before the engine is linked, it is the start-up preload above.
template <typename T>
T Load(std::string_view path) {
    if (detail::Linked()) {
        gdreference::Object resource = detail::LoadNow(path);
        if (resource.IsZero()) {
            return T{};
        }
        auto [cast, matched] = gd::Object::As<T>(gd::internal::EngineObject(resource));
        if (!matched) {
            Fail(detail::WrongClass(path, resource, TypeName<T>()));
        }
        return cast;
    }
    return Preload<T>(path);
}

} // namespace gd::classdb::Resource
