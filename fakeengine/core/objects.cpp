// Classes, objects, the object registry and the argument helpers of method calls.
#include "core/objects.h"

#include "core/engine.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <cstdio>

namespace fakeengine {

namespace {
// Answers class-ancestry questions, converts one method call's arguments and result, and tracks
// objects from creation to release. A created object gets the next id and enters three tables:
// by_id_ owns it, by_address_ recognises raw pointers, and index_ serves look-ups by id. Retiring
// removes it from all three but parks its storage in quarantine, so a late use can be reported
// with the object's old description. One non-recursive lock guards the registry's tables; IdIndex
// does no locking itself.
constexpr std::size_t quarantine_size = 1024;
}

// Compares class pointers, not names, and counts a class as its own ancestor. A null other gives
// false, as the loop ends before comparing null.
bool ClassInfo::is_a(const ClassInfo* other) const noexcept {
    for (const ClassInfo* current = this; current != nullptr; current = current->parent) {
        if (current == other) {
            return true;
        }
    }
    return false;
}

const ClassInfo* ClassInfo::native() const noexcept {
    const ClassInfo* current = this;
    // Stepping over registered classes may run off the chain's end, which gives null.
    while (current != nullptr && current->extension != nullptr) {
        current = current->parent;
    }
    return current;
}

std::pair<const ClassInfo*, const ApiProperty*>
ClassInfo::described_property(std::string_view name) const noexcept {
    for (const ClassInfo* cls = this; cls != nullptr; cls = cls->parent) {
        // A class without a description may still have a described parent, so the walk goes on.
        if (cls->api == nullptr) {
            continue;
        }
        for (const ApiProperty& property : cls->api->properties) {
            if (property.name == name && property.index < 0) {
                return {cls, &property};
            }
        }
    }
    return {nullptr, nullptr};
}

// Needs cls to be set. The id is printed in decimal, so id 0x1001 of class Node reads object
// Node#4097.
std::string Object::describe() const {
    return "object " + cls->name + "#" + std::to_string(id);
}

// ---- arguments and results of a method call
// ------------------------------------------------------

std::int64_t MethodCall::integer(std::size_t index) const {
    // argument does not check its index, so the caller must know that enough arguments came.
    const Variant& value = argument(index);
    if (value.type == Float) {
        // The cast cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(value.as<double>());
    }
    if (value.type == Bool) {
        return value.as<bool>() ? 1 : 0;
    }
    std::int64_t result = 0;
    native_from_variant(Int, &result, value, method.qualified());
    return result;
}

double MethodCall::real(std::size_t index) const {
    const Variant& value = argument(index);
    if (value.type == Int) {
        return static_cast<double>(value.as<std::int64_t>());
    }
    double result = 0;
    native_from_variant(Float, &result, value, method.qualified());
    return result;
}

bool MethodCall::boolean(std::size_t index) const {
    const Variant& value = argument(index);
    if (value.type == Int) {
        return value.as<std::int64_t>() != 0;
    }
    bool result = false;
    native_from_variant(Bool, &result, value, method.qualified());
    return result;
}

std::u32string MethodCall::text(std::size_t index) const {
    const Variant& value = argument(index);
    if (value.type == StringType) {
        return string_text(value.data, method.qualified());
    }
    if (value.type == StringNameType) {
        return name_text(value.data, method.qualified());
    }
    if (value.type == NodePathType) {
        return node_path_text(value.data, method.qualified());
    }
    fail(method.qualified(), "argument " + std::to_string(index) + " holds " +
                                 std::string(variant_type_name(value.type)) + ", not text");
    return {};
}

Object* MethodCall::object(std::size_t index) const {
    const Variant& value = argument(index);
    // Nil is a proper null object and raises no failure. A wrong type also ends in null, but after
    // a report.
    if (value.type == Nil) {
        return nullptr;
    }
    if (value.type != ObjectType) {
        fail(method.qualified(), "argument " + std::to_string(index) + " holds " +
                                     std::string(variant_type_name(value.type)) + ", not Object");
        return nullptr;
    }
    return variant_object(value);
}

void MethodCall::return_integer(std::int64_t value) {
    variant_set_integer(result, value);
}
void MethodCall::return_real(double value) {
    variant_set_real(result, value);
}
void MethodCall::return_boolean(bool value) {
    variant_set_boolean(result, value);
}
void MethodCall::return_text(std::u32string_view value) {
    variant_set_text(result, std::u32string(value), method.qualified());
}
void MethodCall::return_name(std::u32string_view value) {
    variant_set_name(result, value);
}
void MethodCall::return_object(Object* value) {
    variant_set_object(result, value);
}
void MethodCall::return_variant(const Variant& value) {
    variant_copy(result, value, method.qualified());
}

// ---- the registry
// ----------------------------------------------------------------------------------

Object* IdIndex::find(std::uint64_t id) const noexcept {
    // Id 0 marks empty slots, so a search for it would match one. A table without slots has no
    // valid mask and must stop here too.
    if (slots_.empty() || id == 0) {
        return nullptr;
    }
    // The size is a power of two, so the mask replaces a remainder: with 64 slots, id 0x1001
    // starts at slot 1.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = id & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.id == id) {
            return slot.object; // null once removed: a stale id reads as deleted
        }
        if (slot.id == 0) {
            return nullptr;
        }
    }
}

