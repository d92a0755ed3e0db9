// Base-object operations through the engine's pointer calls, and the id look-up.
#include "variant/Object/Object.h"

#include "classdb/Object/Object.h"
#include "internal/gdextension/host.h"
#include "variant/Object/calls.h"

namespace gd {

namespace gdx = gd::gdextension;

using namespace objectcalls;

// Looks up engine objects by id and runs the base operations on the object a reference leads to.
// Most methods turn the reference into an engine pointer with Resolve, gather the addresses of
// their arguments in an array, and make one pointer call whose answer is converted to a library
// value. The name and text temporaries are locals because the engine reads them through those
// addresses, so they must live until the call returns.
gd::Object ObjectID::Instance() const {
    if (value == 0) {
        return gd::Object{};
    }
    void* object = gdx::Host.Objects.Lookup(value);
    // An id whose object has gone gives the same null reference as id 0, so a caller cannot tell
    // the two apart.
    if (object == nullptr) {
        return gd::Object{};
    }
    return gd::Object(gdreference::LetObject(object));
}

void* detail::LookupObject(std::uint64_t id) {
    return gdx::Host.Objects.Lookup(id);
}

bool ObjectBase::IsInstanceOf(std::string_view engine_class) const {
    void* object = engine_pointer();
    if (object == nullptr) {
        return false;
    }
    // Asked by name each time: a class without a wrapper has no tag kept for it.
    const TemporaryName name(engine_class);
    const gdx::ObjectType tag = gdx::Host.Objects.Type(name.Value());
    // The tag is tested first, so Cast never receives a null one; a name that yields no tag simply
    // answers false.
    return tag != nullptr && gdx::Host.Objects.Cast(object, tag) != nullptr;
}

bool ObjectBase::IsClass(const gd::String::Unicode& class_name) const {
    if (is_null()) {
        return false;
    }
    // The call belongs to the generated wrapper, so the same reference is wrapped in a temporary
    // gd::Object to reach it.
    return gd::Object(reference).is_class(class_name);
}

void* ObjectBase::MakeObject(std::string_view engine_class) {
    const TemporaryName name(engine_class);
    return gdx::Host.Objects.Make(name.Value());
}

std::string ObjectBase::ClassName() const {
    return StringResult(get_class_method, Resolve(reference), nullptr);
}

ObjectID ObjectBase::ID() const {
    gdx::ObjectID id{};
    gdx::Host.Objects.ID.Get(Resolve(reference), &id);
    return ObjectID{static_cast<std::uint64_t>(id)};
}

bool ObjectBase::HasMethod(std::string_view name) const {
    void* object = Resolve(reference);
    const TemporaryName method(name);
    const void* arguments[] = {method.Address()};
    // The engine writes its own Bool type through the result pointer, so the answer is received as
    // that type and then compared with 0.
    gdx::Bool found = 0;
    PointerCall(has_method_method, object, arguments, &found);
    return found != 0;
}

std::string ObjectBase::String() const {
    // This catches only a reference made for no object; one whose object has since gone is not
    // zero and goes on to Resolve.
    if (reference.IsZero()) {
        return "<Nil>";
    }
    return StringResult(to_string_method, Resolve(reference), nullptr);
}

bool ObjectBase::CanTranslateMessages() const {
    return FlagResult(can_translate_method, Resolve(reference));
}

void ObjectBase::SetMessageTranslation(bool enable) const {
    SetFlag(set_translation_method, Resolve(reference), enable);
}

bool ObjectBase::SignalsBlocked() const {
    return FlagResult(blocking_method, Resolve(reference));
}

void ObjectBase::SetSignalsBlocked(bool enable) const {
    SetFlag(set_block_method, Resolve(reference), enable);
}

void ObjectBase::NotifyPropertyListChanged() const {
    PointerCall(notify_method, Resolve(reference), nullptr, nullptr);
}

std::string ObjectBase::Translate(std::string_view message) const {
    void* object = Resolve(reference);
    const TemporaryName text(message);
    const TemporaryName context("");
    const void* arguments[] = {text.Address(), context.Address()};
    return StringResult(tr_method, object, arguments);
}

std::string ObjectBase::Translation(std::string_view message, std::string_view plural_message,
                                    std::int64_t n, std::string_view context) const {
    void* object = Resolve(reference);
    const TemporaryName singular(message);
    const TemporaryName plural(plural_message);
    const TemporaryName where(context);
    // The order is fixed: singular, plural, count, context. The count is passed as the address of
    // the 64-bit parameter itself.
    const void* arguments[] = {singular.Address(), plural.Address(), &n, where.Address()};
    return StringResult(tr_n_method, object, arguments);
}

bool ObjectBase::SetObject(const gdreference::Object& from) {
    // The test runs before the assignment, so a failed cast leaves the reference held until now
    // unchanged.
    if (!internal::TestClass("Object", class_tag, from)) {
        return false;
    }
    reference = from;
    return true;
}

} // namespace gd
