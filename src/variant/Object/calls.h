// Pointer calls of the engine's Object methods shared by the base-object operations.
#pragma once

#include "internal/convert/engine.h"
#include "internal/gdextension/values.h"
#include "internal/gdreference/gdreference.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace gd::objectcalls {

namespace gdx = gd::gdextension;

// One method of the engine's Object class, bound at its first call after each load, so it can
// be used from the core level on.
struct Method {
    std::string_view name;
    gdx::MethodForClass bind = nullptr;
};

extern Method get_class_method, to_string_method, has_method_method, set_meta_method,
    get_meta_method, set_method, get_method, can_translate_method, set_translation_method,
    blocking_method, set_block_method, notify_method, tr_method, tr_n_method, connect_method,
    is_connected_method, set_script_method, get_property_list_method;

// A StringName made for one call and destroyed after it.
class TemporaryName {
public:
    explicit TemporaryName(std::string_view text);
    ~TemporaryName();
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const gdx::StringName* Address() const noexcept { return &name_; }
    gdx::StringName Value() const noexcept { return name_; }

private:
    gdx::StringName name_;
};

void PointerCall(Method& method, void* object, const void* const* arguments, void* result);
// The engine pointer, or an abort with the invalid-reference message.
void* Resolve(const gdreference::Object& reference);
std::string StringResult(Method& method, void* object, const void* const* arguments);
bool FlagResult(Method& method, void* object);
void SetFlag(Method& method, void* object, bool enable);
// The engine copies `value`; the caller keeps it.
void SetByName(Method& method, void* object, std::string_view property, const convert::Raw& value);
convert::Owned GetByName(Method& method, void* object, std::string_view property,
                         const convert::Raw* fallback);

} // namespace gd::objectcalls
