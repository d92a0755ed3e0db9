// Engine packed-array element storage reached through the operation table, and the
// packed string array's storage.
#include "variant/Packed/engine.h"

#include "internal/gdextension/host.h"
#include "internal/strings/proxy.h"
#include "internal/strings/strings.h"

#include <string>

namespace gd::Packed {

namespace engine {

// The type tag picks the host table's entry, and the result is untyped: the caller must pass the
// array's real type and cast to the matching element, as `Index` does with `gdx::String`.
const void* ConstElements(gd::Type type, const gdx::PackedArray& array) {
    switch (type) {
    case gd::Type::PackedByteArray:
        return gdx::Host.Packed.Bytes.Peek(array);
    case gd::Type::PackedInt32Array:
        return gdx::Host.Packed.Int32s.Peek(array);
    case gd::Type::PackedInt64Array:
        return gdx::Host.Packed.Int64s.Peek(array);
    case gd::Type::PackedFloat32Array:
        return gdx::Host.Packed.Float32s.Peek(array);
    case gd::Type::PackedFloat64Array:
        return gdx::Host.Packed.Float64s.Peek(array);
    case gd::Type::PackedStringArray:
        return gdx::Host.Packed.Strings.Peek(array);
    case gd::Type::PackedVector2Array:
        return gdx::Host.Packed.Vector2s.Peek(array);
    case gd::Type::PackedVector3Array:
        return gdx::Host.Packed.Vector3s.Peek(array);
    case gd::Type::PackedColorArray:
        return gdx::Host.Packed.Colors.Peek(array);
    case gd::Type::PackedVector4Array:
        return gdx::Host.Packed.Vector4s.Peek(array);
    default:
        Fail("not a packed array type");
    }
}

// Takes the array by reference because getting writable elements may change the handle itself. A
// caller therefore keeps the earlier value and passes both to `StoreBack`, as `SetIndex` does.
void* WritableElements(gd::Type type, gdx::PackedArray& array) {
    void* elements = nullptr;
    switch (type) {
    case gd::Type::PackedByteArray:
        elements = gdx::Host.Packed.Bytes.Unsafe(array);
        break;
    case gd::Type::PackedInt32Array:
        elements = gdx::Host.Packed.Int32s.Unsafe(array);
        break;
    case gd::Type::PackedInt64Array:
        elements = gdx::Host.Packed.Int64s.Unsafe(array);
        break;
    case gd::Type::PackedFloat32Array:
        elements = gdx::Host.Packed.Float32s.Unsafe(array);
        break;
    case gd::Type::PackedFloat64Array:
        elements = gdx::Host.Packed.Float64s.Unsafe(array);
        break;
    case gd::Type::PackedStringArray:
        elements = gdx::Host.Packed.Strings.Unsafe(array);
        break;
    case gd::Type::PackedVector2Array:
        elements = gdx::Host.Packed.Vector2s.Unsafe(array);
        break;
    case gd::Type::PackedVector3Array:
        elements = gdx::Host.Packed.Vector3s.Unsafe(array);
        break;
    case gd::Type::PackedColorArray:
        elements = gdx::Host.Packed.Colors.Unsafe(array);
        break;
    case gd::Type::PackedVector4Array:
        elements = gdx::Host.Packed.Vector4s.Unsafe(array);
        break;
    default:
        Fail("not a packed array type");
    }
    // Without elements there is nothing a valid index could refer to, so this fails as an index
    // error before the caller can do arithmetic on a null pointer.
    if (elements == nullptr) {
        gd::Array::FailIndex();
    }
    return elements;
}

// The array comes by value, giving a local copy whose address the lower-level `Size` can take.
std::int64_t Size(gd::Type type, gdx::PackedArray array) {
    return gd::Array::engine::Size(type, &array);
}

void FailNotUntyped() {
    Fail("cannot convert packed array to any array! NOT IMPLEMENTED");
}

void FailResize(gd::Type type, std::int64_t status) {
    Fail("the engine refused to resize the " + std::string(gd::TypeName(type)) + " (error " +
         std::to_string(status) + ")");
}

} // namespace engine

namespace {

constexpr gd::Type kStrings = gd::Type::PackedStringArray;

// The proxy's methods below call this first, turning the state they are given into the engine
// handle they work on.
gd::Array::EngineHandle<kStrings> ResolveStrings(const State& state) {
    return gd::Array::Resolve<kStrings>(state);
}

} // namespace

// Returns text made from a copy of the element, so later writes to the array do not go through the
// result.
String::Unicode PackedStringsProxy::Index(const State& state, std::int64_t index) const {
    const gdx::PackedArray raw = engine::RawOf(ResolveStrings(state).checksum);
    // Must come before `elements + index`, which is only a valid pointer for an index inside the
    // array.
    gd::Array::CheckIndex(index, engine::Size(kType, raw));
    const auto* elements = static_cast<const gdx::String*>(engine::ConstElements(kType, raw));
    gdx::String copy;
    // Copies through the engine's constructor and not by plain assignment, so that the engine
    // accounts for the second reference to the text.
    gd::Array::engine::CopyConstruct(gd::Type::String, &copy, elements + index);
    return strings::ViaString(copy);
}

std::int64_t PackedStringsProxy::Len(const State& state) const {
    return engine::Size(kType, engine::RawOf(ResolveStrings(state).checksum));
}

void PackedStringsProxy::Resize(const State& state, std::int64_t size) {
    const auto handle = ResolveStrings(state);
    // Stands before the engine call, so a refused resize leaves the array as it was.
    mark_.RefuseWrites();
    engine::Resize(handle, size);
}

// The order of steps matters: refuse writes, check the index, copy the new text, fetch writable
// elements, destroy the old element, put the copy in its place, then store the handle back.
void PackedStringsProxy::SetIndex(const State& state, std::int64_t index,
                                  const String::Unicode& value) {
    const auto handle = ResolveStrings(state);
    mark_.RefuseWrites();
    const gdx::PackedArray before = engine::RawOf(handle.checksum);
    gdx::PackedArray raw = before;
    // Checked before any string is made, so a bad index leaves nothing to clean up.
    gd::Array::CheckIndex(index, engine::Size(kType, raw));
    // The text's own engine String when it has one, else a new one made from its text on this
    // thread; either way the element gets its own copy.
    const strings::StringHandle text = strings::InternalString(value);
    // Only borrows the engine string behind `text`, so `text` has to stay alive until the copy
    // below is made.
    const gdx::String source{pointers::Get(text)[0]};
    gdx::String copy;
    // The new text is held before the old element is destroyed, so setting an element to its own
    // current text still works.
    gd::Array::engine::CopyConstruct(gd::Type::String, &copy, &source);
    auto* elements = static_cast<gdx::String*>(engine::WritableElements(kType, raw));
    gd::Array::engine::Destroy(gd::Type::String, elements + index);
    // A plain assignment moves ownership into the slot. That is why the old element was destroyed
    // first and `copy` is not destroyed afterwards.
    elements[index] = copy;
    // Receives the handle from before and after, since fetching writable elements may have
    // replaced it.
    engine::StoreBack(handle, before, raw);
}

Handed<PackedStringsProxy> NewPackedStringProxy() {
    auto owner = PackedOwner<kStrings>::Empty();
    // Read while `owner` is still valid; the next line moves it into the proxy.
    const State state = owner->state();
    return {std::make_shared<PackedStringsProxy>(std::move(owner)), state};
}

// Gives the strings as an engine array, with `NewPackedStringProxy` supplying new storage when
// they are not held by this proxy type. The returned storage keeps the engine array alive, so the
// handle must not be used after it is gone.
Held<gd::Type::PackedStringArray> InternalPackedStrings(const Strings& strings) {
    Handed<PackedStringsProxy> handed =
        gd::Array::As<PackedStringsProxy>(strings.AsContains(), &NewPackedStringProxy);
    // Braced initialisers run left to right, so the handle is resolved before the storage is
    // moved.
    return {gd::Array::Resolve<kStrings>(handed.state), std::move(handed.storage)};
}

// The new array owns a copy of `raw`, so the caller keeps responsibility for its own.
Strings StringsFromEngine(const gdx::PackedArray& raw) {
    auto owner = PackedOwner<kStrings>::Copy(&raw);
    const State state = owner->state();
    return Strings(gd::Array::Through<String::Unicode>(
        std::make_shared<PackedStringsProxy>(std::move(owner)), state));
}

Strings NewEngineStrings(std::span<const std::string_view> texts) {
    Handed<PackedStringsProxy> handed = NewPackedStringProxy();
    Strings strings(gd::Array::Through<String::Unicode>(handed.storage, handed.state));
    // Sized first because `SetIndex` only accepts existing elements and does not extend the array.
    strings.Resize(static_cast<std::int64_t>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // `FromCopy` takes its own copy of the text, so the views need to stay valid only during
        // this call.
        strings.SetIndex(static_cast<std::int64_t>(i), String::FromCopy(texts[i]));
    }
    return strings;
}

} // namespace gd::Packed
