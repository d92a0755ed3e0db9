// The parts of the conversions that are not templates: packed arrays, text, dynamic values and
// the error texts.
#include "internal/convert/convert.h"

#include "internal/base/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/callable.h"
#include "internal/strings/proxy.h"
#include "internal/variant_proxy.h"
#include "variant/Array/engine.h"
#include "variant/Callable/engine.h"
#include "variant/Dictionary/engine.h"
#include "variant/Packed/engine.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace gd::convert {

Error CannotConvert(const Raw& raw, std::string_view wanted, std::source_location where) {
    Error error("cannot convert " + std::string(EngineName(TypeOf(raw))) + " to " +
                std::string(wanted));
    error.Wrap(where);
    return error;
}

std::string PrintError(const Error& error) {
    std::string text = "Error: " + error.message() + "\n\n";
    for (const std::source_location& place : error.places()) {
        text += place.function_name();
        text += "()\n\t";
        text += place.file_name();
        text += ":";
        text += std::to_string(place.line());
        text += "\n";
    }
    return text;
}

namespace {

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

struct KeyCache {
    std::mutex lock;
    std::unordered_map<std::string, Owned, KeyHash, std::equal_to<>> keys;
    bool cleanupRegistered = false;
};

KeyCache& Keys() {
    static KeyCache cache;
    return cache;
}

// Starts at 1 so that a memo that never looked anything up (generation 0) never matches.
std::atomic<std::uint64_t> keyGeneration{1};

} // namespace

std::uint64_t KeyGeneration() noexcept {
    return keyGeneration.load(std::memory_order_acquire);
}

const Raw& KeyOf(std::string_view key) {
    KeyCache& cache = Keys();
    std::lock_guard guard(cache.lock);
    if (auto found = cache.keys.find(key); found != cache.keys.end()) {
        return found->second.raw();
    }
    if (!cache.cleanupRegistered) {
        cache.cleanupRegistered = true;
        // The engine's values go with the engine: destroyed at unload, made again after.
        cleanup::RegisterCleanup([] {
            KeyCache& stale = Keys();
            std::lock_guard forget(stale.lock);
            stale.keys.clear();
            keyGeneration.fetch_add(1, std::memory_order_acq_rel);
            stale.cleanupRegistered = false;
        });
    }
    // Node-based map: the reference stays valid while other keys are added.
    return cache.keys.emplace(std::string(key), FromText(gd::Type::String, key))
        .first->second.raw();
}

Owned PutObject(void* object) {
    return FromNative(gd::Type::Object, object);
}

namespace detail {

namespace {

// Written while the library loads (and by later loads of code that uses new types), read by
// conversions on any thread.
struct WantedTable {
    std::mutex lock;
    std::unordered_map<std::type_index, WantedReader> readers;
    std::unordered_map<const gd::AnyDescriptor*, HeldConversion> held;
};

WantedTable& Wanteds() {
    static WantedTable table;
    return table;
}

} // namespace

bool ServeWanted(std::type_index type, WantedReader read) noexcept {
    WantedTable& table = Wanteds();
    const std::lock_guard guard(table.lock);
    try {
        table.readers.emplace(type, read);
    } catch (...) {
        // Out of memory while loading: the type is then refused by name, as one never used.
    }
    return true;
}

bool ServeHeld(const gd::AnyDescriptor* tag, HeldConversion conversion) noexcept {
    if (tag == nullptr) {
        return false;
    }
    WantedTable& table = Wanteds();
    const std::lock_guard guard(table.lock);
    try {
        table.held.emplace(tag, conversion);
    } catch (...) {
        // Out of memory while loading: a dynamic value holding the type is then refused by name.
    }
    return true;
}

HeldConversion HeldConversionOf(const gd::AnyDescriptor* tag) noexcept {
    if (tag == nullptr) {
        return {};
    }
    WantedTable& table = Wanteds();
    const std::lock_guard guard(table.lock);
    const auto found = table.held.find(tag);
    return found == table.held.end() ? HeldConversion{} : found->second;
}

WantedReader WantedReaderOf(std::type_index type) noexcept {
    WantedTable& table = Wanteds();
    const std::lock_guard guard(table.lock);
    const auto found = table.readers.find(type);
    return found == table.readers.end() ? nullptr : found->second;
}

Owned PutIdentified(const gdreference::Object& reference) {
    void* object = gdreference::GetObject(reference);
    return object == nullptr ? Owned{} : PutObject(object);
}

Result<std::uint64_t> TakeIdentity(const Raw& raw, std::string_view wanted, void** object) {
    switch (TypeOf(raw)) {
    case gd::Type::Nil:
        return std::uint64_t{0};
    case gd::Type::Int:
        // The general value conversions: a signed number keeps its bit pattern as an id.
        return static_cast<std::uint64_t>(ToNative<std::int64_t>(gd::Type::Int, raw));
    case gd::Type::Object: {
        void* found = gdreference::GetObject(internal::VariantAsObject(raw));
        if (found == nullptr) {
            return std::uint64_t{0};
        }
        if (object != nullptr) {
            *object = found;
        }
        gdx::ObjectID id{};
        gdx::Host.Objects.ID.Get(found, &id);
        return static_cast<std::uint64_t>(id);
    }
    default:
        return CannotConvert(raw, wanted);
    }
}

} // namespace detail

