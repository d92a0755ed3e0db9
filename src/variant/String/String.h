// Text values: library UTF-8 text or engine text behind one interface, and the generic text
// operations that accept any text kind and give back the caller's kind.
#pragma once

#include "internal/base/abort.h"
#include "variant/String/unicode.h"

#include <charconv>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::String {

// The largest length library text keeps; longer text aborts with "string too long".
inline constexpr std::uint64_t MaximumLength = (std::uint64_t{1} << 53) - 1;

// Sixteen bytes owned by the implementation: library text keeps its length in `first`, an
// engine proxy the two words of its value handle.
struct State {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const State&, const State&) = default;
};

class API;

// The layout every text value shares (Unicode, Name, Path::ToNode, Path::ToFile). Converting
// between them keeps all four fields. A value without `api` is the empty text.
class Text {
public:
    State state;
    const API* api = nullptr;
    const void* data = nullptr;       // the implementation's data word (library text: first byte)
    std::shared_ptr<const void> keep; // keeps `data` alive; empty for constant text
};

template <typename T>
concept TextValue = std::is_base_of_v<Text, std::remove_cvref_t<T>>;

struct Decoded;

// The text interface. Positions and lengths count the implementation's units: bytes for library
// text, characters for engine text. Every operation takes the value itself first.
class API {
public:
    virtual Text AppendOther(const Text& self, const Text& other) const = 0;
    virtual Text AppendRune(const Text& self, Rune rune) const = 0;
    virtual Text AppendString(const Text& self, std::string_view text) const = 0;
    virtual int CompareOther(const Text& self, const Text& other) const = 0;
    virtual Decoded DecodeRune(const Text& self) const = 0;
    // The unit at `position`: a byte of library text, a whole character of engine text.
    virtual Rune Index(const Text& self, std::int64_t position) const = 0;
    virtual std::int64_t Len(const Text& self) const = 0;
    virtual Text Slice(const Text& self, std::int64_t start, std::int64_t end) const = 0;
    virtual std::string String(const Text& self) const = 0;

protected:
    ~API() = default;
};

struct Decoded {
    Rune rune = ReplacementRune;
    std::int64_t size = 0;
    Text rest;
};

// Text known at compile time. Only a consteval constructor makes one, so holding one proves the
// bytes are constant and live for the whole run: it is wrapped without a copy and may be interned.
class Literal {
public:
    // Reading the terminator at compile time is what keeps out a writable static array, whose
    // address alone would be a constant: its bytes are not.
    template <std::size_t Size>
    consteval Literal(const char (&text)[Size]) : text_(text, Size - 1) {
        if (text[Size - 1] != '\0') {
            NotTerminated();
        }
    }

    constexpr std::string_view view() const noexcept { return text_; }

private:
    // Not constexpr: reaching it makes the constructor call ill-formed.
    static void NotTerminated() noexcept {}
    friend consteval Literal operator""_text(const char*, std::size_t);
    consteval explicit Literal(std::string_view text) : text_(text) {}
    std::string_view text_;
};

consteval Literal operator""_text(const char* text, std::size_t size) {
    return Literal(std::string_view(text, size));
}

namespace detail {
// Library text over bytes that stay unchanged and in place for the whole run, so the engine value
// made from it may be kept and handed out again; the text-taking constructors below decide.
Text ConstantBytes(std::string_view text);
Text CopiedBytes(std::string_view text);
Text OwnedBytes(std::string&& text);

// A character array's text: up to its first NUL, at most its length less the terminator.
template <std::size_t Size>
constexpr std::string_view ArrayView(const char (&text)[Size]) noexcept {
    std::size_t length = 0;
    while (length + 1 < Size && text[length] != '\0') {
        ++length;
    }
    return {text, length};
}
} // namespace detail

// Text that becomes an engine String. It is made from a literal, a std::string_view or a
// std::string where text is asked for. A constant character array that lies in the library's
// read-only data (a literal, a constant table) is taken as it is and may be interned; any other
// array is copied, whether or not it is seen as const, as is text built at run time.
class Unicode : public Text {
public:
    Unicode() = default;
    explicit Unicode(const Text& text) : Text(text) {}
    template <std::size_t Size>
    Unicode(const char (&text)[Size]) : Text(detail::ConstantBytes(detail::ArrayView(text))) {}
    template <std::size_t Size>
    Unicode(char (&text)[Size]) : Text(detail::CopiedBytes(detail::ArrayView(text))) {}
    Unicode(std::string_view text) : Text(detail::CopiedBytes(text)) {}
    Unicode(const std::string& text) : Text(detail::CopiedBytes(text)) {}
    Unicode(std::string&& text) : Text(detail::OwnedBytes(std::move(text))) {}

    std::string String() const;
    std::int64_t Size() const;
    std::vector<std::uint8_t> MarshalText() const;
    void UnmarshalText(std::span<const std::uint8_t> bytes);
};

