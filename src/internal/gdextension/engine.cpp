// The entry: looks up the engine's functions, fills the initialisation record, registers the
// main-loop callbacks and the per-type tables; and the two initialisation hooks. Start-up's
// handlers of the levels fill the OS values and drop the dead calls at exit.
#include "internal/gdextension/engine.h"

#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/names.h"
#include "internal/gdextension/report.h"

#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace gd::gdextension {

// The members are null until LookUp runs. Load hands out a complete table or, when a function was
// not found, puts the whole struct back to nulls.
EngineFunctions engine;
ClassLibraryPtr library = nullptr;
GodotVersion2 godot_version_cached{};

// The eight tables share one index, so row n of each describes the same variant type. A row can be
// null where the engine has no such function for the type, for example a destructor for a plain
// integer, so test the entry before calling it, as DestroyName does.
PerType<VariantFromTypeConstructorFunc> variant_from_type_constructors{};
PerType<TypeFromVariantConstructorFunc> type_from_variant_constructors{};
PerType<PtrDestructor> variant_ptr_destructors{};
PerType<VariantGetInternalPtrFunc> variant_internal_ptr_funcs{};
PerType<PtrIndexedSetter> variant_ptr_indexed_setters{};
PerType<PtrIndexedGetter> variant_ptr_indexed_getters{};
PerType<PtrKeyedSetter> variant_ptr_keyed_setters{};
PerType<PtrKeyedGetter> variant_ptr_keyed_getters{};

// Load does not touch this value or the next three.
ObjectPtr OS = nullptr;
MethodBindPtr OS_get_thread_caller_id = nullptr;
MethodBindPtr OS_get_main_thread_id = nullptr;
std::uint64_t main_thread_id = 0;