std::string ClassOf(void* object) {
    gdx::StringName name = gdx::Host.Objects.Name(object);
    const Owned variant = FromNative(gd::Type::StringName, name);
    DestroyNative(gd::Type::StringName, &name);
    return TextOf(variant.raw());
}

namespace detail {
namespace {

// The engine's writable first element of a packed array, by type.
void* PackedData(gd::Type type, const gdx::PackedArray& packed) {
    switch (type) {
    case gd::Type::PackedByteArray:
        return gdx::Host.Packed.Bytes.Unsafe(packed);
    case gd::Type::PackedInt32Array:
        return gdx::Host.Packed.Int32s.Unsafe(packed);
    case gd::Type::PackedInt64Array:
        return gdx::Host.Packed.Int64s.Unsafe(packed);
    case gd::Type::PackedFloat32Array:
        return gdx::Host.Packed.Float32s.Unsafe(packed);
    case gd::Type::PackedFloat64Array:
        return gdx::Host.Packed.Float64s.Unsafe(packed);
    case gd::Type::PackedStringArray:
        return gdx::Host.Packed.Strings.Unsafe(packed);
    case gd::Type::PackedVector2Array:
        return gdx::Host.Packed.Vector2s.Unsafe(packed);
    case gd::Type::PackedVector3Array:
        return gdx::Host.Packed.Vector3s.Unsafe(packed);
    case gd::Type::PackedColorArray:
        return gdx::Host.Packed.Colors.Unsafe(packed);
    case gd::Type::PackedVector4Array:
        return gdx::Host.Packed.Vector4s.Unsafe(packed);
    default:
        Fail("gd.Variant: " + std::string(EngineName(type)) + " is not a packed array");
    }
}

} // namespace

Owned PutPackedBytes(gd::Type type, const void* data, std::size_t count, std::size_t size) {
    Owned packed = MakeEmpty(type);
    if (count == 0) {
        return packed;
    }
    Resize(type, packed.raw(), static_cast<std::int64_t>(count));
    const auto* native = static_cast<const gdx::PackedArray*>(Inside(type, packed.raw()));
    std::memcpy(PackedData(type, *native), data, count * size);
    return packed;
}

Result<void> TakePackedBytes(const Raw& raw, gd::Type type, std::size_t size,
                             const std::function<void*(std::size_t count)>& resize) {
    Raw packed = raw;
    const std::int64_t count = SizeOf(type, packed);
    void* out = resize(static_cast<std::size_t>(count));
    if (count > 0) {
        const auto* native = static_cast<const gdx::PackedArray*>(Inside(type, packed));
        std::memcpy(out, PackedData(type, *native), static_cast<std::size_t>(count) * size);
    }
    return {};
}

Owned PutPackedStrings(std::span<const std::string> texts) {
    constexpr gd::Type type = gd::Type::PackedStringArray;
    Owned building = MakeEmpty(type);
    Raw& packed = building.raw();
    if (texts.empty()) {
        return building;
    }
    Resize(type, packed, static_cast<std::int64_t>(texts.size()));
    const auto* native = static_cast<const gdx::PackedArray*>(Inside(type, packed));
    auto* strings = static_cast<gdx::String*>(PackedData(type, *native));
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // Resizing filled the slot with an empty String of the engine's; replace it.
        DestroyNative(gd::Type::String, &strings[index]);
        strings[index] = gdx::Host.Strings.Decode.UTF8(texts[index]);
    }
    return building;
}

