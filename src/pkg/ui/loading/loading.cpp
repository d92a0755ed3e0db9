// GoMenuLoading's registration and its per-frame poll of the background load.
#include "pkg/ui/loading/loading.h"

#include "classdb/Input/Input.h"
#include "classdb/SceneTree/SceneTree.h"
#include "pkg/controller/threaded.h"
#include "pkg/nodes/nodes.h"

namespace pkg::ui::loading {

namespace {
// Loads a scene in the background while a progress bar follows it. `Ready` finds the bar and turns
// physics processing off; `ToLoad` requests the scene and turns it on again, so it has to come
// after `Ready`. `PhysicsProcess` then polls until the load ends in some way, with `done` marking
// that end. A loaded scene goes to `finish`, which changes to it or passes it to the callback.
constexpr std::string_view kMainMenu = "res://main.tscn";
} // namespace

gd::gdclass::ClassDescription GoMenuLoading::describe() {
    auto describe = DescribeNode("GoMenuLoading");
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoMenuLoading::PhysicsProcess);
    nodes::VirtualMethod(describe, "Ready", &GoMenuLoading::Ready);
    return describe.Method("ToLoad", &GoMenuLoading::ToLoad).Done();
}

void GoMenuLoading::Ready() {
    const gd::Node node = nodes::ChildAt(Super(), "%ProgressBar");
    if (node.is_null()) {
        log.Error("pbNode is nil");
        Exit();
        return;
    }
    const gd::ProgressBar typed = gd::Object::Cast<gd::ProgressBar>(node);
    if (typed.is_null()) {
        log.Error("pbNode not a ProgressBar");
        Exit();
        return;
    }
    progressBar = gd::ID<gd::ProgressBar>(typed);
    Super().set_physics_process(false);
}

void GoMenuLoading::ToLoad(const std::string& path_, const std::string& name_, bool changeToLoaded_,
                           LoadedCallback loadedCB_) {
    timeStart = clock();
    path = path_;
    name = name_;
    changeToLoaded = changeToLoaded_;
    loadedCB = std::move(loadedCB_);
    log.Info("ToLoad", {{"path", path}, {"changeToLoaded", changeToLoaded}});
    if (const gd::Result<void> requested = controller::RequestThreaded(path, ""); !requested) {
        log.Err("LoadThreadedRequest", requested.error());
        Exit();
        return;
    }
    // Reset before processing starts: with `done` left true by an earlier load, the next frame
    // would switch processing off without polling.
    done = false;
    Super().set_physics_process(true);
}

// A null result means the error is logged and `Exit` already called, so callers only have to
// return.
gd::ProgressBar GoMenuLoading::bar() {
    auto [found, alive] = progressBar.Instance();
    if (!alive) {
        log.Error("progressBar.Instance not ok");
        Exit();
        return {};
    }
    return found;
}

void GoMenuLoading::PhysicsProcess(double) {
    if (done) {
        Super().set_physics_process(false);
        return;
    }
    if (path.empty()) {
        return;
    }
    // Leaving for the main menu sets `done` first, so the abandoned load is neither polled nor
    // finished afterwards.
    if (gd::Input::singleton().is_action_just_pressed("menu_pause", false)) {
        done = true;
        if (const gd::Result<void> changed = Tree().change_scene_to_file(kMainMenu); !changed) {
            log.Err("change scene", changed.error());
            Exit();
        }
        return;
    }
    const controller::LoadPoll polled = controller::PollThreaded(path);
    // A status outside the named ones reaches the default branch, which logs the raw number and
    // ends the polling.
    switch (static_cast<controller::LoadStatus>(polled.status)) {
    case controller::LoadStatus::Invalid:
        done = true;
        log.Error("ThreadLoadInvalidResource");
        return;
    case controller::LoadStatus::InProgress:
        if (const gd::ProgressBar shown = bar(); !shown.is_null()) {
            // The progress is a fraction and the bar counts in percent: 0.25 is shown as 25.
            shown.set_value(polled.progress * 100);
        }
        return;
    case controller::LoadStatus::Failed:
        done = true;
        log.Error("ThreadLoadFailed");
        return;
    case controller::LoadStatus::Loaded:
        // Set before `finish`, because the callback run there may call `ToLoad`, which clears
        // `done` for the new load; setting it afterwards would stop that load.
        done = true;
        finish();
        return;
    default:
        done = true;
        log.Warn("status", {{"status", polled.status}});
        return;
    }
}

void GoMenuLoading::finish() {
    const gd::PackedScene scene = controller::TakeThreadedScene(path);
    if (scene.is_null()) {
        log.Error("res not a PackedScene");
        Exit();
        return;
    }
    const gd::ProgressBar shown = bar();
    if (shown.is_null()) {
        return;
    }
    // Never 100: the bar stops short while the scene itself is still being set up.
    shown.set_value(98);
    const std::chrono::duration<double> took = clock() - timeStart;
    // Only slow loads are logged: 1.4 seconds is, 0.8 is not.
    if (took.count() > 1.0) {
        log.Debug("Time to load to high", {{"path", path}, {"time", took.count()}});
    }
    if (!changeToLoaded) {
        // Calling an empty std::function throws, so a load requested without a callback skips the
        // call.
        if (loadedCB) {
            loadedCB(scene, name);
        }
        return;
    }
    if (const gd::Result<void> changed = Tree().change_scene_to_packed(scene); !changed) {
        log.Err("ChangeSceneToPacked", changed.error());
        Exit();
    }
}

} // namespace pkg::ui::loading
