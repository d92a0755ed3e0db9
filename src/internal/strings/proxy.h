// Engine text behind the text interface: an engine String held through a value handle, counted,
// indexed and compared by whole characters.
#pragma once

#include "internal/gdextension/values.h"
#include "internal/strings/strings.h"
#include "variant/String/String.h"

namespace gd::strings {

// Every operation loads the handle from the value's state first, so a value whose String the
// sweep released aborts with the invalid-reference message. No operation changes the engine
// value of its receiver or argument: appends work on a copy.
class StringProxy final : public gd::String::API {
public:
    gd::String::Text AppendOther(const gd::String::Text& self,
                                 const gd::String::Text& other) const override;
    gd::String::Text AppendRune(const gd::String::Text& self, gd::String::Rune rune) const override;
    gd::String::Text AppendString(const gd::String::Text& self,
                                  std::string_view text) const override;
    int CompareOther(const gd::String::Text& self, const gd::String::Text& other) const override;
    gd::String::Decoded DecodeRune(const gd::String::Text& self) const override;
    gd::String::Rune Index(const gd::String::Text& self, std::int64_t position) const override;
    std::int64_t Len(const gd::String::Text& self) const override;
    gd::String::Text Slice(const gd::String::Text& self, std::int64_t start,
                           std::int64_t end) const override;
    std::string String(const gd::String::Text& self) const override;
};

const StringProxy& TheStringProxy() noexcept;

// A text value over a String the engine handed over: the library owns it through a new tracked
// handle, released by the sweep unless used.
gd::String::Unicode ViaString(gdextension::String raw);

// The handle inside a value of TheStringProxy(); aborts when the String was released.
StringHandle HandleOf(const gd::String::Text& text);

// Engine text in a StringName or a NodePath. Every operation works on a new engine String made
// from the value, as the String proxy does, and gives text results back in the value's own kind;
// positions count whole characters.
template <typename Raw>
class ConvertedProxy final : public gd::String::API {
public:
    gd::String::Text AppendOther(const gd::String::Text& self,
                                 const gd::String::Text& other) const override;
    gd::String::Text AppendRune(const gd::String::Text& self, gd::String::Rune rune) const override;
    gd::String::Text AppendString(const gd::String::Text& self,
                                  std::string_view text) const override;
    int CompareOther(const gd::String::Text& self, const gd::String::Text& other) const override;
    gd::String::Decoded DecodeRune(const gd::String::Text& self) const override;
    gd::String::Rune Index(const gd::String::Text& self, std::int64_t position) const override;
    std::int64_t Len(const gd::String::Text& self) const override;
    gd::String::Text Slice(const gd::String::Text& self, std::int64_t start,
                           std::int64_t end) const override;
    std::string String(const gd::String::Text& self) const override;
};

using StringNameProxy = ConvertedProxy<gdextension::StringName>;
using NodePathProxy = ConvertedProxy<gdextension::NodePath>;

const StringNameProxy& TheStringNameProxy() noexcept;
const NodePathProxy& TheNodePathProxy() noexcept;

// Text values over a StringName or NodePath the engine handed over, owned through a new tracked
// handle.
gd::String::Name ViaStringName(gdextension::StringName raw);
gd::Path::ToNode ViaNodePath(gdextension::NodePath raw);

// The handles inside values of those proxies; abort when the value was released.
StringNameHandle NameHandleOf(const gd::String::Text& text);
NodePathHandle PathHandleOf(const gd::String::Text& text);

// A new engine NodePath parsed from library text, owned by the caller.
gdextension::NodePath NodePathFromText(std::string_view text);
void DestroyNodePath(const std::uint64_t* payload) noexcept;

} // namespace gd::strings
