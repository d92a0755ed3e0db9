// GoMenuLoading, the loading screen: one background scene load shown on a progress bar.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/ProgressBar/ProgressBar.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Callable/native.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace pkg::ui::loading {

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using LoadedCallback = std::function<void(gd::PackedScene, std::string)>;

// Loads one scene in the background and then changes to it or hands it to a callback. A failed
// load is logged and the screen stays; only a broken screen quits the game.
class GoMenuLoading : public nodes::GoControl<GoMenuLoading> {
public:
    static constexpr std::string_view class_name = "GoMenuLoading";
    static gd::gdclass::ClassDescription describe();

    // Finds the progress bar and waits, physics processing off.
    void Ready();
    void PhysicsProcess(double delta);
    // Starts loading `path`; a second call replaces the first load's path and settings. From the
    // engine the callback is a Callable, called with the scene and the name; Nil for none.
    void ToLoad(const std::string& path, const std::string& name, bool changeToLoaded,
                LoadedCallback loadedCB);

    // Replaces the steady clock the load time is measured with.
    void SetClock(Clock replacement) { clock = std::move(replacement); }
    bool Done() const noexcept { return done; }

private:
    gd::ProgressBar bar();
    void finish();

    logger::Logger log = logger::NewNodeLog("GoMenuLoading");
    std::string path;
    std::string name;
    bool done = false;
    std::chrono::steady_clock::time_point timeStart;
    LoadedCallback loadedCB;
    bool changeToLoaded = false;
    gd::ID<gd::ProgressBar> progressBar;
    Clock clock = [] { return std::chrono::steady_clock::now(); };
};

} // namespace pkg::ui::loading
