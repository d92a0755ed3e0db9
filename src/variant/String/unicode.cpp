// Unicode property and case tables, kept small: sorted ranges searched linearly or by bisection.
#include "variant/String/unicode.h"

#include <algorithm>
#include <array>
#include <span>

namespace gd::String {
namespace {

// Answers questions about characters and maps their case from fixed tables, and converts between
// code points and UTF-8 bytes. Lower and upper mapping try ASCII arithmetic first, then the
// irregular table, then the ranges with a constant offset, then the alternating pairs, and the
// first hit decides. Title mapping looks at the irregular table and otherwise falls back to upper
// case. Above ASCII, the upper and lower tests build on these mappings: a letter that changes when
// lowered is upper case. The tables are constant and no state is kept, so calls may come in any
// order.
struct Range {
    Rune first;
    Rune last;
};

// Bisection finds the first range that starts after the rune, so the range before it is the only
// one that can hold it. The ranges must be ascending and must not overlap. With the letter table,
// 0xD7 lands on 0xC0..0xD6 and is refused, because 0xD7 lies past its end.
bool InRanges(std::span<const Range> ranges, Rune rune) noexcept {
    auto found =
        std::upper_bound(ranges.begin(), ranges.end(), rune,
                         [](Rune value, const Range& range) { return value < range.first; });
    // The rune lies below the first range, as negative values do; stepping back from here would
    // leave the table.
    if (found == ranges.begin()) {
        return false;
    }
    --found;
    return rune <= found->last;
}

// Upper-case letters first..last whose lower case lies `delta` above.
struct ShiftedRange {
    Rune first;
    Rune last;
    // Negative where the lower-case letters come first: 0x1F08 - 8 = 0x1F00.
    Rune delta;
    bool letters; // false for the numeral and circled forms, which have case but are no letters
};

// Scanned from front to back, so the rows need no order. 0xD7, the multiplication sign, is left
// out between two rows, which also keeps the division sign 0xF7 from being raised to it.
constexpr std::array<ShiftedRange, 15> kShifted{{
    {0x41, 0x5A, 32, true},
    {0xC0, 0xD6, 32, true},
    {0xD8, 0xDE, 32, true},
    {0x388, 0x38A, 37, true},
    {0x38E, 0x38F, 63, true},
    {0x391, 0x3A1, 32, true},
    {0x3A3, 0x3AB, 32, true},
    {0x400, 0x40F, 80, true},
    {0x410, 0x42F, 32, true},
    {0x531, 0x556, 48, true},
    {0x10A0, 0x10C5, 7264, true},
    {0x2160, 0x216F, 16, false},
    {0x24B6, 0x24CF, 26, false},
    {0xFF21, 0xFF3A, 32, true},
    {0x1F08, 0x1F0F, -8, true},
}};

// Ranges of alternating pairs, upper case first.
constexpr std::array<Range, 22> kPairs{{
    {0x100, 0x12F},   {0x132, 0x137},   {0x139, 0x148},   {0x14A, 0x177},   {0x179, 0x17E},
    {0x182, 0x185},   {0x1A0, 0x1A5},   {0x1CD, 0x1DC},   {0x1DE, 0x1EF},   {0x1F8, 0x21F},
    {0x222, 0x233},   {0x246, 0x24F},   {0x3D8, 0x3EF},   {0x460, 0x481},   {0x48A, 0x4BF},
    {0x4C1, 0x4CE},   {0x4D0, 0x52F},   {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF}, {0x2C80, 0x2CE3},
    {0xA640, 0xA66D}, {0xA680, 0xA69B},
}};

// Irregular mappings; a zero field means the character maps to itself.
struct Special {
    // The mappings need not be reversible: 0x2126 lowers to 0x3C9, but 0x3C9 raises to 0x3A9.
    Rune rune;
    Rune upper;
    Rune lower;
    Rune title;
};

constexpr std::array<Special, 30> kSpecial{{
    {0xB5, 0x39C, 0, 0x39C},  {0xFF, 0x178, 0, 0x178},  {0x130, 0, 0x69, 0},
    {0x131, 0x49, 0, 0x49},   {0x178, 0, 0xFF, 0},      {0x17F, 0x53, 0, 0x53},
    {0x1C4, 0, 0x1C6, 0x1C5}, {0x1C5, 0x1C4, 0x1C6, 0}, {0x1C6, 0x1C4, 0, 0x1C5},
    {0x1C7, 0, 0x1C9, 0x1C8}, {0x1C8, 0x1C7, 0x1C9, 0}, {0x1C9, 0x1C7, 0, 0x1C8},
    {0x1CA, 0, 0x1CC, 0x1CB}, {0x1CB, 0x1CA, 0x1CC, 0}, {0x1CC, 0x1CA, 0, 0x1CB},
    {0x1F1, 0, 0x1F3, 0x1F2}, {0x1F2, 0x1F1, 0x1F3, 0}, {0x1F3, 0x1F1, 0, 0x1F2},
    {0x1F4, 0, 0x1F5, 0},     {0x1F5, 0x1F4, 0, 0x1F4}, {0x386, 0, 0x3AC, 0},
    {0x38C, 0, 0x3CC, 0},     {0x3AC, 0x386, 0, 0x386}, {0x3C2, 0x3A3, 0, 0x3A3},
    {0x3CC, 0x38C, 0, 0x38C}, {0x1E9E, 0, 0xDF, 0},     {0x2126, 0, 0x3C9, 0},
    {0x212A, 0, 0x6B, 0},     {0x212B, 0, 0xE5, 0},     {0x3C9, 0x3A9, 0, 0x3A9},
}};

// Title-case letters (category Lt): neither upper nor lower case.
bool IsTitleLetter(Rune rune) noexcept {
    // Without this test these letters would count as both cases, since each has a mapping both
    // ways: 0x1C5 lowers to 0x1C6 and raises to 0x1C4.
    return rune == 0x1C5 || rune == 0x1C8 || rune == 0x1CB || rune == 0x1F2;
}

const Special* FindSpecial(Rune rune) noexcept {
    for (const Special& special : kSpecial) {
        if (special.rune == rune) {
            return &special;
        }
    }
    return nullptr;
}

// Bisected by InRanges, so a new range must go in at its sorted place. The array size must grow
// with it: a size larger than the list leaves zero ranges at the end and breaks the order.
constexpr std::array<Range, 47> kLetters{{
    {0x41, 0x5A},     {0x61, 0x7A},       {0xAA, 0xAA},     {0xB5, 0xB5},     {0xBA, 0xBA},
    {0xC0, 0xD6},     {0xD8, 0xF6},       {0xF8, 0x2C1},    {0x2C6, 0x2D1},   {0x2E0, 0x2E4},
    {0x370, 0x374},   {0x376, 0x377},     {0x37A, 0x37D},   {0x37F, 0x37F},   {0x386, 0x386},
    {0x388, 0x38A},   {0x38C, 0x38C},     {0x38E, 0x3A1},   {0x3A3, 0x3F5},   {0x3F7, 0x481},
    {0x48A, 0x52F},   {0x531, 0x556},     {0x561, 0x587},   {0x5D0, 0x5EA},   {0x620, 0x64A},
    {0x671, 0x6D3},   {0x904, 0x939},     {0x10A0, 0x10C5}, {0x10D0, 0x10FA}, {0x1E00, 0x1F15},
    {0x1F18, 0x1F1D}, {0x1F20, 0x1F45},   {0x2126, 0x2126}, {0x212A, 0x212B}, {0x2C00, 0x2CE4},
    {0x2D00, 0x2D25}, {0x3041, 0x3096},   {0x30A1, 0x30FA}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA640, 0xA66D}, {0xA680, 0xA69B},   {0xAC00, 0xD7A3}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
    {0xFF66, 0xFFBE}, {0x20000, 0x2A6DF},
}};

// Good for membership only. The last row holds five runs of ten digits, so the offset from a
// range's start is not always the digit's value.
constexpr std::array<Range, 21> kDigits{{
    {0x30, 0x39},       {0x660, 0x669},   {0x6F0, 0x6F9},   {0x7C0, 0x7C9},   {0x966, 0x96F},
    {0x9E6, 0x9EF},     {0xA66, 0xA6F},   {0xAE6, 0xAEF},   {0xB66, 0xB6F},   {0xBE6, 0xBEF},
    {0xC66, 0xC6F},     {0xCE6, 0xCEF},   {0xD66, 0xD6F},   {0xE50, 0xE59},   {0xED0, 0xED9},
    {0xF20, 0xF29},     {0x1040, 0x1049}, {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0xFF10, 0xFF19},
    {0x1D7CE, 0x1D7FF},
}};

constexpr std::array<Range, 10> kSpaces{{
    {0x09, 0x0D},
    {0x20, 0x20},
    {0x85, 0x85},
    {0xA0, 0xA0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

} // namespace

Rune ToLower(Rune rune) noexcept {
    // Negative runes also end here and come back unchanged.
    if (rune < 0x80) {
        return (rune >= 'A' && rune <= 'Z') ? rune + 32 : rune;
    }
    if (const Special* special = FindSpecial(rune)) {
        // An entry without a lower mapping ends the search: 0xB5 lowers to itself, and the ranges
        // below are not tried.
        return special->lower != 0 ? special->lower : rune;
    }
    for (const ShiftedRange& range : kShifted) {
        if (rune >= range.first && rune <= range.last) {
            return rune + range.delta;
        }
    }
    for (const Range& range : kPairs) {
        if (rune >= range.first && rune <= range.last) {
            // Parity counts from the range's own start, so ranges may begin at an odd code point:
            // in 0x139..0x148, 0x139 has offset 0 and gives 0x13A, while 0x13A has offset 1 and
            // stays.
            return (rune - range.first) % 2 == 0 ? rune + 1 : rune;
        }
    }
    return rune;
}

Rune ToUpper(Rune rune) noexcept {
    if (rune < 0x80) {
        return (rune >= 'a' && rune <= 'z') ? rune - 32 : rune;
    }
    if (const Special* special = FindSpecial(rune)) {
        return special->upper != 0 ? special->upper : rune;
    }
    for (const ShiftedRange& range : kShifted) {
        // The row is moved to its lower-case side before comparing: 0x450 falls in 0x400 + 80 ..
        // 0x40F + 80 and gives 0x400.
        if (rune >= range.first + range.delta && rune <= range.last + range.delta) {
            return rune - range.delta;
        }
    }
    for (const Range& range : kPairs) {
        if (rune >= range.first && rune <= range.last) {
            return (rune - range.first) % 2 == 1 ? rune - 1 : rune;
        }
    }
    return rune;
}

Rune ToTitle(Rune rune) noexcept {
    // The table comes first because title and upper case differ for the digraphs: 0x1C6 has title
    // form 0x1C5 but upper form 0x1C4.
    if (const Special* special = FindSpecial(rune)) {
        if (special->title != 0) {
            return special->title;
        }
        return special->upper != 0 ? special->upper : rune;
    }
    return ToUpper(rune);
}

bool IsLetter(Rune rune) noexcept {
    return InRanges(kLetters, rune);
}

bool IsDigit(Rune rune) noexcept {
    if (rune < 0x80) {
        return rune >= '0' && rune <= '9';
    }
    return InRanges(kDigits, rune);
}

bool IsSpace(Rune rune) noexcept {
    return InRanges(kSpaces, rune);
}

bool IsUpper(Rune rune) noexcept {
    if (rune < 0x80) {
        return rune >= 'A' && rune <= 'Z';
    }
    // The letter test keeps out characters that have case but are no letters, such as 0x2160,
    // which lowers to 0x2170.
    return IsLetter(rune) && !IsTitleLetter(rune) && ToLower(rune) != rune;
}

bool IsLower(Rune rune) noexcept {
    if (rune < 0x80) {
        return rune >= 'a' && rune <= 'z';
    }
    // Lower-case letters without an upper-case partner.
    if (rune == 0xDF || rune == 0x138 || rune == 0x149 || (rune >= 0x250 && rune <= 0x2AF)) {
        // ToUpper returns these unchanged, so the general test below would miss them.
        return true;
    }
    return IsLetter(rune) && !IsTitleLetter(rune) && ToUpper(rune) != rune;
}

bool IsValidRune(Rune rune) noexcept {
    // 0xD800..0xDFFF are the UTF-16 surrogates, which are not characters on their own.
    return rune >= 0 && rune <= MaximumRune && !(rune >= 0xD800 && rune <= 0xDFFF);
}

Rune DecodeUtf8(std::string_view text, std::size_t& size) noexcept {
    if (text.empty()) {
        size = 0;
        return ReplacementRune;
    }
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        size = 1;
        return lead;
    }
    size = 1; // an invalid sequence consumes one byte
    std::size_t length = 0;
    Rune rune = 0;
    Rune minimum = 0;
    // 0xC0 and 0xC1 could only start overlong forms, leads above 0xF4 would pass the maximum rune,
    // and 0x80..0xBF are continuation bytes; all of these are refused below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        rune = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        rune = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        rune = lead & 0x07;
        minimum = 0x10000;
    } else {
        return ReplacementRune;
    }
    if (text.size() < length) {
        return ReplacementRune;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const unsigned char next = byte(index);
        if ((next & 0xC0) != 0x80) {
            return ReplacementRune;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        rune = (rune << 6) | (next & 0x3F);
    }
    // Catches what the byte patterns let through: E0 80 80 is an overlong zero, ED A0 80 is the
    // surrogate 0xD800, and F4 90 80 80 is 0x110000.
    if (rune < minimum || !IsValidRune(rune)) {
        return ReplacementRune;
    }
    // Set only on success. An encoded U+FFFD therefore reports size 3, which lets a caller tell it
    // from a failure with size 1.
    size = length;
    return rune;
}

void AppendUtf8(std::string& out, Rune rune) {
    if (!IsValidRune(rune)) {
        rune = ReplacementRune;
    }
    const auto put = [&](int value) { out.push_back(static_cast<char>(value)); };
    if (rune < 0x80) {
        put(rune);
    } else if (rune < 0x800) {
        // 0xE9 becomes C3 A9: the top bits 3 go into the lead, the low six bits 0x29 into the
        // continuation byte.
        put(0xC0 | (rune >> 6));
        put(0x80 | (rune & 0x3F));
    } else if (rune < 0x10000) {
        put(0xE0 | (rune >> 12));
        put(0x80 | ((rune >> 6) & 0x3F));
        put(0x80 | (rune & 0x3F));
    } else {
        put(0xF0 | (rune >> 18));
        put(0x80 | ((rune >> 12) & 0x3F));
        put(0x80 | ((rune >> 6) & 0x3F));
        put(0x80 | (rune & 0x3F));
    }
}

} // namespace gd::String
