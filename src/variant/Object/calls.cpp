// Pointer calls of the engine's Object methods, each bound at its first call after a load.
#include "variant/Object/calls.h"

#include "classdb/Object/Object.h"
#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/host.h"
#include "internal/ring/ring.h"

namespace gd::objectcalls {

// Keeps one entry per engine method, together with the helpers that call through it. The helpers
// for strings, flags and named values lay out their arguments as an array of pointers and pass it
// to PointerCall, which gets the bind, flushes buffered calls and then enters the engine. A null
// bind means "not looked up yet"; Bind fills it and a registered cleanup clears it again. The
// helpers take a bare engine pointer and don't check it, so callers get it from Resolve or test it
// for null first.
Method get_class_method{"get_class"};
Method to_string_method{"to_string"};
Method has_method_method{"has_method"};
Method set_meta_method{"set_meta"};
Method get_meta_method{"get_meta"};
Method set_method{"set"};
Method get_method{"get"};
Method can_translate_method{"can_translate_messages"};
Method set_translation_method{"set_message_translation"};
Method blocking_method{"is_blocking_signals"};
Method set_block_method{"set_block_signals"};
Method notify_method{"notify_property_list_changed"};
Method tr_method{"tr"};
Method tr_n_method{"tr_n"};
Method connect_method{"connect"};
Method is_connected_method{"is_connected"};
Method set_script_method{"set_script"};
Method get_property_list_method{"get_property_list"};

TemporaryName::TemporaryName(std::string_view text) : name_(gdx::Host.Strings.Intern.UTF8(text)) {}
TemporaryName::~TemporaryName() {
    // Releases the engine's name, so a pointer from Address() is good only while this object is in
    // scope. Callers hold it as a local until the engine call has returned.
    convert::DestroyNative(gd::Type::StringName, &name_);
}

namespace {

gdx::MethodForClass Bind(Method& method) {
    if (method.bind == nullptr) {
        const TemporaryName class_name("Object");
        const TemporaryName name(method.name);
        // The hash is the generated Object table's, so a real engine's description fixes it.
        const std::int64_t hash = internal::HashIn(::gd::Object::methods, method.name);
        // A hash of 0 counts as no table entry: the engine isn't asked, and the null bind ends in
        // the same abort as a failed lookup.
        method.bind = hash == 0
                          ? nullptr
                          : gdx::Host.Objects.Method.Lookup(class_name.Value(), name.Value(), hash);
        if (method.bind == nullptr) {
            std::string message("Object.");
            message += method.name;
            message += " is not known to the engine";
            Fail(message);
        }
        Method* bound = &method;
        // Runs once per binding, since a set bind skips this block. The lambda keeps a pointer to
        // the entry, so the Method must still exist when cleanup runs.
        cleanup::RegisterCleanup([bound] { bound->bind = nullptr; });
    }
    return method.bind;
}

} // namespace

// Godot's pointer call checks neither the count nor the types of the arguments, so `arguments` and
// `result` must match the method's signature exactly. `result` is null for methods that return
// nothing.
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
    // The text must be copied out before the engine string is destroyed on the next line.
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

void SetByName(Method& method, void* object, std::string_view property, const convert::Raw& value) {
    const TemporaryName name(property);
    const void* arguments[] = {name.Address(), &value};
    PointerCall(method, object, arguments, nullptr);
}

convert::Owned GetByName(Method& method, void* object, std::string_view property,
                         const convert::Raw* fallback) {
    const TemporaryName name(property);
    // The second slot matters only to methods with a default parameter, such as get_meta; `get`
    // takes just the name, so its caller passes a null fallback.
    const void* arguments[] = {name.Address(), fallback};
    convert::Raw result{};
    PointerCall(method, object, arguments, &result);
    return convert::Owned::Adopt(result);
}

} // namespace gd::objectcalls
