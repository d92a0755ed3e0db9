// The library's exported functions: the two entries, the host-mode main and the 47 callbacks.
#pragma once

#include "internal/gdextension/interface.h"
#include "internal/gdextension/records.h"
#include "internal/gdextension/values.h"

#include <cstdint>

#ifdef _WIN32
// Puts the function in the DLL's export table, where the engine can find the entry by name.
#define GD_EXPORT __declspec(dllexport)
#else
// Keeps the symbol visible even when the library is built with hidden visibility as the default.
#define GD_EXPORT __attribute__((visibility("default")))
#endif

// Declared inside the namespace for their parameter types; C linkage keeps the plain names.
namespace gd::gdextension {
// Two entries, one host-mode main and 47 callbacks make 50. Adding or removing a declaration below
// means changing this number by hand.
inline constexpr int export_count = 50;

extern "C" {

GD_EXPORT Bool gd_extension_init(InterfaceGetProcAddress get_proc_address, ClassLibraryPtr library,
                                 Initialization* initialization);
// Pins the library for the life of the process, then does what gd_extension_init does.
GD_EXPORT Bool gd_extension_init_pinned(InterfaceGetProcAddress get_proc_address,
                                        ClassLibraryPtr library, Initialization* initialization);
// Host mode: runs the game's main function on the caller's thread.
GD_EXPORT void gd_host_main();

// Reached through engine_init, once for each level the engine brings up.
GD_EXPORT void gd_on_engine_init(InitializationLevel level);
// Reached through engine_exit, with the level that is being taken down.
GD_EXPORT void gd_on_engine_exit(InitializationLevel level);
// The answer goes out through result, while the class list comes in by value.
GD_EXPORT void gd_on_editor_class_in_use_detection(PackedArray classes, PackedArray* result);
// Load registers this and the next two as main-loop callbacks. In that record the final frame
// comes second and the every-frame callback third, unlike the order here.
GD_EXPORT void gd_on_first_frame();
GD_EXPORT void gd_on_every_frame();
GD_EXPORT void gd_on_final_frame();

// The FunctionID picks the target. The arguments are count pointers to variants, the return value
// goes to result, and a failed call is reported through error.
GD_EXPORT void gd_on_callable_call(FunctionID function, Variant* result, Int count,
                                   const Variant* const* arguments, CallError* error);
GD_EXPORT Bool gd_on_callable_validation(FunctionID function);
GD_EXPORT void gd_on_callable_free(FunctionID function);
// Callables that gd_on_callable_compare finds equal need equal hashes, or look-ups in hashed
// containers fail.
GD_EXPORT std::uint32_t gd_on_callable_hash(FunctionID function);
GD_EXPORT Bool gd_on_callable_compare(FunctionID a, FunctionID b);
// Needs a strict order: for equal callables it has to be false both ways round.
GD_EXPORT Bool gd_on_callable_less_than(FunctionID a, FunctionID b);
GD_EXPORT String gd_on_callable_stringify(FunctionID function, CallError* error);
GD_EXPORT Int gd_on_callable_get_argument_count(FunctionID function, CallError* error);

// The returned id is the library's handle for the binding; the same type comes back in
// gd_on_extension_binding_removed.
GD_EXPORT ExtensionBindingID gd_on_extension_binding_created(ObjectPtr instance);
GD_EXPORT void gd_on_extension_binding_removed(ObjectPtr instance, ExtensionBindingID binding);
// One function serves both directions: increment is non-zero when a reference is added and zero
// when one is dropped.
GD_EXPORT Bool gd_on_extension_binding_reference(ObjectPtr instance, Bool increment);

// The Bool says whether the property was handled, so an unknown name should give 0 rather than an
// error.
GD_EXPORT Bool gd_on_extension_instance_set(ExtensionInstanceID instance, StringName name,
                                            Variant value);
GD_EXPORT Bool gd_on_extension_instance_get(ExtensionInstanceID instance, StringName name,
                                            Variant* result);
GD_EXPORT PropertyList gd_on_extension_instance_property_list(ExtensionInstanceID instance);
// The companion below delivers the default value itself; this one answers only whether there is
// one.
GD_EXPORT Bool gd_on_extension_instance_property_has_default(ExtensionInstanceID instance,
                                                             StringName name);
GD_EXPORT Bool gd_on_extension_instance_property_get_default(ExtensionInstanceID instance,
                                                             StringName name, Variant* result);
GD_EXPORT Bool gd_on_extension_instance_property_validation(ExtensionInstanceID instance,
                                                            PropertyList property);
GD_EXPORT void gd_on_extension_instance_notification(ExtensionInstanceID instance,
                                                     std::int32_t what, Bool reversed);
GD_EXPORT String gd_on_extension_instance_stringify(ExtensionInstanceID instance);
GD_EXPORT Bool gd_on_extension_instance_reference(ExtensionInstanceID instance, Bool increment);
// The 64-bit id is written through result instead of being returned.
GD_EXPORT void gd_on_extension_instance_rid(ExtensionInstanceID instance, std::uint64_t* result);
// Typed arguments come without a count, so the callee must know the method's signature from the
// FunctionID.
GD_EXPORT void gd_on_extension_instance_checked_call(ExtensionInstanceID instance,
                                                     FunctionID method, void* result,
                                                     const ConstTypePtr* arguments);
// Takes a pointer-sized data value in place of a FunctionID; gd_on_extension_class_caller returns
// a value of that same type.
GD_EXPORT void gd_on_extension_instance_called(ExtensionInstanceID instance, std::uintptr_t data,
                                               void* result, const ConstTypePtr* arguments);
// Arguments are variants here, but again without a count or an error record.
GD_EXPORT void gd_on_extension_instance_variant_call(ExtensionInstanceID instance,
                                                     FunctionID method, Variant* result,
                                                     const Variant* const* arguments);
// The fully checked form: it alone of the four instance calls receives both an argument count and
// an error record.
GD_EXPORT void gd_on_extension_instance_dynamic_call(ExtensionInstanceID instance,
                                                     FunctionID method, Variant* result, Int count,
                                                     const Variant* const* arguments,
                                                     CallError* error);
// Ends the life of the instance id, which must not be used afterwards.
GD_EXPORT void gd_on_extension_instance_free(ExtensionInstanceID instance);

// notify says whether the new object should be sent its post-initialise notification.
GD_EXPORT ObjectPtr gd_on_extension_class_create(ExtensionClassID extension_class, Bool notify);
// The hash belongs to the virtual method's signature, so a name match alone does not prove that
// the parameters agree.
GD_EXPORT FunctionID gd_on_extension_class_method(ExtensionClassID extension_class, StringName name,
                                                  std::uint32_t hash);
GD_EXPORT std::uintptr_t gd_on_extension_class_caller(ExtensionClassID extension_class,
                                                      StringName name, std::uint32_t hash);

GD_EXPORT Bool gd_on_extension_script_categorization(ExtensionInstanceID instance,
                                                     PropertyList category);
GD_EXPORT VariantType gd_on_extension_script_get_property_type(StringName name, CallError* error);
GD_EXPORT ObjectPtr gd_on_extension_script_get_owner(ExtensionInstanceID instance);
// The result is delivered through add, called once per property with data passed along unchanged.
GD_EXPORT void gd_on_extension_script_get_property_state(ExtensionInstanceID instance,
                                                         ScriptInstancePropertyStateAdd add,
                                                         void* data);
GD_EXPORT MethodList gd_on_extension_script_get_methods(ExtensionInstanceID instance);
GD_EXPORT Bool gd_on_extension_script_has_method(ExtensionInstanceID instance, StringName name);
// Zero is a real answer here, for a method that takes no arguments.
GD_EXPORT Int gd_on_extension_script_get_method_argument_count(ExtensionInstanceID instance,
                                                               StringName name);
GD_EXPORT ObjectPtr gd_on_extension_script_get(ExtensionInstanceID instance);
GD_EXPORT Bool gd_on_extension_script_is_placeholder(ExtensionInstanceID instance);
GD_EXPORT ObjectPtr gd_on_extension_script_get_language(ExtensionInstanceID instance);

GD_EXPORT void gd_on_worker_thread_pool_task(void* task);
// Runs once per element of the group, possibly on several threads at once, with index telling the
// runs apart.
GD_EXPORT void gd_on_worker_thread_pool_group_task(void* task, std::uint32_t index);
} // extern "C"
} // namespace gd::gdextension
