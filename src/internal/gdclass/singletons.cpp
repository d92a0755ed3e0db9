// The singleton values, their engine registration and placement, and their end at unload.
#include "internal/gdclass/singletons.h"

#include "classdb/Engine/Engine.h"
#include "classdb/Node/Node.h"
#include "classdb/SceneTree/extra.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/host.h"
#include "internal/threadsafe/threadsafe.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <typeindex>
#include <utility>
#include <vector>

namespace gd::gdclass::detail {

namespace {

struct Singleton {
    std::uint64_t order = 0; // registration order: the values end in the reverse of it
    std::string engine_name;
    std::unique_ptr<Instance> value;
    bool node = false;
};

// Values are made on the main thread at registration, read from any thread at creation; a class
// registers once, so each type has at most one.
threadsafe::Map<std::type_index, std::shared_ptr<Singleton>> singletons;
std::atomic<std::uint64_t> registrations{0};
std::atomic<bool> cleanup_booked{false};

} // namespace

// A node never placed is freed with the rest.
void EndSingletons() {
    std::vector<std::pair<std::type_index, std::shared_ptr<Singleton>>> ending;
    singletons.Iter([&](const std::type_index& type, const std::shared_ptr<Singleton>& entry) {
        ending.emplace_back(type, entry);
        return true;
    });
    for (const auto& [type, entry] : ending) {
        singletons.Remove(type);
    }
    cleanup_booked.store(false);
    std::sort(ending.begin(), ending.end(),
              [](const auto& a, const auto& b) { return a.second->order > b.second->order; });
    for (const auto& [type, entry] : ending) {
        gd::Engine::singleton().unregister_singleton(entry->engine_name);
        // Found by id: the class's removal may have freed the object already.
        const std::uint64_t id = entry->value->ObjectReference().assigned.objectID;
        void* object = id != 0 ? gdextension::Host.Objects.Lookup(id) : nullptr;
        if (object == nullptr) {
            continue;
        }
        if (entry->node && gd::Node(gdreference::LetObject(object)).is_inside_tree()) {
            continue;
        }
        internal::Free(static_cast<gdextension::ObjectPtr>(object));
    }
    // The values end after their objects: no free is left waiting for a drain that never comes.
    ending.clear();
}

void MakeSingleton(const std::type_info& type, std::string engine_name,
                   std::unique_ptr<Instance> value, bool node) {
    Instance& made = *value;
    if (!cleanup_booked.exchange(true)) {
        cleanup::RegisterCleanup(&EndSingletons);
    }
    singletons.Insert(std::type_index(type),
                      std::make_shared<Singleton>(Singleton{registrations.fetch_add(1), engine_name,
                                                            std::move(value), node}));
    const gdreference::Object object = made.AsObject();
    gd::Engine::singleton().register_singleton(engine_name, gd::Object(object));
    if (node) {
        const std::type_index key(type);
        internal::DeferCall(
            [key] {
                if (Instance* placed = SingletonValue(key)) {
                    gd::classdb::SceneTree::Add(gd::Node(placed->AsObject()));
                }
            },
            "gdclass.PlaceSingleton");
    }
}

Instance* SingletonValue(const std::type_info& type) {
    return SingletonValue(std::type_index(type));
}

Instance* SingletonValue(std::type_index type) {
    const auto [entry, found] = singletons.Lookup(type);
    return found ? entry->value.get() : nullptr;
}

} // namespace gd::gdclass::detail
