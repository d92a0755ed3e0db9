// Plain values made as owned engine variants.
#include "variant/owned.h"

namespace gd {

OwnedVariant OwnedOf(bool value) {
    return convert::FromNative(Type::Bool, value);
}
OwnedVariant OwnedOf(std::int64_t value) {
    return convert::FromNative(Type::Int, value);
}
// The cast selects the 64-bit overload; passing the int on unchanged would call this same function
// without end.
OwnedVariant OwnedOf(int value) {
    return OwnedOf(static_cast<std::int64_t>(value));
}
OwnedVariant OwnedOf(double value) {
    return convert::FromNative(Type::Float, value);
}
// Widened to double first, so the engine Float is made by the double overload.
OwnedVariant OwnedOf(float value) {
    return OwnedOf(static_cast<double>(value));
}
OwnedVariant OwnedOf(std::string_view text) {
    return convert::FromText(Type::String, text);
}
// Without this overload a string literal would convert to bool and yield a Bool variant; `text`
// must be non-null and null-terminated.
OwnedVariant OwnedOf(const char* text) {
    return OwnedOf(std::string_view(text));
}
OwnedVariant OwnedOf(const std::string& text) {
    return OwnedOf(std::string_view(text));
}
OwnedVariant OwnedName(std::string_view text) {
    return convert::FromText(Type::StringName, text);
}
gd::Type OwnedType(const OwnedVariant& value) {
    return convert::TypeOf(value.raw());
}
std::string OwnedText(const OwnedVariant& value) {
    return convert::TextOf(value.raw());
}

} // namespace gd
