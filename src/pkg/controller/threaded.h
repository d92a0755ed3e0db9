// The engine's threaded resource loading as the preloader and the loading screen poll it.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/Resource.h"

#include <cstdint>
#include <string_view>

namespace pkg::controller {

// The engine's ThreadLoadStatus numbers; anything else the engine may answer is kept as is.
enum class LoadStatus : std::int64_t { Invalid = 0, InProgress = 1, Failed = 2, Loaded = 3 };

struct LoadPoll {
    std::int64_t status = 0;
    double progress = 0; // 0 to 1
};

// ResourceLoader.load_threaded_request without sub-threads; the engine's error, by its text.
gd::Result<void> RequestThreaded(std::string_view path, std::string_view typeHint);
// ResourceLoader.load_threaded_get_status with its progress.
LoadPoll PollThreaded(std::string_view path);
// ResourceLoader.load_threaded_get as a PackedScene; the null scene for any other resource.
gd::PackedScene TakeThreadedScene(std::string_view path);

} // namespace pkg::controller
