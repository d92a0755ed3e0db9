// The extension class database and the calls the engine makes into extension instances.
#include "core/classdb.h"

#include "core/engine.h"
#include "core/values.h"
#include "core/variant_ops.h"

#include <string>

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

namespace {

std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string type_text(std::uint32_t type) {
    return std::string(variant_type_name(type));
}

} // namespace

std::string ExtensionClasses::dump() const {
    std::string out;
    for (const auto& cls : classes_) {
        const gdx::ClassCreationInfo5& info = cls->info;
        out += "class " + cls->name + " : " + cls->parent;
        out += info.is_virtual ? " virtual" : "";
        out += info.is_abstract ? " abstract" : "";
        out += info.is_exposed ? " exposed" : "";
        out += info.is_runtime ? " runtime" : "";
        out += "\n";
        std::string group;
        std::string subgroup;
        for (const ExtensionProperty& property : cls->properties) {
            if (property.group != group) {
                group = property.group;
                subgroup.clear();
                out += "  group " + in_quotes(group) + "\n";
            }
            if (property.subgroup != subgroup) {
                subgroup = property.subgroup;
                out += "  subgroup " + in_quotes(subgroup) + "\n";
            }
            out += "  property " + property.name + ": " + type_text(property.type);
            out += " class=" + in_quotes(property.class_name);
            out += " hint=" + std::to_string(property.hint) + " " + in_quotes(property.hint_string);
            out += " usage=" + std::to_string(property.usage);
            if (!property.setter.empty() || !property.getter.empty()) {
                out += " set=" + property.setter + " get=" + property.getter;
            }
            out += "\n";
        }
        for (const ExtensionSignal& signal : cls->signals) {
            out += "  signal " + signal.name + "(";
            for (std::size_t i = 0; i < signal.argument_names.size(); ++i) {
                out += (i == 0 ? "" : ", ") + signal.argument_names[i] + ": " +
                       type_text(signal.argument_types[i]);
            }
            out += ")\n";
        }
        for (const ExtensionMethod& method : cls->methods) {
            out += "  method " + method.name + "(";
            for (std::size_t i = 0; i < method.argument_names.size(); ++i) {
                out += (i == 0 ? "" : ", ") + method.argument_names[i] + ": " +
                       type_text(method.argument_types[i]) +
                       " usage=" + std::to_string(method.argument_usages[i]);
            }
            out += ")";
            if (method.has_return) {
                out += " -> " + method.return_name + ": " + type_text(method.return_type) +
                       " usage=" + std::to_string(method.return_usage);
            }
            out += " flags=" + std::to_string(method.flags);
            out += method.ptrcall != nullptr ? " ptrcall" : "";
            out += "\n";
        }
        for (const ExtensionConstant& constant : cls->constants) {
            out += "  constant " + (constant.enum_name.empty() ? "" : constant.enum_name + ".") +
                   constant.name + " = " + std::to_string(constant.value);
            out += constant.is_bitfield ? " bitfield\n" : "\n";
        }
    }
    return out;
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
