// The library's binary encoding of single values: a writer, a single-pass reader that reports the
// length it consumed, and a size reader. The reader is written for untrusted bytes.
#pragma once

#include "internal/base/result.h"
#include "variant/any.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace gd::encoding {

// Nested dictionaries and arrays deeper than this are refused.
inline constexpr int kMaxDepth = 64;

// A node path as the encoding carries it: its text.
struct NodePath {
    std::string text;

    friend bool operator==(const NodePath&, const NodePath&) = default;
};

// A decoded dictionary, in the order its keys first appeared; a later equal key replaced the
// value of an earlier one.
struct Map {
    std::vector<std::pair<Any, Any>> entries;

    friend bool operator==(const Map&, const Map&) = default;
};

// A decoded array.
using List = std::vector<Any>;

// The encoded bytes of one plain value (an engine-backed value is resolved first).
Result<std::vector<std::uint8_t>> Marshal(const Any& value);
template <typename T>
requires(!std::is_same_v<std::remove_cvref_t<T>, Any>) Result<std::vector<std::uint8_t>> Marshal(
    T&& value) {
    return Marshal(Any::New(std::forward<T>(value)));
}
// Appends the encoding to `out`; on an error `out` is left as it was.
Result<void> MarshalTo(const Any& value, std::vector<std::uint8_t>& out);

struct Decoded {
    Any value;
    std::size_t size = 0; // bytes consumed, header and padding included
};

// The value at the start of `data`, or on an error the zero value of the kind its header names
// (0, empty text, a zero record, an empty list), Nil for booleans, node paths, containers, packed
// texts and anything unreadable. For callers that hand the value on without the error.
Any DecodeValue(std::span<const std::uint8_t> data);

// Reads the value at the start of `data` in one pass. Bytes after it are ignored.
Result<Decoded> Decode(std::span<const std::uint8_t> data);
// The value alone.
Result<Any> UnmarshalAny(std::span<const std::uint8_t> data);
// The size of the value at the start of `data`, from its headers, counts and lengths alone: a
// fixed-size value or packed list cut short still gets its full size.
Result<std::uint64_t> UnmarshalSize(std::span<const std::uint8_t> data);

} // namespace gd::encoding

template <>
struct gd::AnyTraits<gd::encoding::NodePath> {
    static constexpr std::string_view name = "NodePath";
    static constexpr gd::Type type = gd::Type::NodePath;
    static void Print(const gd::encoding::NodePath& path, std::string& out) { out += path.text; }
    static std::size_t Hash(const gd::encoding::NodePath& path) {
        return detail::HashText(path.text);
    }
    static gd::encoding::NodePath FromText(std::string_view text) { return {std::string(text)}; }
};

template <>
struct gd::AnyTraits<gd::encoding::Map> {
    static constexpr std::string_view name = "Map";
    static constexpr gd::Type type = gd::Type::Dictionary;
    static void Print(const gd::encoding::Map& map, std::string& out) {
        out += "map[";
        bool first = true;
        for (const auto& [key, value] : map.entries) {
            if (!first) {
                out += ' ';
            }
            first = false;
            out += key.String();
            out += ':';
            out += value.String();
        }
        out += ']';
    }
};

template <>
struct gd::AnyTraits<gd::encoding::List> {
    static constexpr std::string_view name = "[]Any";
    static constexpr gd::Type type = gd::Type::Array;
};
