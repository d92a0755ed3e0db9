// Start-up, initialisation levels, the main coroutine, the frame loop and shutdown.
#include "startup/startup.h"

#include "classdb/Engine/extra.h"
#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/cleanup/cleanup.h"
#include "internal/coroutine/coroutine.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/report.h"
#include "internal/gdreference/callback_scope.h"
#include "internal/gdreference/gdreference.h"
#include "internal/pointers/pointers.h"
#include "internal/ring/ring.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/editor.h"
#include "startup/host.h"
#include "startup/mode.h"
#include "variant/Callable/Callable.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#ifdef _WIN32
#include <stdlib.h>
#include <windows.h>
// windows.h defines Yield as a macro, which would rewrite the coroutine's member.
#undef Yield
#endif

namespace gd::startup {
namespace {

constexpr std::int32_t kCore = 0;
constexpr std::int32_t kScene = 2;

struct State {
    std::unique_ptr<Mode> mode;
    bool loadingSceneWasCalled = false;
    bool initDone = false;
    bool exitDone = false;
    bool waitingForShutdown = false;
    std::unique_ptr<coroutine::Coroutine> main;
};

State& GetState() {
    static State state;
    return state;
}

// The abort's value on one line of standard output, the stack on standard error.
void ReportEscapedAbort(std::string_view value) {
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ring::WriteStack();
}

// The coroutine body: the main function, with an escaping abort caught at its boundary.
void CallMainInSteps(coroutine::Coroutine&) {
    RunMainReportingAborts();
}

float delta = 0;

void DrainDeferred() {
    Hooks& hooks = GetHooks();
    if (hooks.drainDeferred) {
        hooks.drainDeferred();
    } else {
        Callable::Cycle();
    }
}

void ReleaseObject(void* object) {
    if (auto release = GetHooks().releaseObject) {
        release(object);
    } else {
        internal::Free(object);
    }
}

coroutine::Coroutine::Step ResumeMain() {
    State& state = GetState();
    if (state.main) {
        return state.main->Resume();
    }
    return {};
}

std::vector<std::string> ReadProcessArguments() {
    std::vector<std::string> arguments;
#ifdef _WIN32
    for (int i = 0; i < __argc; ++i) {
        arguments.emplace_back(__argv[i] ? __argv[i] : "");
    }
#else
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        const std::size_t stop = end == std::string::npos ? all.size() : end;
        arguments.emplace_back(all, start, stop - start);
        start = stop + 1;
    }
#endif
    return arguments;
}

std::uint64_t ObjectIDOf(const void* object) {
    return gdextension::calls::ObjectID(object);
}
void* ObjectWithID(std::uint64_t id) {
    return gdextension::calls::ObjectFromID(id);
}

// Static set-up: handlers in place and the arguments copied before the engine's first call.
const bool installedAtLoad = [] {
    InstallHandlers();
    Arguments();
    return true;
}();

} // namespace

bool EditorHint() {
    Hooks& hooks = GetHooks();
    return hooks.isEditorHint ? hooks.isEditorHint() : classdb::Engine::IsEditorHint();
}

std::vector<std::string>& Arguments() {
    static std::vector<std::string> arguments = ReadProcessArguments();
    return arguments;
}

void StripEngineArguments(std::vector<std::string>& arguments) {
    std::erase_if(arguments, [](const std::string& argument) {
        return argument == "--headless" || argument == "-race";
    });
}

void InstallHandlers() noexcept {
    (void)installedAtLoad;
    gdextension::On.Engine.Init = &OnInit;
    gdextension::On.Engine.Exit = &OnExit;
    gdextension::On.MainLoop.FirstFrame = &OnFirstFrame;
    gdextension::On.MainLoop.EveryFrame = &OnEveryFrame;
    gdextension::On.MainLoop.FinalFrame = &OnFinalFrame;
}

Mode* CurrentMode() noexcept {
    return GetState().mode.get();
}

void SetMode(std::unique_ptr<Mode> mode) {
    GetState().mode = std::move(mode);
}

void PauseMain(bool value) {
    State& state = GetState();
    if (state.main && state.main->Inside()) {
        state.main->Yield(value);
    }
}

void StopMain() {
    State& state = GetState();
    if (state.main && state.main->Inside()) {
        state.main->Stop();
    }
    Fail("the main function can only be stopped from inside its coroutine");
}

void MarkWaitingForShutdown() noexcept {
    GetState().waitingForShutdown = true;
}

MainState MainCoroutineState() noexcept {
    const State& state = GetState();
    if (!state.main) {
        return MainState::NotCreated;
    }
    if (state.main->Inside()) {
        return MainState::Running;
    }
    return state.main->Finished() ? MainState::Finished : MainState::Suspended;
}

void OnInit(std::int32_t level) {
    gdreference::CallbackScope callback;
    if (level == kCore) {
        try {
            CacheOS();
        } catch (...) {
            gdextension::ReportCurrentException("engine_init");
        }
    }
    State& state = GetState();
    if (!state.mode) {
        state.mode = MakeEngineLoadingSharedLibrary();
        StripEngineArguments(Arguments());
    }
    // The library loaded again after its exit (an engine reloading extensions, or another engine
    // in the same process): the levels of this load run afresh, so its start-up list runs and
    // its exit runs the clean-ups its registrations booked.
    if (level == kCore && state.exitDone) {
        state.main.reset();
        state.loadingSceneWasCalled = false;
        state.initDone = false;
        state.exitDone = false;
        state.waitingForShutdown = false;
    }
    if (level == kCore) {
        ring::SetPtrcall(gdextension::gd_ptrcall_fn_addr());
        gdreference::SetEngine({&ObjectIDOf, &ObjectWithID});
    }
    if (auto link = GetHooks().link) {
        link(level);
    }
    if (level == 3) {
        if (auto registerPlugin = GetHooks().registerEditorPlugin) {
            registerPlugin();
        }
    }
    if (level != kScene || state.initDone) {
        return;
    }
    state.initDone = true;
    for (const auto& function : StartupFunctions()) {
        cleanup::Recover(function);
    }
    if (!state.mode->Hosted()) {
        state.main = std::make_unique<coroutine::Coroutine>(&CallMainInSteps);
        state.main->Resume();
    }
    for (const auto& function : PostStartupFunctions()) {
        cleanup::Recover(function);
    }
}

