// The JSON writer: layout, string escapes and shortest number text.
#include "internal/json/writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace gd::json {

namespace {

// Builds JSON text by appending to a string the caller owns. Each value method of the writer first
// calls BeforeValue, which decides from the stack of open containers and the pending-key flag
// whether a comma and a line break are due, and then appends its own text. Strings pass through
// AppendQuoted, and floats of both widths through AppendShortest. Nesting is not checked: the
// caller must pair every Begin with its End and put a Key before each value in an object.
constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is malformed
// (overlong forms, surrogates and values above U+10FFFF count as malformed).
std::size_t Utf8Length(std::string_view text) noexcept {
    // Byte 0 is read without a size check, so the text must not be empty.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    // These bounds apply to the second byte only; some lead bytes narrow them, while later bytes
    // take the full 0x80..0xBF range.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            // A lower second byte would encode a value below U+0800, which fits in two bytes.
            low = 0xA0;
        } else if (lead == 0xED) {
            // ED A0 would already be U+D800, the first surrogate.
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            // F4 8F BF BF is U+10FFFF, the last code point.
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Exponent text as the game's peers write it: "e-07" becomes "e-7", "e+21" stays.
void TrimExponent(std::string& out, std::size_t start) {
    // Only the number just appended is measured, so earlier output is never mistaken for an
    // exponent.
    const std::size_t size = out.size() - start;
    // "1e-10" fails the test for '0', and "1e-100" fails the test for 'e', so both stay whole.
    if (size >= 4 && out[out.size() - 4] == 'e' && out[out.size() - 3] == '-' &&
        out[out.size() - 2] == '0') {
        out[out.size() - 2] = out[out.size() - 1];
        out.pop_back();
    }
}

// Without a precision argument, to_chars picks the shortest digits that read back as the same
// value of type Float. The caller's limits choose the notation: 1e20 is written out in full, 1e21
// becomes "1e+21".
template <typename Float>
bool AppendShortest(std::string& out, Float number, Float small, Float large) {
    if (!std::isfinite(number)) {
        return false;
    }
    const Float magnitude = std::fabs(number);
    // The sign plays no part in the choice, and zero is excluded because it would otherwise fall
    // below the small limit and come out in exponent form.
    const bool exponent = magnitude != 0 && (magnitude < small || magnitude >= large);
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, number,
                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    if (result.ec != std::errc{}) {
        return false;
    }
    const std::size_t start = out.size();
    out.append(buffer, result.ptr);
    if (exponent) {
        TrimExponent(out, start);
    }
    return true;
}

} // namespace

// Alternates between copying a run of plain characters and handling one special character or
// sequence, until the text is used up.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Characters that need no escape are copied in one run.
        std::size_t run = i;
        while (run < text.size()) {
            const unsigned char plain = static_cast<unsigned char>(text[run]);
            if (plain < 0x20 || plain >= 0x80 || plain == '"' || plain == '\\' || plain == '<' ||
                plain == '>' || plain == '&') {
                break;
            }
            ++run;
        }
        if (run > i) {
            out.append(text.substr(i, run - i));
            i = run;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '<':
            case '>':
            case '&':
                AppendUnicodeEscape(out, c);
                break;
            default:
                if (c < 0x20) {
                    AppendUnicodeEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(text.substr(i));
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 end lines in some readers of embedded JSON.
        if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            // The third byte is A8 or A9, and its lowest bit selects 2028 or 2029.
            AppendUnicodeEscape(out, 0x2028u | (static_cast<unsigned char>(text[i + 2]) & 1u));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    out += '"';
}

// Kept in single precision, since widening 0.1f to double would print 0.10000000149011612.
bool AppendFloat32(std::string& out, float number) {
    return AppendShortest(out, number, 1e-6f, 1e21f);
}

bool AppendFloat64(std::string& out, double number) {
    return AppendShortest(out, number, 1e-6, 1e21);
}

// The output string is not cleared here; text already in it stays in front of the next document.
void Writer::Reset() noexcept {
    filled_.clear();
    after_key_ = false;
    ok_ = true;
}

// The depth is the number of open containers, so a closing bracket must pop its own entry before
// calling this.
void Writer::NewLine() {
    out_ += '\n';
    for (std::size_t level = 0; level < filled_.size(); ++level) {
        out_ += indent_;
    }
}

void Writer::BeforeValue() {
    // Key has already placed the comma and line break for this member, so its value follows
    // directly.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (filled_.empty()) {
        return;
    }
    if (filled_.back()) {
        out_ += ',';
    }
    filled_.back() = true;
    if (!indent_.empty()) {
        NewLine();
    }
}

void Writer::Key(std::string_view key) {
    BeforeValue();
    AppendQuoted(out_, key);
    out_ += ':';
    if (!indent_.empty()) {
        out_ += ' ';
    }
    after_key_ = true;
}

void Writer::BeginObject() {
    BeforeValue();
    out_ += '{';
    filled_.push_back(false);
}

void Writer::EndObject() {
    // Read before the pop, as the entry is gone afterwards; an empty container then closes on the
    // same line, as "{}".
    const bool filled = !filled_.empty() && filled_.back();
    if (!filled_.empty()) {
        filled_.pop_back();
    }
    if (filled && !indent_.empty()) {
        NewLine();
    }
    out_ += '}';
}

void Writer::BeginArray() {
    BeforeValue();
    out_ += '[';
    filled_.push_back(false);
}

void Writer::EndArray() {
    const bool filled = !filled_.empty() && filled_.back();
    if (!filled_.empty()) {
        filled_.pop_back();
    }
    if (filled && !indent_.empty()) {
        NewLine();
    }
    out_ += ']';
}

void Writer::String(std::string_view text) {
    BeforeValue();
    AppendQuoted(out_, text);
}

void Writer::Integer(std::int64_t number) {
    BeforeValue();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
}

void Writer::Unsigned(std::uint64_t number) {
    BeforeValue();
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
}

void Writer::Float32(float number) {
    BeforeValue();
    if (!AppendFloat32(out_, number)) {
        // A failed append leaves nothing behind, so null stands cleanly in the value's place,
        // while ok_ stays false until Reset.
        out_ += "null";
        ok_ = false;
    }
}

void Writer::Float64(double number) {
    BeforeValue();
    if (!AppendFloat64(out_, number)) {
        out_ += "null";
        ok_ = false;
    }
}

void Writer::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void Writer::Null() {
    BeforeValue();
    out_ += "null";
}

} // namespace gd::json