Result<std::vector<std::string>> TakePackedStrings(const Raw& raw) {
    constexpr gd::Type type = gd::Type::PackedStringArray;
    Raw packed = raw;
    const std::int64_t count = SizeOf(type, packed);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    if (count > 0) {
        const auto* native = static_cast<const gdx::PackedArray*>(Inside(type, packed));
        const auto* strings = static_cast<const gdx::String*>(PackedData(type, *native));
        for (std::int64_t index = 0; index < count; ++index) {
            out.push_back(StringText(strings[index]));
        }
    }
    return out;
}

} // namespace detail

Owned ObjectProperty(const Raw& object, std::string_view property) {
    gdx::StringName name = gdx::Host.Strings.Intern.UTF8(property);
    Raw made{};
    const bool found = gdx::Host.Variants.Get.Field(object, name, &made);
    Owned value = Owned::Adopt(made);
    DestroyNative(gd::Type::StringName, &name);
    if (!found) {
        return Owned{};
    }
    return value;
}

Result<std::string> TakeText(const Raw& raw, std::string_view wanted) {
    switch (TypeOf(raw)) {
    case gd::Type::Nil:
        return std::string();
    case gd::Type::String:
    case gd::Type::StringName:
    case gd::Type::NodePath:
        return TextOf(raw);
    case gd::Type::Int: {
        // An integer is a character's code point, as the general conversions read it.
        const std::int64_t number = ToNative<std::int64_t>(gd::Type::Int, raw);
        const bool fits = number >= 0 && number <= gd::String::MaximumRune;
        std::string text;
        gd::String::AppendUtf8(text, fits ? static_cast<gd::String::Rune>(number)
                                          : gd::String::ReplacementRune);
        return text;
    }
    default: {
        Error error("cannot convert " + std::string(EngineName(TypeOf(raw))) + " to stringy " +
                    std::string(wanted));
        return std::move(error.Wrap());
    }
    }
}

Owned PutText(gd::Type type, const gd::String::Text& text) {
    if (type == gd::Type::String && text.api == &strings::TheStringProxy()) {
        // Engine text crosses as its own String (the handle is checked for staleness).
        const gdx::String own{pointers::Get(strings::HandleOf(text))[0]};
        return FromNative(type, own);
    }
    return FromText(type, text.api != nullptr ? text.api->String(text) : std::string());
}

Result<gd::String::Text> TakeEngineText(const Raw& raw, std::string_view wanted) {
    switch (TypeOf(raw)) {
    case gd::Type::Nil:
        return gd::String::Text{};
    case gd::Type::String:
        // The String itself, copied (the engine shares its characters), not its text.
        return gd::String::Text(strings::ViaString(ToNative<gdx::String>(gd::Type::String, raw)));
    case gd::Type::StringName:
    case gd::Type::NodePath:
        return gd::String::Text(strings::ViaString(gdx::Host.Variants.Text(raw)));
    default: {
        Error error("cannot convert " + std::string(EngineName(TypeOf(raw))) + " to stringy " +
                    std::string(wanted));
        return std::move(error.Wrap());
    }
    }
}

namespace {

template <typename T>
gd::Any TakeAs(const Raw& raw) {
    return gd::Any::New(Traits<T>::Take(raw).value());
}

} // namespace

gd::Any OwnAny(Owned raw) {
    if (IsNil(raw.raw())) {
        return {};
    }
    return internal::VariantProxy::Wrap(internal::Variant::Own(std::move(raw)));
}

