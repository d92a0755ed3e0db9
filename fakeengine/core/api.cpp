// Reading the engine API description into the tables the stand-in serves.
#include "core/api.h"

#include "core/values.h"
#include "hash.h"

#include <fstream>

namespace fakeengine {

std::size_t ApiMethod::required_arguments() const noexcept {
    std::size_t required = 0;
    for (const ApiArgument& argument : arguments) {
        if (!argument.has_default) {
            ++required;
        }
    }
    return required;
}

PointerForm pointer_form_of(std::string_view type) noexcept {
    if (type.empty()) {
        return {};
    }
    if (type == "Variant") {
        return {PointerForm::Variant};
    }
    if (type.starts_with("enum::") || type.starts_with("bitfield::") || type == "int") {
        return {PointerForm::Integer};
    }
    if (type == "float") {
        return {PointerForm::Real};
    }
    if (type == "bool") {
        return {PointerForm::Boolean};
    }
    if (type.starts_with("typedarray::")) {
        return {PointerForm::Builtin, ArrayType};
    }
    if (type.starts_with("typeddictionary::")) {
        return {PointerForm::Builtin, DictionaryType};
    }
    // "Object" is a variant type name too, and crosses as a pointer as every class does.
    if (const auto builtin = methodhash::BuiltinType(type); builtin && *builtin != ObjectType) {
        return {PointerForm::Builtin, static_cast<std::uint32_t>(*builtin)};
    }
    return {PointerForm::Object};
}

namespace {

methodhash::Signature signature_of(const nlohmann::json& source) {
    methodhash::Signature signature;
    if (auto found = source.find("return_value"); found != source.end()) {
        signature.return_type = found->at("type").get<std::string>();
    } else if (auto type = source.find("return_type"); type != source.end()) {
        signature.return_type = type->get<std::string>();
    }
    if (auto found = source.find("arguments"); found != source.end()) {
        for (const auto& argument : *found) {
            signature.argument_types.push_back(argument.at("type").get<std::string>());
            if (auto value = argument.find("default_value"); value != argument.end()) {
                signature.default_values.push_back(value->get<std::string>());
            }
        }
    }
    signature.is_const = source.value("is_const", false);
    signature.is_vararg = source.value("is_vararg", false);
    signature.is_static = source.value("is_static", false);
    return signature;
}

enum class Family { ClassMethod, BuiltinMethod, UtilityFunction };

std::uint32_t computed_hash(const nlohmann::json& source, Family family,
                            methodhash::Precision precision) {
    const methodhash::Signature signature = signature_of(source);
    switch (family) {
    case Family::ClassMethod:
        return methodhash::ClassMethodHash(signature, precision);
    case Family::BuiltinMethod:
        return methodhash::BuiltinMethodHash(signature);
    case Family::UtilityFunction:
        break;
    }
    return methodhash::UtilityFunctionHash(signature);
}

ApiMethod read_method(const nlohmann::json& source, Family family,
                      methodhash::Precision precision) {
    ApiMethod method;
    method.name = source.at("name").get<std::string>();
    method.stated_hash = static_cast<std::uint32_t>(source.value("hash", std::uint64_t{0}));
    method.hash = computed_hash(source, family, precision);
    method.is_vararg = source.value("is_vararg", false);
    method.is_static = source.value("is_static", false);
    method.is_virtual = source.value("is_virtual", false);
    method.is_const = source.value("is_const", false);
    if (auto found = source.find("return_value"); found != source.end()) {
        method.return_type = found->at("type").get<std::string>();
    } else if (auto type = source.find("return_type"); type != source.end()) {
        method.return_type = type->get<std::string>();
        if (method.return_type == "void") {
            method.return_type.clear();
        }
    }
    method.return_form = pointer_form_of(method.return_type);
    if (auto found = source.find("arguments"); found != source.end()) {
        for (const auto& argument : *found) {
            std::string type = argument.at("type").get<std::string>();
            const PointerForm form = pointer_form_of(type);
            method.arguments.push_back({argument.at("name").get<std::string>(), std::move(type),
                                        argument.contains("default_value"),
                                        argument.value("default_value", std::string()), form});
        }
    }
    return method;
}

} // namespace

std::string Api::load(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return "cannot open the API description " + path;
    }
    std::string place = "the document";
    try {
        document_ = nlohmann::json::parse(file);
        const methodhash::Precision precision =
            document_.contains("header") &&
                    document_["header"].value("precision", std::string()) == "double"
                ? methodhash::Precision::Double
                : methodhash::Precision::Single;
        if (auto found = document_.find("classes"); found != document_.end()) {
            for (std::size_t i = 0; i < found->size(); ++i) {
                const auto& source = (*found)[i];
                place = "classes[" + std::to_string(i) + "]";
                auto entry = std::make_unique<ApiClass>();
                entry->name = source.at("name").get<std::string>();
                place += " (" + entry->name + ")";
                entry->inherits = source.value("inherits", std::string());
                entry->api_type = source.value("api_type", std::string("core"));
                entry->is_refcounted = source.value("is_refcounted", false);
                entry->is_instantiable = source.value("is_instantiable", false);
                if (auto methods = source.find("methods"); methods != source.end()) {
                    for (const auto& method : *methods) {
                        entry->methods.push_back(
                            read_method(method, Family::ClassMethod, precision));
                    }
                }
                if (auto properties = source.find("properties"); properties != source.end()) {
                    for (const auto& property : *properties) {
                        entry->properties.push_back({property.at("name").get<std::string>(),
                                                     property.value("type", std::string()),
                                                     property.value("getter", std::string()),
                                                     property.value("setter", std::string()),
                                                     property.value("index", -1)});
                    }
                }
                if (auto signals = source.find("signals"); signals != source.end()) {
                    for (const auto& signal : *signals) {
                        entry->signals.push_back(signal.at("name").get<std::string>());
                    }
                }
                if (auto enums = source.find("enums"); enums != source.end()) {
                    for (const auto& enumeration : *enums) {
                        for (const auto& value : enumeration.at("values")) {
                            entry->constants[value.at("name").get<std::string>()] =
                                value.at("value").get<std::int64_t>();
                        }
                    }
                }
                if (auto constants = source.find("constants"); constants != source.end()) {
                    for (const auto& constant : *constants) {
                        entry->constants[constant.at("name").get<std::string>()] =
                            constant.at("value").get<std::int64_t>();
                    }
                }
                classes_[entry->name] = std::move(entry);
            }
        }
        if (auto found = document_.find("builtin_classes"); found != document_.end()) {
            for (std::size_t i = 0; i < found->size(); ++i) {
                const auto& source = (*found)[i];
                std::string type = source.at("name").get<std::string>();
                place = "builtin_classes[" + std::to_string(i) + "] (" + type + ")";
                if (auto methods = source.find("methods"); methods != source.end()) {
                    for (const auto& method : *methods) {
                        ApiBuiltinMethod entry;
                        entry.type = type;
                        entry.name = method.at("name").get<std::string>();
                        entry.hash = computed_hash(method, Family::BuiltinMethod, precision);
                        if (auto arguments = method.find("arguments"); arguments != method.end()) {
                            entry.argument_count = arguments->size();
                        }
                        entry.is_vararg = method.value("is_vararg", false);
                        builtins_[type + "." + entry.name] = entry;
                    }
                }
            }
        }
        if (auto found = document_.find("utility_functions"); found != document_.end()) {
            place = "utility_functions";
            for (const auto& source : *found) {
                ApiMethod method = read_method(source, Family::UtilityFunction, precision);
                utilities_[method.name] = method;
            }
        }
        if (auto found = document_.find("singletons"); found != document_.end()) {
            place = "singletons";
            for (const auto& source : *found) {
                singletons_.push_back(source.at("name").get<std::string>());
            }
        }
    } catch (const std::exception& error) {
        document_ = nullptr;
        return path + ": " + place + ": " + error.what();
    }
    return {};
}

const ApiClass* Api::find_class(std::string_view name) const {
    auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : found->second.get();
}

const ApiMethod* Api::find_method(const ApiClass& start, std::string_view name) const {
    for (const ApiClass* current = &start; current != nullptr;
         current = find_class(current->inherits)) {
        for (const ApiMethod& method : current->methods) {
            if (method.name == name) {
                return &method;
            }
        }
        if (current->inherits.empty()) {
            break;
        }
    }
    return nullptr;
}

const ApiBuiltinMethod* Api::find_builtin(std::string_view type, std::string_view name) const {
    std::string key = std::string(type) + "." + std::string(name);
    auto found = builtins_.find(key);
    return found == builtins_.end() ? nullptr : &found->second;
}

const ApiMethod* Api::find_utility(std::string_view name) const {
    auto found = utilities_.find(name);
    return found == utilities_.end() ? nullptr : &found->second;
}

} // namespace fakeengine
