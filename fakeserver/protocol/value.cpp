// The engine's binary serialization of values: a writer and a bounded reader.
#include "protocol/value.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace fakeserver::protocol {

namespace {

// Sits above the type byte in a value's first word, so header & type_mask still gives the type.
// The writer sets it for an Int outside the 32-bit range and for a Float that would lose
// precision; type_name's table puts int at 2, so a wide Int starts with 0x10002.
constexpr std::uint32_t flag_64 = 1u << 16;
constexpr std::uint32_t type_mask = 0xFF;
// Top bit of a NodePath's name count word. The writer sets it on each path and read_node_path
// refuses a path without it; count_mask takes it off again to leave the real count.
constexpr std::uint32_t node_path_names = 0x80000000u;
constexpr std::uint32_t count_mask = 0x7FFFFFFFu;
constexpr std::uint32_t node_path_absolute = 1;

// Lowest byte first, whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
// Reader::u32 and write32 rely on the same order.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}
// The low word goes first, which keeps all eight bytes in little-endian order and matches how
// Reader::u64 joins its halves.
void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}
// Narrows to 32 bits, so a double such as 0.1 comes back slightly changed. Where that matters the
// caller has to test with fits_float first, as the Float case does.
void put_float(std::vector<std::uint8_t>& out, double value) {
    put32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}
void put_double(std::vector<std::uint8_t>& out, double value) {
    put64(out, std::bit_cast<std::uint64_t>(value));
}
// `length` is the size of the payload just written, not of `out`. A value may start at an odd
// offset in a packet, for instance after the kind byte, so padding by out.size() would put in a
// different number of zeros than the reader skips.
void pad(std::vector<std::uint8_t>& out, std::size_t length) {
    while (length % 4 != 0) {
        out.push_back(0);
        ++length;
    }
}
void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    // The prefix holds the text's own length without the padding. "abcde" takes 12 bytes: the
    // number 5, five characters and three zeros.
    put32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    pad(out, text.size());
}

// The parts of `joined` between `separator`s, empty ones included; none for an empty text.
template <typename Each>
void each_part(std::string_view joined, char separator, Each&& each) {
    if (joined.empty()) {
        return;
    }
    // Runs until no separator is left, so the piece after the last one is passed on even when
    // empty: "a//b" gives "a", "" and "b", and "a/" gives "a" and "". Empty parts have to survive,
    // or a path would not read back as it was written.
    for (std::size_t start = 0;;) {
        const std::size_t next = joined.find(separator, start);
        each(joined.substr(start, next == std::string_view::npos ? next : next - start));
        if (next == std::string_view::npos) {
            return;
        }
        start = next + 1;
    }
}

// Like put32, but into room that already exists. The caller guarantees four bytes at `at`, as
// nothing is checked here, and goes on from the returned position.
std::uint8_t* write32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
    return at + 4;
}

// A node path: names split at "/", sub-names after the first ":" split at ":". Measured first
// and written into room made once, from views of the text: every RPC and sync entry carries one
// or two.
void put_node_path(std::vector<std::uint8_t>& out, std::string_view text) {
    // A leading slash travels as a flag, not as an empty first name. "/root/A:b" becomes the names
    // "root" and "A", the sub-name "b" and the absolute flag.
    const bool absolute = !text.empty() && text.front() == '/';
    if (absolute) {
        text.remove_prefix(1);
    }
    std::string_view names = text;
    std::string_view subnames;
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        names = text.substr(0, colon);
        subnames = text.substr(colon + 1);
    }
    std::uint32_t name_count = 0;
    std::uint32_t subname_count = 0;
    // Four words come before the parts: type, name count, sub-name count and flags.
    std::size_t size = 16;
    // Makes one callback per count. Both add to the same `size`, while each raises only the
    // counter it was made with.
    auto measure = [&size](std::uint32_t& count) {
        return [&size, &count](std::string_view part) {
            ++count;
            // A part costs its length word plus its bytes rounded up to a multiple of four, so
            // five characters take 4 + 8 = 12. The write step below has to use the same rounding,
            // or it would run past the room made here or leave part of it unused.
            size += 4 + (part.size() + 3) / 4 * 4;
        };
    };
    each_part(names, '/', measure(name_count));
    each_part(subnames, ':', measure(subname_count));
    const std::size_t start = out.size();
    out.resize(start + size);
    // Taken only after the resize, which may move the buffer; a pointer from before it could
    // dangle. For the same reason `text` must not be a view into `out`.
    std::uint8_t* at = out.data() + start;
    at = write32(at, static_cast<std::uint32_t>(Type::NodePath));
    at = write32(at, name_count | node_path_names);
    at = write32(at, subname_count);
    at = write32(at, absolute ? node_path_absolute : 0);
    auto write = [&at](std::string_view part) {
        at = write32(at, static_cast<std::uint32_t>(part.size()));
        std::memcpy(at, part.data(), part.size());
        const std::size_t padded = (part.size() + 3) / 4 * 4;
        std::memset(at + part.size(), 0, padded - part.size());
        at += padded;
    };
    // Same parts in the same order as when measuring, names before sub-names. The reader tells the
    // two apart only by the counts.
    each_part(names, '/', write);
    each_part(subnames, ':', write);
}

