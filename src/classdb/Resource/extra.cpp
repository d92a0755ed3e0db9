// Resource loading through the engine's ResourceLoader, and the preloads asked for before linking.
#include "classdb/Resource/extra.h"

#include "classdb/ResourceLoader/ResourceLoader.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/report.h"
#include "internal/linking/linking.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace gd::classdb::Resource {

namespace {

struct Preload {
    std::string path;
    gdreference::Object placeholder;
    bool (*matches)(const gdreference::Object&);
    std::string wanted;
};

// Filled while the packages initialise, before the engine calls the library; emptied by the
// first drain. The placeholders stay until unload, holding the reference the load gave.
struct Preloads {
    std::mutex lock;
    std::vector<Preload> waiting;
    std::vector<gdreference::Object> loaded;
    bool runner_queued = false;
};

Preloads& State() {
    static Preloads preloads;
    return preloads;
}

void Report(const std::string& message) {
    gdextension::ReportError(message, "gd::classdb::Resource::Load", __FILE__, __LINE__);
}

// One preload: a missing resource leaves the placeholder empty; a resource of another class is
// reported and leaves it empty, so the preloads after it still run.
void RunPreload(const Preload& preload) {
    const gdreference::Object resource = detail::LoadNow(preload.path);
    if (resource.IsZero()) {
        return;
    }
    if (!preload.matches(resource)) {
        Report(detail::WrongClass(preload.path, resource, preload.wanted));
        gd::internal::ObjectFree(resource);
        return;
    }
    // The engine reference the owned reference held now belongs to the placeholder.
    auto [pointer, owned] = gdreference::EndObject(resource);
    if (owned && pointer != nullptr) {
        gdreference::SetObject(preload.placeholder, pointer);
        const std::lock_guard guard(State().lock);
        State().loaded.push_back(preload.placeholder);
    }
}

void ReleasePreloaded() {
    std::vector<gdreference::Object> loaded;
    {
        const std::lock_guard guard(State().lock);
        loaded.swap(State().loaded);
    }
    for (const gdreference::Object& each : loaded) {
        gd::internal::Free(gdreference::GetObject(each));
        gdreference::SetObject(each, nullptr);
    }
}

void RunPreloads() {
    std::vector<Preload> waiting;
    {
        const std::lock_guard guard(State().lock);
        waiting.swap(State().waiting);
        State().runner_queued = false;
    }
    cleanup::RegisterCleanup(&ReleasePreloaded);
    for (const Preload& preload : waiting) {
        try {
            RunPreload(preload);
        } catch (const Abort& abort) {
            Report(abort.what());
        }
    }
}

} // namespace

namespace detail {

bool Linked() noexcept {
    return linking::Linked();
}

gdreference::Object LoadNow(std::string_view path) {
    const gd::ResourceLoader loader = gd::ResourceLoader::singleton();
    if (loader.is_null()) {
        Fail(kInvalidReference);
    }
    const gd::Resource resource =
        loader.load(path, "", gd::ResourceLoader::CacheMode::CACHE_MODE_REUSE);
    return gd::internal::ReferenceOf(resource);
}

std::string WrongClass(std::string_view path, const gdreference::Object& resource,
                       std::string_view wanted) {
    std::string message("Resource \"");
    message += path;
    message += "\" is ";
    message += gd::Object(resource).ClassName();
    message += " not ";
    message += wanted;
    return message;
}

void QueuePreload(std::string_view path, const gdreference::Object& placeholder,
                  bool (*matches)(const gdreference::Object&), std::string wanted) {
    bool queue_runner = false;
    {
        const std::lock_guard guard(State().lock);
        State().waiting.push_back({std::string(path), placeholder, matches, std::move(wanted)});
        queue_runner = !std::exchange(State().runner_queued, true);
    }
    if (queue_runner) {
        gd::internal::DeferCall(&RunPreloads, "gd::classdb::Resource::RunPreloads");
    }
}

} // namespace detail

} // namespace gd::classdb::Resource
