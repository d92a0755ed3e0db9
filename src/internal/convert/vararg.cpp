// The variadic call's variants, made from and read back into the library's values.
#include "internal/convert/vararg.h"

#include "internal/classcall.h"
#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "internal/pointers/pointers.h"
#include "internal/strings/strings.h"
#include "internal/variant.h"
#include "variant/Path/Path.h"
#include "variant/String/String.h"

namespace gd::convert {

namespace gdx = gd::gdextension;

// Turns C++ arguments into engine variants for a variadic call and reads the call's result variant
// back. The makers build an owned variant with FromNative, FromText or PutAny and then release it,
// so the caller holds a bare variant that nothing destroys by itself. Each one made here therefore
// has to reach DestroyVarargVariant once the call is over. The readers take the result by const
// reference and leave it untouched.
gdx::Variant VarargVariant(bool value) {
    return FromNative(gd::Type::Bool, value).release();
}
gdx::Variant VarargVariant(std::int64_t value) {
    return FromNative(gd::Type::Int, value).release();
}
gdx::Variant VarargVariant(double value) {
    return FromNative(gd::Type::Float, value).release();
}
gdx::Variant VarargVariant(std::string_view text) {
    return FromText(gd::Type::String, text).release();
}
gdx::Variant VarargVariant(const api::String& value) {
    return FromNative(gd::Type::String, value).release();
}
gdx::Variant VarargVariant(const api::StringName& value) {
    return FromNative(gd::Type::StringName, value).release();
}
gdx::Variant VarargVariant(const api::NodePath& value) {
    return FromNative(gd::Type::NodePath, value).release();
}
gdx::Variant VarargVariant(gdx::ObjectPtr value) {
    return FromNative(gd::Type::Object, value).release();
}
gdx::Variant VarargVariant(const String::Unicode& value) {
    // Get yields the handle's underlying engine value, whose element 0 is passed on as the String.
    // The Name and ToNode overloads work the same way.
    return FromNative(gd::Type::String, pointers::Get(strings::InternalString(value))[0]).release();
}
gdx::Variant VarargVariant(const String::Name& value) {
    return FromNative(gd::Type::StringName, pointers::Get(strings::InternalStringName(value))[0]).release();
}
gdx::Variant VarargVariant(const Path::ToNode& value) {
    return FromNative(gd::Type::NodePath, pointers::Get(strings::InternalNodePath(value))[0]).release();
}
gdx::Variant VarargVariant(const gd::Any& value) {
    return PutAny(value).release();
}
void DestroyVarargVariant(gdx::Variant& value) noexcept {
    Destroy(value);
}

std::int64_t VarargInteger(const gdx::Variant& value) {
    return ToNative<std::int64_t>(gd::Type::Int, value);
}
double VarargReal(const gdx::Variant& value) {
    return ToNative<double>(gd::Type::Float, value);
}
gd::Any VarargAny(const gdx::Variant& value) {
    // AnyResult is handed a released variant, so it gets a copy of its own and the caller can
    // still destroy the original.
    return internal::AnyResult(Copy(value).release());
}

} // namespace gd::convert
