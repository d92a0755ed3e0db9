// Engine text behind the text interface: an engine String, StringName or NodePath held through a
// value handle.
#pragma once

#include "internal/gdextension/values.h"
#include "internal/strings/strings.h"
#include "variant/String/String.h"

namespace gd::strings {

// Engine text in a String, a StringName or a NodePath, counted, indexed and compared by whole
// characters. Every operation loads the handle from the value's state first, so a value whose
// engine value the sweep released aborts with the invalid-reference message. No operation changes
// the engine value of its receiver or argument: appends work on a copy.
template <typename Raw>
class TextProxy final : public gd::String::API {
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

using StringProxy = TextProxy<gdextension::String>;
using StringNameProxy = TextProxy<gdextension::StringName>;
using NodePathProxy = TextProxy<gdextension::NodePath>;

// The String proxy's operations work on the engine String itself (proxy.cpp); the StringName and
// NodePath ones work on a new engine String made from the value and give text results back in
// the value's own kind (names.cpp).
template <>
gd::String::Text StringProxy::AppendOther(const gd::String::Text&, const gd::String::Text&) const;
template <>
gd::String::Text StringProxy::AppendRune(const gd::String::Text&, gd::String::Rune) const;
template <>
gd::String::Text StringProxy::AppendString(const gd::String::Text&, std::string_view) const;
template <>
int StringProxy::CompareOther(const gd::String::Text&, const gd::String::Text&) const;
template <>
gd::String::Decoded StringProxy::DecodeRune(const gd::String::Text&) const;
template <>
gd::String::Rune StringProxy::Index(const gd::String::Text&, std::int64_t) const;
template <>
std::int64_t StringProxy::Len(const gd::String::Text&) const;
template <>
gd::String::Text StringProxy::Slice(const gd::String::Text&, std::int64_t, std::int64_t) const;
template <>
std::string StringProxy::String(const gd::String::Text&) const;

const StringProxy& TheStringProxy() noexcept;

// Aborts with "slice bounds out of range" unless 0 <= start <= end <= length: the engine's
// substr would cut a shorter text instead.
void CheckSlice(std::int64_t start, std::int64_t end, std::int64_t length);

// A text value over a String the engine handed over: the library owns it through a new tracked
// handle, released by the sweep unless used.
gd::String::Unicode ViaString(gdextension::String raw);

// The handle inside a value of TheStringProxy(); aborts when the String was released.
StringHandle HandleOf(const gd::String::Text& text);

const StringNameProxy& TheStringNameProxy() noexcept;
const NodePathProxy& TheNodePathProxy() noexcept;

// Text values over a StringName or NodePath the engine handed over, owned through a new tracked
// handle.
gd::String::Name ViaStringName(gdextension::StringName raw);
gd::Path::ToNode ViaNodePath(gdextension::NodePath raw);

// A name over a new engine StringName that no sweep takes, however long it goes unused: for a
// name made once from run-time text and passed on every frame. It crosses to the engine as it
// is; Free of its handle (NameHandleOf) ends it.
gd::String::Name PinnedStringName(std::string_view text);

// The handles inside values of those proxies; abort when the value was released.
StringNameHandle NameHandleOf(const gd::String::Text& text);
NodePathHandle PathHandleOf(const gd::String::Text& text);

// The UTF-8 of a text result, releasing at once the engine String, StringName or NodePath under
// it instead of leaving it to the sweep: for code that may run when no further sweep comes, or
// reads many results in one frame. Library text is only read.
std::string TakeText(const gd::String::Text& text);

// A new engine NodePath parsed from library text, owned by the caller.
gdextension::NodePath NodePathFromText(std::string_view text);
void DestroyNodePath(const std::uint64_t* payload) noexcept;

} // namespace gd::strings
