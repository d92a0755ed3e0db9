// Properties, meta data and connections of engine objects, values crossing as engine variants.
#include "variant/Object/values.h"

#include "internal/gdextension/host.h"
#include "variant/Callable/engine.h"
#include "variant/Object/calls.h"
#include "variant/Signal/engine.h"
#include "variant/String/String.h"

namespace gd::object {

using namespace objectcalls;

namespace detail {

// Carries property, meta data, script and signal operations from library values to the engine and
// back. Most of them resolve the reference to an engine pointer, aborting when it is null, then go
// through the pointer calls of objectcalls with arguments held in locals until the call returns.
// CallThroughVariants instead uses the host's variant call, which reports an error that pointer
// calls can't. Values that come back are put under an owner first and then converted, so the
// engine's copy is released when the function returns.
gd::convert::Owned CallThroughVariants(const internal::MethodEntry& entry, const ObjectBase& self,
                                       std::span<const convert::Raw> arguments) {
    if (self.is_null()) {
        Fail(kInvalidReference);
    }
    if (entry.bind == nullptr) {
        internal::FailUnlinked(entry);
    }
    gdextension::Variant made{};
    gdextension::CallError error{};
    gdextension::Host.Objects.Call(self.engine_pointer(), entry.bind, &made, arguments, &error);
    // Adopted before the error is looked at, so the variant has an owner on both paths; a rejected
    // call drops it and returns an empty Owned.
    convert::Owned result = convert::Owned::Adopt(made);
    if (error.type != gdextension::call_error::ok) {
        return {};
    }
    return result;
}

// `value` is only lent to the engine for the call. Nothing here destroys it, so it stays with the
// caller.
void SetProperty(const gdreference::Object& reference, std::string_view property,
                 const convert::Raw& value) {
    void* object = gdreference::GetObject(reference);
    if (object == nullptr) {
        Fail(kInvalidReference);
    }
    SetByName(set_method, object, property, value);
}

void SetMeta(const gdreference::Object& reference, std::string_view property,
             const convert::Raw& value) {
    void* object = gdreference::GetObject(reference);
    if (object == nullptr) {
        Fail(kInvalidReference);
    }
    SetByName(set_meta_method, object, property, value);
}

gd::Any GetProperty(const gdreference::Object& reference, std::string_view property) {
    const convert::Owned result = GetByName(get_method, Resolve(reference), property, nullptr);
    // The conversion reads the variant while `result` still owns it; the owner lets go only after
    // the returned value has been built.
    return convert::Interface(result.raw());
}

gd::Any GetMeta(const gdreference::Object& reference, std::string_view property) {
    // Pointer calls don't fill in default arguments, so get_meta's default has to be passed
    // explicitly. The zeroed variant is Nil, which is also what a missing name gives.
    const convert::Raw none{};
    const convert::Owned result = GetByName(get_meta_method, Resolve(reference), property, &none);
    return convert::Interface(result.raw());
}

std::vector<PropertyInfo> PropertyList(const gdreference::Object& reference) {
    void* object = Resolve(reference);
    gdx::Array native{};
    PointerCall(get_property_list_method, object, nullptr, &native);
    // Engine arrays are reference counted: the variant in `list` holds its own reference, so the
    // native handle can be destroyed before the entries are read.
    const convert::Owned list = convert::FromNative(gd::Type::Array, native);
    convert::DestroyNative(gd::Type::Array, &native);
    Result<std::vector<PropertyInfo>> properties =
        convert::Traits<std::vector<PropertyInfo>>::Take(list.raw());
    if (!properties) {
        Fail(properties.error().message());
    }
    return std::move(properties).value();
}

} // namespace detail

std::optional<ErrorCode::Code> Connect(const ObjectBase& target, std::string_view signal,
                                       const Callable::Function& callable,
                                       std::initializer_list<std::int64_t> flags) {
    void* object = Resolve(target.reference);
    // Pointer calls pass integers as 64 bits, hence the type. Flags {1, 4} combine to 5, a
    // repeated flag changes nothing, and an empty list sends 0.
    std::int64_t combined = 0;
    for (const std::int64_t flag : flags) {
        combined |= flag;
    }
    const TemporaryName name(signal);
    // Comparable, so IsConnected and a later disconnect find it from an equal Function.
    const Callable::EngineCallable engine_callable = Callable::NewComparableCallable(callable);
    const void* arguments[] = {name.Address(), &engine_callable.raw(), &combined};
    std::int64_t code = 0;
    PointerCall(connect_method, object, arguments, &code);
    // The engine's error number is read from the low byte: 0 becomes nullopt, while 31 comes back
    // as the code 31.
    if ((code & 0xff) == 0) {
        return std::nullopt;
    }
    return static_cast<ErrorCode::Code>(code & 0xff);
}

gd::Signal::Any Signal(const ObjectBase& target, std::string_view name) {
    void* object = Resolve(target.reference);
    return gd::Signal::Of(object, gd::String::Name(gd::String::FromCopy(name)));
}

bool IsConnected(const ObjectBase& target, std::string_view signal,
                 const Callable::Function& callable) {
    void* object = Resolve(target.reference);
    const TemporaryName name(signal);
    // This callable is newly made and is not the object Connect handed over, so the engine can
    // find the connection only by comparing the two as equal.
    const Callable::EngineCallable engine_callable = Callable::NewComparableCallable(callable);
    const void* arguments[] = {name.Address(), &engine_callable.raw()};
    gdx::Bool connected = 0;
    PointerCall(is_connected_method, object, arguments, &connected);
    return connected != 0;
}

gd::Fields<PropertyInfo> PropertyInfo::describe() {
    // The last string of each Add is the key Godot uses in the dictionaries of get_property_list.
    // PropertyList reads entries through these names, so they must match the engine's spelling.
    return gd::Fields<PropertyInfo>()
        .Add("ClassName", &PropertyInfo::ClassName, "class_name")
        .Add("Name", &PropertyInfo::Name, "name")
        .Add("Hint", &PropertyInfo::Hint, "hint")
        .Add("HintString", &PropertyInfo::HintString, "hint_string")
        .Add("Type", &PropertyInfo::Type, "type")
        .Add("Usage", &PropertyInfo::Usage, "usage");
}

} // namespace gd::object

namespace gd {

// The target is resolved first, so a null one aborts before the script's ownership has been handed
// over.
void ObjectBase::SetScript(const ObjectBase& script) const {
    void* object = objectcalls::Resolve(reference);
    (void)internal::PointerWithOwnershipTransferredToGodot(script.reference);
    // The hold has ended, so the script is found again by its id.
    const convert::Owned value = convert::PutObject(gdreference::GetObject(script.reference));
    // set_script's parameter is a variant, so the argument points to one and not to the script
    // object itself. `value` keeps that variant alive until the call returns.
    const void* arguments[] = {&value.raw()};
    objectcalls::PointerCall(objectcalls::set_script_method, object, arguments, nullptr);
}

} // namespace gd