gd::Any Interface(const Raw& raw) {
    const gd::Type type = TypeOf(raw);
    switch (type) {
    case gd::Type::Nil:
        return gd::Any();
    case gd::Type::Bool:
        return gd::Any::New(ToNative<bool>(type, raw));
    case gd::Type::Int:
        return gd::Any::New(ToNative<std::int64_t>(type, raw));
    case gd::Type::Float:
        return gd::Any::New(ToNative<double>(type, raw));
    case gd::Type::String:
        return TakeAs<gd::String::Unicode>(raw);
    case gd::Type::StringName:
        return TakeAs<gd::String::Name>(raw);
    case gd::Type::NodePath:
        return TakeAs<gd::Path::ToNode>(raw);
    case gd::Type::Vector2:
        return TakeAs<gd::Vector2>(raw);
    case gd::Type::Vector2i:
        return TakeAs<gd::Vector2i>(raw);
    case gd::Type::Rect2:
        return TakeAs<gd::Rect2>(raw);
    case gd::Type::Rect2i:
        return TakeAs<gd::Rect2i>(raw);
    case gd::Type::Vector3:
        return TakeAs<gd::Vector3>(raw);
    case gd::Type::Vector3i:
        return TakeAs<gd::Vector3i>(raw);
    case gd::Type::Transform2D:
        return TakeAs<gd::Transform2D>(raw);
    case gd::Type::Vector4:
        return TakeAs<gd::Vector4>(raw);
    case gd::Type::Vector4i:
        return TakeAs<gd::Vector4i>(raw);
    case gd::Type::Plane:
        return TakeAs<gd::Plane>(raw);
    case gd::Type::Quaternion:
        return TakeAs<gd::Quaternion>(raw);
    case gd::Type::AABB:
        return TakeAs<gd::AABB>(raw);
    case gd::Type::Basis:
        return TakeAs<gd::Basis>(raw);
    case gd::Type::Transform3D:
        return TakeAs<gd::Transform3D>(raw);
    case gd::Type::Projection:
        return TakeAs<gd::Projection>(raw);
    case gd::Type::Color:
        return TakeAs<gd::Color>(raw);
    case gd::Type::RID:
        return gd::Any::New(gd::RID::Any{ToNative<std::uint64_t>(type, raw)});
    case gd::Type::Object: {
        const gdreference::Object object = internal::VariantAsObject(raw);
        void* pointer = gdreference::GetObject(object);
        if (pointer == nullptr) {
            return gd::Any();
        }
        return internal::ObjectAs(ClassOf(pointer), object);
    }
    case gd::Type::Callable:
        return gd::Any::New(EngineFunction(raw));
    case gd::Type::Signal:
        return gd::Any::New(EngineSignal(raw));
    default:
        break;
    }
    if (gd::IsContainer(type)) {
        // Containers share the engine's value; their elements are read on access.
        return gd::Array::engine::ValueOf(raw, true);
    }
    Fail("gd.Variant.Interface: invalid variant type " +
         std::to_string(static_cast<std::int64_t>(type)));
}

namespace {

template <typename E>
Owned PutPacked(const gd::Any& value) {
    const SharedBuffer<E> buffer = value.Packed<E>();
    if constexpr (std::is_same_v<E, std::string>) {
        return detail::PutPackedStrings(std::span<const std::string>(buffer.data(), buffer.size()));
    } else {
        return detail::PutPackedBytes(detail::kPackedType<E>, buffer.data(), buffer.size(),
                                      sizeof(E));
    }
}

// The library containers a dynamic value may hold; each is handed over to engine storage.
bool IsContainer(const gd::Any& value) {
    return value.Holds<gd::Array::Contains<gd::Any>>() ||
           value.Holds<gd::Dictionary::Map<gd::Any, gd::Any>>() ||
           value.Holds<gd::Packed::Bytes>() || value.Holds<gd::Packed::Strings>() ||
           value.Holds<gd::Packed::Array<std::uint8_t>>() ||
           value.Holds<gd::Packed::Array<std::int32_t>>() ||
           value.Holds<gd::Packed::Array<std::int64_t>>() ||
           value.Holds<gd::Packed::Array<float>>() || value.Holds<gd::Packed::Array<double>>() ||
           value.Holds<gd::Packed::Array<gd::Vector2>>() ||
           value.Holds<gd::Packed::Array<gd::Vector3>>() ||
           value.Holds<gd::Packed::Array<gd::Color>>() ||
           value.Holds<gd::Packed::Array<gd::Vector4>>();
}

} // namespace

