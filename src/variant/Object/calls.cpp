// Pointer calls of the engine's Object methods, each bound at its first call after a load.
#include "variant/Object/calls.h"

#include "internal/abort.h"
#include "internal/classcall.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/host.h"
#include "internal/ring/ring.h"

namespace gd::objectcalls {

Method get_class_method{"get_class", 201670096};
Method to_string_method{"to_string", 2841200299};
Method has_method_method{"has_method", 2619796661};
Method set_meta_method{"set_meta", 3776071444};
Method get_meta_method{"get_meta", 3990617847};
Method set_method{"set", 3776071444};
Method get_method{"get", 2760726917};
Method can_translate_method{"can_translate_messages", 36873697};
Method set_translation_method{"set_message_translation", 2586408642};
Method blocking_method{"is_blocking_signals", 36873697};
Method set_block_method{"set_block_signals", 2586408642};
Method notify_method{"notify_property_list_changed", 3218959716};
Method tr_method{"tr", 1195764410};
Method tr_n_method{"tr_n", 162698058};
Method connect_method{"connect", 1518946055};
Method is_connected_method{"is_connected", 768136979};
Method set_script_method{"set_script", 1114965689};
Method get_property_list_method{"get_property_list", 3995934104};

TemporaryName::TemporaryName(std::string_view text) : name_(gdx::Host.Strings.Intern.UTF8(text)) {}
TemporaryName::~TemporaryName() {
    convert::DestroyNative(gd::Type::StringName, &name_);
}

namespace {

gdx::MethodForClass Bind(Method& method) {
    if (method.bind == nullptr) {
        const TemporaryName class_name("Object");
        const TemporaryName name(method.name);
        method.bind =
            gdx::Host.Objects.Method.Lookup(class_name.Value(), name.Value(), method.hash);
        if (method.bind == nullptr) {
            std::string message("Object.");
            message += method.name;
            message += " is not known to the engine";
            Fail(message);
        }
        Method* bound = &method;
        cleanup::RegisterCleanup([bound] { bound->bind = nullptr; });
    }
    return method.bind;
}

} // namespace

void PointerCall(Method& method, void* object, const void* const* arguments, void* result) {
    const gdx::MethodForClass bind = Bind(method);
    // Calls buffered earlier must reach the engine first.
    ring::FlushBeforeCall();
    gdx::gd_ptrcall_fn_addr()(const_cast<void*>(static_cast<const void*>(bind)), object, arguments,
                              result);
}

void* Resolve(const gdreference::Object& reference) {
    void* object = gdreference::GetObject(reference);
    if (object == nullptr) {
        Fail(internal::kInvalidReference);
    }
    return object;
}

std::string StringResult(Method& method, void* object, const void* const* arguments) {
    gdx::String text{};
    PointerCall(method, object, arguments, &text);
    std::string result = convert::StringText(text);
    convert::DestroyNative(gd::Type::String, &text);
    return result;
}

bool FlagResult(Method& method, void* object) {
    gdx::Bool flag = 0;
    PointerCall(method, object, nullptr, &flag);
    return flag != 0;
}

void SetFlag(Method& method, void* object, bool enable) {
    const gdx::Bool flag = enable ? 1 : 0;
    const void* arguments[] = {&flag};
    PointerCall(method, object, arguments, nullptr);
}

OwnedVariant::~OwnedVariant() {
    convert::Destroy(value_);
}

void SetByName(Method& method, void* object, std::string_view property, convert::Raw& value) {
    const OwnedVariant owned(value);
    const TemporaryName name(property);
    const void* arguments[] = {name.Address(), &value};
    PointerCall(method, object, arguments, nullptr);
}

convert::Raw GetByName(Method& method, void* object, std::string_view property,
                       const convert::Raw* fallback) {
    const TemporaryName name(property);
    const void* arguments[] = {name.Address(), fallback};
    convert::Raw result{};
    PointerCall(method, object, arguments, &result);
    return result;
}

} // namespace gd::objectcalls