bool fits_float(double value) {
    return static_cast<double>(static_cast<float>(value)) == value || value != value;
}

// Appends one value, calling itself for the contents of arrays and dictionaries. A false return
// leaves `out` at the length it had on entry: simple kinds check before they write, containers cut
// back to their start. `depth` is the number of containers already around this value.
bool encode_at(const Value& value, std::vector<std::uint8_t>& out, int depth) {
    const auto code = static_cast<std::uint32_t>(value.type);
    const std::size_t reals = real_components(value.type);
    const std::size_t integers = integer_components(value.type);
    // Types with a fixed number of components are handled by count alone, ahead of the switch. No
    // count goes on the wire, so a list of the wrong length must be refused here: the reader would
    // take the bytes that follow for components, or leave some over.
    if (reals != 0) {
        if (value.reals.size() != reals) {
            return false;
        }
        put32(out, code);
        for (double component : value.reals) {
            put_float(out, component);
        }
        return true;
    }
    if (integers != 0) {
        if (value.integers.size() != integers) {
            return false;
        }
        put32(out, code);
        for (std::int64_t component : value.integers) {
            // Only the low 32 bits travel, so a component has to lie in the int32 range to come
            // back unchanged.
            put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(component)));
        }
        return true;
    }
    switch (value.type) {
    case Type::Nil:
        put32(out, code);
        return true;
    case Type::Bool:
        put32(out, code);
        put32(out, value.boolean ? 1 : 0);
        return true;
    case Type::Int:
        // The smallest form that holds the number is chosen: 2147483647 takes 8 bytes with its
        // header, 2147483648 gets flag_64 and takes 12.
        if (value.integer >= std::numeric_limits<std::int32_t>::min() &&
            value.integer <= std::numeric_limits<std::int32_t>::max()) {
            put32(out, code);
            put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(value.integer)));
        } else {
            put32(out, code | flag_64);
            put64(out, static_cast<std::uint64_t>(value.integer));
        }
        return true;
    case Type::Float:
        if (fits_float(value.real)) {
            put32(out, code);
            put_float(out, value.real);
        } else {
            put32(out, code | flag_64);
            put_double(out, value.real);
        }
        return true;
    case Type::String:
    case Type::StringName:
        put32(out, code);
        put_text(out, value.text);
        return true;
    case Type::NodePath:
        put_node_path(out, value.text);
        return true;
    // Always 64 bits and without flag_64; the reader likewise takes eight bytes here without
    // looking at the flag.
    case Type::RID:
        put32(out, code);
        put64(out, static_cast<std::uint64_t>(value.integer));
        return true;
    case Type::Array: {
        // Only containers are held to the limit. A plain value may sit at max_depth, but an array
        // or dictionary there is refused. decode_at applies the same test, so both directions
        // accept the same nesting.
        if (depth >= max_depth) {
            return false;
        }
        const std::size_t start = out.size();
        put32(out, code);
        put32(out, static_cast<std::uint32_t>(value.items.size()));
        for (const Value& item : value.items) {
            if (!encode_at(item, out, depth + 1)) {
                // An item deep inside may fail after the header and earlier items are already
                // written. Cutting back to `start` removes them all, so no half-written array
                // stays in the packet.
                out.resize(start);
                return false;
            }
        }
        return true;
    }
    case Type::Dictionary: {
        if (depth >= max_depth) {
            return false;
        }
        const std::size_t start = out.size();
        put32(out, code);
        put32(out, static_cast<std::uint32_t>(value.entries.size()));
        // Key and item follow each other with no marker between them, in the order of `entries`.
        // The count above is therefore one of pairs, not of values.
        for (const auto& [key, item] : value.entries) {
            if (!encode_at(key, out, depth + 1) || !encode_at(item, out, depth + 1)) {
                out.resize(start);
                return false;
            }
        }
        return true;
    }
    case Type::PackedByteArray:
        put32(out, code);
        put32(out, static_cast<std::uint32_t>(value.bytes.size()));
        out.insert(out.end(), value.bytes.begin(), value.bytes.end());
        pad(out, value.bytes.size());
        return true;
    case Type::PackedInt32Array:
    // Both widths share one list in memory; only the type decides whether an item takes four or
    // eight bytes.
    case Type::PackedInt64Array:
        put32(out, code);
        put32(out, static_cast<std::uint32_t>(value.integers.size()));
        for (std::int64_t item : value.integers) {
            if (value.type == Type::PackedInt32Array) {
                put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(item)));
            } else {
                put64(out, static_cast<std::uint64_t>(item));
            }
        }
        return true;
    case Type::PackedFloat32Array:
    case Type::PackedFloat64Array:
        put32(out, code);
        put32(out, static_cast<std::uint32_t>(value.reals.size()));
        for (double item : value.reals) {
            if (value.type == Type::PackedFloat32Array) {
                put_float(out, item);
            } else {
                put_double(out, item);
            }
        }
        return true;
    case Type::PackedStringArray:
        put32(out, code);
        put32(out, static_cast<std::uint32_t>(value.texts.size()));
        for (const std::string& item : value.texts) {
            put_text(out, item);
        }
        return true;
    case Type::PackedVector2Array:
    case Type::PackedVector3Array:
    case Type::PackedColorArray:
    case Type::PackedVector4Array: {
        const std::size_t width = value.type == Type::PackedVector2Array   ? 2
                                  : value.type == Type::PackedVector3Array ? 3
                                                                           : 4;
        // The components lie flat in one list, and the wire carries the number of whole elements.
        // Seven reals cannot make Vector3 elements and are refused; six are sent with a count of
        // 2.
        if (value.reals.size() % width != 0) {
            return false;
        }
        put32(out, code);
        put32(out, static_cast<std::uint32_t>(value.reals.size() / width));
        for (double item : value.reals) {
            put_float(out, item);
        }
        return true;
    }
    default:
        return false; // objects, callables, signals do not travel
    }
}

