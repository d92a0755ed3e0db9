// The slots a lower layer leaves for a higher one to fill, so that neither includes upward: the
// start-up sequence's steps owned elsewhere, and a list of every other slot with who fills it.
//
// The other slots, where they live and who fills them:
//   gdextension::On (internal/gdextension/callbacks.h), the handlers the engine's callback
//     exports reach: On.Engine and On.MainLoop by start-up (startup::InstallHandlers, at load);
//     On.Editor by linking (internal/linking); On.Extension by class registration
//     (internal/gdclass/callbacks.cpp); On.Callables by the callables (variant/Callable).
//   internal::engine_hooks (internal/classcall.h), the wrappers' ptrcall, method look-up and
//     singleton look-up: by linking, once the interface is loaded.
//   internal::link_hooks (internal/classcall.h), the report of a method the engine lacks and the
//     hold-back of editor-only tables: by linking.
//   gdreference::OnCallbackEnd (internal/gdreference/callback_scope.h), functions run at the end
//     of every callback: by whoever registers one (nothing in the library does today).
//   gdextension::OS, OS_get_thread_caller_id, OS_get_main_thread_id, main_thread_id
//     (internal/gdextension/engine.h), read by the thread test: by start-up at the core level
//     (startup::CacheOS).
//   ring::SetPtrcall (internal/ring/ring.h), the call the ring makes its engine calls with, and
//     gdreference::SetEngine (internal/gdreference/gdreference.h), the id look-ups behind stale
//     reference checks: by start-up at the core level.
//   convert::ServeHeld (internal/convert/convert.h), how a held library type crosses as a variant:
//     by each such type's conversion, at its first use.
//   internal::ObjectAs, internal::ExtensionInstanceLookup (internal/variant.h) and
//     internal::ExtensionInstanceLibraryOnly, internal::AnyGameClassIsA (internal/classcall.h),
//     what values and calls need to know of game-class instances: by class registration
//     (gdclass::InstallCallbacks, InstallObjectAs).
//   gd::startup::Hooks below: as each member says.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace gd::startup {

// Steps of the start-up sequence owned elsewhere in the library, filled in while it initialises.
// An empty hook is skipped.
struct Hooks {
    void (*link)(std::int32_t level) = nullptr; // staged linking (internal/linking)
    void (*drainDeferred)() = nullptr; // the deferred callables; tests only, defaults to the queue
    void (*keepAlive)() = nullptr;     // live game values' objects (internal/gdclass)
    void (*releaseObject)(void* object) =
        nullptr; // releases one owned object; tests only, defaults to the engine
    void (*registerGame)() = nullptr;          // every game class (the game, pkg::Init)
    void (*registerMainLoop)() = nullptr;      // GoMainLoop (internal/gdclass)
    void (*registerFrameMainLoop)() = nullptr; // GoMainLoop with the frame virtuals (gdclass)
    void (*registerEditorPlugin)() = nullptr;  // GoEditorPlugin, editor level (internal/gdclass)
    void (*unlink)() = nullptr;                // forgets the scene-level linking (internal/linking)
    bool (*isEditorHint)() = nullptr;          // tests only, defaults to asking the engine
    void (*editorSetup)() = nullptr; // tests only, defaults to the Android export paths set-up
};

Hooks& GetHooks() noexcept;

// Work queued before the engine was linked (class registration queues some), run once at
// scene-level start-up, in order; and work to run after the main function's first step.
std::vector<std::function<void()>>& StartupFunctions();
std::vector<std::function<void()>>& PostStartupFunctions();

} // namespace gd::startup
