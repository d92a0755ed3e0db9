// Raw engine variant operations over the Host table, called directly (never through the ring).
#include "internal/convert/engine.h"

#include "internal/base/abort.h"
#include "internal/builtins/linked.h"
#include "internal/gdextension/engine.h"

namespace gd::convert {
namespace {

// Sits between the library's native values and raw engine variants: it checks a variant's type,
// converts it when types differ, and makes, copies and destroys variants. Results the library must
// free are adopted into an Owned straight after the engine fills them, before errors are tested,
// so a failure still destroys them. Container work goes through Inside, which checks the type and
// yields the native pointer that the engine's calls take. Values held as plain natives have no
// such holder and are destroyed by hand on each path out.
constexpr bool IsNumeric(gd::Type type) noexcept {
    return type == gd::Type::Bool || type == gd::Type::Int || type == gd::Type::Float;
}

// Does not return, so callers need no fallback value after it.
[[noreturn]] void Mismatch(gd::Type held, gd::Type wanted) {
    Fail("variant conversion: variant is " + std::string(EngineName(held)) + ", not " +
         std::string(EngineName(wanted)));
}

} // namespace

// The cast relies on gd::Type using the engine's own numbering; Number in the header is the same
// cast the other way.
gd::Type TypeOf(const Raw& raw) {
    return static_cast<gd::Type>(gdx::Host.Variants.Type(raw));
}

std::string_view EngineName(gd::Type type) noexcept {
    return gd::TypeName(type);
}

// ToNative comes here only when the types differ. The calls back to ToNative below pass the held
// type, so they read directly and cannot recurse.
Owned Converted(gd::Type type, const Raw& raw) {
    const gd::Type held = TypeOf(raw);
    if (IsNumeric(held) && IsNumeric(type)) {
        // Numbers convert among themselves as the engine's own constructors do.
        double number = 0;
        if (held == gd::Type::Bool) {
            number = ToNative<bool>(held, raw) ? 1 : 0;
        } else if (held == gd::Type::Int) {
            number = static_cast<double>(ToNative<std::int64_t>(held, raw));
            // Truth is decided on the integer itself, not on its rounded double.
            if (type == gd::Type::Bool) {
                return FromNative(type, ToNative<std::int64_t>(held, raw) != 0);
            }
        } else {
            number = ToNative<double>(held, raw);
        }
        // Only floats and bools get here. 0.5 gives true, and so does NaN, since NaN compares
        // unequal to 0.
        if (type == gd::Type::Bool) {
            return FromNative(type, number != 0);
        }
        if (type == gd::Type::Int) {
            // Copied rather than rebuilt from `number`: a double cannot hold every 64-bit integer,
            // so 9007199254740993 would come back as 9007199254740992.
            if (held == gd::Type::Int) {
                return Copy(raw);
            }
            // Out-of-range floats saturate rather than invoke undefined conversion.
            const double limit = 9223372036854775807.0;
            // The limit literal rounds up to 2^63, one past INT64_MAX, hence >= rather than >.
            // NaN, the only value unequal to itself, gives 0; 1e300 gives INT64_MAX; -2.9
            // truncates to -2.
            const std::int64_t whole = number != number   ? 0
                                       : number >= limit  ? INT64_MAX
                                       : number <= -limit ? INT64_MIN
                                                          : static_cast<std::int64_t>(number);
            return FromNative(type, whole);
        }
        return FromNative(type, number);
    }
    // Nil is refused before the engine is asked, so a missing value never turns into a default
    // one.
    if (held == gd::Type::Nil ||
        !gdx::Host.Builtin.Types.Convertable(Number(held), Number(type), false)) {
        Mismatch(held, type);
    }
    Raw made;
    gdx::CallError error{};
    // A bitwise copy that only lends the words to the constructor; it is never destroyed, as the
    // value still belongs to the owner of `raw`.
    const Raw argument = raw;
    gdx::Host.Builtin.Types.Make(Number(type), &made, std::span<const Raw>(&argument, 1), &error);
    Owned out = Owned::Adopt(made);
    // Success needs both no call error and a result of the wanted type, because ToNative goes on
    // to read it as that type unchecked.
    if (error.type != gdx::call_error::ok || TypeOf(out.raw()) != type) {
        Mismatch(held, type);
    }
    return out;
}

// Zeroing the words after the free makes a second call on the same variant return early.
void Destroy(Raw& raw) noexcept {
    if (raw.raw[0] == 0 && raw.raw[1] == 0 && raw.raw[2] == 0) {
        return;
    }
    gdx::Host.Variants.Unsafe.Free(raw);
    raw = Raw{};
}

Owned Copy(const Raw& raw) {
    Raw out;
    gdx::Host.Variants.Copy(raw, &out);
    return Owned::Adopt(out);
}

// A type whose table entry is null has no destructor to run, so generic callers may pass a plain
// type too.
void DestroyNative(gd::Type type, void* native) noexcept {
    if (gdx::PtrDestructor destroy = gdx::variant_ptr_destructors[Number(type)]) {
        destroy(native);
    }
}

Owned FromText(gd::Type type, std::string_view text) {
    if (type != gd::Type::String && type != gd::Type::StringName && type != gd::Type::NodePath) {
        Fail("gd.Variant: " + std::string(EngineName(type)) + " is not a text type");
    }
    if (type == gd::Type::StringName) {
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8(text);
        Owned out = FromNative(type, name);
        // FromNative made its own copy, so the local name still has to be destroyed.
        DestroyNative(type, &name);
        return out;
    }
    gdx::String string = gdx::Host.Strings.Decode.UTF8(text);
    if (type == gd::Type::String) {
        Owned out = FromNative(type, string);
        DestroyNative(type, &string);
        return out;
    }
    // A NodePath is made from a String by the engine's constructor of that signature.
    constexpr std::int32_t kFromString = 2;
    gdx::PtrConstructor make = gdx::Host.Builtin.Types.Constructor(Number(type), kFromString);
    if (make == nullptr) {
        // Freed before Fail, which does not come back to the cleanup below.
        DestroyNative(gd::Type::String, &string);
        Fail("gd.Variant: the engine cannot make a " + std::string(EngineName(type)) +
             " from text");
    }
    gdx::NodePath path;
    gdx::Host.Builtin.Types.Unsafe.Make(make, &path, gdx::MakeShape(4, {4}), &string);
    DestroyNative(gd::Type::String, &string);
    Owned out = FromNative(type, path);
    DestroyNative(type, &path);
    return out;
}

// Works in two passes: a call with an empty buffer gives the byte length, then a second fills text
// of exactly that size. "é" measures 2, not 1. A length of zero or less gives an empty string. The
// engine String stays the caller's to destroy.
std::string StringText(gdx::String string) {
    const gdx::Int length = gdx::Host.Strings.Encode.UTF8(string, {});
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        gdx::Host.Strings.Encode.UTF8(
            string, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    }
    return text;
}

std::string TextOf(const Raw& raw) {
    if (TypeOf(raw) == gd::Type::String) {
        // Inside needs a mutable variant, so the words are copied bitwise. The copy shares the
        // original's string and must not be destroyed.
        Raw copy = raw;
        return StringText(*static_cast<gdx::String*>(Inside(gd::Type::String, copy)));
    }
    gdx::String string = gdx::Host.Variants.Text(raw);
    std::string text = StringText(string);
    DestroyNative(gd::Type::String, &string);
    return text;
}

// An empty argument list picks the type's constructor without arguments.
Owned MakeEmpty(gd::Type type) {
    Raw made;
    gdx::CallError error{};
    gdx::Host.Builtin.Types.Make(Number(type), &made, {}, &error);
    Owned out = Owned::Adopt(made);
    if (error.type != gdx::call_error::ok) {
        Fail("gd.Variant: the engine cannot make an empty " + std::string(EngineName(type)));
    }
    return out;
}

// The type test matters because callers cast the result to the native type with no further check.
void* Inside(gd::Type type, Raw& raw) {
    if (TypeOf(raw) != type) {
        Mismatch(TypeOf(raw), type);
    }
    return gdx::Host.Variants.Unsafe.InternalPointer(Number(type), &raw);
}

std::int64_t SizeOf(gd::Type type, Raw& raw) {
    void* base = Inside(type, raw);
    std::int64_t size = 0;
    gdx::Host.Builtin.Types.Unsafe.Call(base, builtins::Linked(type, builtins::Method::Size), &size,
                                        gdx::MakeShape(4, {4}), nullptr);
    return size;
}

// The new size travels by address as the method's one argument; any status other than 0 aborts.
void Resize(gd::Type type, Raw& raw, std::int64_t size) {
    void* base = Inside(type, raw);
    std::int64_t status = 0;
    gdx::Host.Builtin.Types.Unsafe.Call(base, builtins::Linked(type, builtins::Method::Resize),
                                        &status, gdx::MakeShape(4, {4, 4}), &size);
    if (status != 0) {
        Fail("gd.Variant: the engine refused to resize a " + std::string(EngineName(type)));
    }
}

void SetupArray(Raw& array, gd::Type element) {
    auto* native = static_cast<gdx::Array*>(Inside(gd::Type::Array, array));
    // Only the element type is set; the class name is left empty and the script Nil.
    gdx::Host.Builtin.Types.SetupArray(*native, Number(element), gdx::StringName{}, Raw{});
}

void SetElement(Raw& array, std::int64_t index, Owned element) {
    auto* native = static_cast<gdx::Array*>(Inside(gd::Type::Array, array));
    // The array takes the element over only once the engine gave a slot for it.
    gdx::Host.Array.Set(*native, index, element.raw());
    (void)element.release();
}

Raw ElementAt(Raw& array, std::int64_t index) {
    auto* native = static_cast<gdx::Array*>(Inside(gd::Type::Array, array));
    Raw out;
    gdx::Host.Array.Get(*native, index, &out);
    return out;
}

// The type is checked once here, not per element. The cursor points into `array`, so that variant
// must outlive it and stay where it is.
ArrayCursor CursorOf(Raw& array) {
    return ArrayCursor{Inside(gd::Type::Array, array)};
}

Raw* ArrayCursor::Slot(std::int64_t index) const {
    void* slot = gdx::Host.Array.Slot(*static_cast<gdx::Array*>(native), index);
    if (slot == nullptr) {
        Fail("index out of range");
    }
    return static_cast<Raw*>(slot);
}

const Raw* ArrayCursor::Peek(std::int64_t index) const {
    const void* slot = gdx::Host.Array.Peek(*static_cast<const gdx::Array*>(native), index);
    if (slot == nullptr) {
        Fail("index out of range");
    }
    return static_cast<const Raw*>(slot);
}

// The constructor fills the slot without destroying what it held, which is why the slot must be
// Nil.
void WriteNative(gd::Type type, Raw* slot, const void* native) {
    gdx::VariantFromTypeConstructorFunc make = gdx::variant_from_type_constructors[Number(type)];
    if (make == nullptr) {
        Fail("gd.Variant: the engine gave no conversion of " + std::string(EngineName(type)) +
             " to a variant");
    }
    make(slot, const_cast<void*>(native));
}

// Unlike ToNative, never converts: an Int slot read as Float returns false and leaves `native`
// untouched, so the caller can choose another route.
bool ReadNative(gd::Type type, const Raw* slot, void* native) {
    if (gdx::Host.Variants.Type(*slot) != Number(type)) {
        return false;
    }
    gdx::TypeFromVariantConstructorFunc read = gdx::type_from_variant_constructors[Number(type)];
    if (read == nullptr) {
        Fail("gd.Variant: the engine gave no conversion of a variant to " +
             std::string(EngineName(type)));
    }
    read(native, const_cast<Raw*>(slot));
    return true;
}

DictionaryCursor DictionaryCursorOf(Raw& dictionary) {
    return DictionaryCursor{Inside(gd::Type::Dictionary, dictionary)};
}

Raw* DictionaryCursor::Slot(const Raw& key) const {
    void* slot = gdx::Host.Dictionaries.Slot(*static_cast<gdx::Dictionary*>(native), key);
    if (slot == nullptr) {
        Fail("gd.Variant: the engine gave no entry for a dictionary key");
    }
    return static_cast<Raw*>(slot);
}

// Null is passed on as the answer for a missing key, where Slot treats it as a failure.
const Raw* DictionaryCursor::Peek(const Raw& key) const {
    return gdx::Host.Dictionaries.Peek(*static_cast<const gdx::Dictionary*>(native), key);
}

void SetEntry(Raw& dictionary, const Raw& key, Owned value) {
    auto* native = static_cast<gdx::Dictionary*>(Inside(gd::Type::Dictionary, dictionary));
    // The dictionary takes the value over only once the engine gave an entry for it.
    gdx::Host.Dictionaries.Set(*native, key, value.raw());
    (void)value.release();
}

Raw EntryAt(Raw& dictionary, const Raw& key) {
    auto* native = static_cast<gdx::Dictionary*>(Inside(gd::Type::Dictionary, dictionary));
    Raw out;
    gdx::Host.Dictionaries.Get(*native, key, &out);
    return out;
}

std::int64_t ArgumentCount(Raw& callable) {
    void* base = Inside(gd::Type::Callable, callable);
    std::int64_t count = 0;
    gdx::Host.Builtin.Types.Unsafe.Call(
        base, builtins::Linked(gd::Type::Callable, builtins::Method::GetArgumentCount), &count,
        gdx::MakeShape(4, {4}), nullptr);
    return count;
}

Owned Keys(Raw& dictionary) {
    void* base = Inside(gd::Type::Dictionary, dictionary);
    gdx::Array keys;
    gdx::Host.Builtin.Types.Unsafe.Call(
        base, builtins::Linked(gd::Type::Dictionary, builtins::Method::Keys), &keys,
        gdx::MakeShape(4, {4}), nullptr);
    Owned out = FromNative(gd::Type::Array, keys);
    // The variant holds its own reference to the key list, so the native Array the call returned
    // is let go here.
    DestroyNative(gd::Type::Array, &keys);
    return out;
}

} // namespace gd::convert
