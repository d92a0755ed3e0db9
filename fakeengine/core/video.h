// The stand-in's video settings: windows, viewports by RID and the renderer, every call that
// changes them kept in an ordered log and the state printable one value a line.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace fakeengine {

class Engine;

struct VideoCall {
    std::int64_t frame = 0;
    std::string call;      // "Window.set_mode", "RenderingServer.viewport_set_use_taa", ...
    std::string arguments; // the arguments as the engine prints them, comma-separated
};

class Video {
public:
    explicit Video(Engine& engine);

    // The viewport's RID, made on first use and the same for its whole life.
    std::uint64_t rid_of(const Object& viewport);
    // The live viewport of a RID, or null.
    Object* viewport_of(std::uint64_t rid) const;

    void record(std::string call, std::string arguments, std::string group, std::string key,
                std::string value);
    // The state by window, viewport RID and renderer, one value a line, "unset" where nothing
    // set it.
    std::string dump() const;

    std::vector<VideoCall> log;

private:
    Engine& engine_;
    std::unordered_map<std::uint64_t, std::uint64_t> rids_;           // viewport id -> RID
    std::unordered_map<std::uint64_t, std::uint64_t> viewports_;      // RID -> viewport id
    std::map<std::string, std::map<std::string, std::string>> state_; // group -> key -> value
};

void install_video_methods(Engine& engine);

} // namespace fakeengine
