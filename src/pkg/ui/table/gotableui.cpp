// GoTableUI's registration, its level entries, its difficulty buttons and its start button.
#include "pkg/ui/table/gotableui.h"

#include "classdb/Button/Button.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/nodes/callable.h"
#include "pkg/nodes/startup_scene.h"
#include "pkg/ui/common/common.h"
#include "pkg/ui/table/gotablelevelui.h"
#include "variant/Callable/Callable.h"
#include "variant/Error/Error.h"

#include <cctype>

namespace pkg::ui::table {

namespace {

// Builds the level list from a packed scene, keeps one level and one difficulty chosen, and sends
// the pair to the controller on start. Ready sets the default choices first, then makes the level
// entries, connects the start button and last the difficulty buttons; a failed step calls Exit and
// stops the rest. Presses come back through closures that hold the table's object id, so they do
// nothing once the table is gone. Level entries mark themselves when pressed and the table resets
// the others, while the difficulty buttons are all redrawn from SelectedPreset.
nodes::StartupScene& LevelScene() {
    static nodes::StartupScene scene("res://scenes/ui/table/tableLevel.tscn");
    return scene;
}

std::string ButtonName(std::string_view difficulty) {
    std::string name("%Button");
    name += difficulty;
    // The prefix "%Button" fills indexes 0 to 6, so index 7 is the first letter of the difficulty:
    // "easy" gives "%ButtonEasy". The difficulty must not be empty. The cast to unsigned char is
    // needed because toupper is undefined for negative values.
    name[7] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[7])));
    return name;
}

// For nodes that have no parent yet, which nothing else would free. A null node is skipped.
void FreeLoose(const gd::Node& node) {
    if (!node.is_null()) {
        node.Free();
    }
}

} // namespace

void PreloadScenes() {
    LevelScene().Request();
}

gd::gdclass::ClassDescription GoTableUI::describe() {
    auto describe = DescribeNode("GoTableUI");
    describe.Child("UI", &GoTableUI::UI)
        .Property("SelectedLevel", &GoTableUI::SelectedLevel)
        .Property("SelectedPreset", &GoTableUI::SelectedPreset);
    nodes::VirtualMethod(describe, "Ready", &GoTableUI::Ready);
    return nodes::VirtualMethod(describe, "ShortcutInput", &GoTableUI::ShortcutInput).Done();
}

void GoTableUI::Ready() {
    // Set before the set-up steps, which compare against these values to show the first choice.
    // Both must occur in kLevels and kDifficulties, or nothing starts out chosen.
    SelectedLevel = "level1";
    SelectedPreset = "easy";
    const gd::PackedScene& levelScene = LevelScene().Scene();
    if (levelScene.is_null() || !levelScene.can_instantiate()) {
        log_.Error("!CanInstantiate");
        Exit();
        return;
    }
    // On false the error is already logged and Exit called, so there is nothing to add here.
    if (!setupLevels(levelScene)) {
        return;
    }
    const gd::Node start = nodes::ChildAt(UI, "%ButtonStart");
    if (start.is_null()) {
        log_.Error("GetNodeOrNull is nil");
        Exit();
        return;
    }
    const gd::Button button = gd::Object::Cast<gd::Button>(start);
    if (button.is_null()) {
        log_.Error("node not ok");
        Exit();
        return;
    }
    const std::uint64_t id = Super().get_instance_id();
    (void)ui::common::Connect(button, "pressed",
                              nodes::MakeCallable(
                                  [id] {
                                      if (auto* self =
                                              gd::Object::Find<GoTableUI>(gd::ObjectID{id})) {
                                          self->Start();
                                      }
                                  },
                                  "GoTableUI start"));
    (void)setupDifficulty();
}