// Expands one null test per entry of the interface list, so the names come out in list order and
// are spelled exactly as they were asked for. On an unfilled table, before a load or after
// ResetForTesting, it returns all 161 names.
std::vector<std::string> MissingFunctions() {
    std::vector<std::string> missing;
#define GD_GDEXTENSION_CHECK(name)                                                                 \
    if (engine.name == nullptr) {                                                                  \
        missing.emplace_back(#name);                                                               \
    }
    GD_GDEXTENSION_INTERFACE_FUNCTIONS(GD_GDEXTENSION_CHECK)
#undef GD_GDEXTENSION_CHECK
    return missing;
}

namespace {

// Asks for each function by its stringised member name, then casts the generic pointer to that
// member's type. Nothing checks the cast, so the declaration in interface.h must match the
// engine's signature.
void LookUp(InterfaceGetProcAddress get_proc_address) {
#define GD_GDEXTENSION_LOOK_UP(name)                                                               \
    engine.name = reinterpret_cast<function::name>(get_proc_address(#name));
    GD_GDEXTENSION_INTERFACE_FUNCTIONS(GD_GDEXTENSION_LOOK_UP)
#undef GD_GDEXTENSION_LOOK_UP
}

// Calls through engine without null tests, so it may run only after the check for absent functions
// has passed. The loop starts at 1 because Nil, type 0, carries no value to construct, destroy or
// index.
void FillPerTypeTables() {
    for (VariantType type = 1; type < variant_type_count; ++type) {
        variant_from_type_constructors[type] = engine.get_variant_from_type_constructor(type);
        type_from_variant_constructors[type] = engine.get_variant_to_type_constructor(type);
        variant_ptr_destructors[type] = engine.variant_get_ptr_destructor(type);
        variant_internal_ptr_funcs[type] = engine.variant_get_ptr_internal_getter(type);
        variant_ptr_indexed_setters[type] = engine.variant_get_ptr_indexed_setter(type);
        variant_ptr_indexed_getters[type] = engine.variant_get_ptr_indexed_getter(type);
        variant_ptr_keyed_setters[type] = engine.variant_get_ptr_keyed_setter(type);
        variant_ptr_keyed_getters[type] = engine.variant_get_ptr_keyed_getter(type);
    }
}

// Without the engine's functions a report can only go to standard error.
void ReportMissing(const std::vector<std::string>& missing) {
    for (const std::string& name : missing) {
        std::string message = "the engine lacks the interface function ";
        message += name;
        message += "; the library refuses to initialise";
        ReportError(message, "gd_extension_init", __FILE__, __LINE__);
    }
}

} // namespace

// The order matters: look up, check, store the token, then call the engine. A result of 0 tells
// the engine that the library did not initialise.
Bool Load(InterfaceGetProcAddress get_proc_address, ClassLibraryPtr token,
          Initialization* initialization) noexcept {
    // The strings and the vector can throw on allocation, and an exception must not cross into the
    // engine's C caller.
    try {
        if (get_proc_address == nullptr || initialization == nullptr) {
            ReportError("the engine gave no look-up function or initialisation record",
                        "gd_extension_init", __FILE__, __LINE__);
            return 0;
        }
        cleanup::ReadEnvironment();
        LookUp(get_proc_address);
        const std::vector<std::string> missing = MissingFunctions();
        if (!missing.empty()) {
            ReportMissing(missing);
            // Drops the pointers that were found too, so a refused load leaves nothing callable
            // behind.
            engine = EngineFunctions{};
            return 0;
        }
        library = token;
        // The engine calls the hooks from this level upwards, so core gives the library every
        // level.
        initialization->minimum_initialization_level = initialization_level::core;
        initialization->user_data = nullptr;
        initialization->initialize = &engine_init;
        initialization->deinitialize = &engine_exit;
        // Must stay behind the check above: the hand-made look-ups take a recorded version as
        // proof of a complete load.
        engine.get_godot_version2(&godot_version_cached);
        // Static, so the pointer given to the engine outlives this call. The three members have
        // the same type, so the compiler would not notice a wrong order: startup, shutdown, frame.
        static const MainLoopCallbacks main_loop_callbacks{&gd_on_first_frame, &gd_on_final_frame,
                                                           &gd_on_every_frame};
        engine.register_main_loop_callbacks(library, &main_loop_callbacks);
        FillPerTypeTables();
        return 1;
    } catch (...) {
        ReportCurrentException("gd_extension_init");
        return 0;
    }
}

// The first argument is the null user_data stored by Load, so it is ignored.
extern "C" void engine_init(void*, InitializationLevel level) {
    gd_on_engine_init(level);
}

extern "C" void engine_exit(void*, InitializationLevel level) {
    gd_on_engine_exit(level);
}

// Clears only the library's own variables; what was registered with the engine stays registered
// there.
void ResetForTesting() noexcept {
    engine = EngineFunctions{};
    library = nullptr;
    godot_version_cached = GodotVersion2{};
    variant_from_type_constructors = {};
    type_from_variant_constructors = {};
    variant_ptr_destructors = {};
    variant_internal_ptr_funcs = {};
    variant_ptr_indexed_setters = {};
    variant_ptr_indexed_getters = {};
    variant_ptr_keyed_setters = {};
    variant_ptr_keyed_getters = {};
    OS = nullptr;
    OS_get_thread_caller_id = nullptr;
    OS_get_main_thread_id = nullptr;
    main_thread_id = 0;
}

namespace {

// Keeps the library loaded for the life of the process.
void PinSelf() noexcept {
#ifdef _WIN32
    HMODULE module = nullptr;
    // The from-address flag makes the second argument an address inside the module instead of a
    // file name, hence the cast.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&gd_extension_init_pinned), &module);
#else
    Dl_info info{};
    // dladdr returns 0 on failure. RTLD_NOLOAD makes dlopen find the resident copy instead of
    // loading another. If either step fails, the library is simply not pinned and the load goes
    // on.
    if (dladdr(reinterpret_cast<void*>(&gd_extension_init_pinned), &info) != 0 &&
        info.dli_fname != nullptr) {
        // The extra reference is never dropped, and RTLD_NODELETE survives every dlclose.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
#endif
}

} // namespace

extern "C" {

Bool gd_extension_init(InterfaceGetProcAddress get_proc_address, ClassLibraryPtr token,
                       Initialization* initialization) {
    return Load(get_proc_address, token, initialization);
}

Bool gd_extension_init_pinned(InterfaceGetProcAddress get_proc_address, ClassLibraryPtr token,
                              Initialization* initialization) {
    // Pinning comes first, so the library stays resident even when Load then refuses.
    PinSelf();
    return Load(get_proc_address, token, initialization);
}

} // extern "C"

} // namespace gd::gdextension
