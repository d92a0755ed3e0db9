// Values crossing a call: the engine's native forms read and written, objects handed over.
#include "internal/gdclass/native_values.h"

#include "classdb/RefCounted/RefCounted.h"
#include "internal/base/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdclass/binding_classes.h"
#include "internal/gdclass/documentation.h"
#include "internal/gdclass/engine_classes.h"
#include "internal/gdclass/singletons.h"
#include "internal/gdclass/tables.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/pointers/pointers.h"
#include "internal/ring/ring.h"
#include "internal/strings/strings.h"
#include "internal/threadsafe/threadsafe.h"
#include "internal/variant.h"
#include "variant/Signal/engine.h"
#include "variant/String/search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace gd::gdclass {

namespace detail {
convert::Owned VariantOfNative(gdx::VariantType type, const void* address) {
    convert::Raw out{};
    convert::WriteNative(static_cast<gd::Type>(type), &out, address);
    return convert::Owned::Adopt(out);
}

void* ObjectOfNative(const void* address, bool reference_counted) {
    if (reference_counted) {
        return Host.RefCounted.Get(const_cast<void*>(address));
    }
    void* object = nullptr;
    std::memcpy(&object, address, sizeof object);
    return object;
}

Error NotOfClass(void* object, std::string_view class_name) {
    return Error("cannot convert " + convert::ClassOf(object) + " to " + std::string(class_name));
}

namespace {
// The types whose native values own engine storage, with the size of that native value.
std::size_t OwningSize(gdx::VariantType type) noexcept {
    switch (type) {
    case gdx::variant_type::string:
    case gdx::variant_type::string_name:
    case gdx::variant_type::node_path:
    case gdx::variant_type::dictionary:
    case gdx::variant_type::array:
        return 8;
    case gdx::variant_type::callable:
    case gdx::variant_type::signal:
        return 16;
    default:
        return type >= gdx::variant_type::packed_byte_array &&
                       type <= gdx::variant_type::packed_vector4_array
                   ? 16
                   : 0;
    }
}
} // namespace

void WriteNativeResult(gdx::VariantType type, void* slot, convert::Owned owned,
                       std::string_view declared) {
    if (type == gdx::variant_type::nil) {
        auto* variant = static_cast<gdx::Variant*>(slot);
        // The slot's old value is the engine's to give up; the new one is the engine's from here.
        Host.Variants.Unsafe.Free(*variant);
        *variant = owned.release();
        return;
    }
    // The slot holds a value of the engine's (a null one reads as all zero): it goes first.
    if (const std::size_t size = OwningSize(type); size != 0) {
        std::array<std::uint8_t, 16> zero{};
        if (std::memcmp(slot, zero.data(), size) != 0) {
            convert::DestroyNative(static_cast<gd::Type>(type), slot);
        }
        std::memset(slot, 0, size);
    }
    const gd::Type made_type = convert::TypeOf(owned.raw());
    if (type == gdx::variant_type::object && made_type == gd::Type::Nil) {
        const gdx::ObjectPtr null = nullptr;
        std::memcpy(slot, &null, sizeof null);
        return;
    }
    if (!convert::ReadNative(static_cast<gd::Type>(type), &owned.raw(), slot)) {
        Fail("gdextension: expected " +
             std::string(convert::EngineName(static_cast<gd::Type>(type))) + ", got " +
             std::string(convert::EngineName(convert::TypeOf(owned.raw()))) + " (" +
             std::string(declared) + ")");
    }
}

std::string StringOfNative(const void* address) {
    gdx::String raw;
    std::memcpy(&raw, address, sizeof raw);
    return convert::StringText(raw);
}

void WriteStringResult(void* slot, std::string_view text) {
    gdx::String previous;
    std::memcpy(&previous, slot, sizeof previous);
    if (previous.raw != 0) {
        gdx::variant_ptr_destructors[gdx::variant_type::string](slot);
    }
    const gdx::String fresh = Host.Strings.Decode.UTF8(text);
    std::memcpy(slot, &fresh, sizeof fresh);
}

void ArgumentDidNotConvert(std::size_t index, const Error& error) {
    const std::string message = "argument " + std::to_string(index + 1) + ": " + error.message();
    std::fputs((message + "\n").c_str(), stdout);
    Fail(message);
}

namespace {
// The engine's cast tells: a reference-counted object is a RefCounted.
bool IsRefCounted(const gdreference::Object& reference) {
    gd::RefCounted probe;
    return probe.SetObject(reference);
}
// RefCounted.reference through its bind, found once per load: the wrappers may not be linked
// when the engine stores a property.
void AddEngineReference(void* pointer) {
    static const void* bind = nullptr;
    if (bind == nullptr) {
        const auto& table = gd::RefCounted::methods;
        const auto entry = std::find_if(table.begin(), table.end(), [](const auto& method) {
            return method.name == "reference";
        });
        bind = entry == table.end()
                   ? nullptr
                   : gdextension::calls::MethodBind(entry->class_name, entry->name, entry->hash);
        if (bind == nullptr) {
            Fail("RefCounted.reference is not known to the engine");
        }
        cleanup::RegisterCleanup([] { bind = nullptr; });
    }
    (void)gdextension::calls::CallBool(bind, pointer);
}
} // namespace

void WriteObjectResult(void* slot, const gdreference::Object& reference, bool held_by_reference) {
    void* pointer = gdreference::GetObject(reference);
    if (held_by_reference) {
        Host.RefCounted.Set(slot, pointer);
        return;
    }
    // A reference-counted object in a bare pointer slot is the engine's to reference; the sweep
    // leaves it alone while an instance holds it.
    if (pointer != nullptr && !IsRefCounted(reference)) {
        // Refusing a borrowed object would break every method that gives back a node of the tree.
        pointer = internal::GiveToEngine(reference);
    }
    std::memcpy(slot, &pointer, sizeof pointer);
}

bool ReleaseMemberReference(const gdreference::Object& reference) {
    const auto [pointer, kind] = gdreference::AskObject(reference);
    const bool owned = kind == gdreference::Type::Pooled || kind == gdreference::Type::Cleanup;
    if (pointer == nullptr || !owned || !IsRefCounted(reference)) {
        return false;
    }
    (void)gdreference::EndObject(reference);
    internal::Free(pointer);
    return true;
}

gdreference::Object MemberReference(const gdreference::Object& incoming) {
    void* pointer = gdreference::GetObject(incoming);
    if (pointer == nullptr) {
        return {};
    }
    if (!IsRefCounted(incoming)) {
        return incoming;
    }
    AddEngineReference(pointer);
    return gdreference::OwnObject(pointer, &internal::ReleaseOwned);
}

} // namespace detail

} // namespace gd::gdclass
