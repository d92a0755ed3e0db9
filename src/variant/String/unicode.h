// Unicode character properties, simple case mappings and UTF-8 coding used by the text values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gd::String {

// A code point; negative values are never characters (mappings use them to drop one).
using Rune = std::int32_t;

inline constexpr Rune ReplacementRune = 0xFFFD;
inline constexpr Rune MaximumRune = 0x10FFFF;

// The case tables cover Latin, Greek, Cyrillic, Armenian, the letter-like symbols and the
// fullwidth forms; characters outside them are caseless. Identifiers live well inside them.
bool IsUpper(Rune rune) noexcept;
bool IsLower(Rune rune) noexcept;
bool IsLetter(Rune rune) noexcept;
bool IsDigit(Rune rune) noexcept; // decimal digits (category Nd)
bool IsSpace(Rune rune) noexcept; // white space (property White_Space)
Rune ToLower(Rune rune) noexcept;
Rune ToUpper(Rune rune) noexcept;
Rune ToTitle(Rune rune) noexcept;

bool IsValidRune(Rune rune) noexcept;

// Decodes the character at the start of `text`. Sets `size` to the bytes it spans; an empty,
// cut-short or invalid sequence gives ReplacementRune with size 0 (empty) or 1 (invalid).
Rune DecodeUtf8(std::string_view text, std::size_t& size) noexcept;

// Appends the UTF-8 form of `rune`; anything that is no valid code point is written as U+FFFD.
void AppendUtf8(std::string& out, Rune rune);

} // namespace gd::String
