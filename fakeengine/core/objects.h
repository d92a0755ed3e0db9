// Engine objects: classes (from the API description or registered by the extension), objects
// with never-reused instance ids, method binds, instance bindings and the object registry.
#pragma once

#include "core/api.h"
#include "core/values.h"
#include "internal/gdextension/interface.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fakeengine {

namespace gdx = gd::gdextension;

struct ExtensionClass;
class Engine;

struct ClassInfo {
    std::string name;
    ClassInfo* parent = nullptr;
    const ApiClass* api = nullptr;
    bool refcounted = false;
    bool instantiable = false;
    ExtensionClass* extension = nullptr; // set for classes the library registered
    bool is_a(const ClassInfo* other) const noexcept;
    // The nearest class with an engine-side implementation.
    const ClassInfo* native() const noexcept;
    // The first class from this one up whose description lists a plain (not indexed) property
    // of that name, with the property: the one Object.get and Object.set go by.
    std::pair<const ClassInfo*, const ApiProperty*>
    described_property(std::string_view name) const noexcept;
};

class MethodBind;

// One call of a method bind, in variant form whichever way the library made it.
struct MethodCall {
    Engine& engine;
    Object* self;
    const MethodBind& method;
    std::span<const Variant* const> arguments;
    Variant result{};
    gdx::CallError error{};

    const Variant& argument(std::size_t index) const noexcept { return *arguments[index]; }
    std::int64_t integer(std::size_t index) const;
    double real(std::size_t index) const;
    bool boolean(std::size_t index) const;
    std::u32string text(std::size_t index) const;
    Object* object(std::size_t index) const;

    void return_integer(std::int64_t value);
    void return_real(double value);
    void return_boolean(bool value);
    void return_text(std::u32string_view value);
    void return_name(std::u32string_view value);
    void return_object(Object* value);
    void return_variant(const Variant& value); // copies
};

using Behaviour = std::function<void(MethodCall&)>;

class MethodBind {
public:
    const ClassInfo* owner = nullptr;
    std::string name;
    std::uint32_t hash = 0;
    const ApiMethod* description = nullptr; // argument and return types
    Behaviour behaviour;                    // empty: served by the property store or missing
    std::string full_name;                  // "Class.method", made once for the reports
    const std::string& qualified() const noexcept { return full_name; }
};

struct Connection {
    NameEntry* signal;
    Variant callable; // holds a Callable
    std::uint32_t flags;
};

class Object {
public:
    std::uint64_t id = 0;
    const ClassInfo* cls = nullptr;
    std::int64_t references = 1;
    bool initial_reference = true; // the first init_ref keeps the count at one
    bool singleton = false;
    bool engine_owned = false; // freed by the engine itself (main loop, tree nodes)
    // The generic property store: plain accessors of the description read and write here.
    std::map<std::string, Variant, std::less<>> properties;
    std::map<std::string, Variant, std::less<>> meta;
    std::vector<Connection> connections;
    // Signals added with add_user_signal: they go with the object, as in the engine.
    std::set<std::string, std::less<>> user_signals;
    // The extension instance behind an object of a registered class.
    void* instance = nullptr;
    const ClassInfo* instance_class = nullptr;
    struct Binding {
        void* token;
        void* binding;
        const gdx::InstanceBindingCallbacks* callbacks;
    };
    std::vector<Binding> bindings;
    void* script_instance = nullptr;
    std::string describe() const;
};

// Live objects by instance id, in one flat open-addressed table. Ids are handed out in order and
// never reused, so slots follow ids closely and a walk over objects made together stays within a
// few cache lines, where a node-based map would miss the cache on every look-up.
class IdIndex {
public:
    Object* find(std::uint64_t id) const noexcept;
    void insert(std::uint64_t id, Object* object);
    void erase(std::uint64_t id) noexcept;
    void clear() noexcept;

private:
    // id 0 is never handed out: it marks an empty slot; a null object marks a removed one.
    struct Slot {
        std::uint64_t id = 0;
        Object* object = nullptr;
    };
    void grow();
    std::vector<Slot> slots_;
    std::size_t used_ = 0; // live and removed slots
};

// The registry's lock: held for a table look-up at a time, by every call that names an object.
// An uncontended pthread mutex costs two atomic read-modify-writes and a call each time; this
// takes one, and leaves the lock with a plain store. A holder that lost its processor is waited
// for by yielding, not by spinning through the waiter's whole time slice.
class SpinLock {
public:
    void lock() noexcept {
        int spins = 0;
        while (flag_.test_and_set(std::memory_order_acquire)) {
            while (flag_.test(std::memory_order_relaxed)) {
                if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() noexcept {
        flag_.clear(std::memory_order_release);
    }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class ObjectRegistry {
public:
    Object* create(const ClassInfo* cls);
    // The live object at `address`; a failure naming `function` otherwise.
    Object* check(const void* address, std::string_view function);
    Object* find(std::uint64_t id) const;
    bool alive(const void* address) const;
    // Removes the object from the registry; its storage is quarantined.
    void retire(Object* object);
    std::vector<Object*> live() const;
    void clear();

private:
    mutable SpinLock mutex_;
    std::uint64_t next_id_ = 0x1000;
    std::unordered_map<std::uint64_t, std::unique_ptr<Object>> by_id_;
    IdIndex index_;
    std::unordered_map<const void*, Object*> by_address_;
    std::unordered_map<const void*, std::string> retired_;
    std::deque<std::unique_ptr<Object>> quarantine_;
};

} // namespace fakeengine
