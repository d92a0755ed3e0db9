// Base-object operations through the engine's pointer calls, the id look-up and the class test.
#include "variant/Object/Object.h"

#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"

namespace gd::Object {

namespace gdx = gd::gdextension;

namespace {

// One method of the engine's Object class, bound at its first call after each load.
struct Method {
    std::string_view name;
    std::int64_t hash;
    gdx::MethodForClass bind = nullptr;
};

Method get_class_method{"get_class", 201670096};
Method to_string_method{"to_string", 2841200299};
Method has_method_method{"has_method", 2619796661};
Method set_meta_method{"set_meta", 3776071444};
Method get_meta_method{"get_meta", 3990617847};
Method set_method{"set", 3776071444};
Method get_method{"get", 2760726917};

void* object_tag = nullptr;

// A StringName made for one call and destroyed after it.
class TemporaryName {
public:
    explicit TemporaryName(std::string_view text) : name_(gdx::Host.Strings.Intern.UTF8(text)) {}
    ~TemporaryName() { convert::DestroyNative(gd::Type::StringName, &name_); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const gdx::StringName* Address() const noexcept { return &name_; }
    gdx::StringName Value() const noexcept { return name_; }

private:
    gdx::StringName name_;
};

gdx::MethodForClass Bind(Method& method) {
    if (method.bind == nullptr) {
        const TemporaryName class_name("Object");
        const TemporaryName name(method.name);
        method.bind =
            gdx::Host.Objects.Method.Lookup(class_name.Value(), name.Value(), method.hash);
        if (method.bind == nullptr) {
            std::string message("Object.");
            message += method.name;
            message += " is not known to the engine";
            Fail(message);
        }
        Method* bound = &method;
        cleanup::RegisterCleanup([bound] { bound->bind = nullptr; });
    }
    return method.bind;
}

void PointerCall(Method& method, void* object, const void* const* arguments, void* result) {
    const gdx::MethodForClass bind = Bind(method);
    gdx::gd_ptrcall_fn_addr()(const_cast<void*>(static_cast<const void*>(bind)), object, arguments,
                              result);
}

std::string StringResult(Method& method, void* object, const void* const* arguments) {
    gdx::String text{};
    PointerCall(method, object, arguments, &text);
    std::string result = convert::StringText(text);
    convert::DestroyNative(gd::Type::String, &text);
    return result;
}

// Destroys a variant whatever happens to the call that uses it.
class OwnedVariant {
public:
    explicit OwnedVariant(convert::Raw& value) noexcept : value_(value) {}
    ~OwnedVariant() { convert::Destroy(value_); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;

private:
    convert::Raw& value_;
};

void SetByName(Method& method, void* object, std::string_view property, convert::Raw& value) {
    const OwnedVariant owned(value);
    const TemporaryName name(property);
    const void* arguments[] = {name.Address(), &value};
    PointerCall(method, object, arguments, nullptr);
}

gd::Any GetByName(Method& method, void* object, std::string_view property,
                  const convert::Raw* fallback) {
    const TemporaryName name(property);
    const void* arguments[] = {name.Address(), fallback};
    convert::Raw result{};
    PointerCall(method, object, arguments, &result);
    const OwnedVariant owned(result);
    return convert::Interface(result);
}

} // namespace

void* Resolve(const gdreference::Object& reference) {
    void* object = gdreference::GetObject(reference);
    if (object == nullptr) {
        Fail(kInvalidReference);
    }
    return object;
}

Instance ID::Instance() const {
    if (value == 0) {
        return Nil;
    }
    void* object = gdx::Host.Objects.Lookup(value);
    if (object == nullptr) {
        return Nil;
    }
    return gd::Object::Instance(gdreference::LetObject(object));
}

std::string Instance::ClassName() const {
    return StringResult(get_class_method, Resolve(reference), nullptr);
}

ID Instance::ID() const {
    gdx::ObjectID id{};
    gdx::Host.Objects.ID.Get(Resolve(reference), &id);
    return gd::Object::ID{static_cast<std::uint64_t>(id)};
}

bool Instance::HasMethod(std::string_view name) const {
    void* object = Resolve(reference);
    const TemporaryName method(name);
    const void* arguments[] = {method.Address()};
    gdx::Bool found = 0;
    PointerCall(has_method_method, object, arguments, &found);
    return found != 0;
}

std::string Instance::String() const {
    if (reference.IsZero()) {
        return "<Nil>";
    }
    return StringResult(to_string_method, Resolve(reference), nullptr);
}

void Instance::SetMetaVariant(std::string_view property, convert::Raw& value) const {
    void* object = gdreference::GetObject(reference);
    if (object == nullptr) {
        convert::Destroy(value);
        Fail(kInvalidReference);
    }
    SetByName(set_meta_method, object, property, value);
}

gd::Any Instance::GetMeta(std::string_view property) const {
    const convert::Raw none{};
    return GetByName(get_meta_method, Resolve(reference), property, &none);
}

bool Instance::SetObject(const gdreference::Object& from) {
    if (!detail::TestClass("Object", object_tag, from)) {
        return false;
    }
    reference = from;
    return true;
}

namespace detail {

void SetProperty(const gdreference::Object& reference, std::string_view property,
                 convert::Raw& value) {
    void* object = gdreference::GetObject(reference);
    if (object == nullptr) {
        convert::Destroy(value);
        Fail(kInvalidReference);
    }
    SetByName(set_method, object, property, value);
}

gd::Any GetProperty(const gdreference::Object& reference, std::string_view property) {
    return GetByName(get_method, Resolve(reference), property, nullptr);
}

void* ClassTag(std::string_view class_name, void*& cached) {
    if (cached == nullptr) {
        const TemporaryName name(class_name);
        cached = gdx::Host.Objects.Type(name.Value());
        if (cached != nullptr) {
            void** slot = &cached;
            cleanup::RegisterCleanup([slot] { *slot = nullptr; });
        }
    }
    return cached;
}

bool TestClass(std::string_view class_name, void*& cached, const gdreference::Object& from) {
    void* object = gdreference::GetObject(from);
    if (object == nullptr) {
        return false;
    }
    void* tag = ClassTag(class_name, cached);
    return tag != nullptr && gdx::Host.Objects.Cast(object, tag) != nullptr;
}

} // namespace detail

} // namespace gd::Object
