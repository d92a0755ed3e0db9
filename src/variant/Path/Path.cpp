// Node-path reading over the text operations; positions are those of the path's library text.
#include "variant/Path/Path.h"

namespace gd::Path {
namespace {

using gd::String::Unicode;

// Library text of the path: searches give byte positions, so cutting must be in bytes too,
// also for a path that came from the engine.
Unicode Library(const gd::String::Text& path) {
    return gd::String::detail::AsLibraryText(path);
}

std::vector<Unicode> Pieces(const Unicode& text, std::string_view separator) {
    std::vector<Unicode> pieces;
    gd::String::Splits(text, separator)([&](const Unicode& piece) {
        pieces.push_back(piece);
        return true;
    });
    return pieces;
}

Unicode PieceAt(const Unicode& text, std::string_view separator, std::int64_t index) {
    std::vector<Unicode> pieces = Pieces(text, separator);
    if (index < 0 || static_cast<std::uint64_t>(index) >= pieces.size()) {
        Fail("index out of range");
    }
    return pieces[static_cast<std::size_t>(index)];
}

std::int64_t Count(const Unicode& text, std::string_view separator) {
    std::int64_t count = 0;
    gd::String::Splits(text, separator)([&](const Unicode&) {
        ++count;
        return true;
    });
    return count;
}

} // namespace

std::string ToNode::String() const {
    return api == nullptr ? std::string() : Unicode(*this).String();
}

std::vector<std::uint8_t> ToNode::MarshalText() const {
    return Unicode(*this).MarshalText();
}

void ToNode::UnmarshalText(std::span<const std::uint8_t> bytes) {
    Unicode text;
    text.UnmarshalText(bytes);
    *this = ToNode(text);
}

ToNode ToNode::PrefixedWithSelector() const {
    return ToNode(
        gd::String::Append(gd::String::From(gd::String::Literal(":")), Unicode(Library(*this))));
}

ToNode ToNode::WithoutSelector() const {
    const Unicode text = Library(*this);
    const std::int64_t found = gd::String::FindLast(text, "/");
    if (found < 0) {
        return *this;
    }
    return ToNode(gd::String::Slice(text, found, gd::String::Length(text)));
}

Unicode ToNode::Selector() const {
    const Unicode text = Library(*this);
    const std::int64_t found = gd::String::FindLast(text, ".");
    if (found < 0) {
        return gd::String::From(gd::String::Literal(""));
    }
    return gd::String::Slice(text, found, gd::String::Length(text));
}

Unicode ToNode::Element(std::int64_t index) const {
    return PieceAt(Library(*this), "/", index);
}

std::int64_t ToNode::NumElement() const {
    return Count(Library(*this), "/");
}

Unicode ToNode::Name(std::int64_t index) const {
    return PieceAt(Selector(), ".", index);
}

std::int64_t ToNode::NumName() const {
    return Count(Selector(), ".");
}

std::uint32_t ToNode::Hash() const {
    std::uint32_t hash = 2166136261u;
    for (const char byte : String()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

bool ToNode::IsAbsolute() const {
    const std::string text = String();
    return !text.empty() && text.front() == '/';
}

bool ToNode::IsEmpty() const {
    return gd::String::Length(*this) == 0;
}

ToNode ToNode::StartingFrom(std::int64_t start) const {
    return gd::String::Slice(*this, start, gd::String::Length(*this));
}

std::string ToFile::String() const {
    return api == nullptr ? std::string() : Unicode(*this).String();
}

} // namespace gd::Path
