// The engine variants the arguments of a variadic engine call travel as, and the reads of its
// result variant: the conversions the wrappers' variadic calls need.
#pragma once

#include "internal/gdextension/types.h"
#include "internal/gdextension/values.h"

#include <cstdint>
#include <string_view>

namespace gd::api {
struct String;
struct StringName;
struct NodePath;
} // namespace gd::api

namespace gd {
class Any;
} // namespace gd

namespace gd::String {
class Unicode;
class Name;
} // namespace gd::String
namespace gd::Path {
class ToNode;
} // namespace gd::Path

namespace gd::convert {

// The one engine variant each argument of a variadic call travels as. Numbers, flags, text and
// objects are made for the call and destroyed after it; a value that is a variant already is
// lent as it is.
gdextension::Variant VarargVariant(bool value);
gdextension::Variant VarargVariant(std::int64_t value);
gdextension::Variant VarargVariant(double value);
gdextension::Variant VarargVariant(std::string_view text); // an engine String
gdextension::Variant VarargVariant(const api::String& value);
gdextension::Variant VarargVariant(const api::StringName& value);
gdextension::Variant VarargVariant(const api::NodePath& value);
gdextension::Variant VarargVariant(gdextension::ObjectPtr value);
// Library text, through the engine value a text argument would cross as (interned when constant).
gdextension::Variant VarargVariant(const String::Unicode& value);
gdextension::Variant VarargVariant(const String::Name& value);
gdextension::Variant VarargVariant(const Path::ToNode& value);
// A dynamic value, as the engine variant of what it holds.
gdextension::Variant VarargVariant(const gd::Any& value);
void DestroyVarargVariant(gdextension::Variant& value) noexcept;

// A result variant read as a number or flag; the variant stays the caller's.
std::int64_t VarargInteger(const gdextension::Variant& value);
double VarargReal(const gdextension::Variant& value);
// A result variant read as the library value it holds; the variant stays the caller's.
gd::Any VarargAny(const gdextension::Variant& value);

} // namespace gd::convert
