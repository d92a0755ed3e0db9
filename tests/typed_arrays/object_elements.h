// The element types of the object-array tests, and an element made from an engine object.
#pragma once

#include "internal/gdreference/gdreference.h"
#include "variant/Array/objects.h"
#include "variant/Object/Object.h"

namespace typed_test {

using gd::Array::ObjectElement;
using gd::Array::Objects;
using Node = gd::Object::Of<"Node">;
using Node3D = gd::Object::Of<"Node3D">;
using Element = ObjectElement<Node3D>;

inline Element ElementOf(void* object) {
    return Element(Node3D(gd::gdreference::LetObject(object)));
}

} // namespace typed_test