// A bounded cursor: every read checks what is left first.
class Reader {
public:
    // Borrows the bytes, which must outlive the reader. A copy shares them but has its own offset,
    // so it can look ahead without moving the original.
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t offset() const noexcept { return offset_; }
    std::size_t left() const noexcept { return data_.size() - offset_; }
    // On too few bytes neither the cursor nor `value` changes. memcpy also makes the read valid at
    // any address, which matters because fields in a packet need not be aligned.
    bool u32(std::uint32_t& value) {
        if (left() < 4) {
            return false;
        }
        // One load, not four: every field of every message goes through here.
        std::memcpy(&value, data_.data() + offset_, 4);
        // The wire is little-endian, so only a big-endian host has to turn the loaded word around.
        if constexpr (std::endian::native == std::endian::big) {
            value = __builtin_bswap32(value);
        }
        offset_ += 4;
        return true;
    }
    bool u64(std::uint64_t& value) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        // All eight bytes are asked for up front, so a word cut in the middle does not use up its
        // first half.
        if (left() < 8 || !u32(low) || !u32(high)) {
            return false;
        }
        value = (static_cast<std::uint64_t>(high) << 32) | low;
        return true;
    }
    bool f32(double& value) {
        std::uint32_t bits = 0;
        if (!u32(bits)) {
            return false;
        }
        value = std::bit_cast<float>(bits);
        return true;
    }
    bool f64(double& value) {
        std::uint64_t bits = 0;
        if (!u64(bits)) {
            return false;
        }
        value = std::bit_cast<double>(bits);
        return true;
    }
    bool text(std::string& value) {
        value.clear();
        return append_text(value);
    }
    // A length-prefixed text added to the end of `value`.
    bool append_text(std::string& value) {
        // Remembered before skip_text moves the cursor past the text and its padding; the
        // characters begin right after the four-byte length.
        const std::size_t start = offset_ + sizeof(std::uint32_t);
        std::uint32_t length = 0;
        if (!skip_text(length)) {
            return false;
        }
        value.append(reinterpret_cast<const char*>(data_.data() + start), length);
        return true;
    }
    // Steps over a length-prefixed text, giving its length; the bytes are at here() - padded.
    bool skip_text(std::uint32_t& length) {
        // The length is compared with what is left before the offset moves, so the offset can
        // never pass the end and left() can never wrap around.
        if (!u32(length) || length > left()) {
            return false;
        }
        offset_ += length;
        // Length 5 gives 3 and length 8 gives 0; the outer remainder is what turns a 4 into 0.
        // Missing padding counts as truncation, even when the text itself is complete.
        std::size_t padding = (4 - length % 4) % 4;
        if (padding > left()) {
            return false;
        }
        offset_ += padding;
        return true;
    }
    // Steps over a text a checked step has already gone over (a copy of this reader did),
    // giving where its bytes start and its length.
    const std::uint8_t* step_over_measured_text(std::uint32_t& length) noexcept {
        // No bounds are tested here. The call is valid only where skip_text has already succeeded
        // at this same offset, as the measuring loop in read_node_path makes sure.
        std::memcpy(&length, data_.data() + offset_, 4);
        if constexpr (std::endian::native == std::endian::big) {
            length = __builtin_bswap32(length);
        }
        const std::uint8_t* bytes = data_.data() + offset_ + 4;
        offset_ += 4 + (std::size_t{length} + 3) / 4 * 4;
        return bytes;
    }
    const std::uint8_t* here() const noexcept { return data_.data() + offset_; }
    // Replaces `value` with `length` bytes and steps over their padding. The count was read by the
    // caller; it is checked against the bytes left before anything is copied.
    bool raw(std::size_t length, std::vector<std::uint8_t>& value) {
        if (length > left()) {
            return false;
        }
        value.assign(data_.begin() + static_cast<std::ptrdiff_t>(offset_),
                     data_.begin() + static_cast<std::ptrdiff_t>(offset_ + length));
        offset_ += length;
        std::size_t padding = (4 - length % 4) % 4;
        if (padding > left()) {
            return false;
        }
        offset_ += padding;
        return true;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

// A NodePath's names and sub-names, joined into its text form ("/root/A:b") in `text`.
bool read_node_path(Reader& reader, std::string& text, std::string& error) {
    std::uint32_t names = 0;
    std::uint32_t subnames = 0;
    std::uint32_t flags = 0;
    if (!reader.u32(names) || (names & node_path_names) == 0) {
        error = "node path in the old form";
        return false;
    }
    names &= count_mask;
    // Each part needs at least its four-byte length word, so with 24 bytes left at most 6 parts
    // can be real. The sum is made in 64 bits, as two large counts could wrap in 32 and pass;
    // after this test the 32-bit sum below cannot overflow.
    if (!reader.u32(subnames) || !reader.u32(flags) ||
        names + static_cast<std::uint64_t>(subnames) > reader.left() / 4) {
        error = "truncated NodePath";
        return false;
    }
    // The parts are measured first (every bound checked there), so the text is sized once and
    // each part copied in one go.
    const std::uint32_t parts = names + subnames;
    const bool absolute = (flags & node_path_absolute) != 0;
    // The copy walks ahead over all parts while `reader` stays at the first one, ready for the
    // copying loop.
    Reader measure = reader;
    std::size_t total = absolute ? 1 : 0;
    for (std::uint32_t index = 0; index < parts; ++index) {
        std::uint32_t length = 0;
        if (!measure.skip_text(length)) {
            error = "truncated NodePath";
            return false;
        }
        // One more for the separator before each part but the first; a path with only sub-names
        // needs its ":" there too. "/root/A:b" comes to 1 + 4 + 2 + 2 = 9 characters. The copying
        // loop must put in exactly these separators, as it writes without checking.
        total += length + (index > 0 || names == 0 ? 1 : 0);
    }
    text.resize(total);
    char* out = text.data();
    if (absolute) {
        *out++ = '/';
    }
    for (std::uint32_t index = 0; index < parts; ++index) {
        if (index > 0) {
            *out++ = index < names ? '/' : ':';
        } else if (names == 0) {
            *out++ = ':';
        }
        std::uint32_t length = 0;
        const std::uint8_t* bytes = reader.step_over_measured_text(length);
        std::memcpy(out, bytes, length);
        out += length;
    }
    return true;
}

// Reads one value, calling itself for nested ones. On failure `error` gives the reason, while
// `value` may be partly filled and the reader may stand in the middle of it, so callers must drop
// both.
bool decode_at(Reader& reader, Value& value, int depth, std::string& error) {
    std::uint32_t header = 0;
    if (!reader.u32(header)) {
        error = "truncated header";
        return false;
    }
    const std::uint32_t code = header & type_mask;
    const bool wide = (header & flag_64) != 0;
    // Has to come before the cast, so that only codes up to the last packed array type become a
    // Type.
    if (code > static_cast<std::uint32_t>(Type::PackedVector4Array)) {
        error = "unknown type " + std::to_string(code);
        return false;
    }
    // `value` is always a fresh one: only its type needs setting.
    value.type = static_cast<Type>(code);
    // Sets the error and returns false in one step. It names the type, so it can only be used once
    // value.type is set.
    auto truncated = [&] {
        error = "truncated " + std::string(type_name(value.type));
        return false;
    };
    const std::size_t reals = real_components(value.type);
    const std::size_t integers = integer_components(value.type);
    if (reals != 0) {
        // The wide flag on a vector or matrix means its components are doubles. Colors are read as
        // floats whatever the flag says. encode_at itself writes floats for all these types, so
        // the wide form is accepted here but not produced there.
        const bool doubles = wide && value.type != Type::Color;
        for (std::size_t index = 0; index < reals; ++index) {
            double component = 0;
            if (!(doubles ? reader.f64(component) : reader.f32(component))) {
                return truncated();
            }
            value.reals.push_back(component);
        }
        return true;
    }
    if (integers != 0) {
        for (std::size_t index = 0; index < integers; ++index) {
            std::uint32_t component = 0;
            if (!reader.u32(component)) {
                return truncated();
            }
            // Going through int32 keeps the sign: the word 0xFFFFFFFF becomes -1, not 4294967295.
            value.integers.push_back(static_cast<std::int32_t>(component));
        }
        return true;
    }
    // A count read from the buffer never reserves more than the buffer could hold.
    auto count_word = [&](std::uint32_t& count, std::size_t least_each) {
        if (!reader.u32(count)) {
            return false;
        }
        // The top bit is not part of the count. What remains is held against the bytes left: with
        // 40 bytes and items of at least 4, a count of 11 is refused before any room is made.
        count &= count_mask;
        return least_each == 0 || count <= reader.left() / least_each;
    };
    switch (value.type) {
    case Type::Nil:
        return true;
    case Type::Bool: {
        std::uint32_t word = 0;
        if (!reader.u32(word)) {
            return truncated();
        }
        value.boolean = word != 0;
        return true;
    }
    case Type::Int: {
        if (wide) {
            std::uint64_t word = 0;
            if (!reader.u64(word)) {
                return truncated();
            }
            value.integer = static_cast<std::int64_t>(word);
        } else {
            std::uint32_t word = 0;
            if (!reader.u32(word)) {
                return truncated();
            }
            value.integer = static_cast<std::int32_t>(word);
        }
        return true;
    }
    case Type::Float:
        if (!(wide ? reader.f64(value.real) : reader.f32(value.real))) {
            return truncated();
        }
        return true;
    case Type::String:
    case Type::StringName:
        if (!reader.text(value.text)) {
            return truncated();
        }
        return true;
    case Type::NodePath:
        return read_node_path(reader, value.text, error);
    case Type::RID: {
        std::uint64_t word = 0;
        if (!reader.u64(word)) {
            return truncated();
        }
        value.integer = static_cast<std::int64_t>(word);
        return true;
    }
    case Type::Array:
    case Type::Dictionary: {
        // Stops crafted or runaway nesting before it can use up the call stack, since each level
        // is another call of this function.
        if (depth >= max_depth) {
            error = "nesting deeper than " + std::to_string(max_depth);
            return false;
        }
        const bool array = value.type == Type::Array;
        std::uint32_t count = 0;
        // The least an array item can take is its own header word, 4 bytes. A dictionary entry
        // holds two values, so at least 8.
        if (!count_word(count, array ? 4 : 8)) {
            return truncated();
        }
        // The count is bounded by the bytes left, so it is safe to make room for at once.
        if (array) {
            value.items.reserve(count);
        } else {
            value.entries.reserve(count);
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            if (array) {
                // The item is decoded in place. The reference stays good because the nested call
                // fills only that item and never adds to this list.
                if (!decode_at(reader, value.items.emplace_back(), depth + 1, error)) {
                    return false;
                }
            } else {
                Value key;
                Value item;
                if (!decode_at(reader, key, depth + 1, error) ||
                    !decode_at(reader, item, depth + 1, error)) {
                    return false;
                }
                value.entries.emplace_back(std::move(key), std::move(item));
            }
        }
        return true;
    }
    case Type::PackedByteArray: {
        std::uint32_t count = 0;
        if (!count_word(count, 1) || !reader.raw(count, value.bytes)) {
            return truncated();
        }
        return true;
    }
    case Type::PackedInt32Array:
    case Type::PackedInt64Array: {
        const bool wide_items = value.type == Type::PackedInt64Array;
        std::uint32_t count = 0;
        if (!count_word(count, wide_items ? 8 : 4)) {
            return truncated();
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            std::uint64_t word = 0;
            std::uint32_t narrow = 0;
            // Only the word of the right width is read; the other one stays 0 and is not used.
            if (wide_items ? !reader.u64(word) : !reader.u32(narrow)) {
                return truncated();
            }
            value.integers.push_back(wide_items ? static_cast<std::int64_t>(word)
                                                : static_cast<std::int32_t>(narrow));
        }
        return true;
    }
    case Type::PackedFloat32Array:
    case Type::PackedFloat64Array: {
        const bool wide_items = value.type == Type::PackedFloat64Array;
        std::uint32_t count = 0;
        if (!count_word(count, wide_items ? 8 : 4)) {
            return truncated();
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            double item = 0;
            if (!(wide_items ? reader.f64(item) : reader.f32(item))) {
                return truncated();
            }
            value.reals.push_back(item);
        }
        return true;
    }
    case Type::PackedStringArray: {
        std::uint32_t count = 0;
        if (!count_word(count, 4)) {
            return truncated();
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            std::string item;
            if (!reader.text(item)) {
                return truncated();
            }
            value.texts.push_back(std::move(item));
        }
        return true;
    }
    case Type::PackedVector2Array:
    case Type::PackedVector3Array:
    case Type::PackedColorArray:
    case Type::PackedVector4Array: {
        const std::size_t width = value.type == Type::PackedVector2Array   ? 2
                                  : value.type == Type::PackedVector3Array ? 3
                                                                           : 4;
        const bool doubles = wide && value.type != Type::PackedColorArray;
        std::uint32_t count = 0;
        // Bounds whole elements: a Vector3 of floats takes 12 bytes, of doubles 24. Counting
        // single components instead would let through a count several times too large.
        if (!count_word(count, width * (doubles ? 8 : 4))) {
            return truncated();
        }
        for (std::size_t index = 0; index < count * width; ++index) {
            double item = 0;
            if (!(doubles ? reader.f64(item) : reader.f32(item))) {
                return truncated();
            }
            value.reals.push_back(item);
        }
        return true;
    }
    // Reached by Object, Callable and Signal, which have a type number but no form on the wire
    // here; encode_at refuses them as well.
    default:
        error = "type " + std::string(type_name(value.type)) + " does not travel";
        return false;
    }
}

// Appends to `out`, so nested values build up one string without pieces in between.
void describe_into(const Value& value, std::string& out) {
    auto number = [&out](double component) {
        char buffer[32];
        // "%g" keeps six significant digits, so 0.1234567 shows as 0.123457 and two close numbers
        // can look the same. Its longest results are far shorter than the buffer.
        std::snprintf(buffer, sizeof buffer, "%g", component);
        out += buffer;
    };
    switch (value.type) {
    case Type::Nil:
        out += "null";
        return;
    case Type::Bool:
        out += value.boolean ? "true" : "false";
        return;
    case Type::Int:
    case Type::RID:
        out += std::to_string(value.integer);
        return;
    case Type::Float:
        number(value.real);
        return;
    case Type::String:
    case Type::StringName:
    case Type::NodePath:
        out += '"' + value.text + '"';
        return;
    case Type::Array:
        out += '[';
        for (std::size_t index = 0; index < value.items.size(); ++index) {
            out += index == 0 ? "" : ", ";
            describe_into(value.items[index], out);
        }
        out += ']';
        return;
    case Type::Dictionary:
        out += '{';
        for (std::size_t index = 0; index < value.entries.size(); ++index) {
            out += index == 0 ? "" : ", ";
            describe_into(value.entries[index].first, out);
            out += ": ";
            describe_into(value.entries[index].second, out);
        }
        out += '}';
        return;
    // Gives only the size, so a large payload does not fill the text.
    case Type::PackedByteArray:
        out += "PackedByteArray(" + std::to_string(value.bytes.size()) + " bytes)";
        return;
    default:
        break;
    }
    // The remaining types keep their content in one of three lists, and the others are empty, so
    // going through all three needs no case per type. A Vector2 of 1.5 and 2 reads "Vector2(1.5,
    // 2)".
    out += std::string(type_name(value.type)) + "(";
    bool first = true;
    for (double component : value.reals) {
        out += first ? "" : ", ";
        first = false;
        number(component);
    }
    for (std::int64_t component : value.integers) {
        out += first ? "" : ", ";
        first = false;
        out += std::to_string(component);
    }
    for (const std::string& text : value.texts) {
        out += first ? "" : ", ";
        first = false;
        out += '"' + text + '"';
    }
    out += ')';
}

} // namespace

