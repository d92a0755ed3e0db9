// The callback table On, the 47 callback exports and the receivers the engine calls.
#include "internal/gdextension/callbacks.h"

#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/report.h"
#include "internal/gdreference/callback_scope.h"
#include "internal/ring/ring.h"

#include <cstring>

namespace gd::gdextension {

// Carries calls from the Godot engine to the handlers stored in On and keeps handler failures from
// crossing back. A receiver turns the engine's raw pointers into ids and values and calls a gd_on_
// export, which names its slot in On and passes it to one of the Dispatch templates; these check
// for null, run the handler and turn an exception into a report plus a fallback.
// extension_script_call and class_free_property_list_func do not go through On. The table is the
// shared state, and it is read afresh on every export call, so a slot must be filled before the
// engine can reach it.
Callbacks On;

const InstanceBindingCallbacks instance_binding_callbacks{
    &receivers::extension_binding_created, &receivers::extension_binding_removed, nullptr};

// Designated initialisers must follow the order in which the fields are declared, so a new entry
// goes at its declared place, not at the end. Several slots point at the extension_instance_
// receivers, which means a script instance and a class instance reach the same handlers in
// On.Extension.Instance. The null slots offer the engine no function, even where On has a handler
// of a similar kind, as with PropertyType and Methods.
const ScriptInstanceInfo3 script_instance_info{
    .set = &receivers::extension_instance_set,
    .get = &receivers::extension_instance_get,
    .get_property_list = &receivers::extension_instance_property_list,
    .free_property_list = &receivers::class_free_property_list_func,
    .get_class_category = &receivers::extension_script_categorization,
    .property_can_revert = &receivers::extension_instance_property_has_default,
    .property_get_revert = &receivers::extension_instance_property_get_default,
    .get_owner = &receivers::extension_script_get_owner,
    .get_property_state = &receivers::extension_script_get_property_state,
    .get_method_list = nullptr,
    .free_method_list = nullptr,
    .get_property_type = nullptr,
    .validate_property = &receivers::extension_instance_property_validation,
    .has_method = &receivers::extension_script_has_method,
    .get_method_argument_count = &receivers::extension_script_get_method_argument_count,
    .call = &receivers::extension_script_call,
    .notification = &receivers::extension_instance_notification,
    .to_string = &receivers::extension_instance_stringify,
    .refcount_incremented = nullptr,
    .refcount_decremented = nullptr,
    .get_script = &receivers::extension_script_get,
    .is_placeholder = &receivers::extension_script_is_placeholder,
    .set_fallback = nullptr,
    .get_fallback = nullptr,
    .get_language = &receivers::extension_script_get_language,
    .free = &receivers::extension_script_free,
};

namespace {

// Whether handlers run without a catch: with GDTRACEBACK=crash an abort is to end the process
// where it was raised, with its whole stack, rather than be reported here.
bool CatchNothing() noexcept {
    // Asked again for each dispatched call, and only after the null check, so a missing handler is
    // reported and answered with the fallback in either mode.
    return cleanup::Environment().traceCrash;
}

// Runs a handler for an export: a null handler or an exception is reported and gives the
// fallback, so nothing escapes into the engine. Under the crash setting an exception meets this
// function's noexcept instead, which ends the process at the throw.
template <typename Result, typename Handler, typename... Arguments>
Result Dispatch(const char* name, Handler handler, Result fallback,
                Arguments... arguments) noexcept {
    // The slot was read from On once, when the export passed it by value, so this test and the
    // call below see the same pointer. Returning here comes before the scope opens, so a missing
    // handler leaves no bracket to close.
    if (handler == nullptr) {
        ReportMissingHandler(name);
        return fallback;
    }
    // The bracket flushes buffered engine calls and ends the reference epoch on the way out.
    gdreference::CallbackScope scope;
    // This call has to stay outside the try block: a matching catch would unwind the stack and
    // lose the frames between the throw and here.
    if (CatchNothing()) {
        return handler(arguments...);
    }
    // The scope was opened outside this block, so it is still open while the catch reports and
    // closes only after the return value has been formed. Arguments go by value, so pointers among
    // them still refer to the caller's storage.
    try {
        return handler(arguments...);
    } catch (...) {
        // Must be called inside the catch block, since the exception being reported is the one
        // currently handled. The caller then gets the fallback, for example a 0 from
        // gd_on_callable_compare when Compare throws.
        ReportCurrentException(name);
        return fallback;
    }
}

// Dispatch for handlers that return nothing. There is no fallback to give, so after a report the
// caller cannot tell a failed call from a completed one, and an output pointer among the arguments
// holds whatever the handler had written before it threw.
template <typename Handler, typename... Arguments>
void DispatchVoid(const char* name, Handler handler, Arguments... arguments) noexcept {
    if (handler == nullptr) {
        // Reported on every call that finds the slot empty; for a per-frame slot such as
        // EveryFrame this point is reached once per frame.
        ReportMissingHandler(name);
        return;
    }
    gdreference::CallbackScope scope;
    if (CatchNothing()) {
        handler(arguments...);
        return;
    }
    try {
        handler(arguments...);
    } catch (...) {
        ReportCurrentException(name);
    }
}

// A call that failed before answering must not look like a success to the engine.
void MarkFailed(CallError* error) noexcept {
    // Only an ok record is changed. If a handler had already stored another error type before
    // throwing, that more exact answer is kept; a null record is allowed and leaves nothing to
    // mark.
    if (error != nullptr && error->type == call_error::ok) {
        error->type = call_error::invalid_method;
    }
}

// The error record comes before the parameter pack because a pack is deduced only in last place,
// yet the handler receives it last. gd_on_callable_call passes error, function, result, count,
// arguments, and the handler is called with function, result, count, arguments, error.
template <typename Handler, typename... Arguments>
void DispatchCall(const char* name, Handler handler, CallError* error,
                  Arguments... arguments) noexcept {
    if (handler == nullptr) {
        ReportMissingHandler(name);
        // The result is not written here, so the error type is the only sign to the caller that no
        // value was produced.
        MarkFailed(error);
        return;
    }
    gdreference::CallbackScope scope;
    if (CatchNothing()) {
        handler(arguments..., error);
        return;
    }
    try {
        handler(arguments..., error);
    } catch (...) {
        ReportCurrentException(name);
        // Marking comes after the handler has stopped, so it sees the handler's final record: ok
        // becomes invalid_method, while an error type the handler set itself stays.
        MarkFailed(error);
    }
}

// A handler that answers the engine with a value and reports through its error record as well
// (a callable's text or argument count, a script property's type): as DispatchCall, with the
// fallback as the answer when it is missing or fails.
template <typename Result, typename Handler, typename... Arguments>
Result DispatchAnswer(const char* name, Handler handler, Result fallback, CallError* error,
                      Arguments... arguments) noexcept {
    if (handler == nullptr) {
        ReportMissingHandler(name);
        // The fallback alone could pass for a real answer, such as nil for a property type, so the
        // record is marked as well and callers must look at it first.
        MarkFailed(error);
        return fallback;
    }
    if (CatchNothing()) {
        return handler(arguments..., error);
    }
    try {
        // The error record is appended after the other arguments, so a handler used here needs it
        // as its last parameter, as Stringify(function, error) has.
        return handler(arguments..., error);
    } catch (...) {
        ReportCurrentException(name);
        MarkFailed(error);
        return fallback;
    }
}

// Copies the bytes behind the engine's pointer into a value the handlers can take. A bytewise copy
// takes no reference on the name, so the result is borrowed from the caller; code that keeps it
// past the call must take its own reference. A null pointer yields the default StringName.
StringName NameAt(ConstStringNamePtr name) {
    StringName value;
    if (name != nullptr) {
        std::memcpy(&value, name, sizeof value);
    }
    return value;
}

// The instance pointer is a number in disguise: its bits are the id, and it is not dereferenced. A
// pointer with the value 0x2A becomes id 42, and a null pointer becomes id 0.
ExtensionInstanceID InstanceOf(const void* instance) noexcept {
    return reinterpret_cast<ExtensionInstanceID>(instance);
}

} // namespace

extern "C" {

// ---- Exports ------------------------------------------------------------------------------------

void gd_on_engine_init(InitializationLevel level) {
    // The string is only the label used in reports, so it has to be kept in step with the slot by
    // hand; the compiler checks the slot's signature but not the text.
    DispatchVoid("On.Engine.Init", On.Engine.Init, level);
}
void gd_on_engine_exit(InitializationLevel level) {
    DispatchVoid("On.Engine.Exit", On.Engine.Exit, level);
}
void gd_on_editor_class_in_use_detection(PackedArray classes, PackedArray* result) {
    // The handler writes its answer through result. If it is missing or throws, nothing here fills
    // result in, so the caller must have put a usable array there beforehand.
    DispatchVoid("On.Editor.ClassInUseDetection", On.Editor.ClassInUseDetection, classes, result);
}
void gd_on_first_frame() {
    DispatchVoid("On.MainLoop.FirstFrame", On.MainLoop.FirstFrame);
}
void gd_on_every_frame() {
    DispatchVoid("On.MainLoop.EveryFrame", On.MainLoop.EveryFrame);
}
void gd_on_final_frame() {
    DispatchVoid("On.MainLoop.FinalFrame", On.MainLoop.FinalFrame);
}

void gd_on_callable_call(FunctionID function, Variant* result, Int count,
                         const Variant* const* arguments, CallError* error) {
    DispatchCall("On.Callables.Call", On.Callables.Call, error, function, result, count, arguments);
}
Bool gd_on_callable_validation(FunctionID function) {
    // Naming Bool explicitly keeps Result from being deduced from the literal: a plain 0 would
    // make it int, and a plain nullptr in the pointer exports would make it std::nullptr_t. The
    // fallback 0 answers that the callable is not valid.
    return Dispatch<Bool>("On.Callables.Validation", On.Callables.Validation, 0, function);
}
void gd_on_callable_free(FunctionID function) {
    DispatchVoid("On.Callables.Free", On.Callables.Free, function);
}
std::uint32_t gd_on_callable_hash(FunctionID function) {
    // A failed hash gives 0, so callables whose hashing fails share one value; telling them apart
    // is then left to the comparison.
    return Dispatch<std::uint32_t>("On.Callables.Hash", On.Callables.Hash, 0, function);
}
Bool gd_on_callable_compare(FunctionID a, FunctionID b) {
    // With the fallback 0, two callables count as different when the comparison fails, even if a
    // and b are the same id.
    return Dispatch<Bool>("On.Callables.Compare", On.Callables.Compare, 0, a, b);
}
Bool gd_on_callable_less_than(FunctionID a, FunctionID b) {
    return Dispatch<Bool>("On.Callables.LessThan", On.Callables.LessThan, 0, a, b);
}
String gd_on_callable_stringify(FunctionID function, CallError* error) {
    return DispatchAnswer<String>("On.Callables.Stringify", On.Callables.Stringify, String{}, error,
                                  function);
}
Int gd_on_callable_get_argument_count(FunctionID function, CallError* error) {
    // The fallback is -1 because 0 is a real answer, a callable that takes no arguments.
    return DispatchAnswer<Int>("On.Callables.ArgumentCount", On.Callables.ArgumentCount, -1, error,
                               function);
}

ExtensionBindingID gd_on_extension_binding_created(ObjectPtr instance) {
    // The fallback id 0 turns into a null binding pointer in extension_binding_created.
    return Dispatch<ExtensionBindingID>("On.Extension.Binding.Created",
                                        On.Extension.Binding.Created, 0, instance);
}
void gd_on_extension_binding_removed(ObjectPtr instance, ExtensionBindingID binding) {
    DispatchVoid("On.Extension.Binding.Removed", On.Extension.Binding.Removed, instance, binding);
}
Bool gd_on_extension_binding_reference(ObjectPtr instance, Bool increment) {
    return Dispatch<Bool>("On.Extension.Binding.Reference", On.Extension.Binding.Reference, 0,
                          instance, increment);
}

Bool gd_on_extension_instance_set(ExtensionInstanceID instance, StringName name, Variant value) {
    // Name and value are passed by value, so the handler works on its own copies of the handles.
    // The fallback 0 says the property was not set.
    return Dispatch<Bool>("On.Extension.Instance.Set", On.Extension.Instance.Set, 0, instance, name,
                          value);
}
Bool gd_on_extension_instance_get(ExtensionInstanceID instance, StringName name, Variant* result) {
    // The Bool, not result, tells whether a value was found; after a failure result may be
    // unwritten.
    return Dispatch<Bool>("On.Extension.Instance.Get", On.Extension.Instance.Get, 0, instance, name,
                          result);
}
PropertyList gd_on_extension_instance_property_list(ExtensionInstanceID instance) {
    // A null list is also what a failure gives, and extension_instance_property_list turns it into
    // an empty list with a count of 0.
    return Dispatch<PropertyList>("On.Extension.Instance.PropertyList",
                                  On.Extension.Instance.PropertyList, nullptr, instance);
}
Bool gd_on_extension_instance_property_has_default(ExtensionInstanceID instance, StringName name) {
    return Dispatch<Bool>("On.Extension.Instance.PropertyHasDefault",
                          On.Extension.Instance.PropertyHasDefault, 0, instance, name);
}
Bool gd_on_extension_instance_property_get_default(ExtensionInstanceID instance, StringName name,
                                                   Variant* result) {
    return Dispatch<Bool>("On.Extension.Instance.PropertyGetDefault",
                          On.Extension.Instance.PropertyGetDefault, 0, instance, name, result);
}
Bool gd_on_extension_instance_property_validation(ExtensionInstanceID instance,
                                                  PropertyList property) {
    return Dispatch<Bool>("On.Extension.Instance.PropertyValidation",
                          On.Extension.Instance.PropertyValidation, 0, instance, property);
}
void gd_on_extension_instance_notification(ExtensionInstanceID instance, std::int32_t what,
                                           Bool reversed) {
    DispatchVoid("On.Extension.Instance.Notification", On.Extension.Instance.Notification, instance,
                 what, reversed);
}
String gd_on_extension_instance_stringify(ExtensionInstanceID instance) {
    return Dispatch<String>("On.Extension.Instance.Stringify", On.Extension.Instance.Stringify,
                            String{}, instance);
}
Bool gd_on_extension_instance_reference(ExtensionInstanceID instance, Bool increment) {
    return Dispatch<Bool>("On.Extension.Instance.Reference", On.Extension.Instance.Reference, 0,
                          instance, increment);
}
void gd_on_extension_instance_rid(ExtensionInstanceID instance, std::uint64_t* result) {
    DispatchVoid("On.Extension.Instance.RID", On.Extension.Instance.RID, instance, result);
}
void gd_on_extension_instance_checked_call(ExtensionInstanceID instance, FunctionID method,
                                           void* result, const ConstTypePtr* arguments) {
    DispatchVoid("On.Extension.Instance.CheckedCall", On.Extension.Instance.CheckedCall, instance,
                 method, result, arguments);
}
void gd_on_extension_instance_called(ExtensionInstanceID instance, std::uintptr_t data,
                                     void* result, const ConstTypePtr* arguments) {
    DispatchVoid("On.Extension.Instance.Called", On.Extension.Instance.Called, instance, data,
                 result, arguments);
}
void gd_on_extension_instance_variant_call(ExtensionInstanceID instance, FunctionID method,
                                           Variant* result, const Variant* const* arguments) {
    // Neither a count nor an error record travels with this call, so the handler must know the
    // number of arguments from the method, and a failure is visible only in the report.
    DispatchVoid("On.Extension.Instance.VariantCall", On.Extension.Instance.VariantCall, instance,
                 method, result, arguments);
}
void gd_on_extension_instance_dynamic_call(ExtensionInstanceID instance, FunctionID method,
                                           Variant* result, Int count,
                                           const Variant* const* arguments, CallError* error) {
    // Unlike the checked and variant calls, the argument count comes from the caller and may not
    // match the method; the error record is where the handler reports that.
    DispatchCall("On.Extension.Instance.DynamicCall", On.Extension.Instance.DynamicCall, error,
                 instance, method, result, count, arguments);
}
void gd_on_extension_instance_free(ExtensionInstanceID instance) {
    DispatchVoid("On.Extension.Instance.Free", On.Extension.Instance.Free, instance);
}

ObjectPtr gd_on_extension_class_create(ExtensionClassID extension_class, Bool notify) {
    // On failure the answer is a null object, which extension_class_create passes on unchanged.
    return Dispatch<ObjectPtr>("On.Extension.Class.Create", On.Extension.Class.Create, nullptr,
                               extension_class, notify);
}
FunctionID gd_on_extension_class_method(ExtensionClassID extension_class, StringName name,
                                        std::uint32_t hash) {
    // The name is paired with a hash so that a handler can tell signatures of the same name apart;
    // 0 is the answer on failure, so it should not be a usable method id.
    return Dispatch<FunctionID>("On.Extension.Class.Method", On.Extension.Class.Method, 0,
                                extension_class, name, hash);
}
std::uintptr_t gd_on_extension_class_caller(ExtensionClassID extension_class, StringName name,
                                            std::uint32_t hash) {
    return Dispatch<std::uintptr_t>("On.Extension.Class.Caller", On.Extension.Class.Caller, 0,
                                    extension_class, name, hash);
}

Bool gd_on_extension_script_categorization(ExtensionInstanceID instance, PropertyList category) {
    return Dispatch<Bool>("On.Extension.Script.Categorization", On.Extension.Script.Categorization,
                          0, instance, category);
}
VariantType gd_on_extension_script_get_property_type(StringName name, CallError* error) {
    // The handler gets no instance, only the name. Since nil is also a proper property type, the
    // error record has to be read to tell an answer from a failure.
    return DispatchAnswer<VariantType>("On.Extension.Script.PropertyType",
                                       On.Extension.Script.PropertyType, variant_type::nil, error,
                                       name);
}
ObjectPtr gd_on_extension_script_get_owner(ExtensionInstanceID instance) {
    return Dispatch<ObjectPtr>("On.Extension.Script.Owner", On.Extension.Script.Owner, nullptr,
                               instance);
}
void gd_on_extension_script_get_property_state(ExtensionInstanceID instance,
                                               ScriptInstancePropertyStateAdd add, void* data) {
    // The add function and its data belong together: the handler calls add once for each property
    // it reports and must hand data back untouched.
    DispatchVoid("On.Extension.Script.PropertyState", On.Extension.Script.PropertyState, instance,
                 add, data);
}
MethodList gd_on_extension_script_get_methods(ExtensionInstanceID instance) {
    return Dispatch<MethodList>("On.Extension.Script.Methods", On.Extension.Script.Methods, nullptr,
                                instance);
}
Bool gd_on_extension_script_has_method(ExtensionInstanceID instance, StringName name) {
    return Dispatch<Bool>("On.Extension.Script.HasMethod", On.Extension.Script.HasMethod, 0,
                          instance, name);
}
Int gd_on_extension_script_get_method_argument_count(ExtensionInstanceID instance,
                                                     StringName name) {
    return Dispatch<Int>("On.Extension.Script.MethodArgumentCount",
                         On.Extension.Script.MethodArgumentCount, 0, instance, name);
}
ObjectPtr gd_on_extension_script_get(ExtensionInstanceID instance) {
    return Dispatch<ObjectPtr>("On.Extension.Script.Get", On.Extension.Script.Get, nullptr,
                               instance);
}
Bool gd_on_extension_script_is_placeholder(ExtensionInstanceID instance) {
    return Dispatch<Bool>("On.Extension.Script.IsPlaceholder", On.Extension.Script.IsPlaceholder, 0,
                          instance);
}
ObjectPtr gd_on_extension_script_get_language(ExtensionInstanceID instance) {
    return Dispatch<ObjectPtr>("On.Extension.Script.Language", On.Extension.Script.Language,
                               nullptr, instance);
}

void gd_on_worker_thread_pool_task(void* task) {
    // The pool's user pointer holds the task id itself, not an address to read, so it is cast back
    // rather than dereferenced. An exception is caught in DispatchVoid before it can leave the
    // worker thread's callback.
    DispatchVoid("On.Threading.Run", On.Threading.Run, reinterpret_cast<TaskID>(task));
}
void gd_on_worker_thread_pool_group_task(void* task, std::uint32_t index) {
    DispatchVoid("On.Threading.RunInGroup", On.Threading.RunInGroup, reinterpret_cast<TaskID>(task),
                 index);
}

} // extern "C"

// ---- Receivers ----------------------------------------------------------------------------------

namespace receivers {
extern "C" {

// Godot's order is arguments, count, result, while the export wants result, count, arguments, so
// the values are rearranged here. The argument array is reinterpreted in place, without a copy,
// and so is valid only as long as the engine's own array.
void callable_call(void* user_data, const ConstVariantPtr* arguments, Int count, VariantPtr result,
                   CallError* error) {
    gd_on_callable_call(reinterpret_cast<FunctionID>(user_data), static_cast<Variant*>(result),
                        count, reinterpret_cast<const Variant* const*>(arguments), error);
}
Bool callable_validation(void* user_data) {
    return gd_on_callable_validation(reinterpret_cast<FunctionID>(user_data));
}
// The user data carries the function id by value, so there is no allocation behind the pointer to
// release here; whatever the id stands for is left to the Free handler.
void callable_free(void* user_data) {
    gd_on_callable_free(reinterpret_cast<FunctionID>(user_data));
}
std::uint32_t callable_hash(void* user_data) {
    return gd_on_callable_hash(reinterpret_cast<FunctionID>(user_data));
}
Bool callable_compare(void* a, void* b) {
    return gd_on_callable_compare(reinterpret_cast<FunctionID>(a), reinterpret_cast<FunctionID>(b));
}
Bool callable_less_than(void* a, void* b) {
    return gd_on_callable_less_than(reinterpret_cast<FunctionID>(a),
                                    reinterpret_cast<FunctionID>(b));
}

// Turns the handler's error record into the validity flag Godot expects. If the handler throws,
// DispatchAnswer changes the record from ok to invalid_method, so is_valid becomes 0 and out
// receives a default String. Either output pointer may be null.
void callable_stringify(void* user_data, Bool* is_valid, StringPtr out) {
    CallError error{};
    const String text = gd_on_callable_stringify(reinterpret_cast<FunctionID>(user_data), &error);
    if (is_valid != nullptr) {
        *is_valid = error.type == call_error::ok ? 1 : 0;
    }
    if (out != nullptr) {
        const String written =
            error.type == call_error::ok && error.argument == 0 ? text : String{};
        // The handle is copied as raw bytes, so out is treated as storage to be filled; a value it
        // held before is overwritten without being released.
        std::memcpy(out, &written, sizeof written);
    }
}

// A handler answering 2 with an untouched record gives is_valid 1 and a count of 2. One that
// throws gives is_valid 0 and -1, because DispatchAnswer marks the record and this function then
// ignores the count.
Int callable_get_argument_count(void* user_data, Bool* is_valid) {
    CallError error{};
    const Int count =
        gd_on_callable_get_argument_count(reinterpret_cast<FunctionID>(user_data), &error);
    if (is_valid != nullptr) {
        *is_valid = error.type == call_error::ok ? 1 : 0;
    }
    return error.type == call_error::ok && error.argument == 0 ? count : -1;
}

// The first parameter, the binding token, is not used. The returned id travels as a pointer value
// and comes back as the binding argument of extension_binding_removed, where the cast is reversed.
void* extension_binding_created(void*, void* instance) {
    return reinterpret_cast<void*>(gd_on_extension_binding_created(instance));
}
void extension_binding_removed(void*, void* instance, void* binding) {
    gd_on_extension_binding_removed(instance, reinterpret_cast<ExtensionBindingID>(binding));
}

Bool extension_instance_set(ClassInstancePtr instance, ConstStringNamePtr name,
                            ConstVariantPtr value) {
    // Starts as a default Variant so that a null value pointer still passes something definite.
    // Copying bytes takes no reference on what the Variant holds, so a handler that stores it must
    // secure its own.
    Variant copy;
    if (value != nullptr) {
        std::memcpy(&copy, value, sizeof copy);
    }
    return gd_on_extension_instance_set(InstanceOf(instance), NameAt(name), copy);
}
// The engine's result storage goes straight to the handler, which writes the value in place; there
// is no temporary here that would protect it from a partly finished write.
Bool extension_instance_get(ClassInstancePtr instance, ConstStringNamePtr name, VariantPtr result) {
    return gd_on_extension_instance_get(InstanceOf(instance), NameAt(name),
                                        static_cast<Variant*>(result));
}

const PropertyInfo* extension_instance_property_list(ClassInstancePtr instance,
                                                     std::uint32_t* count) {
    // Ownership of the returned list comes to this function. The handler must have allocated the
    // header and its metadata with the engine's allocator, because they are released with
    // engine.mem_free below.
    PropertyList list = gd_on_extension_instance_property_list(InstanceOf(instance));
    if (list == nullptr) {
        if (count != nullptr) {
            *count = 0;
        }
        return nullptr;
    }
    try {
        // The engine hands back only the entry array; the header and metadata go now, the
        // entries and their cells in class_free_property_list_func.
        const PropertyInfo* entries = list->entries;
        // The count lives in the header, so it has to be read before the header is freed. With
        // three entries the engine gets the entry pointer and 3, and needs both later to free the
        // array.
        if (count != nullptr) {
            *count = static_cast<std::uint32_t>(list->count);
        }
        // The metadata pointer is itself a field of the header, so this block goes first; after
        // the header is freed it could no longer be reached.
        if (list->metadata != nullptr) {
            engine.mem_free(list->metadata);
        }
        engine.mem_free(list);
        return entries;
    } catch (...) {
        // The caller sees an empty list, null with a count of 0, so it has no entries to walk even
        // if the count had already been stored.
        ReportCurrentException("extension_instance_property_list");
        if (count != nullptr) {
            *count = 0;
        }
        return nullptr;
    }
}

void class_free_property_list_func(ClassInstancePtr, const PropertyInfo* list,
                                   std::uint32_t count) {
    // This path does not pass through a Dispatch template, so it needs its own catch to keep an
    // exception out of the engine.
    try {
        free_property_entries(list, count);
    } catch (...) {
        ReportCurrentException("class_free_property_list_func");
    }
}

Bool extension_instance_property_has_default(ClassInstancePtr instance, ConstStringNamePtr name) {
    return gd_on_extension_instance_property_has_default(InstanceOf(instance), NameAt(name));
}
Bool extension_instance_property_get_default(ClassInstancePtr instance, ConstStringNamePtr name,
                                             VariantPtr result) {
    return gd_on_extension_instance_property_get_default(InstanceOf(instance), NameAt(name),
                                                         static_cast<Variant*>(result));
}

Bool extension_instance_property_validation(ClassInstancePtr instance, PropertyInfo* property) {
    // Wraps the engine's single record in a one-entry list so the handler can use the ordinary
    // list type. The entries pointer is the engine's own, so changes land directly in its record.
    // The wrapper sits on the stack: the handler must neither keep nor free it.
    PropertyListRecord list{1, 1, property, nullptr};
    return gd_on_extension_instance_property_validation(InstanceOf(instance), &list);
}

void extension_instance_notification(ClassInstancePtr instance, std::int32_t what, Bool reversed) {
    gd_on_extension_instance_notification(InstanceOf(instance), what, reversed);
}

void extension_instance_stringify(ClassInstancePtr instance, Bool* is_valid, StringPtr out) {
    const String text = gd_on_extension_instance_stringify(InstanceOf(instance));
    // The handler has already run behind Dispatch's own catch; this block covers the engine call
    // below, which builds the empty string.
    try {
        // A raw handle of zero stands for no text, so it takes the second path, where out still
        // becomes a constructed string and is_valid says 0.
        if (text.raw != 0) {
            if (out != nullptr) {
                std::memcpy(out, &text, sizeof text);
            }
            if (is_valid != nullptr) {
                *is_valid = 1;
            }
            return;
        }
        if (out != nullptr) {
            engine.string_new_with_latin1_chars(out, "");
        }
        if (is_valid != nullptr) {
            *is_valid = 0;
        }
    } catch (...) {
        ReportCurrentException("extension_instance_stringify");
    }
}

// Godot's notify flag is reduced to exactly 0 or 1 before the handler sees it, so 255 arrives as
// 1. The flush runs even when creation failed and made is null, and a std::exception from it is
// reported without changing the object returned.
ObjectPtr extension_class_create(void* class_user_data, Bool notify) {
    ObjectPtr made = gd_on_extension_class_create(
        reinterpret_cast<ExtensionClassID>(class_user_data), notify != 0 ? 1 : 0);
    // What the new instance's set-up buffered reaches the engine before the engine uses it.
    try {
        ring::FlushBeforeCall();
    } catch (const std::exception& error) {
        ReportError(error.what(), "extension_class_create", __FILE__, __LINE__);
    }
    return made;
}
void extension_instance_free(void*, ClassInstancePtr instance) {
    gd_on_extension_instance_free(InstanceOf(instance));
}
// The integer answer is carried as a pointer, and extension_instance_called casts its data pointer
// back to the same integer type. The fallback 0 becomes a null pointer.
void* extension_class_caller(void* class_user_data, ConstStringNamePtr name, std::uint32_t hash) {
    return reinterpret_cast<void*>(gd_on_extension_class_caller(
        reinterpret_cast<ExtensionClassID>(class_user_data), NameAt(name), hash));
}
// The method name is ignored: data alone tells the handler what to run. Result and arguments
// change places between the engine's order and the export's.
void extension_instance_called(ClassInstancePtr instance, ConstStringNamePtr, void* data,
                               const ConstTypePtr* arguments, TypePtr result) {
    gd_on_extension_instance_called(InstanceOf(instance), reinterpret_cast<std::uintptr_t>(data),
                                    result, arguments);
}
// The method id arrives as the method's user data, fixed when the method was described to the
// engine, so no lookup by name is needed here. The error record is passed through, so DispatchCall
// marks the engine's own record on failure.
void extension_instance_dynamic_call(void* method_user_data, ClassInstancePtr instance,
                                     const ConstVariantPtr* arguments, Int count, VariantPtr result,
                                     CallError* error) {
    gd_on_extension_instance_dynamic_call(
        InstanceOf(instance), reinterpret_cast<FunctionID>(method_user_data),
        static_cast<Variant*>(result), count, reinterpret_cast<const Variant* const*>(arguments),
        error);
}
// A script call names its method by the engine's StringName, and a name is no method id: the
// library makes no script instances and keeps no method table by name for them, so the call is
// answered as one to a method that is not there (never with the name's address standing in for
// an id, which would run whatever method happened to have that number).
void extension_script_call(ScriptInstanceDataPtr, ConstStringNamePtr, const ConstVariantPtr*, Int,
                           VariantPtr, CallError* error) {
    // All three fields are set, so no argument index or expected type left from an earlier use of
    // the record can be read as part of this error. The result is not touched.
    if (error != nullptr) {
        error->type = call_error::invalid_method;
        error->argument = 0;
        error->expected = 0;
    }
}
// There is no count and no error record: arguments and result are native values whose number and
// layout follow from the method, so a failed handler is only reported.
void extension_instance_checked_call(void* method_user_data, ClassInstancePtr instance,
                                     const ConstTypePtr* arguments, TypePtr result) {
    gd_on_extension_instance_checked_call(
        InstanceOf(instance), reinterpret_cast<FunctionID>(method_user_data), result, arguments);
}

void extension_script_get_property_state(ScriptInstanceDataPtr instance,
                                         ScriptInstancePropertyStateAdd add, void* user_data) {
    gd_on_extension_script_get_property_state(InstanceOf(instance), add, user_data);
}
Bool extension_script_categorization(ScriptInstanceDataPtr instance, PropertyInfo* category) {
    PropertyListRecord list{0, 0, category, nullptr};
    return gd_on_extension_script_categorization(InstanceOf(instance), &list);
}
ObjectPtr extension_script_get_owner(ScriptInstanceDataPtr instance) {
    return gd_on_extension_script_get_owner(InstanceOf(instance));
}
Bool extension_script_has_method(ScriptInstanceDataPtr instance, ConstStringNamePtr name) {
    return gd_on_extension_script_has_method(InstanceOf(instance), NameAt(name));
}
Int extension_script_get_method_argument_count(ScriptInstanceDataPtr instance,
                                               ConstStringNamePtr name, Bool* is_valid) {
    if (is_valid != nullptr) {
        *is_valid = 1;
    }
    return gd_on_extension_script_get_method_argument_count(InstanceOf(instance), NameAt(name));
}
ObjectPtr extension_script_get(ScriptInstanceDataPtr instance) {
    return gd_on_extension_script_get(InstanceOf(instance));
}
Bool extension_script_is_placeholder(ScriptInstanceDataPtr instance) {
    return gd_on_extension_script_is_placeholder(InstanceOf(instance));
}
ScriptLanguagePtr extension_script_get_language(ScriptInstanceDataPtr instance) {
    return gd_on_extension_script_get_language(InstanceOf(instance));
}
// Script instances are released through the same On.Extension.Instance.Free handler as class
// instances, so that handler must accept ids from both sources.
void extension_script_free(ScriptInstanceDataPtr instance) {
    gd_on_extension_instance_free(InstanceOf(instance));
}

} // extern "C"
} // namespace receivers

} // namespace gd::gdextension
