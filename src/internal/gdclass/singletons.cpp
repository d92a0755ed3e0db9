// The singleton values, their engine registration and placement, and their end at unload.
#include "internal/gdclass/singletons.h"

#include "classdb/Engine/Engine.h"
#include "classdb/Node/Node.h"
#include "classdb/SceneTree/extra.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/host.h"

#include <algorithm>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace gd::gdclass::detail {

namespace {

struct Singleton {
    std::type_index type;
    std::string engine_name;
    std::unique_ptr<Instance> value;
    bool node = false;
};

// Values are made on the main thread at registration, read from any thread at creation.
std::mutex singletons_mutex;
std::vector<Singleton> singletons;
bool cleanup_booked = false;

} // namespace

// A node never placed is freed with the rest.
void EndSingletons() {
    std::vector<Singleton> ending;
    {
        std::lock_guard lock(singletons_mutex);
        ending = std::move(singletons);
        singletons.clear();
        cleanup_booked = false;
    }
    for (auto it = ending.rbegin(); it != ending.rend(); ++it) {
        gd::Engine::singleton().unregister_singleton(it->engine_name);
        // Found by id: the class's removal may have freed the object already.
        const std::uint64_t id = it->value->ObjectReference().assigned.objectID;
        void* object = id != 0 ? gdextension::Host.Objects.Lookup(id) : nullptr;
        if (object == nullptr) {
            continue;
        }
        if (it->node && gd::Node(gdreference::LetObject(object)).is_inside_tree()) {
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
    {
        std::lock_guard lock(singletons_mutex);
        if (!cleanup_booked) {
            cleanup_booked = true;
            cleanup::RegisterCleanup(&EndSingletons);
        }
        singletons.push_back({std::type_index(type), engine_name, std::move(value), node});
    }
    const gdreference::Object object = made.AsObject();
    gd::Engine::singleton().register_singleton(engine_name, gd::Object(object));
    if (node) {
        const std::type_index key(type);
        internal::DeferCall(
            [key] {
                Instance* placed = nullptr;
                {
                    std::lock_guard lock(singletons_mutex);
                    for (const Singleton& entry : singletons) {
                        placed = entry.type == key ? entry.value.get() : placed;
                    }
                }
                if (placed != nullptr) {
                    gd::classdb::SceneTree::Add(gd::Node(placed->AsObject()));
                }
            },
            "gdclass.PlaceSingleton");
    }
}

Instance* SingletonValue(const std::type_info& type) {
    std::lock_guard lock(singletons_mutex);
    const auto found = std::find_if(singletons.begin(), singletons.end(),
                                    [&](const Singleton& entry) { return entry.type == type; });
    return found == singletons.end() ? nullptr : found->value.get();
}

} // namespace gd::gdclass::detail
