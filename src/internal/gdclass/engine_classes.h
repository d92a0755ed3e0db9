// What an engine Object read from a variant becomes: the typed wrapper of its engine class.
#pragma once

#include "internal/gdreference/gdreference.h"
#include "variant/any.h"

#include <string_view>
#include <vector>

namespace gd::gdclass {

// The wrapper of the named engine class holding the object, as a dynamic value; for a class
// with no entry ("Object", "RefCounted", every game class) the bare object reference.
gd::Any ObjectAs(std::string_view class_name, const gdreference::Object& object);

// The engine classes that have an entry, in no fixed order.
std::vector<std::string_view> TypedEngineClasses();

// Makes ObjectAs the variant conversion's hook; done with the class callbacks at load.
void InstallObjectAs() noexcept;

} // namespace gd::gdclass
