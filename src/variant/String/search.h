// Text search, splitting, joining, character mapping and the case conversions used for
// engine-visible names.
#pragma once

#include "variant/String/String.h"

namespace gd::String {

// Case-insensitive search by the Unicode lower-case mapping. Positions are byte positions in
// `text` itself, so they can be used to cut it even where lower-casing changes a character's
// encoded length. Absent: -1. An empty `what` gives 0 (first) or the text's length (last).
std::int64_t FindIndex(std::string_view text, std::string_view what) noexcept;
std::int64_t FindLast(std::string_view text, std::string_view what) noexcept;

// The separator test of Title: ASCII other than letters, digits and "_" separates; above
// U+007F only white space does.
bool IsWordSeparator(Rune rune) noexcept;

// The snake_case form (engine-visible member names) and the PascalCase form (finding a member
// again by its engine name).
std::string ToSnakeCase(std::string_view text);
std::string ToPascalCase(std::string_view text);

namespace detail {
// Library text of `text` without an engine call when it is library text already.
Unicode AsLibraryText(const Text& text);

// Maps every character of `text` into `out`; false (and `out` untouched) when none changes.
// Undecodable bytes are kept as they are, so no text is lost.
template <typename Mapping>
bool MapInto(Mapping&& mapping, std::string_view text, std::string& out) {
    std::size_t position = 0;
    bool changed = false;
    while (position < text.size()) {
        std::size_t size = 0;
        const Rune rune = DecodeUtf8(text.substr(position), size);
        const bool decoded =
            rune != ReplacementRune || text.substr(position, size) == "\xEF\xBF\xBD";
        if (!decoded) {
            if (changed) {
                out.push_back(text[position]);
            }
            position += size;
            continue;
        }
        const Rune mapped = mapping(rune);
        if (!changed && mapped != rune) {
            changed = true;
            out.assign(text.substr(0, position));
        }
        if (changed && mapped >= 0) {
            AppendUtf8(out, mapped);
        }
        position += size;
    }
    return changed;
}

template <typename T>
auto ReadOut(const T& text) {
    if constexpr (LibraryStringKind<T>) {
        return std::string_view(text);
    } else {
        return As<std::string>(text);
    }
}
} // namespace detail

template <typename T>
std::int64_t FindIndex(const T& text, std::string_view what) {
    return FindIndex(std::string_view(detail::ReadOut(text)), what);
}

template <typename T>
std::int64_t FindLast(const T& text, std::string_view what) {
    return FindLast(std::string_view(detail::ReadOut(text)), what);
}

// Every character mapped by `mapping` (Rune -> Rune; a negative result drops the character).
// Text that no character changes is returned as it is, without a new copy for text values.
template <typename Mapping>
std::string Map(Mapping&& mapping, std::string_view text) {
    std::string out;
    if (!detail::MapInto(mapping, text, out)) {
        return std::string(text);
    }
    return out;
}

template <typename Mapping, TextValue T>
T Map(Mapping&& mapping, const T& text) {
    const std::string source = Unicode(text).String();
    std::string out;
    if (!detail::MapInto(mapping, source, out)) {
        return text;
    }
    return As<T>(FromOwned(std::move(out)));
}

// The first character of every word in title case; "_" does not end a word.
template <typename T>
auto Title(const T& text) {
    Rune previous = ' ';
    auto mapping = [&previous](Rune rune) {
        const Rune mapped = IsWordSeparator(previous) ? ToTitle(rune) : rune;
        previous = rune;
        return mapped;
    };
    if constexpr (TextValue<T>) {
        return Map(mapping, text);
    } else {
        return Map(mapping, std::string_view(text));
    }
}

// A producer of the pieces of `text` cut at every `separator` (matched ignoring case). Called
// with a consumer (piece -> bool), it hands the pieces over until the consumer answers false.
// An empty separator gives every character; an undecodable byte gives a U+FFFD piece. Pieces
// of a std::string_view view the caller's text, which must outlive the producer.
template <typename T>
auto Splits(const T& text, std::string_view separator) {
    using Piece = std::conditional_t<
        TextValue<T>, T,
        std::conditional_t<std::is_same_v<T, std::string_view>, std::string_view, std::string>>;
    auto source = [&] {
        if constexpr (TextValue<T>) {
            return detail::AsLibraryText(text);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
            return text;
        } else {
            return FromCopy(std::string_view(text));
        }
    }();
    return [source, separator = std::string(separator)](auto&& consume) {
        std::string_view bytes;
        if constexpr (std::is_same_v<decltype(source), std::string_view>) {
            bytes = source;
        } else {
            bytes = LibraryView(source);
        }
        const auto piece = [&](std::size_t start, std::size_t end) -> Piece {
            if constexpr (std::is_same_v<Piece, std::string_view>) {
                return bytes.substr(start, end - start);
            } else if constexpr (std::is_same_v<Piece, std::string>) {
                return std::string(bytes.substr(start, end - start));
            } else {
                return As<Piece>(Unicode(SliceText(source, static_cast<std::int64_t>(start),
                                                   static_cast<std::int64_t>(end))));
            }
        };
        if (separator.empty()) {
            std::size_t position = 0;
            while (position < bytes.size()) {
                std::size_t size = 0;
                const Rune rune = DecodeUtf8(bytes.substr(position), size);
                const bool decoded =
                    rune != ReplacementRune || bytes.substr(position, size) == "\xEF\xBF\xBD";
                bool more = true;
                if (decoded) {
                    more = consume(piece(position, position + size));
                } else if constexpr (std::is_same_v<Piece, std::string_view>) {
                    more = consume(std::string_view("\xEF\xBF\xBD"));
                } else {
                    more = consume(As<Piece>(FromConstant("\xEF\xBF\xBD")));
                }
                if (!more) {
                    return;
                }
                position += size;
            }
            return;
        }
        std::size_t start = 0;
        for (;;) {
            const std::int64_t found = FindIndex(bytes.substr(start), separator);
            if (found < 0) {
                consume(piece(start, bytes.size()));
                return;
            }
            const std::size_t at = start + static_cast<std::size_t>(found);
            // The match may differ in length from the separator where case mapping changes
            // an encoding; step over what actually matched.
            std::size_t matched = separator.size();
            {
                std::size_t textPosition = at;
                std::size_t separatorPosition = 0;
                while (separatorPosition < separator.size()) {
                    std::size_t textSize = 0;
                    std::size_t separatorSize = 0;
                    DecodeUtf8(bytes.substr(textPosition), textSize);
                    DecodeUtf8(std::string_view(separator).substr(separatorPosition),
                               separatorSize);
                    textPosition += textSize;
                    separatorPosition += separatorSize;
                }
                matched = textPosition - at;
            }
            if (!consume(piece(start, at))) {
                return;
            }
            start = at + matched;
        }
    };
}

namespace detail {
template <typename T>
using JoinedKind = std::conditional_t<TextValue<T>, std::remove_cvref_t<T>, std::string>;
}

// The parts in their default textual form joined by `separator`; of the parts' kind (library
// strings give std::string). No parts give the empty value.
template <typename Kind = std::string, typename... Parts>
auto JoinedWith(std::string_view separator, const Parts&... parts) {
    using Result =
        std::conditional_t<sizeof...(Parts) == 0, Kind,
                           detail::JoinedKind<std::tuple_element_t<0, std::tuple<Parts..., Kind>>>>;
    if constexpr (sizeof...(Parts) == 0) {
        return Result{};
    } else {
        std::string out;
        bool first = true;
        (
            [&](const auto& part) {
                if (!first) {
                    out += separator;
                }
                first = false;
                detail::AppendPrinted(out, part);
            }(parts),
            ...);
        if constexpr (std::is_same_v<Result, std::string>) {
            return out;
        } else {
            return As<Result>(FromOwned(std::move(out)));
        }
    }
}

// The same for a run-time list of library strings.
std::string JoinedWith(std::string_view separator, std::span<const std::string> parts);
std::string JoinedWith(std::string_view separator, std::span<const std::string_view> parts);

} // namespace gd::String