// Text that becomes an engine StringName, made from text as a Unicode is.
class Name : public Text {
public:
    Name() = default;
    explicit Name(const Text& text) : Text(text) {}
    template <std::size_t Size>
    Name(const char (&text)[Size]) : Text(detail::ConstantBytes(detail::ArrayView(text))) {}
    template <std::size_t Size>
    Name(char (&text)[Size]) : Text(detail::CopiedBytes(detail::ArrayView(text))) {}
    Name(std::string_view text) : Text(detail::CopiedBytes(text)) {}
    Name(const std::string& text) : Text(detail::CopiedBytes(text)) {}
    Name(std::string&& text) : Text(detail::OwnedBytes(std::move(text))) {}

    std::string String() const;
};

// The implementation for library text.
const API& LibraryText() noexcept;

// Library text over a literal's bytes (no copy, marked constant), over a copy of `text`, or
// taking `text` over.
Unicode FromConstant(Literal text);
Unicode FromCopy(std::string_view text);
Unicode FromOwned(std::string&& text);
Unicode FromRune(Rune rune);

// A Unicode with exactly this implementation and state (engine String results).
Unicode Via(const API& api, State state, const void* data = nullptr,
            std::shared_ptr<const void> keep = nullptr);

// The UTF-8 of a text an engine call returned, releasing at once the engine String, StringName
// or NodePath under it instead of leaving it to the sweep: for code that reads many results in
// one frame, or may run when no further sweep comes. Library text is only read.
std::string Take(const Text& text);

// True for library text over a literal's bytes, and slices of it: constant for the whole run,
// so the engine value made from it may be kept and handed out again. Run-time text is never so.
namespace detail {
extern const API* const kLibraryTextImplementation;
// The second state word of library text over a literal's bytes (zero for run-time text).
inline constexpr std::uint64_t kConstantBytes = 1;
} // namespace detail

inline bool IsConstant(const Text& text) noexcept {
    return text.api == detail::kLibraryTextImplementation &&
           text.state.second == detail::kConstantBytes;
}

// The bytes of library text without reading them out; empty for any other implementation.
inline std::string_view LibraryView(const Text& text) noexcept {
    if (text.api != detail::kLibraryTextImplementation) {
        return {};
    }
    return {static_cast<const char*>(text.data), static_cast<std::size_t>(text.state.first)};
}

namespace detail {
template <typename>
inline constexpr bool kUnsupportedKind = false;

template <typename T>
concept LibraryStringKind = std::is_convertible_v<const T&, std::string_view> && !TextValue<T> &&
                            !std::is_same_v<std::remove_cvref_t<T>, Literal>;

template <typename T>
concept ByteListKind = std::is_same_v<std::remove_cvref_t<T>, std::vector<std::uint8_t>> ||
    std::is_same_v<std::remove_cvref_t<T>, std::span<const std::uint8_t>>;

// Appends a value in its default textual form; true when the value is text.
template <typename T>
bool AppendPrinted(std::string& out, const T& value) {
    using Kind = std::remove_cvref_t<T>;
    if constexpr (TextValue<Kind>) {
        out += Unicode(value).String();
        return true;
    } else if constexpr (std::is_same_v<Kind, Literal>) {
        out += value.view();
        return true;
    } else if constexpr (std::is_convertible_v<const Kind&, std::string_view>) {
        out += std::string_view(value);
        return true;
    } else if constexpr (std::is_same_v<Kind, char32_t>) {
        AppendUtf8(out, static_cast<Rune>(value));
        return false;
    } else if constexpr (std::is_same_v<Kind, bool>) {
        out += value ? "true" : "false";
        return false;
    } else if constexpr (std::is_arithmetic_v<Kind>) {
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, end);
        return false;
    } else if constexpr (requires { value.String(); }) {
        out += value.String();
        return false;
    } else {
        static_assert(kUnsupportedKind<Kind>, "value has no textual form");
    }
}
} // namespace detail

// Any text kind as a Unicode: library strings and characters become library text, text values
// keep their implementation. Byte lists and run-time strings are copied, constant text is not.
template <typename T>
Unicode From(T&& value) {
    using Kind = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<Kind, Unicode>) {
        return value;
    } else if constexpr (TextValue<Kind>) {
        return Unicode(static_cast<const Text&>(value));
    } else if constexpr (std::is_same_v<Kind, Literal>) {
        return FromConstant(value);
    } else if constexpr (std::is_same_v<Kind, char32_t>) {
        return FromRune(static_cast<Rune>(value));
    } else if constexpr (std::is_same_v<Kind, std::string> && !std::is_lvalue_reference_v<T>) {
        return FromOwned(std::move(value));
    } else if constexpr (detail::LibraryStringKind<Kind>) {
        return FromCopy(std::string_view(value));
    } else if constexpr (detail::ByteListKind<Kind>) {
        std::span<const std::uint8_t> bytes(value);
        return FromCopy(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
        static_assert(detail::kUnsupportedKind<Kind>, "not a text kind");
    }
}

