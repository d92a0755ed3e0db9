// The engine String proxy, built on the String's builtin methods and the engine's string
// interface functions.
#include "internal/strings/proxy.h"

#include "internal/base/abort.h"
#include "internal/builtins/builtins.h"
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

Text Wrap(const StringHandle& handle) {
    Text text;
    text.api = &kStringProxy;
    text.state = {handle.sentinal, handle.revision};
    return text;
}

Text Wrap(gdx::String raw) {
    return Wrap(OwnString(raw));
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

// Appends to a new engine String with the receiver's characters, which is the result: the
// engine's append may move the copy's storage, so the copy's slot takes the value it gives back.
template <typename Append>
Text AppendedCopy(const Text& self, Append&& append) {
    const StringHandle copy = gd::builtins::Substr(HandleOf(self), 0);
    const gdx::String appended = append(gdx::String{pointers::Get(copy)[0]});
    pointers::Set(copy, {appended.raw});
    return Wrap(copy);
}

void CheckSameKind(const Text& other) {
    if (other.api != &kStringProxy) {
        Fail("failed type check: engine text joined or compared with another kind of text");
    }
}

} // namespace

void CheckSlice(std::int64_t start, std::int64_t end, std::int64_t length) {
    if (start < 0 || start > end || end > length) {
        Fail("slice bounds out of range");
    }
}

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
    return AppendedCopy(self, [&](gdx::String copy) { return gdx::gd_string_append(copy, added); });
}

template <>
Text StringProxy::AppendRune(const Text& self, gd::String::Rune rune) const {
    if (!gd::String::IsValidRune(rune)) {
        rune = gd::String::ReplacementRune;
    }
    return AppendedCopy(self,
                        [&](gdx::String copy) { return gdx::gd_string_append_rune(copy, rune); });
}

template <>
Text StringProxy::AppendString(const Text& self, std::string_view text) const {
    // Tracked, so an abort on a released receiver leaves nothing behind; freed at once otherwise.
    const StringHandle added = NewString(text);
    const Text joined = AppendedCopy(self, [&](gdx::String copy) {
        return gdx::gd_string_append(copy, gdx::String{pointers::Get(added)[0]});
    });
    Free(added);
    return joined;
}

template <>
int StringProxy::CompareOther(const Text& self, const Text& other) const {
    CheckSameKind(other);
    return static_cast<int>(gd::builtins::CasecmpTo(HandleOf(self), HandleOf(other)));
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
    if (position < 0 || position >= Len(self)) {
        Fail("index out of range");
    }
    return static_cast<gd::String::Rune>(gdx::gd_string_access(Raw(self), position));
}

template <>
std::int64_t StringProxy::Len(const Text& self) const {
    return gd::builtins::Length(HandleOf(self));
}

template <>
Text StringProxy::Slice(const Text& self, std::int64_t start, std::int64_t end) const {
    CheckSlice(start, end, Len(self));
    return Wrap(gd::builtins::Substr(HandleOf(self), start, end - start));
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
