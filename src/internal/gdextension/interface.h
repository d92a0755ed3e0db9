// Our declarations of the engine's extension interface: records, callbacks, the operation table.
#pragma once

// Everything here is plain C data and C function-pointer types, so the same declarations serve
// the library, the stand-in engine and any extern "C" function that names them. x86-64 has one
// calling convention on each supported system (System V on Linux, Microsoft x64 on Windows), and
// the engine uses the platform default, so no convention attribute appears. The scalars, pointer
// types, codes and pointer-call function types they stand on are in types.h.

#include "internal/gdextension/types.h"

#include <cstddef>
#include <cstdint>

namespace gd::gdextension {

extern "C" {

// ---- Records -----------------------------------------------------------------------------------

struct GodotVersion2 {
    // The hand-made look-ups read a major version of 0 as "no load has finished", so a filled
    // record must have a non-zero value here.
    std::uint32_t major;
    // Compare it only together with major: 4.1 is newer than 3.6 although its minor number is
    // smaller.
    std::uint32_t minor;
    // The maintenance number; it is 0 for the first release of a minor version.
    std::uint32_t patch;
    // One byte per number, so versions compare as plain integers: 4.10.2 gives 0x040A02, which is
    // greater than 0x040901 for 4.9.1. A decimal or text comparison would get that pair wrong.
    std::uint32_t hex; // 0xMMmmpp
    // A release label such as "stable". This pointer and the other text pointers in the record
    // refer to the engine's own text: the library keeps the pointer and must not free it.
    const char* status;
    // Names the kind of build, for example an official or a custom one, so two engines with equal
    // numbers can still differ here.
    const char* build;
    // Identifies the source revision the engine was built from; it is text, not a number to
    // compute with.
    const char* hash;
    // Dates the source revision, not the moment of the build or of the load. The 64-bit type also
    // forces the record to 8-byte alignment.
    std::uint64_t timestamp; // seconds since the epoch
    // The complete version text made for display. For decisions in code use the numbers, since the
    // wording is meant for people.
    const char* string;
};

using InitializeFunction = void (*)(void* user_data, InitializationLevel level);
using DeinitializeFunction = void (*)(void* user_data, InitializationLevel level);

// The engine passes this record in empty and reads it after the entry returns 1. Load fills all
// four members; leaving one unset would make the engine call or pass an undefined value.
struct Initialization {
    // The lowest level at which the library wants to be called. Levels rise from core through
    // servers and scene to editor, so a higher value here would skip the hook calls for the lower
    // ones.
    InitializationLevel minimum_initialization_level;
    // Handed back unchanged as the first argument of both hooks. Load stores null because the
    // library keeps its state in globals.
    void* user_data;
    // Called once per level in rising order, so work that depends on scene classes must wait for
    // the scene level.
    InitializeFunction initialize;
    // Called with the levels in falling order, the reverse of start-up, so what was set up last is
    // taken down first.
    DeinitializeFunction deinitialize;
};

using MainLoopStartupCallback = void (*)();
using MainLoopShutdownCallback = void (*)();
using MainLoopFrameCallback = void (*)();

// Registered as a whole through register_main_loop_callbacks. The three pointers have one and the
// same signature, so the compiler cannot tell them apart: an initialiser has to follow the member
// order.
struct MainLoopCallbacks {
    // Runs once when the main loop starts, after the initialisation levels are up.
    MainLoopStartupCallback startup;
    // Runs once when the main loop ends, while the engine is still up, which makes it the place to
    // let go of engine objects before the levels are taken down.
    MainLoopShutdownCallback shutdown;
    // Runs for each frame of the main loop on the engine's main thread, so time spent here adds
    // directly to the frame.
    MainLoopFrameCallback frame;
};

// Describes one property, argument or return value. The names and the hint text are pointers to
// engine values held elsewhere, so those values must outlive the use of the record; copying the
// record does not copy them.
struct PropertyInfo {
    // In a return value, Nil normally means that nothing is returned. A bit in usage can change
    // that to mean "a variant of whatever type".
    VariantType type;
    // Points to a StringName, not to C text; passing a char pointer would compile wherever the
    // pointer types are untyped and then be read as an interned name.
    StringNamePtr name;
    // Gives the class when type is an object. For plain types it refers to an empty name.
    StringNamePtr class_name;
    // Selects how hint_string is to be read, so the two must be set together: a range hint goes
    // with text such as "0,100,1", while an enum hint expects a list of names.
    std::uint32_t hint;
    // A String, unlike the two names above, which are StringNames; the two engine types are not
    // interchangeable even though both are passed as pointers.
    StringPtr hint_string;
    // A set of bits, combined with or, that decides among other things whether the property is
    // stored with the scene and shown in the editor. A value of 0 therefore gives a property that
    // is neither stored nor shown.
    std::uint32_t usage;
};

// Describes a method for the lists that a script instance returns. ClassMethodInfo is the separate
// record for registering methods of extension classes; it has another layout and cannot stand in
// for this one.
struct MethodInfo {
    StringNamePtr name;
    // Embedded by value, so its 48 bytes lie inside this record: it starts at 8 and the next
    // member at 56.
    PropertyInfo return_value;
    // Bits that mark the method as, for example, const, static, virtual or taking a variable
    // number of arguments.
    std::uint32_t flags;
    // Signed, unlike the counts around it. It shares an 8-byte slot with flags, which is why no
    // padding comes between them.
    std::int32_t id;
    // The length of the arguments array; with 0 the array is not read.
    std::uint32_t argument_count;
    // An array of whole records laid end to end, not an array of pointers, so element 2 begins 96
    // bytes after the start.
    PropertyInfo* arguments;
    // Cannot be larger than argument_count, because the defaults belong to the trailing arguments.
    std::uint32_t default_argument_count;
    // An array of pointers to variants, matched to the last arguments. With five arguments and two
    // defaults, entry 0 belongs to argument 3 and entry 1 to argument 4, counting from 0.
    VariantPtr* default_arguments;
};

// Instance bindings.
using InstanceBindingCreateCallback = void* (*)(void* token, void* instance);
using InstanceBindingFreeCallback = void (*)(void* token, void* instance, void* binding);
using InstanceBindingReferenceCallback = Bool (*)(void* token, void* binding, Bool reference);

// Ties a value of the library to an engine object. The engine keeps one binding per object and
// token, so the same token must be used for setting, getting and freeing it.
struct InstanceBindingCallbacks {
    // Called when a binding is requested for an object that has none for this token yet. The
    // pointer it returns is stored by the engine and given to the two callbacks below.
    InstanceBindingCreateCallback create;
    // The last use of the binding: after it returns, the engine no longer hands the pointer out,
    // so what create allocated can be released here.
    InstanceBindingFreeCallback free;
    // Called when a reference-counted object gains or loses a reference, with a Bool for the
    // direction. On a loss the result matters: 0 keeps the object alive, so a library that still
    // holds it can object to its destruction.
    InstanceBindingReferenceCallback reference;
};

// Extension classes.
using ClassSet = Bool (*)(ClassInstancePtr instance, ConstStringNamePtr name,
                          ConstVariantPtr value);
using ClassGet = Bool (*)(ClassInstancePtr instance, ConstStringNamePtr name, VariantPtr result);
using ClassGetRID = std::uint64_t (*)(ClassInstancePtr instance);
using ClassGetPropertyList = const PropertyInfo* (*)(ClassInstancePtr instance,
                                                     std::uint32_t* count);
using ClassFreePropertyList2 = void (*)(ClassInstancePtr instance, const PropertyInfo* list,
                                        std::uint32_t count);
using ClassPropertyCanRevert = Bool (*)(ClassInstancePtr instance, ConstStringNamePtr name);
using ClassPropertyGetRevert = Bool (*)(ClassInstancePtr instance, ConstStringNamePtr name,
                                        VariantPtr result);
using ClassValidateProperty = Bool (*)(ClassInstancePtr instance, PropertyInfo* property);
using ClassNotification2 = void (*)(ClassInstancePtr instance, std::int32_t what, Bool reversed);
using ClassToString = void (*)(ClassInstancePtr instance, Bool* is_valid, StringPtr out);
using ClassReference = void (*)(ClassInstancePtr instance);
using ClassUnreference = void (*)(ClassInstancePtr instance);
using ClassCallVirtual = void (*)(ClassInstancePtr instance, const ConstTypePtr* arguments,
                                  TypePtr result);
using ClassCreateInstance2 = ObjectPtr (*)(void* class_user_data, Bool notify_postinitialize);
using ClassFreeInstance = void (*)(void* class_user_data, ClassInstancePtr instance);
using ClassRecreateInstance = ClassInstancePtr (*)(void* class_user_data, ObjectPtr object);
using ClassGetVirtual2 = ClassCallVirtual (*)(void* class_user_data, ConstStringNamePtr name,
                                              std::uint32_t hash);
using ClassGetVirtualCallData2 = void* (*)(void* class_user_data, ConstStringNamePtr name,
                                           std::uint32_t hash);
using ClassCallVirtualWithData = void (*)(ClassInstancePtr instance, ConstStringNamePtr name,
                                          void* virtual_call_user_data,
                                          const ConstTypePtr* arguments, TypePtr result);

// The record classdb_register_extension_class5 reads.
struct ClassCreationInfo5 {
    // Marks a class that is meant to be extended and not created directly. It fills the first of
    // four one-byte flags, which share one 8-byte slot with padding.
    Bool is_virtual;
    // An abstract class cannot be instantiated, so a request to create one fails in the engine
    // before create_instance matters.
    Bool is_abstract;
    // Decides whether scripts and the editor see the class. Left at 0, the class is registered but
    // hidden, which is easy to mistake for a failed registration.
    Bool is_exposed;
    // With this set, the editor makes placeholders instead of running the class's code; the real
    // instances appear when the game runs.
    Bool is_runtime;
    // Points to an engine String with the path, not to C text. Four bytes of padding come before
    // it, since the flags end at 4 and a pointer must start at 8.
    ConstStringPtr icon_path;
    // Returns non-zero when it took the property. With 0 the engine goes on to look elsewhere, so
    // claiming a name that was not stored hides the real owner of that property.
    ClassSet set;
    // The result is an already constructed variant, as its VariantPtr type shows, so it is
    // assigned to rather than constructed in place. A return of 0 means the name is not known.
    ClassGet get;
    // Returns an array and writes its length to count. The array, with the names it points to, has
    // to stay alive until free_property_list receives it.
    ClassGetPropertyList get_property_list;
    // Gets back the pointer and the length that get_property_list gave, so the library can release
    // the list without keeping its own record of the size. Fill in both members or neither.
    ClassFreePropertyList2 free_property_list;
    // Asked before property_get_revert. A non-zero answer promises that a default exists and makes
    // the editor offer a way back to it.
    ClassPropertyCanRevert property_can_revert;
    // Writes the default into result and confirms it with a non-zero return, so it should agree
    // with property_can_revert for the same name.
    ClassPropertyGetRevert property_get_revert;
    // Gets a writable record, unlike the const lists, so it can change a property in place, for
    // instance hide it by editing the usage bits.
    ClassValidateProperty validate_property;
    // Normally a notification goes from the base class to the derived one. When reversed is
    // non-zero the order is turned round, as at destruction, so a derived class acts before its
    // base is gone.
    ClassNotification2 notification;
    // Has to write is_valid as well as the text; with 0 there the engine falls back to its own
    // description of the object.
    ClassToString to_string;
    // Only told that a reference was added; it returns nothing and so has no influence on the
    // count.
    ClassReference reference;
    // Returns nothing either, so unlike the reference callback of an instance binding it cannot
    // keep the object alive.
    ClassUnreference unreference;
    // Builds the engine object and the library's instance, ties them together and returns the
    // engine object. When its Bool is non-zero, it is also responsible for the post-initialise
    // notification.
    ClassCreateInstance2 create_instance;
    // Releases the library's half of the pair. The engine object is already on its way out, so
    // destroying it from here would free it twice.
    ClassFreeInstance free_instance;
    // Used when the library is reloaded: the engine object exists already and needs a fresh
    // instance. It therefore returns the instance, whereas create_instance returns the object.
    ClassRecreateInstance recreate_instance;
    // Turns a virtual method's name and signature hash into a function the engine calls directly.
    // Null says that the class does not override the method.
    ClassGetVirtual2 get_virtual;
    // The alternative to get_virtual: it returns an opaque pointer instead of a function. It works
    // together with call_virtual_with_data, so set both or neither.
    ClassGetVirtualCallData2 get_virtual_call_data;
    // One function for all overridden virtuals, told apart by the pointer from
    // get_virtual_call_data. That lets a runtime without a C function per method still implement
    // them. It gets no argument count, so the data must lead to the signature.
    ClassCallVirtualWithData call_virtual_with_data;
    // Passed to the five callbacks that make or free instances or look up virtuals. The others
    // receive the instance instead, so they have to find their class from it.
    void* class_user_data;
};

// Methods of extension classes.
using ClassMethodCall = void (*)(void* method_user_data, ClassInstancePtr instance,
                                 const ConstVariantPtr* arguments, Int argument_count,
                                 VariantPtr result, CallError* error);
using ClassMethodPtrCall = void (*)(void* method_user_data, ClassInstancePtr instance,
                                    const ConstTypePtr* arguments, TypePtr result);

// Registers one callable method. The engine can enter through either function pointer, so both
// must have the same effect for the same arguments.
struct ClassMethodInfo {
    // The name is looked up within the class passed next to this record in the registration call,
    // so it carries no class prefix.
    StringNamePtr name;
    // Comes back as the first argument of both call and ptrcall, so one shared pair of functions
    // can serve many methods. It has to stay valid as long as the class is registered.
    void* method_user_data;
    // The slow route used for dynamic calls: arguments are variants with a count, so the callee
    // has to check number and types and report a mismatch through its CallError.
    ClassMethodCall call;
    // The fast route for callers that already know the signature: raw typed pointers, no count and
    // no error record. A wrong declaration in the fields below would make it read memory as the
    // wrong type.
    ClassMethodPtrCall ptrcall;
    // For a static method the instance argument of both functions is null, so the static bit and
    // the code behind them have to agree.
    std::uint32_t method_flags;
    // Decides whether return_value_info is used. One byte followed by three of padding, which
    // moves the pointer to 40.
    Bool has_return_value;
    // A pointer here, whereas MethodInfo and ClassVirtualMethodInfo embed the record. It can stay
    // null when has_return_value is 0.
    PropertyInfo* return_value_info;
    // Refines the type with a width. A variant integer is 64 bits wide, so this is where a method
    // says that it really deals in, say, a 32-bit one.
    ClassMethodArgumentMetadata return_value_metadata;
    // One length for two parallel arrays, arguments_info and arguments_metadata; both need exactly
    // this number of entries.
    std::uint32_t argument_count;
    // Entry n describes argument n. These are whole records of 48 bytes in a row, not pointers to
    // records.
    PropertyInfo* arguments_info;
    // Entry n refines entry n of arguments_info. An argument with nothing to refine still needs
    // its entry, or the later ones shift by one.
    ClassMethodArgumentMetadata* arguments_metadata;
    // Counts from the end of the argument list: with three arguments and a value of 1, just the
    // last may be left out by a caller.
    std::uint32_t default_argument_count;
    // Pointers to variants in argument order, so the first entry belongs to argument number
    // argument_count minus default_argument_count.
    VariantPtr* default_arguments;
};

// Announces a virtual method that scripts may override. It has no function pointers because the
// class only declares the method; the code comes from whoever overrides it.
struct ClassVirtualMethodInfo {
    // Must equal the name the class later uses when it looks for the override, since the name is
    // the link between the two.
    StringNamePtr name;
    // Four bytes of padding follow, because the embedded record behind it needs 8-byte alignment.
    std::uint32_t method_flags;
    // Embedded and therefore present even for a method that returns nothing; there is no
    // has_return_value here, so a Nil type has to say it.
    PropertyInfo return_value;
    // Placed straight after the 48-byte record, at 64, and sharing its 8-byte slot with
    // argument_count.
    ClassMethodArgumentMetadata return_value_metadata;
    // Covers both arrays below. No defaults can be given for a virtual method, so the record ends
    // after the metadata.
    std::uint32_t argument_count;
    // Called arguments here and arguments_info in ClassMethodInfo, but the contents have the same
    // form.
    PropertyInfo* arguments;
    // Runs parallel to arguments, entry for entry, just as in ClassMethodInfo.
    ClassMethodArgumentMetadata* arguments_metadata;
};

// Custom callables.
using CallableCustomCall = void (*)(void* callable_user_data, const ConstVariantPtr* arguments,
                                    Int argument_count, VariantPtr result, CallError* error);
using CallableCustomIsValid = Bool (*)(void* callable_user_data);
using CallableCustomFree = void (*)(void* callable_user_data);
using CallableCustomHash = std::uint32_t (*)(void* callable_user_data);
using CallableCustomEqual = Bool (*)(void* callable_user_data_a, void* callable_user_data_b);
using CallableCustomLessThan = Bool (*)(void* callable_user_data_a, void* callable_user_data_b);
using CallableCustomToString = void (*)(void* callable_user_data, Bool* is_valid, StringPtr out);
using CallableCustomGetArgumentCount = Int (*)(void* callable_user_data, Bool* is_valid);

// Lets the library act as the target of an engine Callable. Only callable_user_data differs from
// one callable to the next when the functions are shared, so it has to identify the target
// completely.
struct CallableCustomInfo2 {
    // The first argument of each callback below. The engine treats it as opaque, so a plain id
    // cast to a pointer works as well as an address.
    void* callable_user_data;
    // Marks the callable as belonging to this library. callable_custom_get_userdata gives the user
    // data back only for a matching token, which keeps one library from reading another's data.
    void* token;
    // The object the callable is bound to, held by id and not by pointer, so the engine can notice
    // that it has been freed. An id of 0 means there is no such object.
    ObjectID object_id;
    // Writes its return value to result and its outcome to the error record. The argument count
    // comes from the caller, so it has to be checked against what the target takes.
    CallableCustomCall call;
    // Answers whether a call could work right now. It has to cope with a target that has gone
    // away, since that is the case it is asked about.
    CallableCustomIsValid is_valid;
    // Runs when the last copy of the callable goes. Copies share one user data value, so it is
    // released once here and not per copy.
    CallableCustomFree free;
    // Must give equal results for callables that equal treats as the same, because signals and
    // dictionaries look them up by hash first.
    CallableCustomHash hash;
    // Gets the user data of both sides. Two different values may still stand for the same target,
    // in which case this has to say so.
    CallableCustomEqual equal;
    // Used for sorting, so it needs a consistent order: if a comes before b, then b must not come
    // before a.
    CallableCustomLessThan less_than;
    // Needs is_valid set to non-zero together with the text, otherwise the text is not used.
    CallableCustomToString to_string;
    // Uses is_valid to separate "takes no arguments" from "not known", since the count alone would
    // be 0 in both cases.
    CallableCustomGetArgumentCount get_argument_count;
};

// Script instances.
using ScriptInstanceSet = Bool (*)(ScriptInstanceDataPtr instance, ConstStringNamePtr name,
                                   ConstVariantPtr value);
using ScriptInstanceGet = Bool (*)(ScriptInstanceDataPtr instance, ConstStringNamePtr name,
                                   VariantPtr result);
using ScriptInstanceGetPropertyList = const PropertyInfo* (*)(ScriptInstanceDataPtr instance,
                                                              std::uint32_t* count);
using ScriptInstanceFreePropertyList2 = void (*)(ScriptInstanceDataPtr instance,
                                                 const PropertyInfo* list, std::uint32_t count);
using ScriptInstanceGetClassCategory = Bool (*)(ScriptInstanceDataPtr instance,
                                                PropertyInfo* class_category);
using ScriptInstancePropertyCanRevert = Bool (*)(ScriptInstanceDataPtr instance,
                                                 ConstStringNamePtr name);
using ScriptInstancePropertyGetRevert = Bool (*)(ScriptInstanceDataPtr instance,
                                                 ConstStringNamePtr name, VariantPtr result);
using ScriptInstanceGetOwner = ObjectPtr (*)(ScriptInstanceDataPtr instance);
using ScriptInstanceGetPropertyState = void (*)(ScriptInstanceDataPtr instance,
                                                ScriptInstancePropertyStateAdd add,
                                                void* user_data);
using ScriptInstanceGetMethodList = const MethodInfo* (*)(ScriptInstanceDataPtr instance,
                                                          std::uint32_t* count);
using ScriptInstanceFreeMethodList2 = void (*)(ScriptInstanceDataPtr instance,
                                               const MethodInfo* list, std::uint32_t count);
using ScriptInstanceGetPropertyType = VariantType (*)(ScriptInstanceDataPtr instance,
                                                      ConstStringNamePtr name, Bool* is_valid);
using ScriptInstanceValidateProperty = Bool (*)(ScriptInstanceDataPtr instance,
                                                PropertyInfo* property);
using ScriptInstanceHasMethod = Bool (*)(ScriptInstanceDataPtr instance, ConstStringNamePtr name);
using ScriptInstanceGetMethodArgumentCount = Int (*)(ScriptInstanceDataPtr instance,
                                                     ConstStringNamePtr name, Bool* is_valid);
using ScriptInstanceCall = void (*)(ScriptInstanceDataPtr instance, ConstStringNamePtr method,
                                    const ConstVariantPtr* arguments, Int argument_count,
                                    VariantPtr result, CallError* error);
using ScriptInstanceNotification2 = void (*)(ScriptInstanceDataPtr instance, std::int32_t what,
                                             Bool reversed);
using ScriptInstanceToString = void (*)(ScriptInstanceDataPtr instance, Bool* is_valid,
                                        StringPtr out);
using ScriptInstanceRefCountIncremented = void (*)(ScriptInstanceDataPtr instance);
using ScriptInstanceRefCountDecremented = Bool (*)(ScriptInstanceDataPtr instance);
using ScriptInstanceGetScript = ObjectPtr (*)(ScriptInstanceDataPtr instance);
using ScriptInstanceIsPlaceholder = Bool (*)(ScriptInstanceDataPtr instance);
using ScriptInstanceGetLanguage = ScriptLanguagePtr (*)(ScriptInstanceDataPtr instance);
using ScriptInstanceFree = void (*)(ScriptInstanceDataPtr instance);

// The record script_instance_create3 keeps a pointer to for the life of the script instance.
struct ScriptInstanceInfo3 {
    // Tried before the properties of the object's own class. Returning 0 passes the name on, so a
    // script must claim only names it really has.
    ScriptInstanceSet set;
    // The reading side of set. The two should accept the same names, or a property could be
    // written and then read from another place.
    ScriptInstanceGet get;
    // Writes the number of entries to count and returns the first one. The list still belongs to
    // the script side while the engine reads it.
    ScriptInstanceGetPropertyList get_property_list;
    // Receives the very list that get_property_list returned, with its length, once the engine has
    // finished with it.
    ScriptInstanceFreePropertyList2 free_property_list;
    // Fills in a heading under which the editor groups the script's properties; a return of 0
    // leaves the engine's own heading in place.
    ScriptInstanceGetClassCategory get_class_category;
    // Answers for one name whether the script has a default that differs from having none at all.
    ScriptInstancePropertyCanRevert property_can_revert;
    // Delivers that default through result. The Bool guards it: with 0 the content of result is
    // not to be used.
    ScriptInstancePropertyGetRevert property_get_revert;
    // Returns the engine object the script is attached to. The script instance does not own that
    // object; it is the object that owns the script instance.
    ScriptInstanceGetOwner get_owner;
    // Reports the current values by calling add for one property after another, passing user_data
    // along. No list is allocated, so there is no matching free function.
    ScriptInstanceGetPropertyState get_property_state;
    // Works like get_property_list but with MethodInfo records, whose argument arrays also have to
    // live until the list is given back.
    ScriptInstanceGetMethodList get_method_list;
    // Has to release what hangs from the records too, such as argument arrays, since the engine
    // hands back just the outer pointer and the length.
    ScriptInstanceFreeMethodList2 free_method_list;
    // Nil is a real type, so the returned value cannot signal an unknown name; is_valid does that.
    ScriptInstanceGetPropertyType get_property_type;
    // May rewrite the record it is given before the engine uses it. Non-zero says that the script
    // dealt with the property.
    ScriptInstanceValidateProperty validate_property;
    // A plain yes or no for one name, so the engine need not build and free the complete method
    // list for a single question.
    ScriptInstanceHasMethod has_method;
    // Needs is_valid because 0 is a proper count; an unknown method clears the flag.
    ScriptInstanceGetMethodArgumentCount get_method_argument_count;
    // Reached by method name with variants. A method the script lacks is reported through the
    // error record, which lets the engine go on and try the object's own class.
    ScriptInstanceCall call;
    // The script gets the same number and direction flag as a class does, so a derived script can
    // act after its base on the way up and before it on the way down.
    ScriptInstanceNotification2 notification;
    // Leaves is_valid at 0 when the script has no text of its own, and the engine then describes
    // the object itself.
    ScriptInstanceToString to_string;
    // A notice after the count has gone up. It matters to a runtime that keeps its own reference
    // to the object and has to change how strongly it holds it.
    ScriptInstanceRefCountIncremented refcount_incremented;
    // Differs from the member above by returning a Bool: non-zero lets the object die, while 0
    // keeps it because the script side still needs it.
    ScriptInstanceRefCountDecremented refcount_decremented;
    // Returns the script resource, not the instance. Many objects may share one script, so several
    // instances can return the same pointer.
    ScriptInstanceGetScript get_script;
    // Non-zero for an instance that only holds property values in the editor and runs no script
    // code.
    ScriptInstanceIsPlaceholder is_placeholder;
    // A second chance for a value that nothing else accepted. It has the same type as set, so
    // mixing the two up compiles without complaint.
    ScriptInstanceSet set_fallback;
    // The reading side of set_fallback, consulted after the ordinary look-up has found nothing.
    ScriptInstanceGet get_fallback;
    // Returns the language object. object_get_script_instance takes a language too, so an instance
    // is handed out only to the language it belongs to.
    ScriptInstanceGetLanguage get_language;
    // The final call for this instance data. After it the engine uses neither the data nor, for
    // this instance, the record itself.
    ScriptInstanceFree free;
};

// ---- Callbacks of the engine's worker pool and editor ------------------------------------------

using WorkerTaskFunction = void (*)(void* user_data);
using WorkerGroupTaskFunction = void (*)(void* user_data, std::uint32_t index);
using EditorGetClassesUsedCallback = void (*)(TypePtr packed_string_array);

// ---- The entry
// -----------------------------------------------------------------------------------

using InterfaceFunctionPtr = void (*)();
using InterfaceGetProcAddress = InterfaceFunctionPtr (*)(const char* function_name);
// gd_extension_init and the pinning entry.
using InitializationFunction = Bool (*)(InterfaceGetProcAddress get_proc_address,
                                        ClassLibraryPtr library, Initialization* initialization);

} // extern "C"

// ---- The 161 interface functions, one pointer type each, named as the engine names them --------

namespace function {
extern "C" {
// memory
using mem_alloc = void* (*)(std::size_t bytes);
using mem_realloc = void* (*)(void* address, std::size_t bytes);
using mem_free = void (*)(void* address);
// logging
using print_error_with_message = void (*)(const char* description, const char* message,
                                          const char* function, const char* file, std::int32_t line,
                                          Bool editor_notify);
using print_warning = void (*)(const char* description, const char* function, const char* file,
                               std::int32_t line, Bool editor_notify);
using print_warning_with_message = void (*)(const char* description, const char* message,
                                            const char* function, const char* file,
                                            std::int32_t line, Bool editor_notify);
using print_script_error = void (*)(const char* description, const char* function, const char* file,
                                    std::int32_t line, Bool editor_notify);
using print_script_error_with_message = void (*)(const char* description, const char* message,
                                                 const char* function, const char* file,
                                                 std::int32_t line, Bool editor_notify);
using get_native_struct_size = std::uint64_t (*)(ConstStringNamePtr name);
using get_godot_version2 = void (*)(GodotVersion2* version);
// variants
using variant_new_copy = void (*)(UninitializedVariantPtr destination, ConstVariantPtr source);
using variant_new_nil = void (*)(UninitializedVariantPtr destination);
using variant_destroy = void (*)(VariantPtr self);
using variant_call = void (*)(VariantPtr self, ConstStringNamePtr method,
                              const ConstVariantPtr* arguments, Int argument_count,
                              UninitializedVariantPtr result, CallError* error);
using variant_call_static = void (*)(VariantType type, ConstStringNamePtr method,
                                     const ConstVariantPtr* arguments, Int argument_count,
                                     UninitializedVariantPtr result, CallError* error);
using variant_evaluate = void (*)(VariantOperator op, ConstVariantPtr left, ConstVariantPtr right,
                                  UninitializedVariantPtr result, Bool* valid);
using variant_set = void (*)(VariantPtr self, ConstVariantPtr key, ConstVariantPtr value,
                             Bool* valid);
using variant_set_named = void (*)(VariantPtr self, ConstStringNamePtr key, ConstVariantPtr value,
                                   Bool* valid);
using variant_set_keyed = void (*)(VariantPtr self, ConstVariantPtr key, ConstVariantPtr value,
                                   Bool* valid);
using variant_set_indexed = void (*)(VariantPtr self, Int index, ConstVariantPtr value, Bool* valid,
                                     Bool* out_of_bounds);
using variant_get = void (*)(ConstVariantPtr self, ConstVariantPtr key,
                             UninitializedVariantPtr result, Bool* valid);
using variant_get_named = void (*)(ConstVariantPtr self, ConstStringNamePtr key,
                                   UninitializedVariantPtr result, Bool* valid);
using variant_get_keyed = void (*)(ConstVariantPtr self, ConstVariantPtr key,
                                   UninitializedVariantPtr result, Bool* valid);
using variant_get_indexed = void (*)(ConstVariantPtr self, Int index,
                                     UninitializedVariantPtr result, Bool* valid,
                                     Bool* out_of_bounds);
using variant_iter_init = Bool (*)(ConstVariantPtr self, UninitializedVariantPtr iterator,
                                   Bool* valid);
using variant_iter_next = Bool (*)(ConstVariantPtr self, VariantPtr iterator, Bool* valid);
using variant_iter_get = void (*)(ConstVariantPtr self, VariantPtr iterator,
                                  UninitializedVariantPtr result, Bool* valid);
using variant_hash = Int (*)(ConstVariantPtr self);
using variant_recursive_hash = Int (*)(ConstVariantPtr self, Int recursion_count);
using variant_hash_compare = Bool (*)(ConstVariantPtr self, ConstVariantPtr other);
using variant_booleanize = Bool (*)(ConstVariantPtr self);
using variant_duplicate = void (*)(ConstVariantPtr self, VariantPtr result, Bool deep);
using variant_stringify = void (*)(ConstVariantPtr self, StringPtr result);
using variant_get_type = VariantType (*)(ConstVariantPtr self);
using variant_has_method = Bool (*)(ConstVariantPtr self, ConstStringNamePtr method);
using variant_has_member = Bool (*)(VariantType type, ConstStringNamePtr member);
using variant_has_key = Bool (*)(ConstVariantPtr self, ConstVariantPtr key, Bool* valid);
using variant_get_object_instance_id = ObjectID (*)(ConstVariantPtr self);
using variant_get_type_name = void (*)(VariantType type, UninitializedStringPtr name);
using variant_can_convert = Bool (*)(VariantType from, VariantType to);
using variant_can_convert_strict = Bool (*)(VariantType from, VariantType to);
using get_variant_from_type_constructor = VariantFromTypeConstructorFunc (*)(VariantType type);
using get_variant_to_type_constructor = TypeFromVariantConstructorFunc (*)(VariantType type);
using variant_get_ptr_internal_getter = VariantGetInternalPtrFunc (*)(VariantType type);
using variant_get_ptr_operator_evaluator = PtrOperatorEvaluator (*)(VariantOperator op,
                                                                    VariantType left,
                                                                    VariantType right);
using variant_get_ptr_builtin_method = PtrBuiltInMethod (*)(VariantType type,
                                                            ConstStringNamePtr method, Int hash);
using variant_get_ptr_constructor = PtrConstructor (*)(VariantType type, std::int32_t constructor);
using variant_get_ptr_destructor = PtrDestructor (*)(VariantType type);
using variant_construct = void (*)(VariantType type, UninitializedVariantPtr base,
                                   const ConstVariantPtr* arguments, std::int32_t argument_count,
                                   CallError* error);
using variant_get_ptr_setter = PtrSetter (*)(VariantType type, ConstStringNamePtr member);
using variant_get_ptr_getter = PtrGetter (*)(VariantType type, ConstStringNamePtr member);
using variant_get_ptr_indexed_setter = PtrIndexedSetter (*)(VariantType type);
using variant_get_ptr_indexed_getter = PtrIndexedGetter (*)(VariantType type);
using variant_get_ptr_keyed_setter = PtrKeyedSetter (*)(VariantType type);
using variant_get_ptr_keyed_getter = PtrKeyedGetter (*)(VariantType type);
using variant_get_ptr_keyed_checker = PtrKeyedChecker (*)(VariantType type);
using variant_get_constant_value = void (*)(VariantType type, ConstStringNamePtr constant,
                                            UninitializedVariantPtr result);
using variant_get_ptr_utility_function = PtrUtilityFunction (*)(ConstStringNamePtr function,
                                                                Int hash);
// strings and names
using string_new_with_latin1_chars = void (*)(UninitializedStringPtr destination,
                                              const char* contents);
using string_new_with_utf8_chars = void (*)(UninitializedStringPtr destination,
                                            const char* contents);
using string_new_with_utf16_chars = void (*)(UninitializedStringPtr destination,
                                             const char16_t* contents);
using string_new_with_utf32_chars = void (*)(UninitializedStringPtr destination,
                                             const char32_t* contents);
using string_new_with_wide_chars = void (*)(UninitializedStringPtr destination,
                                            const wchar_t* contents);
using string_new_with_latin1_chars_and_len = void (*)(UninitializedStringPtr destination,
                                                      const char* contents, Int size);
using string_new_with_utf8_chars_and_len = void (*)(UninitializedStringPtr destination,
                                                    const char* contents, Int size);
using string_new_with_utf8_chars_and_len2 = Int (*)(UninitializedStringPtr destination,
                                                    const char* contents, Int size);
using string_new_with_utf16_chars_and_len = void (*)(UninitializedStringPtr destination,
                                                     const char16_t* contents, Int char_count);
using string_new_with_utf16_chars_and_len2 = Int (*)(UninitializedStringPtr destination,
                                                     const char16_t* contents, Int char_count,
                                                     Bool default_little_endian);
using string_new_with_utf32_chars_and_len = void (*)(UninitializedStringPtr destination,
                                                     const char32_t* contents, Int char_count);
using string_new_with_wide_chars_and_len = void (*)(UninitializedStringPtr destination,
                                                    const wchar_t* contents, Int char_count);
using string_to_latin1_chars = Int (*)(ConstStringPtr self, char* text, Int max_write_length);
using string_to_utf8_chars = Int (*)(ConstStringPtr self, char* text, Int max_write_length);
using string_to_utf16_chars = Int (*)(ConstStringPtr self, char16_t* text, Int max_write_length);
using string_to_utf32_chars = Int (*)(ConstStringPtr self, char32_t* text, Int max_write_length);
using string_to_wide_chars = Int (*)(ConstStringPtr self, wchar_t* text, Int max_write_length);
using string_operator_index = char32_t* (*)(StringPtr self, Int index);
using string_operator_index_const = const char32_t* (*)(ConstStringPtr self, Int index);
using string_operator_plus_eq_string = void (*)(StringPtr self, ConstStringPtr other);
using string_operator_plus_eq_char = void (*)(StringPtr self, char32_t other);
using string_operator_plus_eq_cstr = void (*)(StringPtr self, const char* other);
using string_operator_plus_eq_wcstr = void (*)(StringPtr self, const wchar_t* other);
using string_operator_plus_eq_c32str = void (*)(StringPtr self, const char32_t* other);
using string_resize = Int (*)(StringPtr self, Int size);
using string_name_new_with_latin1_chars = void (*)(UninitializedStringNamePtr destination,
                                                   const char* contents, Bool is_static);
using string_name_new_with_utf8_chars_and_len = void (*)(UninitializedStringNamePtr destination,
                                                         const char* contents, Int size);
// engine-class buffers and tasks
using xml_parser_open_buffer = Int (*)(ObjectPtr instance, const std::uint8_t* buffer,
                                       std::size_t size);
using file_access_store_buffer = void (*)(ObjectPtr instance, const std::uint8_t* source,
                                          std::uint64_t length);
using file_access_get_buffer = std::uint64_t (*)(ConstObjectPtr instance, std::uint8_t* destination,
                                                 std::uint64_t length);
using worker_thread_pool_add_native_group_task = std::int64_t (*)(ObjectPtr instance,
                                                                  WorkerGroupTaskFunction task,
                                                                  void* user_data, int elements,
                                                                  int tasks, Bool high_priority,
                                                                  ConstStringPtr description);
using worker_thread_pool_add_native_task = std::int64_t (*)(ObjectPtr instance,
                                                            WorkerTaskFunction task,
                                                            void* user_data, Bool high_priority,
                                                            ConstStringPtr description);
// packed arrays
using packed_byte_array_operator_index = std::uint8_t* (*)(TypePtr self, Int index);
using packed_byte_array_operator_index_const = const std::uint8_t* (*)(ConstTypePtr self,
                                                                       Int index);
using packed_color_array_operator_index = TypePtr (*)(TypePtr self, Int index);
using packed_color_array_operator_index_const = TypePtr (*)(ConstTypePtr self, Int index);
using packed_float32_array_operator_index = float* (*)(TypePtr self, Int index);
using packed_float32_array_operator_index_const = const float* (*)(ConstTypePtr self, Int index);
using packed_float64_array_operator_index = double* (*)(TypePtr self, Int index);
using packed_float64_array_operator_index_const = const double* (*)(ConstTypePtr self, Int index);
using packed_int32_array_operator_index = std::int32_t* (*)(TypePtr self, Int index);
using packed_int32_array_operator_index_const = const std::int32_t* (*)(ConstTypePtr self,
                                                                        Int index);
using packed_int64_array_operator_index = std::int64_t* (*)(TypePtr self, Int index);
using packed_int64_array_operator_index_const = const std::int64_t* (*)(ConstTypePtr self,
                                                                        Int index);
using packed_string_array_operator_index = StringPtr (*)(TypePtr self, Int index);
using packed_string_array_operator_index_const = StringPtr (*)(ConstTypePtr self, Int index);
using packed_vector2_array_operator_index = TypePtr (*)(TypePtr self, Int index);
using packed_vector2_array_operator_index_const = TypePtr (*)(ConstTypePtr self, Int index);
using packed_vector3_array_operator_index = TypePtr (*)(TypePtr self, Int index);
using packed_vector3_array_operator_index_const = TypePtr (*)(ConstTypePtr self, Int index);
using packed_vector4_array_operator_index = TypePtr (*)(TypePtr self, Int index);
using packed_vector4_array_operator_index_const = TypePtr (*)(ConstTypePtr self, Int index);
// arrays and dictionaries
using array_operator_index = VariantPtr (*)(TypePtr self, Int index);
using array_operator_index_const = VariantPtr (*)(ConstTypePtr self, Int index);
using array_set_typed = void (*)(TypePtr self, VariantType type, ConstStringNamePtr class_name,
                                 ConstVariantPtr script);
using dictionary_operator_index = VariantPtr (*)(TypePtr self, ConstVariantPtr key);
using dictionary_operator_index_const = VariantPtr (*)(ConstTypePtr self, ConstVariantPtr key);
using dictionary_set_typed = void (*)(TypePtr self, VariantType key_type,
                                      ConstStringNamePtr key_class_name, ConstVariantPtr key_script,
                                      VariantType value_type, ConstStringNamePtr value_class_name,
                                      ConstVariantPtr value_script);
// objects
using object_method_bind_call = void (*)(MethodBindPtr method_bind, ObjectPtr instance,
                                         const ConstVariantPtr* arguments, Int argument_count,
                                         UninitializedVariantPtr result, CallError* error);
using object_method_bind_ptrcall = ObjectMethodPtrcall;
using object_destroy = void (*)(ObjectPtr object);
using global_get_singleton = ObjectPtr (*)(ConstStringNamePtr name);
using object_get_instance_binding = void* (*)(ObjectPtr object, void* token,
                                              const InstanceBindingCallbacks* callbacks);
using object_set_instance_binding = void (*)(ObjectPtr object, void* token, void* binding,
                                             const InstanceBindingCallbacks* callbacks);
using object_free_instance_binding = void (*)(ObjectPtr object, void* token);
using object_set_instance = void (*)(ObjectPtr object, ConstStringNamePtr class_name,
                                     ClassInstancePtr instance);
using object_get_class_name = Bool (*)(ConstObjectPtr object, ClassLibraryPtr library,
                                       UninitializedStringNamePtr class_name);
using object_cast_to = ObjectPtr (*)(ConstObjectPtr object, void* class_tag);
using object_get_instance_from_id = ObjectPtr (*)(ObjectID instance_id);
using object_get_instance_id = ObjectID (*)(ConstObjectPtr object);
using object_has_script_method = Bool (*)(ConstObjectPtr object, ConstStringNamePtr method);
using object_call_script_method = void (*)(ObjectPtr object, ConstStringNamePtr method,
                                           const ConstVariantPtr* arguments, Int argument_count,
                                           UninitializedVariantPtr result, CallError* error);
// callables
using callable_custom_create2 = void (*)(UninitializedTypePtr callable, CallableCustomInfo2* info);
using callable_custom_get_userdata = void* (*)(ConstTypePtr callable, void* token);
// references
using ref_get_object = ObjectPtr (*)(ConstRefPtr reference);
using ref_set_object = void (*)(RefPtr reference, ObjectPtr object);
// script instances
using script_instance_create3 = ScriptInstancePtr (*)(const ScriptInstanceInfo3* info,
                                                      ScriptInstanceDataPtr instance_data);
using placeholder_script_instance_create = ScriptInstancePtr (*)(ObjectPtr language,
                                                                 ObjectPtr script, ObjectPtr owner);
using placeholder_script_instance_update = void (*)(ScriptInstancePtr placeholder,
                                                    ConstTypePtr properties, ConstTypePtr values);
using object_get_script_instance = ScriptInstanceDataPtr (*)(ConstObjectPtr object,
                                                             ObjectPtr language);
using object_set_script_instance = void (*)(ObjectPtr object, ScriptInstanceDataPtr instance);
// class database
using classdb_construct_object2 = ObjectPtr (*)(ConstStringNamePtr class_name);
using classdb_get_method_bind = MethodBindPtr (*)(ConstStringNamePtr class_name,
                                                  ConstStringNamePtr method_name, Int hash);
using classdb_get_class_tag = void* (*)(ConstStringNamePtr class_name);
using classdb_register_extension_class5 = void (*)(ClassLibraryPtr library,
                                                   ConstStringNamePtr class_name,
                                                   ConstStringNamePtr parent_class_name,
                                                   const ClassCreationInfo5* info);
using classdb_register_extension_class_method = void (*)(ClassLibraryPtr library,
                                                         ConstStringNamePtr class_name,
                                                         const ClassMethodInfo* method);
using classdb_register_extension_class_virtual_method = void (*)(
    ClassLibraryPtr library, ConstStringNamePtr class_name, const ClassVirtualMethodInfo* method);
using classdb_register_extension_class_integer_constant = void (*)(ClassLibraryPtr library,
                                                                   ConstStringNamePtr class_name,
                                                                   ConstStringNamePtr enum_name,
                                                                   ConstStringNamePtr constant_name,
                                                                   Int value, Bool is_bitfield);
using classdb_register_extension_class_property = void (*)(ClassLibraryPtr library,
                                                           ConstStringNamePtr class_name,
                                                           const PropertyInfo* info,
                                                           ConstStringNamePtr setter,
                                                           ConstStringNamePtr getter);
using classdb_register_extension_class_property_indexed =
    void (*)(ClassLibraryPtr library, ConstStringNamePtr class_name, const PropertyInfo* info,
             ConstStringNamePtr setter, ConstStringNamePtr getter, Int index);
using classdb_register_extension_class_property_group = void (*)(ClassLibraryPtr library,
                                                                 ConstStringNamePtr class_name,
                                                                 ConstStringPtr group_name,
                                                                 ConstStringPtr prefix);
using classdb_register_extension_class_property_subgroup = void (*)(ClassLibraryPtr library,
                                                                    ConstStringNamePtr class_name,
                                                                    ConstStringPtr subgroup_name,
                                                                    ConstStringPtr prefix);
using classdb_register_extension_class_signal = void (*)(ClassLibraryPtr library,
                                                         ConstStringNamePtr class_name,
                                                         ConstStringNamePtr signal_name,
                                                         const PropertyInfo* argument_info,
                                                         Int argument_count);
using classdb_unregister_extension_class = void (*)(ClassLibraryPtr library,
                                                    ConstStringNamePtr class_name);
// library and editor
using get_library_path = void (*)(ClassLibraryPtr library, UninitializedStringPtr path);
using editor_add_plugin = void (*)(ConstStringNamePtr class_name);
using editor_remove_plugin = void (*)(ConstStringNamePtr class_name);
using editor_register_get_classes_used_callback = void (*)(ClassLibraryPtr library,
                                                           EditorGetClassesUsedCallback callback);
using editor_help_load_xml_from_utf8_chars = void (*)(const char* data);
using editor_help_load_xml_from_utf8_chars_and_len = void (*)(const char* data, Int size);
// images
using image_ptrw = std::uint8_t* (*)(ObjectPtr instance);
using image_ptr = const std::uint8_t* (*)(ObjectPtr instance);
// main loop
using register_main_loop_callbacks = void (*)(ClassLibraryPtr library,
                                              const MainLoopCallbacks* callbacks);
} // extern "C"
} // namespace function

// The interface functions in the order the entry looks them up. X(name) for each; the pointer
// type of `name` is function::name.
#define GD_GDEXTENSION_INTERFACE_FUNCTIONS(X)                                                      \
    X(mem_alloc)                                                                                   \
    X(mem_realloc)                                                                                 \
    X(mem_free)                                                                                    \
    X(print_error_with_message)                                                                    \
    X(print_warning)                                                                               \
    X(print_warning_with_message)                                                                  \
    X(print_script_error)                                                                          \
    X(print_script_error_with_message)                                                             \
    X(get_native_struct_size)                                                                      \
    X(get_godot_version2)                                                                          \
    X(variant_new_copy)                                                                            \
    X(variant_new_nil)                                                                             \
    X(variant_destroy)                                                                             \
    X(variant_call)                                                                                \
    X(variant_call_static)                                                                         \
    X(variant_evaluate)                                                                            \
    X(variant_set)                                                                                 \
    X(variant_set_named)                                                                           \
    X(variant_set_keyed)                                                                           \
    X(variant_set_indexed)                                                                         \
    X(variant_get)                                                                                 \
    X(variant_get_named)                                                                           \
    X(variant_get_keyed)                                                                           \
    X(variant_get_indexed)                                                                         \
    X(variant_iter_init)                                                                           \
    X(variant_iter_next)                                                                           \
    X(variant_iter_get)                                                                            \
    X(variant_hash)                                                                                \
    X(variant_recursive_hash)                                                                      \
    X(variant_hash_compare)                                                                        \
    X(variant_booleanize)                                                                          \
    X(variant_duplicate)                                                                           \
    X(variant_stringify)                                                                           \
    X(variant_get_type)                                                                            \
    X(variant_has_method)                                                                          \
    X(variant_has_member)                                                                          \
    X(variant_has_key)                                                                             \
    X(variant_get_object_instance_id)                                                              \
    X(variant_get_type_name)                                                                       \
    X(variant_can_convert)                                                                         \
    X(variant_can_convert_strict)                                                                  \
    X(get_variant_from_type_constructor)                                                           \
    X(get_variant_to_type_constructor)                                                             \
    X(variant_get_ptr_internal_getter)                                                             \
    X(variant_get_ptr_operator_evaluator)                                                          \
    X(variant_get_ptr_builtin_method)                                                              \
    X(variant_get_ptr_constructor)                                                                 \
    X(variant_get_ptr_destructor)                                                                  \
    X(variant_construct)                                                                           \
    X(variant_get_ptr_setter)                                                                      \
    X(variant_get_ptr_getter)                                                                      \
    X(variant_get_ptr_indexed_setter)                                                              \
    X(variant_get_ptr_indexed_getter)                                                              \
    X(variant_get_ptr_keyed_setter)                                                                \
    X(variant_get_ptr_keyed_getter)                                                                \
    X(variant_get_ptr_keyed_checker)                                                               \
    X(variant_get_constant_value)                                                                  \
    X(variant_get_ptr_utility_function)                                                            \
    X(string_new_with_latin1_chars)                                                                \
    X(string_new_with_utf8_chars)                                                                  \
    X(string_new_with_utf16_chars)                                                                 \
    X(string_new_with_utf32_chars)                                                                 \
    X(string_new_with_wide_chars)                                                                  \
    X(string_new_with_latin1_chars_and_len)                                                        \
    X(string_new_with_utf8_chars_and_len)                                                          \
    X(string_new_with_utf8_chars_and_len2)                                                         \
    X(string_new_with_utf16_chars_and_len)                                                         \
    X(string_new_with_utf16_chars_and_len2)                                                        \
    X(string_new_with_utf32_chars_and_len)                                                         \
    X(string_new_with_wide_chars_and_len)                                                          \
    X(string_to_latin1_chars)                                                                      \
    X(string_to_utf8_chars)                                                                        \
    X(string_to_utf16_chars)                                                                       \
    X(string_to_utf32_chars)                                                                       \
    X(string_to_wide_chars)                                                                        \
    X(string_operator_index)                                                                       \
    X(string_operator_index_const)                                                                 \
    X(string_operator_plus_eq_string)                                                              \
    X(string_operator_plus_eq_char)                                                                \
    X(string_operator_plus_eq_cstr)                                                                \
    X(string_operator_plus_eq_wcstr)                                                               \
    X(string_operator_plus_eq_c32str)                                                              \
    X(string_resize)                                                                               \
    X(string_name_new_with_latin1_chars)                                                           \
    X(string_name_new_with_utf8_chars_and_len)                                                     \
    X(xml_parser_open_buffer)                                                                      \
    X(file_access_store_buffer)                                                                    \
    X(file_access_get_buffer)                                                                      \
    X(worker_thread_pool_add_native_group_task)                                                    \
    X(worker_thread_pool_add_native_task)                                                          \
    X(packed_byte_array_operator_index)                                                            \
    X(packed_byte_array_operator_index_const)                                                      \
    X(packed_color_array_operator_index)                                                           \
    X(packed_color_array_operator_index_const)                                                     \
    X(packed_float32_array_operator_index)                                                         \
    X(packed_float32_array_operator_index_const)                                                   \
    X(packed_float64_array_operator_index)                                                         \
    X(packed_float64_array_operator_index_const)                                                   \
    X(packed_int32_array_operator_index)                                                           \
    X(packed_int32_array_operator_index_const)                                                     \
    X(packed_int64_array_operator_index)                                                           \
    X(packed_int64_array_operator_index_const)                                                     \
    X(packed_string_array_operator_index)                                                          \
    X(packed_string_array_operator_index_const)                                                    \
    X(packed_vector2_array_operator_index)                                                         \
    X(packed_vector2_array_operator_index_const)                                                   \
    X(packed_vector3_array_operator_index)                                                         \
    X(packed_vector3_array_operator_index_const)                                                   \
    X(packed_vector4_array_operator_index)                                                         \
    X(packed_vector4_array_operator_index_const)                                                   \
    X(array_operator_index)                                                                        \
    X(array_operator_index_const)                                                                  \
    X(array_set_typed)                                                                             \
    X(dictionary_operator_index)                                                                   \
    X(dictionary_operator_index_const)                                                             \
    X(dictionary_set_typed)                                                                        \
    X(object_method_bind_call)                                                                     \
    X(object_method_bind_ptrcall)                                                                  \
    X(object_destroy)                                                                              \
    X(global_get_singleton)                                                                        \
    X(object_get_instance_binding)                                                                 \
    X(object_set_instance_binding)                                                                 \
    X(object_free_instance_binding)                                                                \
    X(object_set_instance)                                                                         \
    X(object_get_class_name)                                                                       \
    X(object_cast_to)                                                                              \
    X(object_get_instance_from_id)                                                                 \
    X(object_get_instance_id)                                                                      \
    X(object_has_script_method)                                                                    \
    X(object_call_script_method)                                                                   \
    X(callable_custom_create2)                                                                     \
    X(callable_custom_get_userdata)                                                                \
    X(ref_get_object)                                                                              \
    X(ref_set_object)                                                                              \
    X(script_instance_create3)                                                                     \
    X(placeholder_script_instance_create)                                                          \
    X(placeholder_script_instance_update)                                                          \
    X(object_get_script_instance)                                                                  \
    X(object_set_script_instance)                                                                  \
    X(classdb_construct_object2)                                                                   \
    X(classdb_get_method_bind)                                                                     \
    X(classdb_get_class_tag)                                                                       \
    X(classdb_register_extension_class5)                                                           \
    X(classdb_register_extension_class_method)                                                     \
    X(classdb_register_extension_class_virtual_method)                                             \
    X(classdb_register_extension_class_integer_constant)                                           \
    X(classdb_register_extension_class_property)                                                   \
    X(classdb_register_extension_class_property_indexed)                                           \
    X(classdb_register_extension_class_property_group)                                             \
    X(classdb_register_extension_class_property_subgroup)                                          \
    X(classdb_register_extension_class_signal)                                                     \
    X(classdb_unregister_extension_class)                                                          \
    X(get_library_path)                                                                            \
    X(editor_add_plugin)                                                                           \
    X(editor_remove_plugin)                                                                        \
    X(editor_register_get_classes_used_callback)                                                   \
    X(editor_help_load_xml_from_utf8_chars)                                                        \
    X(editor_help_load_xml_from_utf8_chars_and_len)                                                \
    X(image_ptrw)                                                                                  \
    X(image_ptr)                                                                                   \
    X(register_main_loop_callbacks)

// The number of X lines in the list above. It is written by hand, so adding or removing a line
// there means changing it here as well.
inline constexpr std::size_t interface_function_count = 161;

// ---- Layouts the engine relies on -------------------------------------------------------------

static_assert(sizeof(CallError) == 12);
// Three four-byte members without padding: 0, 4 and 8, for 12 bytes in total. The engine writes
// this record itself, so a shifted member would be read as the wrong detail of an error.
static_assert(offsetof(CallError, argument) == 4 && offsetof(CallError, expected) == 8);

// Four 32-bit numbers take 16 bytes and five 8-byte members take 40, together 56. With 4-byte
// pointers the sum would differ, so these checks also stop a build for a 32-bit target.
static_assert(sizeof(GodotVersion2) == 56);
// The four numbers fill 0 to 15 completely, which lets the first pointer start at 16 without a
// gap. The engine fills the record through a pointer, so each member must sit exactly where it
// writes.
static_assert(offsetof(GodotVersion2, hex) == 12 && offsetof(GodotVersion2, status) == 16 &&
              offsetof(GodotVersion2, build) == 24 && offsetof(GodotVersion2, hash) == 32 &&
              offsetof(GodotVersion2, timestamp) == 40 && offsetof(GodotVersion2, string) == 48);

// Four slots of 8 bytes: the level takes one of them with its padding, and the three pointers take
// the rest.
static_assert(sizeof(Initialization) == 32);
// A failed check here would mean that the engine picks up a hook address from the wrong place and
// jumps to it, so it is stopped at compile time.
static_assert(offsetof(Initialization, user_data) == 8 &&
              offsetof(Initialization, initialize) == 16 &&
              offsetof(Initialization, deinitialize) == 24);

// Three function pointers of 8 bytes and nothing else.
static_assert(sizeof(MainLoopCallbacks) == 24);
// These offsets fix the places, not the meaning: a renamed or swapped pair of members is caught
// because the checks go by name.
static_assert(offsetof(MainLoopCallbacks, shutdown) == 8 &&
              offsetof(MainLoopCallbacks, frame) == 16);

// The members end at 44, and the size is rounded up to 48 so that records in an array stay
// aligned. The lists depend on this, since the engine steps through them by 48.
static_assert(sizeof(PropertyInfo) == 48);
// Both type and hint leave four bytes unused, because a pointer follows each: name has to start at
// 8 and hint_string at 32.
static_assert(offsetof(PropertyInfo, name) == 8 && offsetof(PropertyInfo, class_name) == 16 &&
              offsetof(PropertyInfo, hint) == 24 && offsetof(PropertyInfo, hint_string) == 32 &&
              offsetof(PropertyInfo, usage) == 40);

// The sum is 8 for the name, 48 for the embedded record and 40 for what follows it, giving 96.
static_assert(sizeof(MethodInfo) == 96);
// The embedded record ends at 56. After that flags and id share a slot, while each of the two
// counts is padded to 8 because an array pointer comes next.
static_assert(offsetof(MethodInfo, return_value) == 8 && offsetof(MethodInfo, flags) == 56 &&
              offsetof(MethodInfo, id) == 60 && offsetof(MethodInfo, argument_count) == 64 &&
              offsetof(MethodInfo, arguments) == 72 &&
              offsetof(MethodInfo, default_argument_count) == 80 &&
              offsetof(MethodInfo, default_arguments) == 88);

// Three pointers again, the same size as MainLoopCallbacks, though the two records have nothing
// else in common.
static_assert(sizeof(InstanceBindingCallbacks) == 24);
// The create callback needs no check of its own: as the first member of a plain struct it sits at
// 0.
static_assert(offsetof(InstanceBindingCallbacks, free) == 8 &&
              offsetof(InstanceBindingCallbacks, reference) == 16);

// One 8-byte slot holds the four flags, and 19 pointers follow: 8 plus 19 times 8 is 160. A
// pointer added or lost would change the total at once.
static_assert(sizeof(ClassCreationInfo5) == 160);
// The offsets 1, 2 and 3 prove that Bool is a single byte; a four-byte type would push is_abstract
// to 4. From 8 on the members follow in steps of 8, so an inserted one would move those behind it
// and fail several checks together.
static_assert(offsetof(ClassCreationInfo5, is_abstract) == 1 &&
              offsetof(ClassCreationInfo5, is_exposed) == 2 &&
              offsetof(ClassCreationInfo5, is_runtime) == 3 &&
              offsetof(ClassCreationInfo5, icon_path) == 8 &&
              offsetof(ClassCreationInfo5, set) == 16 && offsetof(ClassCreationInfo5, get) == 24 &&
              offsetof(ClassCreationInfo5, get_property_list) == 32 &&
              offsetof(ClassCreationInfo5, free_property_list) == 40 &&
              offsetof(ClassCreationInfo5, property_can_revert) == 48 &&
              offsetof(ClassCreationInfo5, property_get_revert) == 56 &&
              offsetof(ClassCreationInfo5, validate_property) == 64 &&
              offsetof(ClassCreationInfo5, notification) == 72 &&
              offsetof(ClassCreationInfo5, to_string) == 80 &&
              offsetof(ClassCreationInfo5, reference) == 88 &&
              offsetof(ClassCreationInfo5, unreference) == 96 &&
              offsetof(ClassCreationInfo5, create_instance) == 104 &&
              offsetof(ClassCreationInfo5, free_instance) == 112 &&
              offsetof(ClassCreationInfo5, recreate_instance) == 120 &&
              offsetof(ClassCreationInfo5, get_virtual) == 128 &&
              offsetof(ClassCreationInfo5, get_virtual_call_data) == 136 &&
              offsetof(ClassCreationInfo5, call_virtual_with_data) == 144 &&
              offsetof(ClassCreationInfo5, class_user_data) == 152);

// Four pointers take 32 bytes, and the remaining members with their padding take 56, which gives
// 88.
static_assert(sizeof(ClassMethodInfo) == 88);
// The metadata member at 48 and the count at 52 show that the metadata type is four bytes wide.
// The gap between 36 and 40 is the one-byte flag with its padding.
static_assert(offsetof(ClassMethodInfo, method_user_data) == 8 &&
              offsetof(ClassMethodInfo, call) == 16 && offsetof(ClassMethodInfo, ptrcall) == 24 &&
              offsetof(ClassMethodInfo, method_flags) == 32 &&
              offsetof(ClassMethodInfo, has_return_value) == 36 &&
              offsetof(ClassMethodInfo, return_value_info) == 40 &&
              offsetof(ClassMethodInfo, return_value_metadata) == 48 &&
              offsetof(ClassMethodInfo, argument_count) == 52 &&
              offsetof(ClassMethodInfo, arguments_info) == 56 &&
              offsetof(ClassMethodInfo, arguments_metadata) == 64 &&
              offsetof(ClassMethodInfo, default_argument_count) == 72 &&
              offsetof(ClassMethodInfo, default_arguments) == 80);

// The same total as ClassMethodInfo by coincidence. The members lie differently, so equal size
// does not make the two records interchangeable.
static_assert(sizeof(ClassVirtualMethodInfo) == 88);
// The return value covers 16 to 63. A change in the size of PropertyInfo would move what comes
// after it, so this check would fail along with the one for that record.
static_assert(offsetof(ClassVirtualMethodInfo, method_flags) == 8 &&
              offsetof(ClassVirtualMethodInfo, return_value) == 16 &&
              offsetof(ClassVirtualMethodInfo, return_value_metadata) == 64 &&
              offsetof(ClassVirtualMethodInfo, argument_count) == 68 &&
              offsetof(ClassVirtualMethodInfo, arguments) == 72 &&
              offsetof(ClassVirtualMethodInfo, arguments_metadata) == 80);

// Eleven members of 8 bytes each make 88, with no padding between them.
static_assert(sizeof(CallableCustomInfo2) == 88);
// The step from 16 to 24 shows that ObjectID is 64 bits wide. The eight callbacks then fill 24 to
// 87.
static_assert(
    offsetof(CallableCustomInfo2, token) == 8 && offsetof(CallableCustomInfo2, object_id) == 16 &&
    offsetof(CallableCustomInfo2, call) == 24 && offsetof(CallableCustomInfo2, is_valid) == 32 &&
    offsetof(CallableCustomInfo2, free) == 40 && offsetof(CallableCustomInfo2, hash) == 48 &&
    offsetof(CallableCustomInfo2, equal) == 56 && offsetof(CallableCustomInfo2, less_than) == 64 &&
    offsetof(CallableCustomInfo2, to_string) == 72 &&
    offsetof(CallableCustomInfo2, get_argument_count) == 80);

// Twenty-six function pointers of 8 bytes make 208. The size therefore catches a member that was
// added or dropped, whatever its position.
static_assert(sizeof(ScriptInstanceInfo3) == 208);
// Checks chosen members along the record. Since each member is one pointer wide, the place of the
// others follows by counting: call at 120 is the sixteenth member, after fifteen times 8 bytes.
// The order between the checked ones has to be kept by hand.
static_assert(offsetof(ScriptInstanceInfo3, get_class_category) == 32 &&
              offsetof(ScriptInstanceInfo3, get_owner) == 56 &&
              offsetof(ScriptInstanceInfo3, get_property_type) == 88 &&
              offsetof(ScriptInstanceInfo3, validate_property) == 96 &&
              offsetof(ScriptInstanceInfo3, call) == 120 &&
              offsetof(ScriptInstanceInfo3, notification) == 128 &&
              offsetof(ScriptInstanceInfo3, to_string) == 136 &&
              offsetof(ScriptInstanceInfo3, get_script) == 160 &&
              offsetof(ScriptInstanceInfo3, set_fallback) == 176 &&
              offsetof(ScriptInstanceInfo3, get_language) == 192 &&
              offsetof(ScriptInstanceInfo3, free) == 200);

} // namespace gd::gdextension
