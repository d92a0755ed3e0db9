// The text of every generated call into the engine: changing how wrappers call is an edit here.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bindgen::templates {

// The header that declares what the bodies below name.
inline constexpr std::string_view seam_include = "internal/classvalues.h";
// What the bodies of wrappers taking or returning arrays need besides: the array seam, which
// rests on conversions that name the declarations.
inline constexpr std::string_view array_seam_include = "internal/classvalues_arrays_bodies.h";

// The root of the wrapper hierarchy.
inline constexpr std::string_view root_base = "::gd::internal::EngineObject";
// The engine class Object stands on the hand-written base-object operations instead.
inline constexpr std::string_view object_class = "Object";
inline constexpr std::string_view object_base = "::gd::ObjectBase";
inline constexpr std::string_view object_base_include = "variant/Object/Object.h";

// Placeholders: {result} the C++ result type, {take} empty or the ownership of an object result,
// {entry} the method entry, {self} the receiver, {arguments} the forwarded arguments each
// preceded by ", ", {class} the qualified wrapper class.
inline constexpr std::string_view method_call =
    "::gd::internal::CallMethod<{result}{take}>({entry}, {self}{arguments})";
inline constexpr std::string_view static_call =
    "::gd::internal::CallStatic<{result}{take}>({entry}{arguments})";
// A method without a result may be buffered and run later: it keeps the place in game code that
// called the wrapper, taken by the wrapper's last parameter where the call is written.
inline constexpr std::string_view caller_parameter = "std::source_location caller";
inline constexpr std::string_view caller_default = "std::source_location::current()";
// Such a call names its route where it is compiled ({route}), so that the common case is decided
// without a look at the method's table entry.
inline constexpr std::string_view buffered_method_call =
    "::gd::internal::CallWithoutResultAt<{route}>(caller, {entry}, {self}{arguments})";
inline constexpr std::string_view buffered_static_call =
    "::gd::internal::CallStaticWithoutResultAt<{route}>(caller, {entry}{arguments})";
// The route of a method without a result: {engine_class} and {engine_method} are the quoted names
// of its table entry, from which the library works out the same route for the entry itself.
inline constexpr std::string_view route_of =
    "::gd::internal::RouteOf({engine_class}, {engine_method})";
// An object result the engine makes new for the caller (an instantiated scene, a duplicate).
inline constexpr std::string_view take_library = ", ::gd::internal::Take::Library";
// A receiver or argument whose object the engine takes over.
inline constexpr std::string_view given_self = "::gd::internal::Give(*this)";
inline constexpr std::string_view given_argument = "::gd::internal::Give({name})";
// Every class's class test, through which the casts fill a reference of it.
inline constexpr std::string_view set_object_body =
    "return ::gd::internal::SetObjectOf(*this, from);";
// A method with trailing values gives the engine's refusal of them as an error with its result.
inline constexpr std::string_view vararg_result = "::gd::Result<{result}>";
inline constexpr std::string_view vararg_call =
    "::gd::internal::CallVararg<{result}>({entry}, *this{arguments}, variadic...)";
inline constexpr std::string_view static_vararg_call =
    "::gd::internal::CallStaticVararg<{result}>({entry}{arguments}, variadic...)";
// A body around one of the calls above, {call}: the result as it is, or an engine error number
// (the call's {result} is then error_number) turned into a library error with the code's text.
inline constexpr std::string_view plain_body = "return {call};";
inline constexpr std::string_view error_body = "return ::gd::internal::ErrorResult({call});";
inline constexpr std::string_view error_number = "std::int64_t";
inline constexpr std::string_view singleton_body =
    "return ::gd::internal::Singleton<{class}>(class_name);";
inline constexpr std::string_view link_body =
    "::gd::internal::LinkMethods(class_name, methods, is_editor_only);";

// Replaces each {key} of text by its value; unknown keys are left as they are.
inline std::string Fill(std::string_view text,
                        const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string result;
    result.reserve(text.size() + 64);
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('{', position);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) {
            break;
        }
        result.append(text.substr(position, open - position));
        const std::string_view key = text.substr(open + 1, close - open - 1);
        bool replaced = false;
        for (const auto& [name, value] : values) {
            if (name == key) {
                result += value;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            result.append(text.substr(open, close - open + 1));
        }
        position = close + 1;
    }
    result.append(text.substr(position));
    return result;
}

} // namespace bindgen::templates
