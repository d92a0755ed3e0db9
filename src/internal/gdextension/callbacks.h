// The callback table On: the handlers each engine callback export reaches, in six groups.
#pragma once

#include "internal/gdextension/interface.h"
#include "internal/gdextension/records.h"
#include "internal/gdextension/values.h"

#include <cstdint>

namespace gd::gdextension {

// Declares the table of function pointers through which engine callbacks reach the library, and
// the C-linkage receivers that the engine is given. The small structs group handlers by concern
// and are nested into Callbacks, whose one instance, On, is filled during start-up and read by the
// exports on each call. Slots start as null, which the exports treat as a missing handler. The
// receivers match the engine's signatures and convert its pointers before the handlers see them,
// so handlers deal in ids and values.
struct CallbacksForEngine {
    void (*Init)(InitializationLevel level) = nullptr;
    void (*Exit)(InitializationLevel level) = nullptr;
};

// The handler gives its answer through result rather than by returning it, so a handler that
// throws early may leave result unwritten.
struct CallbacksForEditor {
    void (*ClassInUseDetection)(PackedArray classes, PackedArray* result) = nullptr;
};

// These take no arguments and return nothing, so a handler keeps what it needs between frames in
// its own state.
struct CallbacksForMainLoop {
    void (*FirstFrame)() = nullptr;
    void (*EveryFrame)() = nullptr;
    void (*FinalFrame)() = nullptr;
};

// A callable is known here only by its FunctionID. Compare and Hash have to agree, as for any
// hashed key: ids that compare equal must give the same hash. Stringify and ArgumentCount report
// failure through the error record as well as by their return value.
struct CallbacksForCallables {
    void (*Call)(FunctionID function, Variant* result, Int count, const Variant* const* arguments,
                 CallError* error) = nullptr;
    Bool (*Validation)(FunctionID function) = nullptr;
    void (*Free)(FunctionID function) = nullptr;
    std::uint32_t (*Hash)(FunctionID function) = nullptr;
    Bool (*Compare)(FunctionID a, FunctionID b) = nullptr;
    Bool (*LessThan)(FunctionID a, FunctionID b) = nullptr;
    String (*Stringify)(FunctionID function, CallError* error) = nullptr;
    Int (*ArgumentCount)(FunctionID function, CallError* error) = nullptr;
};

// Created returns the id that Removed later receives together with the same instance, so the id
// must stay valid until then. An id of 0 is also what a missing or failing Created produces.
struct CallbacksForExtensionBinding {
    ExtensionBindingID (*Created)(ObjectPtr instance) = nullptr;
    void (*Removed)(ObjectPtr instance, ExtensionBindingID binding) = nullptr;
    Bool (*Reference)(ObjectPtr instance, Bool increment) = nullptr;
};

// Handlers for one instance, named by its id. Four of them run methods and differ in what travels
// with the call: CheckedCall and Called use native values, VariantCall uses Variants without a
// count, and DynamicCall adds a count and an error record.
struct CallbacksForExtensionInstance {
    Bool (*Set)(ExtensionInstanceID instance, StringName name, Variant value) = nullptr;
    Bool (*Get)(ExtensionInstanceID instance, StringName name, Variant* result) = nullptr;
    // The type is qualified because the member has the same name and hides it inside this struct;
    // PropertyValidation below needs the qualifier for the same reason. The caller takes over the
    // returned list and frees it with the engine's allocator.
    gdextension::PropertyList (*PropertyList)(ExtensionInstanceID instance) = nullptr;
    Bool (*PropertyHasDefault)(ExtensionInstanceID instance, StringName name) = nullptr;
    Bool (*PropertyGetDefault)(ExtensionInstanceID instance, StringName name,
                               Variant* result) = nullptr;
    // The list wraps a record owned by the engine and lives only for the call, so a handler may
    // edit the entry but must not free or keep the list.
    Bool (*PropertyValidation)(ExtensionInstanceID instance,
                               gdextension::PropertyList property) = nullptr;
    void (*Notification)(ExtensionInstanceID instance, std::int32_t what, Bool reversed) = nullptr;
    String (*Stringify)(ExtensionInstanceID instance) = nullptr;
    Bool (*Reference)(ExtensionInstanceID instance, Bool increment) = nullptr;
    void (*RID)(ExtensionInstanceID instance, std::uint64_t* result) = nullptr;
    // Native values laid out by the method's shape.
    void (*CheckedCall)(ExtensionInstanceID instance, FunctionID method, void* result,
                        const ConstTypePtr* arguments) = nullptr;
    void (*Called)(ExtensionInstanceID instance, std::uintptr_t data, void* result,
                   const ConstTypePtr* arguments) = nullptr;
    void (*VariantCall)(ExtensionInstanceID instance, FunctionID method, Variant* result,
                        const Variant* const* arguments) = nullptr;
    void (*DynamicCall)(ExtensionInstanceID instance, FunctionID method, Variant* result, Int count,
                        const Variant* const* arguments, CallError* error) = nullptr;
    // Reached from both extension_instance_free and extension_script_free. The id should be
    // treated as dead once this returns.
    void (*Free)(ExtensionInstanceID instance) = nullptr;
};

// Create answers with an object and the other two with numbers found by name and hash; null or 0
// is what callers get when a handler is missing or throws.
struct CallbacksForExtensionClass {
    ObjectPtr (*Create)(ExtensionClassID extension_class, Bool notify) = nullptr;
    FunctionID (*Method)(ExtensionClassID extension_class, StringName name,
                         std::uint32_t hash) = nullptr;
    std::uintptr_t (*Caller)(ExtensionClassID extension_class, StringName name,
                             std::uint32_t hash) = nullptr;
};

struct CallbacksForExtensionScript {
    Bool (*Categorization)(ExtensionInstanceID instance, PropertyList category) = nullptr;
    // The one handler in this group that is given no instance, so it must answer from the name
    // alone.
    VariantType (*PropertyType)(StringName name, CallError* error) = nullptr;
    ObjectPtr (*Owner)(ExtensionInstanceID instance) = nullptr;
    void (*PropertyState)(ExtensionInstanceID instance, ScriptInstancePropertyStateAdd add,
                          void* data) = nullptr;
    MethodList (*Methods)(ExtensionInstanceID instance) = nullptr;
    Bool (*HasMethod)(ExtensionInstanceID instance, StringName name) = nullptr;
    Int (*MethodArgumentCount)(ExtensionInstanceID instance, StringName name) = nullptr;
    ObjectPtr (*Get)(ExtensionInstanceID instance) = nullptr;
    Bool (*IsPlaceholder)(ExtensionInstanceID instance) = nullptr;
    ObjectPtr (*Language)(ExtensionInstanceID instance) = nullptr;
};

// Nesting these keeps the paths in On readable, as in On.Extension.Instance.Set, and adds no
// storage beyond the handlers themselves.
struct CallbacksForExtension {
    CallbacksForExtensionBinding Binding;
    CallbacksForExtensionInstance Instance;
    CallbacksForExtensionClass Class;
    CallbacksForExtensionScript Script;
};

// Tasks run on the engine's worker threads, so these handlers can run at the same time as each
// other and as the main thread, and must guard any state they share.
struct CallbacksForThreading {
    void (*Run)(TaskID task) = nullptr;
    void (*RunInGroup)(TaskID task, std::uint32_t index) = nullptr;
};

// The null defaults are constants, so On is initialised before any dynamic initialiser runs, and a
// handler stored from another source's initialiser is not wiped afterwards.
struct Callbacks {
    CallbacksForEngine Engine;
    CallbacksForEditor Editor;
    CallbacksForMainLoop MainLoop;
    CallbacksForCallables Callables;
    CallbacksForExtension Extension;
    CallbacksForThreading Threading;
};

// Update this together with the structs: 2 engine, 1 editor, 3 main loop, 8 callable, 31 extension
// and 2 threading handlers make 47.
inline constexpr int callback_handler_count = 47;
// Holds only while the table consists purely of pointers without padding: 47 times 8 is 376 bytes
// on a 64-bit target. It catches a handler added without updating the count, but not one that has
// no export.
static_assert(sizeof(Callbacks) == callback_handler_count * sizeof(void*));

// Set by the subsystems that own each concern while the library initialises (before the engine
// can call back), then only read. A handler left null makes its export report and return a
// harmless default.
extern Callbacks On;

// Binding callbacks handed to the engine with every instance binding.
extern const InstanceBindingCallbacks instance_binding_callbacks;

// The receiving functions the records handed to the engine point at.
namespace receivers {
extern "C" {
void callable_call(void* user_data, const ConstVariantPtr* arguments, Int count, VariantPtr result,
                   CallError* error);
Bool callable_validation(void* user_data);
void callable_free(void* user_data);
std::uint32_t callable_hash(void* user_data);
Bool callable_compare(void* a, void* b);
Bool callable_less_than(void* a, void* b);
// Both outputs are optional; a null pointer is skipped.
void callable_stringify(void* user_data, Bool* is_valid, StringPtr out);
Int callable_get_argument_count(void* user_data, Bool* is_valid);
void* extension_binding_created(void* token, void* instance);
void extension_binding_removed(void* token, void* instance, void* binding);
Bool extension_instance_set(ClassInstancePtr instance, ConstStringNamePtr name,
                            ConstVariantPtr value);
Bool extension_instance_get(ClassInstancePtr instance, ConstStringNamePtr name, VariantPtr result);
// The returned entries stay allocated until they are passed, with the same count, to
// class_free_property_list_func. Null with a count of 0 means no properties or a failed handler.
const PropertyInfo* extension_instance_property_list(ClassInstancePtr instance,
                                                     std::uint32_t* count);
// The instance is ignored, so list and count alone decide what is freed; the count must be the one
// given out with the list.
void class_free_property_list_func(ClassInstancePtr instance, const PropertyInfo* list,
                                   std::uint32_t count);
Bool extension_instance_property_has_default(ClassInstancePtr instance, ConstStringNamePtr name);
Bool extension_instance_property_get_default(ClassInstancePtr instance, ConstStringNamePtr name,
                                             VariantPtr result);
Bool extension_instance_property_validation(ClassInstancePtr instance, PropertyInfo* property);
void extension_instance_notification(ClassInstancePtr instance, std::int32_t what, Bool reversed);
// With no text from the handler, out still receives a valid empty string and is_valid is 0.
void extension_instance_stringify(ClassInstancePtr instance, Bool* is_valid, StringPtr out);
ObjectPtr extension_class_create(void* class_user_data, Bool notify);
void extension_instance_free(void* class_user_data, ClassInstancePtr instance);
void* extension_class_caller(void* class_user_data, ConstStringNamePtr name, std::uint32_t hash);
void extension_instance_called(ClassInstancePtr instance, ConstStringNamePtr name, void* data,
                               const ConstTypePtr* arguments, TypePtr result);
void extension_instance_dynamic_call(void* method_user_data, ClassInstancePtr instance,
                                     const ConstVariantPtr* arguments, Int count, VariantPtr result,
                                     CallError* error);
void extension_instance_checked_call(void* method_user_data, ClassInstancePtr instance,
                                     const ConstTypePtr* arguments, TypePtr result);
// Answers invalid_method whatever the name and arguments are, and does so only through error; with
// a null error the caller learns nothing.
void extension_script_call(ScriptInstanceDataPtr instance, ConstStringNamePtr method,
                           const ConstVariantPtr* arguments, Int count, VariantPtr result,
                           CallError* error);
void extension_script_get_property_state(ScriptInstanceDataPtr instance,
                                         ScriptInstancePropertyStateAdd add, void* user_data);
Bool extension_script_categorization(ScriptInstanceDataPtr instance, PropertyInfo* category);
ObjectPtr extension_script_get_owner(ScriptInstanceDataPtr instance);
Bool extension_script_has_method(ScriptInstanceDataPtr instance, ConstStringNamePtr name);
Int extension_script_get_method_argument_count(ScriptInstanceDataPtr instance,
                                               ConstStringNamePtr name, Bool* is_valid);
ObjectPtr extension_script_get(ScriptInstanceDataPtr instance);
Bool extension_script_is_placeholder(ScriptInstanceDataPtr instance);
ScriptLanguagePtr extension_script_get_language(ScriptInstanceDataPtr instance);
void extension_script_free(ScriptInstanceDataPtr instance);
} // extern "C"
} // namespace receivers

// The record every script instance shares; static, since the engine keeps a pointer to it.
extern const ScriptInstanceInfo3 script_instance_info;

} // namespace gd::gdextension