Owned PutAny(const gd::Any& value) {
    if (const gd::API* engine = value.Engine()) {
        // Another engine-backed value: its plain form crosses like any other value.
        return PutAny(engine->Interface(value.Local()));
    }
    switch (value.Kind()) {
    case gd::AnyKind::Bool:
        return Traits<bool>::Put(value.Bool());
    case gd::AnyKind::Int8:
    case gd::AnyKind::Int16:
    case gd::AnyKind::Int32:
    case gd::AnyKind::Int64:
        return Traits<std::int64_t>::Put(value.Int());
    // Narrow unsigned numbers fit an Int whole; only the 64-bit width is a resource id.
    case gd::AnyKind::Uint8:
        return Traits<std::int64_t>::Put(value.Uint8());
    case gd::AnyKind::Uint16:
        return Traits<std::int64_t>::Put(value.Uint16());
    case gd::AnyKind::Uint32:
        return Traits<std::int64_t>::Put(value.Uint32());
    case gd::AnyKind::Uint64:
        return Traits<std::uint64_t>::Put(value.Uint64());
    case gd::AnyKind::Float32:
        return Traits<double>::Put(value.Float32());
    case gd::AnyKind::Float64:
        return Traits<double>::Put(value.Float64());
    case gd::AnyKind::Complex64:
    case gd::AnyKind::Complex128:
        return Traits<std::complex<double>>::Put(value.Complex128());
    case gd::AnyKind::Text:
        return FromText(gd::Type::String, value.TextView());
    case gd::AnyKind::Vector2:
        return Traits<gd::Vector2>::Put(value.Vector2());
    case gd::AnyKind::Vector2i:
        return Traits<gd::Vector2i>::Put(value.Vector2i());
    case gd::AnyKind::Rect2:
        return Traits<gd::Rect2>::Put(value.Rect2());
    case gd::AnyKind::Rect2i:
        return Traits<gd::Rect2i>::Put(value.Rect2i());
    case gd::AnyKind::Vector3:
        return Traits<gd::Vector3>::Put(value.Vector3());
    case gd::AnyKind::Vector3i:
        return Traits<gd::Vector3i>::Put(value.Vector3i());
    case gd::AnyKind::Transform2D:
        return Traits<gd::Transform2D>::Put(value.Transform2D());
    case gd::AnyKind::Vector4:
        return Traits<gd::Vector4>::Put(value.Vector4());
    case gd::AnyKind::Vector4i:
        return Traits<gd::Vector4i>::Put(value.Vector4i());
    case gd::AnyKind::Plane:
        return Traits<gd::Plane>::Put(value.Plane());
    case gd::AnyKind::Quaternion:
        return Traits<gd::Quaternion>::Put(value.Quaternion());
    case gd::AnyKind::AABB:
        return Traits<gd::AABB>::Put(value.AABB());
    case gd::AnyKind::Basis:
        return Traits<gd::Basis>::Put(value.Basis());
    case gd::AnyKind::Transform3D:
        return Traits<gd::Transform3D>::Put(value.Transform3D());
    case gd::AnyKind::Projection:
        return Traits<gd::Projection>::Put(value.Projection());
    case gd::AnyKind::Color:
        return Traits<gd::Color>::Put(value.Color());
    case gd::AnyKind::RID:
        return Traits<gd::RID::Any>::Put(gd::RID::Any{value.RID()});
    case gd::AnyKind::PackedBytes:
        return PutPacked<std::uint8_t>(value);
    case gd::AnyKind::PackedInt32:
        return PutPacked<std::int32_t>(value);
    case gd::AnyKind::PackedInt64:
        return PutPacked<std::int64_t>(value);
    case gd::AnyKind::PackedFloat32:
        return PutPacked<float>(value);
    case gd::AnyKind::PackedFloat64:
        return PutPacked<double>(value);
    case gd::AnyKind::PackedStrings:
        return PutPacked<std::string>(value);
    case gd::AnyKind::PackedVector2:
        return PutPacked<gd::Vector2>(value);
    case gd::AnyKind::PackedVector3:
        return PutPacked<gd::Vector3>(value);
    case gd::AnyKind::PackedColor:
        return PutPacked<gd::Color>(value);
    case gd::AnyKind::PackedVector4:
        return PutPacked<gd::Vector4>(value);
    case gd::AnyKind::Other:
        break;
    }
    if (value.IsNil()) {
        return Owned{};
    }
    if (auto list = value.TryGet<std::vector<gd::Any>>()) {
        return Traits<std::vector<gd::Any>>::Put(*list);
    }
    if (auto map = value.TryGet<std::unordered_map<gd::Any, gd::Any>>()) {
        return Traits<std::unordered_map<gd::Any, gd::Any>>::Put(*map);
    }
    if (auto object = value.TryGet<gdreference::Object>()) {
        return Traits<gdreference::Object>::Put(*object);
    }
    // An engine-class wrapper crosses as the object it refers to.
    if (const gd::AnyDescriptor* tag = value.Tag(); tag != nullptr && tag->reference != nullptr) {
        gdreference::Object reference;
        tag->reference(value, reference);
        return Traits<gdreference::Object>::Put(reference);
    }
    if (auto signal = value.TryGet<gd::Signal::Any>()) {
        return Traits<gd::Signal::Any>::Put(*signal);
    }
    if (auto handle = value.TryGet<internal::Variant>()) {
        return Traits<internal::Variant>::Put(*handle);
    }
    if (IsContainer(value)) {
        return gd::Array::engine::VariantOf(value);
    }
    if (auto function = value.TryGet<gd::Callable::Function>()) {
        return Traits<gd::Callable::Function>::Put(*function);
    }
    if (auto text = value.TryGet<gd::String::Unicode>()) {
        return Traits<gd::String::Unicode>::Put(*text);
    }
    if (auto name = value.TryGet<gd::String::Name>()) {
        return Traits<gd::String::Name>::Put(*name);
    }
    if (auto path = value.TryGet<gd::Path::ToNode>()) {
        return Traits<gd::Path::ToNode>::Put(*path);
    }
    // Records, fixed arrays, lists and maps of other elements, game-class pointers: by the
    // conversion of the held type, when the program converts that type anywhere.
    if (const detail::HeldConversion held = detail::HeldConversionOf(value.Tag());
        held.put != nullptr) {
        return held.put(value);
    }
    Fail("gd.Variant: unsupported type " + std::string(value.HeldName()));
}

} // namespace gd::convert

