// Case-insensitive search, joining and the snake/Pascal case rules for engine-visible names.
#include "variant/String/search.h"

namespace gd::String {
namespace {

// Whether `what` matches `text` at byte `position`, character by character ignoring case.
// Undecodable bytes only match the same byte.
bool MatchesAt(std::string_view text, std::size_t position, std::string_view what) noexcept {
    // Each side keeps its own byte offset, because characters equal ignoring case may differ in
    // encoded length.
    std::size_t at = position;
    std::size_t index = 0;
    while (index < what.size()) {
        if (at >= text.size()) {
            return false;
        }
        std::size_t textSize = 0;
        std::size_t whatSize = 0;
        const Rune left = DecodeUtf8(text.substr(at), textSize);
        const Rune right = DecodeUtf8(what.substr(index), whatSize);
        // A bad byte and a genuine U+FFFD both decode to ReplacementRune; the bytes EF BF BD tell
        // the genuine one apart.
        const bool leftValid =
            left != ReplacementRune || text.substr(at, textSize) == "\xEF\xBF\xBD";
        const bool rightValid =
            right != ReplacementRune || what.substr(index, whatSize) == "\xEF\xBF\xBD";
        if (leftValid != rightValid) {
            return false;
        }
        if (leftValid ? ToLower(left) != ToLower(right) : text[at] != what[index]) {
            return false;
        }
        at += textSize;
        index += whatSize;
    }
    return true;
}

// Takes the byte as the character of that number, so each byte of a multi-byte sequence is judged
// alone.
bool IsLatin1Upper(unsigned char byte) noexcept {
    return IsUpper(byte);
}
bool IsLatin1Lower(unsigned char byte) noexcept {
    return IsLower(byte);
}
bool IsLatin1Digit(unsigned char byte) noexcept {
    return byte >= '0' && byte <= '9';
}

std::string Lower(std::string_view text) {
    return Map([](Rune rune) { return ToLower(rune); }, text);
}

} // namespace

// Gives a byte offset, or -1. An empty `what` is found at 0 even in empty text, where the loop
// would not run.
std::int64_t FindIndex(std::string_view text, std::string_view what) noexcept {
    if (what.empty()) {
        return 0;
    }
    for (std::size_t position = 0; position < text.size(); ++position) {
        if (MatchesAt(text, position, what)) {
            return static_cast<std::int64_t>(position);
        }
    }
    return -1;
}

std::int64_t FindLast(std::string_view text, std::string_view what) noexcept {
    if (what.empty()) {
        return static_cast<std::int64_t>(text.size());
    }
    // The test sees the old value and the body the decremented one, so offsets run from size - 1
    // down to 0 without wrapping in the body.
    for (std::size_t position = text.size(); position-- > 0;) {
        if (MatchesAt(text, position, what)) {
            return static_cast<std::int64_t>(position);
        }
    }
    return -1;
}

// Up to 0x7F everything but letters, digits and the underscore separates; above it only white
// space does, so the dash U+2014 does not.
bool IsWordSeparator(Rune rune) noexcept {
    if (rune <= 0x7F) {
        const bool word = (rune >= '0' && rune <= '9') || (rune >= 'a' && rune <= 'z') ||
                          (rune >= 'A' && rune <= 'Z') || rune == '_';
        return !word;
    }
    if (IsLetter(rune) || IsDigit(rune)) {
        return false;
    }
    return IsSpace(rune);
}

std::string ToSnakeCase(std::string_view text) {
    std::string cut;
    cut.reserve(text.size() + text.size() / 2);
    const auto at = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (index > 0) {
            const unsigned char previous = at(index - 1);
            const unsigned char current = at(index);
            const bool hasNext = index + 1 < text.size();
            const bool nextLower = hasNext && IsLatin1Lower(at(index + 1));
            const bool previousLetter = IsLatin1Upper(previous) || IsLatin1Lower(previous);
            // A run of capitals is cut before its last one when a lowercase letter follows:
            // HTTPRequest gives http_request. Node2D gives node_2d, because D has no lowercase
            // letter after it.
            const bool split = (IsLatin1Lower(previous) && IsLatin1Upper(current)) ||
                               ((IsLatin1Upper(previous) || IsLatin1Digit(previous)) &&
                                IsLatin1Upper(current) && nextLower) ||
                               (IsLatin1Digit(previous) && IsLatin1Lower(current) && nextLower) ||
                               (IsLatin1Digit(current) && previousLetter);
            if (split) {
                cut.push_back('_');
            }
        }
        cut.push_back(text[index]);
    }
    // Lowercasing waits until here because the cuts are found from the case of neighbouring bytes.
    std::string lowered = Lower(cut);
    // No cut is made beside a space, so My Node gives my_node with a single underscore.
    for (char& character : lowered) {
        if (character == ' ') {
            character = '_';
        }
    }
    return lowered;
}

// Lowercases before titling, so inner capitals are lost: HTTP_request gives HttpRequest, and
// MyNode gives Mynode.
std::string ToPascalCase(std::string_view text) {
    if (text.find('_') == std::string_view::npos) {
        std::string titled = Title(std::string_view(Lower(text)));
        std::erase(titled, ' ');
        return titled;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('_', start);
        // A leading, doubled or trailing underscore yields an empty piece that adds nothing:
        // _ready gives Ready. After a trailing one `start` equals the size, which substr still
        // accepts.
        const std::string_view piece = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out += Title(std::string_view(Lower(piece)));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

namespace {

template <typename Part>
std::string Joined(std::string_view separator, std::span<const Part> parts) {
    std::string out;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // Empty parts keep their separators: "a", "" and "b" joined with a comma give "a,,b".
        if (index > 0) {
            out += separator;
        }
        out += parts[index];
    }
    return out;
}

} // namespace

std::string JoinedWith(std::string_view separator, std::span<const std::string> parts) {
    return Joined(separator, parts);
}

std::string JoinedWith(std::string_view separator, std::span<const std::string_view> parts) {
    return Joined(separator, parts);
}

namespace detail {
Unicode AsLibraryText(const Text& text) {
    // Library text comes back sharing its bytes and constant mark, and a value without `api` stays
    // so; engine text is read out into a new string.
    if (text.api == nullptr || text.api == &LibraryText()) {
        return Unicode(text);
    }
    return FromOwned(Unicode(text).String());
}
} // namespace detail

} // namespace gd::String
