// Random id generation from the platform's secure source, and id validation.
// rand_s is declared only when asked for before the C library's first header.
#if defined(_WIN32)
#define _CRT_RAND_S
#include <stdlib.h>
#else
#include <sys/random.h>
#endif

#include "internal/base/abort.h"
#include "pkg/ids/ids.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace pkg::ids {

namespace {

// Makes random ids and checks names given as text. GenerateID takes 16 bytes from FillRandom,
// which loops until the whole count is filled and hands a failing source to gd::Fail, and spells
// them in a 32-letter alphabet. ValidateID and ValidatePathName share one character set and one
// device-name test, and return the first broken rule as an error. Printable prepares text for
// those errors when its characters have not been checked yet.
void FillRandom(unsigned char* bytes, std::size_t count) {
#if defined(_WIN32)
    for (std::size_t i = 0; i < count; i += sizeof(unsigned int)) {
        unsigned int word = 0;
        if (rand_s(&word) != 0) {
            gd::Fail("ids.GenerateID: secure random source failed");
        }
        // The last copy is cut to what remains, so a count of 10 with 4-byte words copies 4, 4 and
        // 2 and does not write past the end.
        std::memcpy(bytes + i, &word, count - i < sizeof word ? count - i : sizeof word);
    }
#else
    std::size_t filled = 0;
    while (filled < count) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes at the first unfilled byte.
        const ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            gd::Fail("ids.GenerateID: secure random source failed");
        }
        filled += static_cast<std::size_t>(got);
    }
#endif
}

// Neither '.' nor '/' is included, so an id cannot name a parent folder or carry an extension.
constexpr bool IsIDCharacter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Windows opens a device for these names whatever the folder or extension, so a picture
// saved under such an id would go nowhere (or hang on a serial port).
bool IsDeviceName(std::string_view name) noexcept {
    // Without a dot, find gives npos and substr takes the whole name; "con.png" leaves "con".
    const std::size_t dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    const auto is = [&](std::string_view word) {
        if (stem.size() != word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (upper(stem[i]) != word[i]) {
                return false;
            }
        }
        return true;
    };
    if (is("CON") || is("PRN") || is("AUX") || is("NUL")) {
        return true;
    }
    // Covers COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" pass.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string_view head = stem.substr(0, 3);
        const std::string_view kinds[] = {"COM", "LPT"};
        for (const std::string_view kind : kinds) {
            bool same = true;
            for (std::size_t i = 0; i < 3; ++i) {
                same = same && upper(head[i]) == kind[i];
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}

// Shown in messages: the text, cut short and with control bytes replaced, so hostile input
// cannot forge log lines.
std::string Printable(std::string_view text) {
    std::string shown;
    const std::size_t limit = 80;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        // Through a signed char, bytes from 0x80 up would be negative and count as control bytes;
        // unsigned, they are kept.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    if (text.size() > limit) {
        shown += "...";
    }
    return shown;
}

} // namespace

// The 128 bits give 25 groups of five with 3 bits over, hence 26 characters.
std::string GenerateID() {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::array<unsigned char, 16> bytes{};
    FillRandom(bytes.data(), bytes.size());
    std::string id;
    id.reserve(26);
    unsigned buffer = 0;
    int bits = 0;
    for (const unsigned char byte : bytes) {
        // At most 4 bits are left from earlier bytes, so older bits shifted out at the top are no
        // longer needed.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            id += kAlphabet[(buffer >> bits) & 31];
        }
    }
    if (bits > 0) {
        // The last 3 bits are moved up by 2, so zeros fill the group: 101 becomes 10100, index 20.
        id += kAlphabet[(buffer << (5 - bits)) & 31];
    }
    return id;
}

gd::Result<void> ValidateID(std::string_view id) {
    if (id.empty()) {
        return gd::Error("invalid id: empty");
    }
    if (id.size() > kMaxIDLength) {
        return gd::Error("invalid id \"" + Printable(id) + "\": longer than 64 characters");
    }
    for (const char c : id) {
        if (!IsIDCharacter(c)) {
            return gd::Error("invalid id \"" + Printable(id) + "\": character not allowed in ids");
        }
    }
    if (IsDeviceName(id)) {
        // The id can be quoted as it is, since its length and characters have passed by now.
        return gd::Error("invalid id \"" + std::string(id) + "\": reserved device name");
    }
    return {};
}

gd::Result<void> ValidatePathName(std::string_view name, std::size_t max_parts) {
    const auto bad = [&](std::string_view why) {
        return gd::Error("invalid name \"" + Printable(name) + "\": " + std::string(why));
    };
    if (name.empty()) {
        return bad("empty");
    }
    if (name.size() > 2 * kMaxIDLength) {
        return bad("too long");
    }
    std::size_t parts = 0;
    std::size_t start = 0;
    // Running while start equals the size lets a trailing slash show up as an empty part: "a/" is
    // refused, while "a" ends after one pass.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty()) {
            return bad("empty path part");
        }
        // Refuses "." and ".." along with other names that start with a dot.
        if (part.front() == '.') {
            return bad("path part begins with '.'");
        }
        for (const char c : part) {
            if (!IsIDCharacter(c) && c != '.') {
                return bad("character not allowed in names");
            }
        }
        if (IsDeviceName(part)) {
            return bad("reserved device name");
        }
        // The final name counts too, so a max_parts of 1 allows no slash and 2 allows "a/b.png".
        if (++parts > max_parts) {
            return bad("too many folders");
        }
        start = end + 1;
    }
    return {};
}

} // namespace pkg::ids
