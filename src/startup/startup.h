// The library's life inside the engine: initialisation levels, the game's main function run as a
// coroutine, the every-frame sweeps and shutdown. The hooks through which other parts of the
// library join those sequences are in internal/base/hooks.h.
#pragma once

#include "internal/base/hooks.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gd::startup {

// Whether the engine runs as the editor, through the hook when one is set.
bool EditorHint();

// Puts the level and frame handlers into the engine callback table. Done at load; tests repeat it.
void InstallHandlers() noexcept;

// Fills the operation table's OS values (the singleton, its thread-id binds, the main thread's
// id); the core level's handler does it first.
void CacheOS();

// The handlers, as the callback table reaches them.
void OnInit(std::int32_t level);
void OnExit(std::int32_t level);
void OnFirstFrame();
void OnEveryFrame();
void OnFinalFrame();

// Called by the game's main function.
void LoadingScene();
void Scene();

// The game's main function: the start-up newlines, the game's classes, loading, then the scene.
void Main();

// Main, with an abort that escapes it caught: its value on one line of standard output, the
// stack on standard error. The main function then counts as finished.
void RunMainReportingAborts();

// The four engine virtuals of the frame-driving main loop (registered by the frame-driven
// Rendering of the engine-loaded mode). Process returns true to end the engine's loop.
void FrameLoopInitialize();
bool FrameLoopProcess(float delta);
bool FrameLoopPhysicsProcess(float delta);
void FrameLoopFinalize();
// The frame time last handed to the main loop.
float FrameDelta() noexcept;

// The library's own copy of the process arguments, taken at load.
std::vector<std::string>& Arguments();
// Removes every entry exactly equal to "--headless" or "-race", in place, keeping the order.
void StripEngineArguments(std::vector<std::string>& arguments);

// What the main coroutine is doing.
enum class MainState { NotCreated, Suspended, Running, Finished };
MainState MainCoroutineState() noexcept;

// Forgets all start-up state so a test can start again (no coroutine may be running).
void ResetForTesting();

} // namespace gd::startup
