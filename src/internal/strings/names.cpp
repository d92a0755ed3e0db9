// Engine text held in a StringName or a NodePath: a name's length, slices and order come from its
// own builtin methods, every other operation goes through an engine String.
#include "internal/builtins/builtins.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"
#include "internal/linking/linking.h"
#include "internal/strings/proxy.h"

#include <string>
#include <type_traits>

namespace gd::strings {

namespace gdx = gd::gdextension;
using gd::String::Text;

namespace {

template <typename Raw>
struct Kind;
template <>
struct Kind<gdx::StringName> {
    using Handle = StringNameHandle;
    static constexpr gd::Type type = gd::Type::StringName;
    static constexpr gdx::VariantType number = gdx::variant_type::string_name;
};
template <>
struct Kind<gdx::NodePath> {
    using Handle = NodePathHandle;
    static constexpr gd::Type type = gd::Type::NodePath;
    static constexpr gdx::VariantType number = gdx::variant_type::node_path;
};

template <typename Raw>
void DestroyKind(const std::uint64_t* payload) noexcept {
    if (payload[0] == 0) {
        return;
    }
    std::uint64_t raw = payload[0];
    if (gdx::PtrDestructor destroy = gdx::variant_ptr_destructors[Kind<Raw>::number]) {
        destroy(&raw);
    }
}

// The builtin constructor that makes `type` from one other text value: linked at start-up, or
// asked of the engine directly before that.
gdx::PtrConstructor TextConstructor(gd::Type type, std::string_view name, std::int32_t index) {
    if (gdx::PtrConstructor linked = gd::linking::BuiltinConstructor(name, index)) {
        return linked;
    }
    if (gdx::PtrConstructor asked =
            gdx::Host.Builtin.Types.Constructor(static_cast<gdx::VariantType>(type), index)) {
        return asked;
    }
    Fail(std::string(name) + " constructor " + std::to_string(index) +
         ": the engine has no such constructor");
}

// The constructor number that makes `to` from `from`.
std::int32_t ConstructorIndex(gd::Type from, gd::Type to) noexcept {
    if (to == gd::Type::String) {
        return from == gd::Type::NodePath ? 3 : 2;
    }
    return 2; // StringName and NodePath from a String
}

// A new native text value of type `to` made by the engine from one of type `from`; the caller
// owns it.
template <typename Out, typename In>
Out Convert(gd::Type from, const In& in, gd::Type to) {
    const std::string_view name = to == gd::Type::String       ? "String"
                                  : to == gd::Type::StringName ? "StringName"
                                                               : "NodePath";
    const gdx::PtrConstructor constructor = TextConstructor(to, name, ConstructorIndex(from, to));
    Out out{};
    gdx::Host.Builtin.Types.Unsafe.Make(constructor, &out, 0x44, &in);
    return out;
}

const StringNameProxy kStringNameProxy;
const NodePathProxy kNodePathProxy;

template <typename Raw>
const TextProxy<Raw>& ProxyOf() noexcept {
    if constexpr (std::is_same_v<Raw, gdx::StringName>) {
        return kStringNameProxy;
    } else {
        return kNodePathProxy;
    }
}

template <typename Raw>
Text Wrap(Raw raw) {
    using Handle = typename Kind<Raw>::Handle;
    const Handle handle = pointers::New<Handle>({raw.raw}, &DestroyKind<Raw>);
    Text text;
    text.api = &ProxyOf<Raw>();
    text.state = {handle.sentinal, handle.revision};
    return text;
}

template <typename Raw>
Raw RawOf(const Text& text) {
    using Handle = typename Kind<Raw>::Handle;
    if (text.api != &ProxyOf<Raw>()) {
        Fail("failed type check: engine text joined or compared with another kind of text");
    }
    return Raw{
        pointers::Load<Handle>(pointers::Packed{text.state.first, text.state.second}).checksum[0]};
}

// The value as engine text in a String proxy value: a new tracked String the sweep releases.
template <typename Raw>
Text AsString(const Text& self) {
    return ViaString(Convert<gdx::String>(Kind<Raw>::type, RawOf<Raw>(self), gd::Type::String));
}

// An engine String back in the kind Raw, as a new value of that kind.
template <typename Raw>
Text Back(const StringHandle& string) {
    const gdx::String raw{pointers::Get(string)[0]};
    return Wrap(Convert<Raw>(gd::Type::String, raw, Kind<Raw>::type));
}

// A String proxy result back in the kind Raw.
template <typename Raw>
Text Back(const Text& string) {
    return Back<Raw>(HandleOf(string));
}

} // namespace

template <typename Raw>
Text TextProxy<Raw>::AppendOther(const Text& self, const Text& other) const {
    return Back<Raw>(TheStringProxy().AppendOther(AsString<Raw>(self), AsString<Raw>(other)));
}

template <typename Raw>
Text TextProxy<Raw>::AppendRune(const Text& self, gd::String::Rune rune) const {
    return Back<Raw>(TheStringProxy().AppendRune(AsString<Raw>(self), rune));
}

template <typename Raw>
Text TextProxy<Raw>::AppendString(const Text& self, std::string_view text) const {
    return Back<Raw>(TheStringProxy().AppendString(AsString<Raw>(self), text));
}

template <typename Raw>
int TextProxy<Raw>::CompareOther(const Text& self, const Text& other) const {
    if constexpr (std::is_same_v<Raw, gdx::StringName>) {
        // The name's own casecmp_to, which takes the other text as a String.
        const StringNameHandle name = NameHandleOf(self);
        const Text other_text = AsString<Raw>(other);
        return static_cast<int>(gd::builtins::CasecmpTo(name, HandleOf(other_text)));
    } else {
        return TheStringProxy().CompareOther(AsString<Raw>(self), AsString<Raw>(other));
    }
}

template <typename Raw>
gd::String::Decoded TextProxy<Raw>::DecodeRune(const Text& self) const {
    gd::String::Decoded decoded = TheStringProxy().DecodeRune(AsString<Raw>(self));
    if (decoded.rest.api != nullptr) {
        decoded.rest = Back<Raw>(decoded.rest);
    }
    return decoded;
}

template <typename Raw>
gd::String::Rune TextProxy<Raw>::Index(const Text& self, std::int64_t position) const {
    return TheStringProxy().Index(AsString<Raw>(self), position);
}

template <typename Raw>
std::int64_t TextProxy<Raw>::Len(const Text& self) const {
    if constexpr (std::is_same_v<Raw, gdx::StringName>) {
        return gd::builtins::Length(NameHandleOf(self));
    } else {
        return TheStringProxy().Len(AsString<Raw>(self));
    }
}

template <typename Raw>
Text TextProxy<Raw>::Slice(const Text& self, std::int64_t start, std::int64_t end) const {
    if constexpr (std::is_same_v<Raw, gdx::StringName>) {
        const StringNameHandle name = NameHandleOf(self);
        CheckSlice(start, end, gd::builtins::Length(name));
        return Back<Raw>(gd::builtins::Substr(name, start, end - start));
    } else {
        return Back<Raw>(TheStringProxy().Slice(AsString<Raw>(self), start, end));
    }
}

template <typename Raw>
std::string TextProxy<Raw>::String(const Text& self) const {
    return TheStringProxy().String(AsString<Raw>(self));
}

template class TextProxy<gdx::StringName>;
template class TextProxy<gdx::NodePath>;

const StringNameProxy& TheStringNameProxy() noexcept {
    return kStringNameProxy;
}

const NodePathProxy& TheNodePathProxy() noexcept {
    return kNodePathProxy;
}

gd::String::Name ViaStringName(gdx::StringName raw) {
    return gd::String::Name(Wrap(raw));
}

gd::Path::ToNode ViaNodePath(gdx::NodePath raw) {
    return gd::Path::ToNode(Wrap(raw));
}

gd::String::Name PinnedStringName(std::string_view text) {
    const StringNameHandle handle = pointers::Pin(NewStringName(text));
    Text value;
    value.api = &TheStringNameProxy();
    value.state = {handle.sentinal, handle.revision};
    return gd::String::Name(value);
}

StringNameHandle NameHandleOf(const Text& text) {
    return pointers::Load<StringNameHandle>(pointers::Packed{text.state.first, text.state.second});
}

NodePathHandle PathHandleOf(const Text& text) {
    return pointers::Load<NodePathHandle>(pointers::Packed{text.state.first, text.state.second});
}

gdx::NodePath NodePathFromText(std::string_view text) {
    gdx::String string = gdx::gd_string_decode_utf8(text);
    gdx::NodePath path{};
    try {
        path = Convert<gdx::NodePath>(gd::Type::String, string, gd::Type::NodePath);
    } catch (...) {
        gd::convert::DestroyNative(gd::Type::String, &string);
        throw;
    }
    gd::convert::DestroyNative(gd::Type::String, &string);
    return path;
}

void DestroyNodePath(const std::uint64_t* payload) noexcept {
    DestroyKind<gdx::NodePath>(payload);
}

std::string TakeText(const gd::String::Text& text) {
    if (text.api == nullptr) {
        return {};
    }
    std::string bytes = text.api->String(text);
    if (text.api == &TheStringProxy()) {
        Free(HandleOf(text));
    } else if (text.api == &TheStringNameProxy()) {
        Free(NameHandleOf(text));
    } else if (text.api == &TheNodePathProxy()) {
        Free(PathHandleOf(text));
    }
    return bytes;
}

} // namespace gd::strings