Value Value::from_bool(bool value) {
    Value made;
    made.type = Type::Bool;
    made.boolean = value;
    return made;
}
Value Value::from_int(std::int64_t value) {
    Value made;
    made.type = Type::Int;
    made.integer = value;
    return made;
}
Value Value::from_float(double value) {
    Value made;
    made.type = Type::Float;
    made.real = value;
    return made;
}
// The text types share the `text` field and differ only in `type`. A node path is kept in its
// joined form, such as "/root/A:b", and split only when it is encoded.
Value Value::from_string(std::string value, Type type) {
    Value made;
    made.type = type;
    made.text = std::move(value);
    return made;
}
// Takes the list as it is. A number of components that does not suit the type shows up only when
// encoding returns false.
Value Value::from_reals(Type type, std::vector<double> components) {
    Value made;
    made.type = type;
    made.reals = std::move(components);
    return made;
}
Value Value::from_integers(Type type, std::vector<std::int64_t> components) {
    Value made;
    made.type = type;
    made.integers = std::move(components);
    return made;
}
Value Value::from_bytes(std::vector<std::uint8_t> bytes) {
    Value made;
    made.type = Type::PackedByteArray;
    made.bytes = std::move(bytes);
    return made;
}
Value Value::from_array(std::vector<Value> items) {
    Value made;
    made.type = Type::Array;
    made.items = std::move(items);
    return made;
}

