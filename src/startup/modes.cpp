// The two engine modes: the engine loading the library, and the library hosting the engine.
#include "classdb/GodotInstance/GodotInstance.h"
#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/gdextension/exports.h"
#include "internal/gdreference/gdreference.h"
#include "internal/ring/ring.h"
#include "startup/mode.h"
#include "startup/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h defines Yield as a macro, which would rewrite the coroutine's member.
#undef Yield
#undef GetObject
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace gd::startup {
namespace {

// Main runs as a coroutine on the engine's own thread, so a method here waits by calling
// PauseMain, which returns control to the callback that last called ResumeMain.
class EngineLoadingSharedLibrary final : public Mode {
public:
    void Start() override {
        // This pause ends the Resume made in OnInit. OnFirstFrame resumes it, after running the
        // editor set-up when the engine is the editor.
        PauseMain(false);
        if (EditorHint()) {
            StopMain();
        }
    }

    void Scene() override {
        // OnExit resumes main only if this flag is set, so it must be set before the pause. Main
        // then returns before the clean-ups run.
        MarkWaitingForShutdown();
        PauseMain(false);
    }

    // Resumed by the frame-driving main loop: once by Initialize, then once per Process.
    void Rendering(const std::function<bool(float)>& consumer) override {
        if (auto registerFrames = GetHooks().registerFrameMainLoop) {
            registerFrames();
        }
        if (EditorHint()) {
            StopMain();
        }
        // When main gets here during OnInit, two resumes carry no frame time, one from
        // OnFirstFrame and one from FrameLoopInitialize. These two pauses absorb them.
        PauseMain(false);
        PauseMain(false);
        for (;;) {
            // FrameLoopProcess stores the delta, resumes main and returns the value of the next
            // pause. If consumer answers true, true, false, the three Process calls return false,
            // false, true.
            PauseMain(false);
            if (!consumer(FrameDelta())) {
                break;
            }
        }
        // True tells FrameLoopProcess to finish. FrameLoopFinalize then resumes main, and
        // Rendering returns.
        PauseMain(true);
    }
};

#ifdef _WIN32
constexpr const char* kEngineLibrary = "libgodot.dll";
#else
constexpr const char* kEngineLibrary = "libgodot.so";
#endif

using CreateInstance = void* (*)(int argc, char** argv, gdextension::InitializationFunction entry);
using DestroyInstance = void (*)(void* instance);

[[noreturn]] void ExitWith(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(1);
}

// The engine library: first beside the running program, then on the system's search path.
class EngineLibrary {
public:
    bool Open() {
        const std::string beside = ProgramDirectory() + kEngineLibrary;
#ifdef _WIN32
        handle_ = LoadLibraryA(beside.c_str());
        if (!handle_) {
            handle_ = LoadLibraryA(kEngineLibrary);
        }
#else
        // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
        // keeps the engine's symbols out of other libraries' look-ups, so Symbol goes through the
        // handle.
        handle_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            handle_ = dlopen(kEngineLibrary, RTLD_NOW | RTLD_LOCAL);
        }
#endif
        return handle_ != nullptr;
    }

    void* Symbol(const char* name) const {
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return dlsym(handle_, name);
#endif
    }

private:
    static std::string ProgramDirectory() {
#ifdef _WIN32
        char path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string text(path, length);
        const std::size_t slash = text.find_last_of("\\/");
#else
        char path[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        // readlink adds no terminator and returns -1 on failure, so the text is built from the
        // length, and a failure gives an empty string.
        std::string text(path, length > 0 ? static_cast<std::size_t>(length) : 0);
        const std::size_t slash = text.find_last_of('/');
#endif
        // The separator is kept so that the file name can be appended: "/opt/game/run" has its
        // last slash at 9 and gives "/opt/game/". Without a slash the result is empty, and Open
        // tries the bare name.
        return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    }

    // Kept loaded for the life of the process: the engine may leave code behind in it.
    void* handle_ = nullptr;
};

// The engine as a library, stepped by the library.
class EngineAsSharedLibrary final : public Mode {
public:
    // OnInit reads this to avoid creating a coroutine, since main is already running and is what
    // drives the engine.
    bool Hosted() const noexcept override { return true; }

    // LoadingScene stores the mode before calling this, because creating the instance runs OnInit,
    // which would otherwise choose the other mode.
    void Start() override {
        if (!library_.Open()) {
            ExitWith(std::string("failed to load ") + kEngineLibrary);
        }
        auto create =
            reinterpret_cast<CreateInstance>(library_.Symbol("libgodot_create_godot_instance"));
        destroyFunction_ =
            reinterpret_cast<DestroyInstance>(library_.Symbol("libgodot_destroy_godot_instance"));
        if (!create || !destroyFunction_) {
            ExitWith(
                std::string(kEngineLibrary) + " lacks " +
                (create ? "libgodot_destroy_godot_instance" : "libgodot_create_godot_instance"));
        }
        std::vector<std::string>& arguments = Arguments();
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            // These point into the strings of the static argument list, which outlive this call.
            pointers.push_back(argument.data());
        }
        // argv ends with a null that argc leaves out: three arguments give four pointers and a
        // count of 3.
        pointers.push_back(nullptr);
        void* instance = create(static_cast<int>(arguments.size()), pointers.data(),
                                &gdextension::gd_extension_init_pinned);
        if (!instance) {
            ExitWith("the engine refused to create an instance");
        }
        Library = gdreference::RawObject(instance);
        // Linked at the core level, which the instance's creation has run.
        const internal::MethodEntry* iteration =
            internal::EntryIn(GodotInstance::methods, "iteration");
        // Scene and Rendering both advance the engine through iteration, so an instance without it
        // is destroyed before the process exits.
        if (iteration == nullptr || iteration->bind == nullptr) {
            Destroy();
            ExitWith("the engine instance cannot be stepped (no GodotInstance.iteration)");
        }
        (void)Stepper().start();
    }

    void Scene() override {
        if (!Instance()) {
            return;
        }
        // The step is the loop's whole work; iteration returns true when the engine wants to quit.
        while (Instance() && !Stepper().iteration()) {
        }
        Destroy();
    }

    void Rendering(const std::function<bool(float)>& consumer) override {
        if (auto registerMainLoop = GetHooks().registerMainLoop) {
            registerMainLoop();
        }
        Start();
        // The editor runs until it quits, without calling consumer. StopMain would abort here, as
        // this mode has no coroutine.
        if (EditorHint()) {
            Scene();
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        // The engine steps before consumer is called, so iteration answers of false, false, true
        // make three steps and two consumer calls.
        while (Instance() && !Stepper().iteration()) {
            const std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - started;
            if (!consumer(elapsed.count())) {
                break;
            }
        }
        Destroy();
    }

    // Empty until Start creates the instance and again once Destroy begins the teardown.
    gdreference::Object Library;

private:
    void* Instance() const { return gdreference::GetObject(Library); }
    GodotInstance Stepper() const { return GodotInstance(Library); }

    void Destroy() {
        void* instance = Instance();
        if (!instance || !destroyFunction_) {
            return;
        }
        // Buffered calls may name the instance, so they run while it still exists.
        ring::FlushBeforeCall();
        // Emptied before the teardown, so a nested Destroy finds no instance and returns.
        Library = gdreference::Object{};
        destroyFunction_(instance);
        destroyFunction_ = nullptr;
    }

    EngineLibrary library_;
    DestroyInstance destroyFunction_ = nullptr;
};

} // namespace

// OnInit uses this when no mode is set, which means the engine called in before main chose one.
std::unique_ptr<Mode> MakeEngineLoadingSharedLibrary() {
    return std::make_unique<EngineLoadingSharedLibrary>();
}

// LoadingScene uses this when main reaches it with no mode set.
std::unique_ptr<Mode> MakeEngineAsSharedLibrary() {
    return std::make_unique<EngineAsSharedLibrary>();
}

} // namespace gd::startup