// A text of any kind as the kind T: a library string, a byte list or a text value.
template <typename T, typename From_>
T As(From_&& value) {
    if constexpr (std::is_same_v<T, std::remove_cvref_t<From_>>) {
        return std::forward<From_>(value);
    } else {
        Unicode text = From(std::forward<From_>(value));
        if constexpr (std::is_same_v<T, std::string>) {
            return text.String();
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            return text.MarshalText();
        } else if constexpr (TextValue<T>) {
            T result;
            static_cast<Text&>(result) = static_cast<const Text&>(text);
            return result;
        } else {
            static_assert(detail::kUnsupportedKind<T>, "not a text kind");
        }
    }
}

// Library text of the arguments printed one after another, with a space between two neighbours
// when neither of them is text.
template <typename... Values>
Unicode New(const Values&... values) {
    if constexpr (sizeof...(Values) == 0) {
        return Unicode{};
    } else {
        std::string out;
        bool first = true;
        bool previousText = false;
        (
            [&](const auto& value) {
                std::string piece;
                const bool isText = detail::AppendPrinted(piece, value);
                if (!first && !isText && !previousText) {
                    out += ' ';
                }
                out += piece;
                first = false;
                previousText = isText;
            }(values),
            ...);
        return FromOwned(std::move(out));
    }
}

// Length in units; 0 for the empty value.
template <typename T>
std::int64_t Length(const T& text) {
    if constexpr (detail::LibraryStringKind<T>) {
        return static_cast<std::int64_t>(std::string_view(text).size());
    } else {
        const Unicode value = From(text);
        return value.api == nullptr ? 0 : value.api->Len(value);
    }
}

// The unit at `position`; outside 0..length-1 aborts with "index out of range".
template <typename T>
Rune Index(const T& text, std::int64_t position) {
    const Unicode value = From(text);
    if (value.api == nullptr) {
        return LibraryText().Index(FromConstant(Literal("")), position);
    }
    return value.api->Index(value, position);
}

Text SliceText(const Text& text, std::int64_t start, std::int64_t end);

// The units from `start` up to `end`, in the text's own kind.
template <typename T>
T Slice(const T& text, std::int64_t start, std::int64_t end) {
    if constexpr (std::is_same_v<T, std::string_view>) {
        if (start < 0 || start > end || end > static_cast<std::int64_t>(text.size())) {
            Fail("slice bounds out of range");
        }
        return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    } else if constexpr (TextValue<T>) {
        return As<T>(Unicode(SliceText(text, start, end)));
    } else {
        return As<T>(Unicode(SliceText(From(text), start, end)));
    }
}

Text AppendText(const Text& a, const Text& b);

// `a` followed by `b` (any text kind, or a char32_t character), in a's kind.
template <typename A, typename B>
A Append(const A& a, B&& b) {
    return As<A>(Unicode(AppendText(From(a), From(std::forward<B>(b)))));
}

int CompareText(const Text& a, const Text& b);

// -1, 0 or 1 in code-point order, case-sensitive. Library and engine text order alike.
template <typename A, typename B>
int Comparison(const A& a, const B& b) {
    if constexpr (detail::LibraryStringKind<A> && detail::LibraryStringKind<B>) {
        const int order = std::string_view(a).compare(std::string_view(b));
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    } else {
        return CompareText(From(a), From(b));
    }
}

// True when `text` begins with `prefix`, case-sensitive; an empty prefix always matches.
template <typename A, typename B>
bool HasPrefix(const A& text, const B& prefix) {
    const std::int64_t length = Length(prefix);
    if (length > Length(text)) {
        return false;
    }
    return Comparison(Slice(From(text), 0, length), prefix) == 0;
}

// Hands a text value to an engine implementation P. A value already held by a P that `reuse`
// accepts crosses unchanged; anything else is copied once into what `allocate` gives.
// `reuse(const P&, const Text&) -> bool`, `allocate() -> Text` (whose api is a P).
template <typename P, typename Reuse, typename Allocate>
Text Proxy(const Text& value, Reuse&& reuse, Allocate&& allocate) {
    if (value.api == nullptr) {
        return allocate();
    }
    if (const P* existing = dynamic_cast<const P*>(value.api)) {
        if (reuse(*existing, value)) {
            return value;
        }
    }
    Text fresh = allocate();
    if (fresh.api == nullptr) {
        Fail("failed type check: the allocator gave no engine text");
    }
    Text outcome = fresh.api->AppendString(fresh, Unicode(value).String());
    if (dynamic_cast<const P*>(outcome.api) == nullptr) {
        Fail("failed type check: appending to engine text left its implementation");
    }
    return outcome;
}

} // namespace gd::String

#include "variant/String/search.h"
