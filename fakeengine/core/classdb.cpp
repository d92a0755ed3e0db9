// The extension class database and the calls the engine makes into extension instances.
#include "core/classdb.h"

#include "core/engine.h"
#include "core/variant_ops.h"

namespace fakeengine {

const ExtensionMethod* ExtensionClass::find_method(std::string_view method) const {
    for (const ExtensionMethod& candidate : methods) {
        if (candidate.name == method) {
            return &candidate;
        }
    }
    return nullptr;
}

ExtensionClass* ExtensionClasses::find(std::string_view name) {
    for (auto& cls : classes_) {
        if (cls->name == name) {
            return cls.get();
        }
    }
    return nullptr;
}

ExtensionClass& ExtensionClasses::add(std::string name) {
    classes_.push_back(std::make_unique<ExtensionClass>());
    classes_.back()->name = std::move(name);
    return *classes_.back();
}

void ExtensionClasses::remove(std::string_view name) {
    std::erase_if(classes_, [&](const auto& cls) { return cls->name == name; });
}

std::vector<std::string> ExtensionClasses::names() const {
    std::vector<std::string> result;
    for (const auto& cls : classes_) {
        result.push_back(cls->name);
    }
    return result;
}

void ExtensionClasses::clear() {
    classes_.clear();
}

void* virtual_call_data(Object& object, std::string_view name, std::uint32_t hash) {
    if (object.instance == nullptr || object.instance_class == nullptr) {
        return nullptr;
    }
    for (const ClassInfo* cls = object.instance_class; cls != nullptr && cls->extension != nullptr;
         cls = cls->parent) {
        ExtensionClass& extension = *cls->extension;
        if (auto found = extension.virtual_data.find(name); found != extension.virtual_data.end()) {
            if (found->second != nullptr) {
                return found->second;
            }
            continue;
        }
        void* data = nullptr;
        if (extension.info.get_virtual_call_data != nullptr) {
            void* text = nullptr;
            name_make(&text, from_utf8(name));
            data =
                extension.info.get_virtual_call_data(extension.info.class_user_data, &text, hash);
            Engine::current()->names.release(static_cast<NameEntry*>(text),
                                             "get_virtual_call_data");
        }
        extension.virtual_data[std::string(name)] = data;
        if (data != nullptr) {
            return data;
        }
    }
    return nullptr;
}

bool call_virtual(Object& object, std::string_view name, std::uint32_t hash,
                  const void* const* arguments, void* result) {
    void* data = virtual_call_data(object, name, hash);
    if (data == nullptr) {
        return false;
    }
    const ExtensionClass& extension = *object.instance_class->extension;
    if (extension.info.call_virtual_with_data == nullptr) {
        fail("call_virtual_with_data", extension.name + " gave virtual data but no call function");
        return false;
    }
    void* text = nullptr;
    name_make(&text, from_utf8(name));
    extension.info.call_virtual_with_data(object.instance, &text, data, arguments, result);
    Engine::current()->names.release(static_cast<NameEntry*>(text), "call_virtual_with_data");
    return true;
}

void notify_instance(Object& object, std::int32_t what, bool reversed) {
    if (object.instance == nullptr || object.instance_class == nullptr) {
        return;
    }
    const gdx::ClassCreationInfo5& info = object.instance_class->extension->info;
    if (info.notification != nullptr) {
        info.notification(object.instance, what, reversed ? 1 : 0);
    }
}

} // namespace fakeengine
