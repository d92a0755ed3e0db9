// A value or an error, with the chain of places the error passed through on its way up.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gd {

// An error: its text, plus each place (function, file, line) that wrapped it.
class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const std::vector<std::source_location>& places() const noexcept { return places_; }

    // Records that the error passed through `where`; returns *this for chaining.
    Error& Wrap(std::source_location where = std::source_location::current()) {
        places_.push_back(where);
        return *this;
    }

    // The message followed by one line per place, innermost first.
    std::string Describe() const {
        std::string text = message_;
        for (const std::source_location& place : places_) {
            text += "\n\t";
            text += place.function_name();
            text += " (";
            text += place.file_name();
            text += ":";
            text += std::to_string(place.line());
            text += ")";
        }
        return text;
    }

    friend bool operator==(const Error& a, const Error& b) { return a.message_ == b.message_; }

private:
    std::string message_;
    std::vector<std::source_location> places_;
};

// Either a T or an Error. Reading the value of an error result is a programming fault and aborts.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

    // Adds `where` to the error's chain (no effect on a value) and passes the result on.
    Result&& Wrap(std::source_location where = std::source_location::current()) && {
        if (!ok()) {
            std::get<1>(state_).Wrap(where);
        }
        return std::move(*this);
    }

private:
    std::variant<T, Error> state_;
};

// A result that carries no value.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    const Error& error() const& { return *error_; }
    Error&& error() && { return *std::move(error_); }

private:
    std::optional<Error> error_;
};

namespace detail {

// The last step of GD_TRY on a result known to hold a value: hands the value on (nothing for a
// result without one).
template <typename T>
T TakeTried(Result<T>&& result) {
    return std::move(result).value();
}
inline void TakeTried(Result<void>&&) {}

} // namespace detail

} // namespace gd

// GD_TRY(expression): evaluates `expression`, a gd::Result, exactly once. When it holds an error,
// the enclosing function returns that error (as is, without adding a place to its chain);
// otherwise the macro's value is the result's value, moved out, or nothing for a Result<void>:
//
//     std::string text = GD_TRY(Encode(palette));
//     GD_TRY(ids::ValidateID(id));
//
// The enclosing function's return type must be constructible from a gd::Error (any gd::Result).
// The body is a statement expression, which every compiler the project builds with (g++,
// MinGW-w64 g++, clang) accepts; it cannot appear in a default argument or a member
// initialiser. The result is held under a name made unique per use, so uses nest.
#define GD_TRY(expression) GD_TRY_NAMED_(GD_TRY_JOIN_(gd_tried_, __COUNTER__), expression)
#define GD_TRY_JOIN_(a, b) GD_TRY_JOIN_TOKENS_(a, b)
#define GD_TRY_JOIN_TOKENS_(a, b) a##b
#define GD_TRY_NAMED_(name, expression)                                                            \
    ({                                                                                             \
        auto name = (expression);                                                                  \
        if (!name) {                                                                               \
            return std::move(name).error();                                                        \
        }                                                                                          \
        ::gd::detail::TakeTried(std::move(name));                                                  \
    })
