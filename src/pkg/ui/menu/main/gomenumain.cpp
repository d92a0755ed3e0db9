// GoMenuMain's registration and its buttons.
#include "pkg/ui/menu/main/gomenumain.h"

#include "classdb/Button/Button.h"
#include "classdb/Input/Input.h"
#include "classdb/RenderingServer/RenderingServer.h"
#include "internal/base/abort.h"
#include "pkg/api/api.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/callable.h"
#include "pkg/ui/menu/offline.h"

#include <cstring>
#include <functional>

namespace pkg::ui::menu::main {

// Runs the main menu: it takes the game offline, connects the buttons and opens the chosen level
// through the loading screen. `Ready` does the setup in order and exits on the first button that
// is missing or of the wrong class. `buttonsInit` pairs button names with scene paths,
// `buttonLevel` connects each pair, and a press ends in `OpenLevel`. The connections carry the
// menu's object id and look it up at each press through `Find`.
gd::gdclass::ClassDescription GoMenuMain::describe() {
    gd::gdclass::Describe<GoMenuMain> describe("GoMenuMain", "Control");
    describe.Child("UI", &GoMenuMain::UI)
        .Child("Loading", &GoMenuMain::Loading)
        .Child("Settings", &GoMenuMain::Settings);
    return nodes::VirtualMethod(describe, "Ready", &GoMenuMain::Ready).Done();
}

namespace {

// The live menu behind an engine object id, or null once it is gone: the buttons' connections
// may outlive it.
GoMenuMain* Find(std::uint64_t id) {
    return gd::Object::Find<GoMenuMain>(gd::ObjectID{id});
}

// Flags of 0 make an ordinary connection: the function runs directly at every press, neither
// deferred nor dropped after the first.
void Connect(const gd::Button& button, std::function<void()> press, std::string name) {
    gd::Callable::Function callable = nodes::MakeCallable(std::move(press), std::move(name));
    (void)button.connect("pressed", callable, 0);
}

// The Button at a scene-unique path, or the first of the two messages when there is no node
// there, the second when it is of another class.
gd::Result<gd::Button> ButtonAt(const gd::Node& ui, std::string_view path, const char* missing,
                                const char* wrong) {
    const gd::Node node = nodes::ChildAt(ui, path);
    if (node.is_null()) {
        return gd::Error(missing);
    }
    const gd::Button button = gd::Object::Cast<gd::Button>(node);
    if (button.is_null()) {
        return gd::Error(wrong);
    }
    return button;
}

} // namespace

void GoMenuMain::Ready() {
    // Declared outside the try block so that the catch below can still log through it.
    logger::Logger log = logger::NewNodeLog("GoMenuMain");
    try {
        const gd::Control self = Super();
        // Going offline and leaving the server come before any button is connected, so no level
        // can be opened from this menu ahead of them.
        api::SetOffline();
        LeaveServer(self);
        gd::RenderingServer::singleton().set_default_clear_color(gd::Color{0, 0, 0, 1});

        const std::uint64_t id = self.get_instance_id();
        gd::Result<gd::Button> exit =
            ButtonAt(UI, "%ButtonExit", "exitButtonNode is nil", "buttonExit not ok");
        if (!exit) {
            log.Error(exit.error().message());
            nodes::Exit(self);
            return;
        }
        Connect(
            exit.value(),
            [id] {
                if (GoMenuMain* menu = Find(id)) {
                    // The player's own choice to leave passes the `Quit` code, while the setup
                    // failures in this method call `Exit` without one.
                    nodes::Exit(menu->Super(), nodes::ExitCode::Quit);
                }
            },
            "GoMenuMain ButtonExit");
        gd::Result<gd::Button> settings =
            ButtonAt(UI, "%ButtonSettings", "buttonSettingsNode is nil", "buttonSettings not ok");
        if (!settings) {
            log.Error(settings.error().message());
            nodes::Exit(self);
            return;
        }
        Connect(
            settings.value(),
            [id] {
                GoMenuMain* menu = Find(id);
                // The settings child may be absent; the press then does nothing and the menu stays
                // as it is.
                if (menu != nullptr && menu->Settings != nullptr) {
                    menu->Settings->Super().show();
                }
            },
            "GoMenuMain ButtonSettings");

        // Must be filled before `buttonsInit`, which walks this table: the number names the button
        // and the level scene, the name leads to the test scene.
        levelNames = {{1, "starter"}, {2, "chasm"},      {3, "cross"},   {4, "base"},
                      {5, "carrier"}, {6, "backstreet"}, {7, "storage"}, {8, "canal"},
                      {9, "reactor"}, {10, "bridge"}};
        if (gd::Result<void> bound = buttonsInit(); !bound) {
            log.Err("buttonsInit", bound.error());
            nodes::Exit(self);
            return;
        }

        // The settings child read its file in its own Ready, which ran before this one.
        const bool unshaded =
            Settings != nullptr && Settings->Settings.Video.Environment.DebugDraw == 1;
        // Written whether true or false, since a global shader parameter keeps its value across
        // scenes. Without a settings child it is set to false.
        gd::RenderingServer::singleton().global_shader_parameter_set("disable_fx",
                                                                     gd::Any::New(unshaded));
        // The mouse mode belongs to the whole program and outlives a scene change, so a pointer
        // captured during a level would otherwise stay hidden over the menu.
        gd::Input::singleton().set_mouse_mode(gd::enums::Input::MouseMode::MOUSE_MODE_VISIBLE);
    } catch (const gd::Abort& abort) {
        // A menu wired halfway offers buttons that do nothing.
        log.Error("GoMenuMain: Ready aborted", {{"err", std::string_view(abort.what())}});
        nodes::Exit(Super());
    }
}

gd::Result<void> GoMenuMain::buttonsInit() {
    for (const auto& [number, name] : levelNames) {
        const std::string text = std::to_string(number);
        GD_TRY(buttonLevel("ButtonLevel" + text, "res://levels/level" + text + ".tscn"));
        GD_TRY(buttonLevel("ButtonLevel" + text + "Test",
                           "res://assets/level_wip/" + name + "_WIP/" + name + "_test.tscn"));
    }
    // These scenes follow no numbering, so each button is listed with its full path.
    const std::pair<const char*, const char*> others[] = {
        {"ButtonLobby", "res://levels/controller.tscn"},
        {"ButtonLevelLobby", "res://levels/lobby.tscn"},
        {"ButtonLevelTest1", "res://levels/test1.tscn"},
        {"ButtonLevelTestPrefab",
         "res://assets/level_wip/prefab_collection/prefab_collection.tscn"},
    };
    for (const auto& [name, path] : others) {
        GD_TRY(buttonLevel(name, path));
    }
    return {};
}

// One check after the cast covers a null UI, a missing node and a node of another class; the error
// carries the button's name to tell which one it was.
gd::Result<void> GoMenuMain::buttonLevel(const std::string& name, const std::string& path) {
    const gd::Path::ToNode unique("%" + name);
    const gd::Node node = UI.is_null() ? gd::Node{} : UI.get_node(unique);
    const gd::Button button = gd::Object::Cast<gd::Button>(node);
    if (button.is_null()) {
        return gd::Error("button.Instance not ok " + name);
    }
    const std::uint64_t id = Super().get_instance_id();
    // The path is captured by value, because the strings `buttonsInit` passes in are temporaries,
    // gone long before the first press.
    Connect(
        button,
        [id, path] {
            if (GoMenuMain* menu = Find(id)) {
                menu->OpenLevel(path);
            }
        },
        "GoMenuMain " + name);
    return {};
}

// Without a loading screen it returns before hiding anything, so the menu stays usable.
void GoMenuMain::OpenLevel(const std::string& path) {
    if (Loading == nullptr) {
        return;
    }
    Loading->Super().show();
    if (!UI.is_null()) {
        UI.hide();
    }
    // The true asks the loading screen to change to the scene itself, so the name stays empty and
    // no callback is needed.
    Loading->ToLoad(path, "", true, nullptr);
}

} // namespace pkg::ui::menu::main
