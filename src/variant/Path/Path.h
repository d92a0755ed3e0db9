// Paths as text values: ToNode (a node in the scene tree, an engine NodePath) and ToFile (a file
// or resource path), with the operations that read a node path's elements and selector.
#pragma once

#include "variant/String/String.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gd::Path {

// A node path: "/" separates elements (a leading "/" makes it absolute); the selector runs
// from the last "." to the end and "." separates its names.
// Made from text as gd::String::Unicode is: a constant character array may be interned, run-time
// text is copied.
class ToNode : public gd::String::Text {
public:
    ToNode() = default;
    explicit ToNode(const gd::String::Text& text) : Text(text) {}
    template <std::size_t Size>
    ToNode(const char (&text)[Size])
        : Text(gd::String::detail::ConstantBytes(gd::String::detail::ArrayView(text))) {}
    template <std::size_t Size>
    ToNode(char (&text)[Size])
        : Text(gd::String::detail::CopiedBytes(gd::String::detail::ArrayView(text))) {}
    ToNode(std::string_view text) : Text(gd::String::detail::CopiedBytes(text)) {}
    ToNode(const std::string& text) : Text(gd::String::detail::CopiedBytes(text)) {}
    ToNode(std::string&& text) : Text(gd::String::detail::OwnedBytes(std::move(text))) {}

    std::string String() const;
    std::vector<std::uint8_t> MarshalText() const;
    void UnmarshalText(std::span<const std::uint8_t> bytes);

    // ":" followed by the path.
    ToNode PrefixedWithSelector() const;
    // From the last "/" to the end, the "/" included; the whole path without a "/".
    ToNode WithoutSelector() const;
    // From the last "." to the end, the "." included; empty without a ".".
    gd::String::Unicode Selector() const;
    // Piece `index` of the path split at every "/"; out of range aborts.
    gd::String::Unicode Element(std::int64_t index) const;
    std::int64_t NumElement() const;
    // Piece `index` of the selector split at every "."; out of range aborts.
    gd::String::Unicode Name(std::int64_t index) const;
    std::int64_t NumName() const;
    // FNV-1a of the path's text.
    std::uint32_t Hash() const;
    bool IsAbsolute() const;
    bool IsEmpty() const;
    // The path from unit `start` to its end; outside 0..length aborts.
    ToNode StartingFrom(std::int64_t start) const;
};

// A path to a file or resource, as the engine's loader takes it.
class ToFile : public gd::String::Text {
public:
    ToFile() = default;
    explicit ToFile(const gd::String::Text& text) : Text(text) {}

    std::string String() const;
};

} // namespace gd::Path
