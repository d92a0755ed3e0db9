// The registration dump the --dump-classes option writes: every extension class in full detail,
// with the engine virtuals the library answers for it.
#include "core/api.h"
#include "core/classdb.h"
#include "core/engine.h"
#include "core/objects.h"
#include "core/values.h"
#include "core/variant_ops.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fakeengine {

namespace {

// The engine virtuals of every engine class above `cls`, nearest first, each asked of the
// class's own virtual lookup as the engine asks on a first call. Nothing is cached, so the dump
// changes no later lookup.
std::vector<std::string> answered_virtuals(Engine& engine, const ClassInfo& cls) {
    std::vector<std::string> answered;
    const ExtensionClass& extension = *cls.extension;
    if (extension.info.get_virtual_call_data == nullptr) {
        return answered;
    }
    for (const ClassInfo* above = cls.parent; above != nullptr; above = above->parent) {
        if (above->extension != nullptr || above->api == nullptr) {
            continue; // a game parent lists its own
        }
        for (const ApiMethod& method : above->api->methods) {
            if (!method.is_virtual) {
                continue;
            }
            void* text = nullptr;
            name_make(&text, from_utf8(method.name));
            void* data = extension.info.get_virtual_call_data(extension.info.class_user_data, &text,
                                                              method.hash);
            engine.names.release(static_cast<NameEntry*>(text), "dump-classes");
            if (data != nullptr) {
                answered.push_back(method.name);
            }
        }
    }
    return answered;
}

// The full dump with each class's answered virtuals after its own lines.
std::string class_dump(Engine& engine) {
    const std::string registrations = engine.extension_classes.dump(DumpDetail::full);
    std::string out;
    std::size_t start = 0;
    for (const std::string& name : engine.extension_classes.names()) {
        const std::string head = "class " + name + " ";
        if (registrations.compare(start, head.size(), head) != 0) {
            // The classes' lines come in registration order; anything else is the stand-in's
            // own fault and is shown as it is.
            return registrations;
        }
        std::size_t end = registrations.find("\nclass ", start);
        end = end == std::string::npos ? registrations.size() : end + 1;
        out.append(registrations, start, end - start);
        start = end;
        const ClassInfo* cls = engine.find_class(name);
        if (cls == nullptr || cls->extension == nullptr) {
            continue;
        }
        for (const std::string& answered : answered_virtuals(engine, *cls)) {
            out += "  virtual " + answered + "\n";
        }
    }
    return out;
}

} // namespace

std::string write_class_dump(Engine& engine, const std::string& path) {
    const std::string text = class_dump(engine);
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return {};
    }
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.flush();
    return file ? std::string() : "cannot write " + path;
}

} // namespace fakeengine