// How many reals a type of fixed size has, and 0 for all others. encode_at and decode_at both
// branch on a result other than 0 before their switch, so a wrong number here changes the wire
// format in both directions at once.
std::size_t real_components(Type type) noexcept {
    switch (type) {
    case Type::Vector2:
        return 2;
    case Type::Vector3:
        return 3;
    case Type::Rect2:
    case Type::Vector4:
    case Type::Plane:
    case Type::Quaternion:
    case Type::Color:
        return 4;
    case Type::Transform2D:
    case Type::AABB:
        return 6;
    case Type::Basis:
        return 9;
    case Type::Transform3D:
        return 12;
    case Type::Projection:
        return 16;
    default:
        return 0;
    }
}

// The same for types made of 32-bit integers. Packed integer arrays give 0, because their length
// varies and travels as a count.
std::size_t integer_components(Type type) noexcept {
    switch (type) {
    case Type::Vector2i:
        return 2;
    case Type::Vector3i:
        return 3;
    case Type::Rect2i:
    case Type::Vector4i:
        return 4;
    default:
        return 0;
    }
}

std::string_view type_name(Type type) noexcept {
    // Indexed by the numeric value of Type, so the order must follow the enum: a name added or
    // moved out of step shifts all those after it. The views point to static text and stay valid.
    static constexpr std::string_view names[] = {
        "Nil",
        "bool",
        "int",
        "float",
        "String",
        "Vector2",
        "Vector2i",
        "Rect2",
        "Rect2i",
        "Vector3",
        "Vector3i",
        "Transform2D",
        "Vector4",
        "Vector4i",
        "Plane",
        "Quaternion",
        "AABB",
        "Basis",
        "Transform3D",
        "Projection",
        "Color",
        "StringName",
        "NodePath",
        "RID",
        "Object",
        "Callable",
        "Signal",
        "Dictionary",
        "Array",
        "PackedByteArray",
        "PackedInt32Array",
        "PackedInt64Array",
        "PackedFloat32Array",
        "PackedFloat64Array",
        "PackedStringArray",
        "PackedVector2Array",
        "PackedVector3Array",
        "PackedColorArray",
        "PackedVector4Array",
    };
    const auto index = static_cast<std::size_t>(type);
    return index < std::size(names) ? names[index] : "unknown";
}

