// Class-database records built in engine memory: property lists and method lists.
#pragma once

#include "internal/gdextension/types.h"

#include <cstddef>
#include <cstdint>

namespace gd::gdextension {

// The records' entries are the engine's own, named here only by address; their layouts are in
// interface.h.
extern "C" {
struct PropertyInfo;
struct ClassMethodInfo;
}

struct PropertyListRecord {
    std::int32_t count;    // entries pushed so far
    std::int32_t capacity; // room given at creation
    PropertyInfo* entries;
    ClassMethodArgumentMetadata* metadata;
};
using PropertyList = PropertyListRecord*;

struct MethodListRecord {
    std::int32_t count;
    std::int32_t capacity;
    ClassMethodInfo* entries;
};
using MethodList = MethodListRecord*;

static_assert(sizeof(PropertyListRecord) == 24 && offsetof(PropertyListRecord, entries) == 8 &&
              offsetof(PropertyListRecord, metadata) == 16);
static_assert(sizeof(MethodListRecord) == 16 && offsetof(MethodListRecord, entries) == 8);

} // namespace gd::gdextension
