// The stand-in engine as a library: create an instance around a given extension entry, let the
// host start and step it through GodotInstance, destroy it with the leak report.
#include "core/command_line.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The two entry points are all the library shows of itself.
#ifdef _WIN32
#define GD_FAKEENGINE_EXPORT __declspec(dllexport)
#else
#define GD_FAKEENGINE_EXPORT __attribute__((visibility("default")))
#endif

namespace {
std::unique_ptr<fakeengine::Engine> instance_engine;
fakeengine::Object* instance_object = nullptr;
} // namespace

extern "C" GD_FAKEENGINE_EXPORT void*
libgodot_create_godot_instance(int argc, char** argv,
                               gd::gdextension::InitializationFunction entry) {
    try {
        if (instance_engine != nullptr || entry == nullptr || argc < 0) {
            std::fprintf(stderr, "fakeengine: %s\n",
                         instance_engine ? "an instance already exists" : "bad arguments");
            return nullptr;
        }
        std::vector<std::string> arguments;
        for (int i = 0; i < argc; ++i) {
            arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
        }
        fakeengine::CommandLine line = fakeengine::parse_command_line(arguments);
        if (!line.error.empty()) {
            std::fprintf(stderr, "fakeengine: %s\n", line.error.c_str());
            return nullptr;
        }
        instance_engine = std::make_unique<fakeengine::Engine>(line.options);
        if (!instance_engine->call_entry(entry, "")) {
            instance_engine.reset();
            return nullptr;
        }
        instance_engine->initialize();
        const fakeengine::ClassInfo* cls = instance_engine->find_class("GodotInstance");
        if (cls == nullptr) {
            std::fprintf(stderr, "fakeengine: the description has no GodotInstance class\n");
            return nullptr;
        }
        instance_object = instance_engine->objects.create(cls);
        instance_object->engine_owned = true;
        return instance_object;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fakeengine: %s\n", error.what());
        return nullptr;
    }
}

extern "C" GD_FAKEENGINE_EXPORT void libgodot_destroy_godot_instance(void* instance) {
    try {
        if (instance_engine == nullptr || instance != instance_object) {
            std::fprintf(stderr, "fakeengine: destroy of an instance that was never made\n");
            return;
        }
        instance_engine->finish();
        instance_engine->deinitialize();
        instance_engine->destroy_object(instance_object, "libgodot_destroy_godot_instance");
        instance_object = nullptr;
        instance_engine->unload();
        std::vector<std::string> leaks = instance_engine->leak_report();
        for (const std::string& leak : leaks) {
            std::fprintf(stderr, "fakeengine: %s\n", leak.c_str());
        }
        std::size_t failed = fakeengine::failures().count();
        instance_engine.reset();
        if (!leaks.empty() || failed != 0) {
            std::fprintf(stderr, "fakeengine: %zu failures, %zu leaks\n", failed, leaks.size());
            std::fflush(stderr);
            std::_Exit(1);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fakeengine: %s\n", error.what());
    }
}
