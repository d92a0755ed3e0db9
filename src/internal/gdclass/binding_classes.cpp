// The binding's own classes, described like any game class and registered by the one registrar.
#include "internal/gdclass/binding_classes.h"

#include "classdb/EditorPlugin/declaration.h"
#include "classdb/SceneTree/declaration.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/host.h"
#include "startup/editor.h"
#include "startup/startup.h"

#include <string>

namespace gd::gdclass {

namespace {

void Report(const Result<gdx::ExtensionClassID>& result) {
    if (!result.ok()) {
        gdx::Host.Log.Error(result.error().message(), "", "classdb.Register", __FILE__, __LINE__,
                            false);
    }
}

class GoSceneTree : public Extension<GoSceneTree, gd::SceneTree> {
public:
    static ClassDescription describe() {
        return Describe<GoSceneTree>("GoMainLoop", "SceneTree").Done();
    }
};

// The frame-driven form: the engine's main-loop virtuals resume the game's main function.
class GoMain : public Extension<GoMain, gd::SceneTree> {
public:
    void Initialize() { startup::FrameLoopInitialize(); }
    bool Process(float delta) { return startup::FrameLoopProcess(delta); }
    bool PhysicsProcess(float delta) { return startup::FrameLoopPhysicsProcess(delta); }
    void Finalize() { startup::FrameLoopFinalize(); }

    static ClassDescription describe() {
        using Virtuals = gd::MainLoop::Virtuals;
        return Describe<GoMain>("GoMainLoop", "SceneTree")
            .Method("Finalize", &GoMain::Finalize)
            .Method("Initialize", &GoMain::Initialize)
            .Method("PhysicsProcess", &GoMain::PhysicsProcess)
            .Method("Process", &GoMain::Process)
            .Virtual("Finalize", &GoMain::Finalize, Expect<Virtuals::virtual_finalize>())
            .Virtual("Initialize", &GoMain::Initialize, Expect<Virtuals::virtual_initialize>())
            .Virtual("PhysicsProcess", &GoMain::PhysicsProcess,
                     Expect<Virtuals::virtual_physics_process>())
            .Virtual("Process", &GoMain::Process, Expect<Virtuals::virtual_process>())
            .Done();
    }

private:
    // The wrapper's declaration of a virtual, as the compile-time check takes it.
    template <typename V>
    static typename V::Signature* Expect() {
        return nullptr;
    }
};

// The editor runs the build tool through _build before it runs the project.
class GoEditorPlugin : public Extension<GoEditorPlugin, gd::EditorPlugin> {
public:
    bool Build() { return startup::Build(); }

    static ClassDescription describe() {
        return Describe<GoEditorPlugin>("GoEditorPlugin", "EditorPlugin")
            .Method("Build", &GoEditorPlugin::Build)
            .Virtual("Build", &GoEditorPlugin::Build,
                     static_cast<gd::EditorPlugin::Virtuals::virtual_build::Signature*>(nullptr))
            .Done();
    }
};

// The main loop registers after every game class: a class still waiting for its game-class
// parent then waits for one that never registers.
void ReportWaiting() {
    for (const std::string& waiting : WaitingForParents()) {
        gdx::Host.Log.Error("classdb.Register: " + waiting + ", which never registered", "",
                            "classdb.Register", __FILE__, __LINE__, false);
    }
}

} // namespace

void RegisterMainLoop() {
    ReportWaiting();
    Report(Register<GoSceneTree>());
}

void RegisterFrameMainLoop() {
    ReportWaiting();
    Report(Register<GoMain>());
}

void RegisterEditorClasses() {
    // Queued behind the game's editor classes, then the editor level's list runs once.
    Report(Register<GoEditorPlugin>());
    RegisterEditorLevel();
}

} // namespace gd::gdclass
