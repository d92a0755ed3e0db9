// Raw engine variants: making them from native values, reading native values back with the type
// checked first, and the few builtin container and text operations the conversions need.
#pragma once

#include "internal/gdextension/host.h"
#include "internal/gdextension/shape.h"
#include "internal/gdextension/values.h"
#include "variant/type.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace gd::convert {

namespace gdx = gd::gdextension;

// Twenty-four bytes of engine variant, borrowed: whoever hands one out keeps it. A variant the
// library must destroy travels as an Owned.
using Raw = gdx::Variant;

// Destroys a variant nothing else owns; Nil needs nothing. Only Owned and the entries where the
// engine gives the library a variant to destroy call it.
void Destroy(Raw& raw) noexcept;

// An engine variant the library owns: destroyed with its holder, so an abort anywhere between
// making and handing over leaves nothing behind. `release` hands it to whoever takes it over
// (an engine slot, a container, a result the engine destroys); `raw` lends it for a call.
class Owned {
public:
    Owned() noexcept = default;
    Owned(Owned&& other) noexcept : raw_(std::exchange(other.raw_, Raw{})) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            Reset();
            raw_ = std::exchange(other.raw_, Raw{});
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Reset(); }

    // Takes over a variant nothing else owns (one the engine just made for the library).
    [[nodiscard]] static Owned Adopt(Raw made) noexcept {
        Owned out;
        out.raw_ = made;
        return out;
    }

    // Lent for a call; the variant stays owned here.
    const Raw& raw() const noexcept { return raw_; }
    // Reached in place (containers, packed arrays); still owned here, never to be overwritten.
    Raw& raw() noexcept { return raw_; }
    // Gives the variant away; this holder is Nil afterwards.
    [[nodiscard]] Raw release() noexcept { return std::exchange(raw_, Raw{}); }

private:
    void Reset() noexcept {
        if ((raw_.raw[0] | raw_.raw[1] | raw_.raw[2]) != 0) {
            Destroy(raw_);
        }
    }

    Raw raw_{};
};

constexpr gdx::VariantType Number(gd::Type type) noexcept {
    return static_cast<gdx::VariantType>(type);
}

// A new variant holding a copy of `native`, which keeps its own owner.
template <typename N>
Owned FromNative(gd::Type type, const N& native) {
    Raw out;
    gdx::Host.Variants.Unsafe.FromNative(Number(type), &out, gdx::MakeShape(9, {gdx::SizeOf<N>()}),
                                         const_cast<N*>(&native));
    return Owned::Adopt(out);
}

// The engine's type number of a raw variant.
gd::Type TypeOf(const Raw& raw);

// The name the engine gives a type number, "Object" outside 0..38.
std::string_view EngineName(gd::Type type) noexcept;

// Reads the variant as native type N of engine type `type`. The engine's own reader assumes the
// right type, so the type is tested first: another type is converted by the engine when it can
// be, and aborts with the variant conversion message when it cannot. Never reinterprets bits.
template <typename N>
N ToNative(gd::Type type, const Raw& raw);

// The conversion step shared by ToNative: a variant of `type` made from `raw` by the engine, or
// an abort naming both types.
Owned Converted(gd::Type type, const Raw& raw);

template <typename N>
N ToNative(gd::Type type, const Raw& raw) {
    N native{};
    const gdx::Shape shape = gdx::MakeShape(gdx::SizeOf<N>(), {9});
    if (TypeOf(raw) == type) {
        gdx::Host.Variants.Unsafe.MakeNative(Number(type), raw, shape, &native);
        return native;
    }
    const Owned converted = Converted(type, raw);
    gdx::Host.Variants.Unsafe.MakeNative(Number(type), converted.raw(), shape, &native);
    return native;
}

Owned Copy(const Raw& raw);

// Destroys a native value the caller owns (Strings, names, containers, packed arrays, ...).
void DestroyNative(gd::Type type, void* native) noexcept;

// Text.
Owned FromText(gd::Type type, std::string_view text); // String, StringName or NodePath
std::string TextOf(const Raw& raw);                   // the engine's text form of any variant
std::string StringText(gdx::String string);           // UTF-8 of an engine String

// Containers and packed arrays made empty, sized, and reached in place. The pointer from Inside
// points into `raw`, so it is valid while `raw` is and shares the engine's storage.
Owned MakeEmpty(gd::Type type);
void* Inside(gd::Type type, Raw& raw);
std::int64_t SizeOf(gd::Type type, Raw& raw);
void Resize(gd::Type type, Raw& raw, std::int64_t size);

// Typed engine Arrays: element type set before any element goes in.
void SetupArray(Raw& array, gd::Type element);
// Moves `element` into the array at `index`.
void SetElement(Raw& array, std::int64_t index, Owned element);
// The element at `index`, borrowed from the array.
Raw ElementAt(Raw& array, std::int64_t index);

// Bulk element access for lists of plain values: the Array's native value is found once, then
// each element is reached in place and made or read by the linked constructor of its type, with
// no intermediate variant and no further look-up.
struct ArrayCursor {
    void* native = nullptr;
    // The element's variant in place; aborts for an index the engine refuses.
    Raw* Slot(std::int64_t index) const;
    const Raw* Peek(std::int64_t index) const;
};
ArrayCursor CursorOf(Raw& array);
// Writes `native` of engine type `type` into an element slot that holds Nil.
void WriteNative(gd::Type type, Raw* slot, const void* native);
// Reads the slot as native type `type` when it holds exactly that type; false (nothing read)
// otherwise.
bool ReadNative(gd::Type type, const Raw* slot, void* native);

// Entries of a Dictionary reached in place, its native value found once.
struct DictionaryCursor {
    void* native = nullptr;
    // The entry under `key`, made (holding Nil) when missing; the caller keeps `key`.
    Raw* Slot(const Raw& key) const;
    // The entry under `key`, or null when missing.
    const Raw* Peek(const Raw& key) const;
};
DictionaryCursor DictionaryCursorOf(Raw& dictionary);

// Moves `value` into the dictionary under a copy of `key`; the caller keeps `key`.
void SetEntry(Raw& dictionary, const Raw& key, Owned value);
// The value under `key`, borrowed; Nil when missing.
Raw EntryAt(Raw& dictionary, const Raw& key);
// A new Array of the dictionary's keys.
Owned Keys(Raw& dictionary);

// The number of arguments an engine Callable takes, as the engine counts them.
std::int64_t ArgumentCount(Raw& callable);

} // namespace gd::convert