namespace gd::convert {

Owned Traits<gd::json::Time>::Put(const gd::json::Time& value) {
    // A year outside 0..9999 has no text; it crosses as the empty text, the zero time.
    std::string text;
    if (!value.AppendTo(text)) {
        text.clear();
    }
    return FromText(gd::Type::String, text);
}

Result<gd::json::Time> Traits<gd::json::Time>::Take(const Raw& raw) {
    if (IsNil(raw)) {
        return gd::json::Time{};
    }
    const gd::Type found = TypeOf(raw);
    if (found != gd::Type::String && found != gd::Type::StringName) {
        return CannotConvert(raw, name);
    }
    const std::string text = TextOf(raw);
    if (text.empty()) {
        return gd::json::Time{};
    }
    return gd::json::Time::Parse(text);
}

Error detail::WrongEntry(std::string_view key, const Raw& raw, std::string_view wanted) {
    std::string message(key);
    message += ": cannot convert ";
    message += EngineName(TypeOf(raw));
    if (TypeOf(raw) == gd::Type::Int || TypeOf(raw) == gd::Type::Float) {
        // Appended in two steps: g++ 12 at -O3 misreads " " + temporary as an overlapping
        // copy (-Wrestrict).
        message += ' ';
        message += TextOf(raw);
    }
    message += " to ";
    message += wanted;
    return Error(std::move(message));
}

} // namespace gd::convert
