// Engine modes: how the main function meets the engine (loaded by it, or loading it).
#pragma once

#include <functional>
#include <memory>

namespace gd::startup {

class Mode {
public:
    virtual ~Mode() = default;
    // The loading step.
    virtual void Start() = 0;
    // Hands control to the engine until it shuts down.
    virtual void Scene() = 0;
    // Runs consumer with each frame's time in seconds until it returns false or the engine ends.
    virtual void Rendering(const std::function<bool(float)>& consumer) = 0;
    virtual bool Hosted() const noexcept { return false; }
};

// The engine loaded the library; the main function runs inside a coroutine.
std::unique_ptr<Mode> MakeEngineLoadingSharedLibrary();
// The library loads the engine as a library and steps it.
std::unique_ptr<Mode> MakeEngineAsSharedLibrary();

// The current mode, or null before one is chosen.
Mode* CurrentMode() noexcept;
void SetMode(std::unique_ptr<Mode> mode);

// The main coroutine's operations, for the modes. Pause suspends the main function (handing value
// to the resumer) and returns once resumed; Stop ends it for good from inside.
void PauseMain(bool value);
[[noreturn]] void StopMain();
void MarkWaitingForShutdown() noexcept;

} // namespace gd::startup
