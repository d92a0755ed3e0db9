// New reference-counted engine objects made through the engine's class database.
#pragma once

#include "classdb/RefCounted/RefCounted.h"
#include "internal/classcall.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"

namespace pkg::controller {

// A new T the library holds one reference to; the null T when the engine makes none.
template <typename T>
T MakeRefCounted() {
    namespace gdx = gd::gdextension;
    gdx::StringName name = gdx::Host.Strings.Intern.UTF8(T::class_name);
    void* object = gdx::Host.Objects.Make(name);
    gd::convert::DestroyNative(gd::Type::StringName, &name);
    if (object == nullptr) {
        return T{};
    }
    // A new reference-counted object starts with a count its first holder must claim.
    (void)gd::RefCounted(gd::gdreference::RawObject(object)).init_ref();
    return T(gd::internal::PointerWithOwnershipTransferredToLibrary(object));
}

} // namespace pkg::controller
