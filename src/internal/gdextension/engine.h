// What the entry keeps from the engine: the looked-up functions, the token, the version, the
// per-type tables and the OS values read at the core level.
#pragma once

#include "internal/gdextension/interface.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gd::gdextension {

// One pointer per interface function, named as the engine names it.
struct EngineFunctions {
#define GD_GDEXTENSION_MEMBER(name) function::name name = nullptr;
    GD_GDEXTENSION_INTERFACE_FUNCTIONS(GD_GDEXTENSION_MEMBER)
#undef GD_GDEXTENSION_MEMBER
};

// Written by the entry, read-only afterwards.
extern EngineFunctions engine;
extern ClassLibraryPtr library;
extern GodotVersion2 godot_version_cached;

// Indexed by variant type; row 0 (Nil) stays null.
template <typename Function>
using PerType = std::array<Function, variant_type_count>;
extern PerType<VariantFromTypeConstructorFunc> variant_from_type_constructors;
extern PerType<TypeFromVariantConstructorFunc> type_from_variant_constructors;
extern PerType<PtrDestructor> variant_ptr_destructors;
extern PerType<VariantGetInternalPtrFunc> variant_internal_ptr_funcs;
extern PerType<PtrIndexedSetter> variant_ptr_indexed_setters;
extern PerType<PtrIndexedGetter> variant_ptr_indexed_getters;
extern PerType<PtrKeyedSetter> variant_ptr_keyed_setters;
extern PerType<PtrKeyedGetter> variant_ptr_keyed_getters;

// Set once at the core level by engine_init.
extern ObjectPtr OS;
extern MethodBindPtr OS_get_thread_caller_id;
extern MethodBindPtr OS_get_main_thread_id;
extern std::uint64_t main_thread_id;

// The interface functions the engine did not give, in look-up order; filled by Load.
std::vector<std::string> MissingFunctions();

// The entry's steps, shared by gd_extension_init and the pinning entry. Refuses (returns 0) when
// the engine lacks any interface function, after naming each missing one.
Bool Load(InterfaceGetProcAddress get_proc_address, ClassLibraryPtr token,
          Initialization* initialization) noexcept;

// The two initialisation hooks handed to the engine.
extern "C" void engine_init(void* user_data, InitializationLevel level);
extern "C" void engine_exit(void* user_data, InitializationLevel level);

// Forgets everything the entry and engine_init stored, so a test can load again.
void ResetForTesting() noexcept;

} // namespace gd::gdextension
