// The engine String proxy, built on the engine's string interface functions.
#include "internal/strings/proxy.h"

#include "internal/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"
#include "internal/strings/strings.h"

#include <span>
#include <vector>

namespace gd::strings {
namespace {

namespace gdx = gd::gdextension;
using gd::String::Text;

const StringProxy kStringProxy;

Text Wrap(gdx::String raw) {
    const StringHandle handle = pointers::New<StringHandle>({raw.raw}, &DestroyString);
    Text text;
    text.api = &kStringProxy;
    text.state = {handle.sentinal, handle.revision};
    return text;
}

gdx::String Raw(const Text& text) {
    return gdx::String{HandleOf(text).checksum[0]};
}

std::u32string Characters(gdx::String raw) {
    const gdx::Int length = gdx::gd_string_encode_utf32(raw, {});
    std::u32string characters(static_cast<std::size_t>(length), U'\0');
    if (length > 0) {
        gdx::gd_string_encode_utf32(
            raw, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(characters.data()),
                                         characters.size() * sizeof(char32_t)));
    }
    return characters;
}

gdx::String FromCharacters(std::u32string_view characters) {
    return gdx::gd_string_decode_utf32(std::string_view(
        reinterpret_cast<const char*>(characters.data()), characters.size() * sizeof(char32_t)));
}

// A new engine String with the receiver's characters, for the appends to work on.
gdx::String CopyOf(const Text& text) {
    return FromCharacters(Characters(Raw(text)));
}

void CheckSameKind(const Text& other) {
    if (other.api != &kStringProxy) {
        Fail("failed type check: engine text joined or compared with another kind of text");
    }
}

} // namespace

StringHandle HandleOf(const Text& text) {
    return pointers::Load<StringHandle>(pointers::Packed{text.state.first, text.state.second});
}

const StringProxy& TheStringProxy() noexcept {
    return kStringProxy;
}

gd::String::Unicode ViaString(gdx::String raw) {
    return gd::String::Unicode(Wrap(raw));
}

template <>
Text StringProxy::AppendOther(const Text& self, const Text& other) const {
    CheckSameKind(other);
    const gdx::String added = Raw(other);
    return Wrap(gdx::gd_string_append(CopyOf(self), added));
}

template <>
Text StringProxy::AppendRune(const Text& self, gd::String::Rune rune) const {
    if (!gd::String::IsValidRune(rune)) {
        rune = gd::String::ReplacementRune;
    }
    return Wrap(gdx::gd_string_append_rune(CopyOf(self), rune));
}

template <>
Text StringProxy::AppendString(const Text& self, std::string_view text) const {
    gdx::String added = gdx::gd_string_decode_utf8(text);
    const gdx::String joined = gdx::gd_string_append(CopyOf(self), added);
    DestroyString(&added.raw);
    return Wrap(joined);
}

template <>
int StringProxy::CompareOther(const Text& self, const Text& other) const {
    CheckSameKind(other);
    const int order = Characters(Raw(self)).compare(Characters(Raw(other)));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

template <>
gd::String::Decoded StringProxy::DecodeRune(const Text& self) const {
    const std::int64_t length = Len(self);
    if (length == 0) {
        return gd::String::Decoded{};
    }
    const auto first = static_cast<gd::String::Rune>(gdx::gd_string_access(Raw(self), 0));
    if (first == gd::String::ReplacementRune) {
        return gd::String::Decoded{};
    }
    gd::String::Decoded decoded{first, 1, Text{}};
    if (length > 1) {
        decoded.rest = Slice(self, 1, length);
    }
    return decoded;
}

template <>
gd::String::Rune StringProxy::Index(const Text& self, std::int64_t position) const {
    const gdx::String raw = Raw(self);
    if (position < 0 || position >= gdx::gd_string_encode_utf32(raw, {})) {
        Fail("index out of range");
    }
    return static_cast<gd::String::Rune>(gdx::gd_string_access(raw, position));
}

template <>
std::int64_t StringProxy::Len(const Text& self) const {
    return gdx::gd_string_encode_utf32(Raw(self), {});
}

template <>
Text StringProxy::Slice(const Text& self, std::int64_t start, std::int64_t end) const {
    const std::u32string characters = Characters(Raw(self));
    if (start < 0 || start > end || static_cast<std::uint64_t>(end) > characters.size()) {
        Fail("slice bounds out of range");
    }
    return Wrap(FromCharacters(
        std::u32string_view(characters)
            .substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
}

template <>
std::string StringProxy::String(const Text& self) const {
    std::string text;
    for (const char32_t character : Characters(Raw(self))) {
        gd::String::AppendUtf8(text, static_cast<gd::String::Rune>(character));
    }
    return text;
}

} // namespace gd::strings