// Works in two passes: all entries are made and connected while detached, and only then added to
// the list. A failure in the first pass therefore leaves the list as it was.
bool GoTableUI::setupLevels(const gd::PackedScene& levelScene) {
    const std::uint64_t table = Super().get_instance_id();
    levels.clear();
    std::vector<gd::Node> made;
    // Frees the entries made so far. It may run only before the second pass, because add_child
    // hands the nodes over to the list.
    const auto drop = [&made] {
        for (const gd::Node& node : made) {
            FreeLoose(node);
        }
    };
    for (const Level& level : kLevels) {
        const gd::Node root =
            levelScene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        auto [entry, matched] = gd::Object::As<GoTableLevelUI*>(root);
        if (!matched || entry == nullptr) {
            // This root is not in made yet, so drop would miss it and it is freed on its own.
            FreeLoose(root);
            drop();
            log_.Error("not ok");
            Exit();
            return false;
        }
        made.push_back(root);
        // Named after its level, so that a press can be aimed at one level by its path.
        root.set_name(level.Path);
        // Both texts must be in place before add_child, since the entry's Ready reads them and
        // gives up when one is empty.
        entry->Path = std::string(level.Path);
        entry->Name = std::string(level.Name);
        // Grows in step with made, so the same index names the same entry in both when they are
        // added below.
        levels.push_back(root.get_instance_id());
        const gd::ErrorCode::Code attached = entry->SignalSelect.Attach(
            gd::Callable::New(std::function<void(bool)>([table, path = entry->Path](bool) {
                if (GoTableUI* self = gd::Object::Find<GoTableUI>(gd::ObjectID{table})) {
                    self->SelectLevel(path);
                }
            })));
        if (attached != gd::ErrorCode::Code::Ok) {
            drop();
            log_.Err("level.SignalSelect.Attach", gd::ErrorCode::Text(attached));
            Exit();
            return false;
        }
    }
    const gd::Node list = nodes::ChildAt(UI, "%Levels");
    if (list.is_null()) {
        drop();
        log_.Error("GetNodeOrNull is nil");
        Exit();
        return false;
    }
    ui::common::FreeChildren(list);
    for (std::size_t index = 0; index < made.size(); ++index) {
        list.add_child(made[index], false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        GoTableLevelUI* entry = gd::Object::Find<GoTableLevelUI>(gd::ObjectID{levels[index]});
        // With the default "level1" this marks the first entry; the others keep the state their
        // scene gave them.
        if (entry != nullptr && entry->Path == SelectedLevel) {
            entry->SelectedState();
        }
    }
    return true;
}

bool GoTableUI::setupDifficulty() {
    diffButtons.clear();
    const std::uint64_t table = Super().get_instance_id();
    // The closures below capture the string_view itself. That holds because the views in
    // kDifficulties point at string literals, which live as long as the program.
    for (const std::string_view difficulty : kDifficulties) {
        const gd::Node node = nodes::ChildAt(UI, ButtonName(difficulty));
        if (node.is_null()) {
            log_.Error("GetNodeOrNull is nil", {{"diff", difficulty}});
            Exit();
            return false;
        }
        const gd::Button button = gd::Object::Cast<gd::Button>(node);
        if (button.is_null()) {
            log_.Error("node not ok");
            Exit();
            return false;
        }
        diffButtons.emplace_back(std::string(difficulty), button.get_instance_id());
        (void)ui::common::Connect(
            button, "pressed",
            nodes::MakeCallable(
                [table, difficulty] {
                    if (auto* self = gd::Object::Find<GoTableUI>(gd::ObjectID{table})) {
                        self->SelectPreset(difficulty);
                    }
                },
                "GoTableUI " + std::string(difficulty)));
    }
    // Runs only after the whole row of buttons is stored, so the default difficulty is shown on a
    // complete set.
    refresh();
    return true;
}

// Resets each entry except the one named, which has marked itself in pressed. Pressing "level7"
// while "level1" is chosen releases level1, level5, level8 and level9 and stores "level7". A call
// that does not come from a press changes the stored level but does not mark its entry.
void GoTableUI::SelectLevel(const std::string& path) {
    for (const std::uint64_t id : levels) {
        GoTableLevelUI* entry = gd::Object::Find<GoTableLevelUI>(gd::ObjectID{id});
        if (entry != nullptr && entry->Path != path) {
            entry->ResetState();
        }
    }
    SelectedLevel = path;
}

void GoTableUI::SelectPreset(std::string_view difficulty) {
    SelectedPreset = std::string(difficulty);
    refresh();
}

void GoTableUI::refresh() {
    for (const auto& [difficulty, id] : diffButtons) {
        auto [button, found] = gd::Object::As<gd::Button>(gd::ObjectID{id}.Instance());
        if (!found || button.is_null()) {
            log_.Error("Instance not ok");
            return;
        }
        // With "hard" chosen, that button becomes disabled and pressed, and the other four enabled
        // and released. Disabling the chosen one means it cannot be pressed twice in a row.
        const bool chosen = difficulty == SelectedPreset;
        button.set_disabled(chosen);
        button.set_pressed_no_signal(chosen);
    }
}

void GoTableUI::Start() {
    // Once a start has been sent, further presses send nothing.
    if (changeLevelSent) {
        return;
    }
    if (SelectedLevel.empty() || SelectedPreset.empty()) {
        log_.Error("no SelectedLevel or SelectedPreset");
        return;
    }
    // Set after the check for empty choices, so a start refused there can be tried again.
    changeLevelSent = true;
    CallGroup("controller", "levels_change_send", SelectedLevel, SelectedPreset);
}

void GoTableUI::ShortcutInput(gd::InputEvent event) {
    const gd::Control node = Super();
    // While the table is hidden the event is left unhandled, so the key can still reach the pause
    // menu.
    if (!ui::common::ActionPressed(event, "menu_pause") || !node.is_visible()) {
        return;
    }
    ui::common::MarkInputHandled(node);
    ui::common::CaptureMouse();
    node.hide();
    CallGroup("go_hud", "show");
}

} // namespace pkg::ui::table