void OnFirstFrame() {
    gdreference::CallbackScope callback;
    threadsafe::RecordMainThread();
    cleanup::Recover(DrainDeferred);
    if (EditorHint()) {
        Hooks& hooks = GetHooks();
        cleanup::Recover(hooks.editorSetup ? hooks.editorSetup : &EditorSetup);
    }
    ResumeMain();
}

void OnEveryFrame() {
    gdreference::CallbackScope callback;
    cleanup::Recover(DrainDeferred);
    cleanup::Recover([] { ring::Main().Flush(); });
    if (auto keepAlive = GetHooks().keepAlive) {
        cleanup::Recover(keepAlive);
    }
    cleanup::Recover([] { gdreference::GC(&ReleaseObject); });
    cleanup::Recover([] { pointers::Cycle(); });
}

void OnFinalFrame() {}

void OnExit(std::int32_t level) {
    gdreference::CallbackScope callback;
    // From the first level the engine takes down, its teardown may have deleted objects that
    // buffered calls name: those calls are dropped before any callback's end flushes the rest.
    try {
        internal::FlushLiveCalls();
    } catch (...) {
        gdextension::ReportCurrentException("engine_exit");
    }
    State& state = GetState();
    if (state.exitDone || level != kScene) {
        return;
    }
    if (state.waitingForShutdown) {
        state.waitingForShutdown = false;
        ResumeMain();
    }
    // Calls the game buffered last reach the engine while everything they name still exists.
    cleanup::Recover([] { ring::Main().Flush(); });
    cleanup::RunCleanups();
    cleanup::Recover([] {
        pointers::Cycle();
        pointers::Cycle();
        // Nothing the library holds outlives the engine: owned objects and every value left in
        // the tables, pinned ones included.
        gdreference::ReleaseAll(&ReleaseObject);
        pointers::ReleaseAll();
    });
    // Releasing asks the engine for class tags again (is it reference-counted?), and the caches
    // that fills belong to this load as well: left, the next load would take its objects for
    // plain ones and free them under the engine's references.
    cleanup::RunCleanups();
    if (auto unlink = GetHooks().unlink) {
        unlink();
    }
    state.exitDone = true;
}

void Main() {
    static const char newlines[] = "\n\n\n\n\n\n\n\n\n\n\n";
    static_assert(sizeof newlines == 12);
    std::fwrite(newlines, 1, 11, stderr);
    std::fflush(stderr);
    if (auto registerGame = GetHooks().registerGame) {
        registerGame();
    }
    LoadingScene();
    Scene();
}

void RunMainReportingAborts() {
    try {
        Main();
    } catch (const Abort& abort) {
        ReportEscapedAbort(abort.what());
    } catch (const std::exception& error) {
        ReportEscapedAbort(error.what());
    }
}

void HostMain() {
    RunMainReportingAborts();
}

void FrameLoopInitialize() {
    gdreference::CallbackScope callback;
    cleanup::Recover(DrainDeferred);
    ResumeMain();
}

bool FrameLoopProcess(float frame) {
    gdreference::CallbackScope callback;
    delta = frame;
    bool finish = false;
    cleanup::Recover([&] { finish = ResumeMain().value; });
    cleanup::Recover([] { pointers::Cycle(); });
    if (auto keepAlive = GetHooks().keepAlive) {
        cleanup::Recover(keepAlive);
    }
    cleanup::Recover(DrainDeferred);
    return finish;
}

bool FrameLoopPhysicsProcess(float) {
    return false;
}

void FrameLoopFinalize() {
    gdreference::CallbackScope callback;
    ResumeMain();
}

float FrameDelta() noexcept {
    return delta;
}

void LoadingScene() {
    State& state = GetState();
    if (!state.mode) {
        state.mode = MakeEngineAsSharedLibrary();
    }
    state.loadingSceneWasCalled = true;
    if (auto registerMainLoop = GetHooks().registerMainLoop) {
        registerMainLoop();
    }
    state.mode->Start();
}

void Scene() {
    State& state = GetState();
    if (!state.loadingSceneWasCalled) {
        LoadingScene();
    }
    state.mode->Scene();
}

void ResetForTesting() {
    State& state = GetState();
    state.main.reset();
    state.mode.reset();
    state.loadingSceneWasCalled = false;
    state.initDone = false;
    state.exitDone = false;
    state.waitingForShutdown = false;
    StartupFunctions().clear();
    PostStartupFunctions().clear();
    GetHooks() = Hooks{};
}

} // namespace gd::startup

namespace gd::gdextension {

// Host mode's export: the engine's process hands its main thread to the game's main function.
extern "C" void gd_host_main() {
    try {
        startup::HostMain();
    } catch (...) {
        ReportCurrentException("gd_host_main");
    }
}

} // namespace gd::gdextension
