// GoLoader's registration, its queue and the per-frame poll of the threaded load.
#include "pkg/controller/loader.h"

#include "classdb/Node/Node.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/controller/threaded.h"
#include "pkg/ids/ids.h"
#include "pkg/nodes/nodes.h"
#include "variant/owned.h"

#include <algorithm>

namespace pkg::controller {

// Tests the text of the path alone and never asks whether the file exists. Case matters: a name
// ending in ".TSCN" is refused.
bool QueueablePath(std::string_view path) noexcept {
    const auto under = [path](std::string_view folder) {
        return path.size() > folder.size() && path.starts_with(folder);
    };
    if (std::none_of(kQueueableFolders.begin(), kQueueableFolders.end(), under)) {
        return false;
    }
    // A step up, or a separator the engine may read as one, could leave the folder.
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos) {
        return false;
    }
    return path.ends_with(".tscn") || path.ends_with(".scn");
}

gd::gdclass::ClassDescription GoLoader::describe() {
    auto describe = DescribeNode("GoLoader");
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoLoader::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoLoader::Ready);
    return describe.Method("QueueAdd", &GoLoader::QueueAdd).Done();
}

// True also for a scene that failed and was skipped, because skipOrEnd sets the same flag.
bool GoLoader::Loaded(std::string_view path) const {
    const auto found = queue.find(path);
    return found != queue.end() && found->second.loaded;
}

void GoLoader::Ready() {
    Super().hide();
    for (const std::string_view path : kPreloadScenes) {
        add(path, true);
    }
}

void GoLoader::QueueAdd(const std::string& path) {
    // A known path returns before the folder test and logs nothing. A refused path is not stored,
    // so asking again logs again.
    if (path.empty() || queue.contains(path)) {
        return;
    }
    if (!QueueablePath(path)) {
        log.Warn("QueueAdd refused", {{"path", path}});
        return;
    }
    add(path, false);
}

void GoLoader::add(std::string_view path, bool builtin) {
    // A path already queued keeps its entry, with its loaded and builtin flags.
    if (!queue.try_emplace(std::string(path), Entry{false, builtin}).second) {
        return;
    }
    if (done) {
        done = false;
        Super().set_physics_process(true);
    }
}

// Takes one step per physics frame, a request or a poll, so a scene needs at least two frames.
// Once start finds nothing left, the next frame turns the processing off.
void GoLoader::PhysicsProcess(double) {
    if (done) {
        Super().set_physics_process(false);
        return;
    }
    if (now.empty()) {
        start();
        return;
    }
    poll();
}

void GoLoader::start() {
    for (const auto& [path, entry] : queue) {
        if (!entry.loaded) {
            now = path;
            break;
        }
    }
    if (now.empty()) {
        done = true;
        return;
    }
    if (const gd::Result<void> requested = RequestThreaded(now, "PackedScene"); !requested) {
        log.Err("LoadThreadedRequest", requested.error());
        skipOrEnd();
    }
}

void GoLoader::failed(std::string_view message) {
    log.Error(message, {{"path", now}});
    skipOrEnd();
}

void GoLoader::skipOrEnd() {
    // now is a copy of a key in queue, so this lookup finds the entry and does not insert one.
    if (queue[now].builtin) {
        // The quit takes effect at the end of the frame; nothing more is loaded until then.
        done = true;
        Super().set_physics_process(false);
        Exit();
        return;
    }
    queue[now].loaded = true; // skipped: never asked for again
    // An empty now makes the next frame call start, which picks the next unloaded entry.
    now.clear();
}

void GoLoader::poll() {
    const LoadPoll polled = PollThreaded(now);
    switch (static_cast<LoadStatus>(polled.status)) {
    case LoadStatus::Invalid:
        failed("ThreadLoadInvalidResource");
        return;
    case LoadStatus::InProgress:
        return;
    case LoadStatus::Failed:
        failed("ThreadLoadFailed");
        return;
    case LoadStatus::Loaded:
        break;
    default:
        done = true;
        log.Warn("status", {{"status", polled.status}});
        return;
    }
    // Taken only after the Loaded status, since load_threaded_get blocks until a load has
    // finished.
    const gd::PackedScene scene = TakeThreadedScene(now);
    if (scene.is_null()) {
        log.Error("res not a PackedScene");
        skipOrEnd();
        return;
    }
    const gd::Node instance =
        scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    // With a null instance no child is added, yet the entry still counts as loaded and the queue
    // moves on.
    if (!instance.is_null()) {
        // The generated suffix keeps the names of sibling instances apart.
        const std::string name = gd::String::Take(instance.get_name()) + "-" + ids::GenerateID();
        instance.set_name(name);
        Super().add_child(instance, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    }
    queue[now].loaded = true;
    now.clear();
}

} // namespace pkg::controller
