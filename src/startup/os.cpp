// The OS values of the operation table, filled at the core level: the OS singleton, its two
// thread-id binds and the main thread's id, which the thread test of every engine call reads.
#include "classdb/OS/OS.h"

#include "internal/classcall.h"
#include "internal/gdextension/engine.h"
#include "startup/startup.h"

namespace gd::startup {
namespace {

namespace gdx = gd::gdextension;

// Not static: each name is destroyed after its look-up, and a static name may never be.
gdx::StringName MakeName(const char* text) {
    gdx::StringName name;
    gdx::engine.string_name_new_with_latin1_chars(&name, text, 0);
    return name;
}

void DestroyName(gdx::StringName& name) {
    if (gdx::PtrDestructor destroy = gdx::variant_ptr_destructors[gdx::variant_type::string_name]) {
        destroy(&name);
    }
}

} // namespace

void CacheOS() {
    // A load fills every function of the table or none: without one (the levels driven by hand)
    // there is no OS to cache.
    if (gdx::engine.global_get_singleton == nullptr) {
        return;
    }
    gdx::StringName os_name = MakeName("OS");
    gdx::StringName caller_id_name = MakeName("get_thread_caller_id");
    gdx::StringName main_id_name = MakeName("get_main_thread_id");
    gdx::OS = gdx::engine.global_get_singleton(&os_name);
    gdx::OS_get_thread_caller_id = gdx::engine.classdb_get_method_bind(
        &os_name, &caller_id_name, internal::HashIn(::gd::OS::methods, "get_thread_caller_id"));
    gdx::OS_get_main_thread_id = gdx::engine.classdb_get_method_bind(
        &os_name, &main_id_name, internal::HashIn(::gd::OS::methods, "get_main_thread_id"));
    DestroyName(main_id_name);
    DestroyName(caller_id_name);
    DestroyName(os_name);
    std::int64_t id = 0;
    if (gdx::OS != nullptr && gdx::OS_get_main_thread_id != nullptr) {
        const gdx::ConstTypePtr no_arguments[1] = {nullptr};
        gdx::engine.object_method_bind_ptrcall(gdx::OS_get_main_thread_id, gdx::OS, no_arguments,
                                               &id);
    }
    gdx::main_thread_id = static_cast<std::uint64_t>(id);
}

} // namespace gd::startup
