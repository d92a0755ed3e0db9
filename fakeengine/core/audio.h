// Audio mixing as the engine's mixer does it: a playback of a registered class fills a buffer of
// stereo frames through its _mix virtual.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <vector>

namespace fakeengine {

struct AudioFrame {
    float left = 0;
    float right = 0;
};
static_assert(sizeof(AudioFrame) == 8);

struct MixResult {
    bool called = false;            // the playback overrides _mix
    std::int64_t mixed = 0;         // what _mix answered
    std::vector<AudioFrame> frames; // the buffer after the call
};

// Asks `playback` for `frames` frames at `rate_scale`. The buffer has a guard frame on each side;
// a guard the call changed is a failure ("_mix wrote outside its buffer").
MixResult mix_playback(Object& playback, float rate_scale, std::int32_t frames);

} // namespace fakeengine