// Adds one whole value at the end of `out`, starting at depth 0. What was there before is kept,
// and on failure the buffer has its old length again, so a caller may build a packet value by
// value.
bool encode(const Value& value, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    if (!encode_at(value, out, 0)) {
        out.resize(start);
        return false;
    }
    return true;
}

// For a value placed inside containers whose headers the caller wrote itself. `depth` is the
// number of those containers, so the nesting limit counts them as if the whole had been encoded in
// one go.
bool encode_nested(const Value& value, std::vector<std::uint8_t>& out, int depth) {
    const std::size_t start = out.size();
    if (!encode_at(value, out, depth)) {
        out.resize(start);
        return false;
    }
    return true;
}

// Writes only the type and the count. The caller must follow it with exactly `count` values, or
// twice as many for a Dictionary, where the count is one of pairs.
void encode_container_header(Type type, std::size_t count, std::vector<std::uint8_t>& out) {
    put32(out, static_cast<std::uint32_t>(type));
    put32(out, static_cast<std::uint32_t>(count));
}

// Gives the same bytes as encoding a Value with this text, but builds no Value for the three text
// types. Any other type takes the long way through encode, which decides whether it can be
// written.
bool encode_text(Type type, std::string_view text, std::vector<std::uint8_t>& out) {
    if (type == Type::String || type == Type::StringName) {
        put32(out, static_cast<std::uint32_t>(type));
        put32(out, static_cast<std::uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        pad(out, text.size());
        return true;
    }
    if (type == Type::NodePath) {
        put_node_path(out, text);
        return true;
    }
    Value value;
    value.type = type;
    value.text = std::string(text);
    return encode(value, out);
}

// Steps into an array or dictionary: reads its header and count and leaves the cursor at the first
// element, for the caller to read one by one. Reading goes through a local Reader and offset_
// moves only at the end, so after a false return the field can still be tried as something else.
// `count` means something only when the result is true.
bool FieldReader::container(Type type, std::uint32_t& count) {
    Reader reader(data_.subspan(offset_));
    std::uint32_t header = 0;
    if (!reader.u32(header) || (header & type_mask) != static_cast<std::uint32_t>(type) ||
        !reader.u32(count)) {
        return false;
    }
    count &= count_mask;
    // The same lower bounds as in decode_at, so a caller can make room for `count` elements
    // without the packet claiming more than it could hold.
    const std::size_t least_each = type == Type::Dictionary ? 8 : 4;
    if (count > reader.left() / least_each) {
        return false;
    }
    offset_ += reader.offset();
    return true;
}

// Takes both widths the writer may choose and gives 64 bits either way; the narrow form is
// sign-extended. A field of another type is refused without moving the cursor.
bool FieldReader::integer(std::int64_t& out) {
    Reader reader(data_.subspan(offset_));
    std::uint32_t header = 0;
    if (!reader.u32(header) || (header & type_mask) != static_cast<std::uint32_t>(Type::Int)) {
        return false;
    }
    if ((header & flag_64) != 0) {
        std::uint64_t word = 0;
        if (!reader.u64(word)) {
            return false;
        }
        out = static_cast<std::int64_t>(word);
    } else {
        std::uint32_t word = 0;
        if (!reader.u32(word)) {
            return false;
        }
        out = static_cast<std::int32_t>(word);
    }
    offset_ += reader.offset();
    return true;
}

// The field must have exactly the type asked for: a StringName is not accepted where a String is
// wanted. `out` is overwritten in place, so its room can be used again, and its content counts
// only when the result is true.
bool FieldReader::text(Type type, std::string& out) {
    Reader reader(data_.subspan(offset_));
    std::uint32_t header = 0;
    if (!reader.u32(header) || (header & type_mask) != static_cast<std::uint32_t>(type)) {
        return false;
    }
    std::string error;
    if (type == Type::NodePath) {
        if (!read_node_path(reader, out, error)) {
            return false;
        }
    } else if (type != Type::String && type != Type::StringName) {
        return false;
    } else {
        out.clear();
        if (!reader.append_text(out)) {
            return false;
        }
    }
    offset_ += reader.offset();
    return true;
}

// Reads a value of any type that travels. `out` should come in fresh, because decode_at adds to
// its lists without clearing them. `depth` is the number of containers already entered through
// container().
bool FieldReader::value(Value& out, int depth) {
    Reader reader(data_.subspan(offset_));
    std::string error;
    if (!decode_at(reader, out, depth, error)) {
        return false;
    }
    offset_ += reader.offset();
    return true;
}

DecodeResult decode(std::span<const std::uint8_t> data) {
    Reader reader(data);
    DecodeResult result;
    Value value;
    if (!decode_at(reader, value, 0, result.error)) {
        return result;
    }
    // The offset tells how many bytes the value took. Bytes after it are no error here, so a
    // caller that expects a single value has to compare it with the size of `data`; a narrow Int
    // at the front of a longer buffer gives 8.
    result.decoded = Decoded{std::move(value), reader.offset()};
    return result;
}

std::string describe(const Value& value) {
    std::string out;
    describe_into(value, out);
    return out;
}

} // namespace fakeserver::protocol