void IdIndex::insert(std::uint64_t id, Object* object) {
    // At most half full, so every probe ends at an empty slot.
    if ((used_ + 1) * 2 > slots_.size()) {
        // The first insert comes here, as the table starts without slots. With 64 slots the 33rd
        // used one triggers it: 33 * 2 is above 64.
        grow();
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = id & mask;
    while (slots_[at].id != 0) {
        at = (at + 1) & mask;
    }
    slots_[at] = Slot{id, object};
    ++used_;
}

void IdIndex::erase(std::uint64_t id) noexcept {
    if (slots_.empty()) {
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = id & mask; slots_[at].id != 0; at = (at + 1) & mask) {
        if (slots_[at].id == id) {
            // The id stays in its slot so later probes pass it; ids are never reused.
            slots_[at].object = nullptr;
            // used_ stays as it was, since the slot still takes up room in the probe chain.
            return;
        }
    }
}

void IdIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    std::size_t live = 0;
    for (const Slot& slot : old) {
        live += slot.object != nullptr ? 1 : 0;
    }
    std::size_t size = 64;
    // Sized by live objects, so a table full of removed slots can stay the same size or shrink.
    // With 32 live, 33 * 4 = 132 leads to 256 slots, which leaves room for the pending insert.
    while (size < (live + 1) * 4) {
        size *= 2;
    }
    slots_.assign(size, Slot{});
    used_ = 0;
    const std::size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.object == nullptr) {
            continue; // removed slots are dropped here; absent ids still read as deleted
        }
        std::size_t at = slot.id & mask;
        while (slots_[at].id != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = slot;
        ++used_;
    }
}

void IdIndex::clear() noexcept {
    slots_.clear();
    used_ = 0;
}

Object* ObjectRegistry::create(const ClassInfo* cls) {
    auto object = std::make_unique<Object>();
    object->cls = cls;
    std::lock_guard lock(mutex_);
    object->id = ++next_id_;
    Object* address = object.get();
    by_address_[address] = address;
    index_.insert(address->id, address);
    by_id_[address->id] = std::move(object);
    return address;
}

Object* ObjectRegistry::check(const void* address, std::string_view function) {
    // The address is looked up but not followed, so a dangling or foreign pointer may be passed.
    std::unique_lock lock(mutex_);
    auto found = by_address_.find(address);
    if (found != by_address_.end()) {
        return found->second;
    }
    std::string message;
    if (address == nullptr) {
        message = "null object";
    } else if (auto dead = retired_.find(address); dead != retired_.end()) {
        message = "use of freed " + dead->second;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%p", address);
        message = std::string("object at ") + text + " was never made by the engine";
    }
    // The message no longer needs the tables. The lock is not recursive: a report that looked up
    // an object while it was held would spin forever.
    lock.unlock();
    fail(function, message);
    return nullptr;
}

Object* ObjectRegistry::find(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    return index_.find(id);
}

bool ObjectRegistry::alive(const void* address) const {
    std::lock_guard lock(mutex_);
    return by_address_.count(address) != 0;
}

void ObjectRegistry::retire(Object* object) {
    std::lock_guard lock(mutex_);
    auto found = by_id_.find(object->id);
    // A second retire of an object still in quarantine ends here without effect.
    if (found == by_id_.end()) {
        return;
    }
    retired_[object] = object->describe();
    by_address_.erase(object);
    index_.erase(object->id);
    // The storage is kept, so its address cannot go to a new object while retired_ still names it
    // as freed.
    quarantine_.push_back(std::move(found->second));
    by_id_.erase(found);
    // The 1025th entry pushes out the oldest. Its retired_ entry goes first, because the key is
    // read from the pointer that pop_front destroys.
    if (quarantine_.size() > quarantine_size) {
        retired_.erase(quarantine_.front().get());
        quarantine_.pop_front();
    }
}

std::vector<Object*> ObjectRegistry::live() const {
    std::lock_guard lock(mutex_);
    std::vector<Object*> objects;
    for (const auto& [id, object] : by_id_) {
        objects.push_back(object.get());
    }
    std::sort(objects.begin(), objects.end(),
              [](const Object* a, const Object* b) { return a->id < b->id; });
    return objects;
}

// next_id_ is kept, so ids from before a clear do not come back. Quarantined storage is freed too,
// so old pointers must not be used afterwards.
void ObjectRegistry::clear() {
    std::lock_guard lock(mutex_);
    by_address_.clear();
    by_id_.clear();
    index_.clear();
    retired_.clear();
    quarantine_.clear();
}

} // namespace fakeengine
