// The mixer's call of an audio stream playback's _mix, into a buffer it checks afterwards.
#include "core/audio.h"

#include "core/classdb.h"
#include "core/failures.h"

#include <cstring>

namespace fakeengine {

namespace {
// What the mixer leaves in a frame the playback is not meant to touch.
constexpr AudioFrame guard{-7.5f, 7.5f};

bool Same(const AudioFrame& a, const AudioFrame& b) {
    return std::memcmp(&a, &b, sizeof(AudioFrame)) == 0;
}
} // namespace

MixResult mix_playback(Object& playback, float rate_scale, std::int32_t frames) {
    MixResult out;
    if (frames < 0) {
        fail("AudioStreamPlayback._mix", "negative frame count");
        return out;
    }
    std::vector<AudioFrame> buffer(static_cast<std::size_t>(frames) + 2, guard);
    AudioFrame* first = buffer.data() + 1;
    // The pointer-call layouts: the buffer's address, the real in double precision, the count in
    // 64 bits; the int result comes back in 64 bits.
    const double scale = rate_scale;
    const std::int64_t count = frames;
    const void* arguments[] = {&first, &scale, &count};
    std::int64_t result = 0;
    out.called = call_virtual(playback, "_mix", arguments, &result);
    out.mixed = result;
    if (!Same(buffer.front(), guard) || !Same(buffer.back(), guard)) {
        fail("AudioStreamPlayback._mix", "_mix wrote outside its buffer");
    }
    out.frames.assign(buffer.begin() + 1, buffer.end() - 1);
    return out;
}

} // namespace fakeengine
