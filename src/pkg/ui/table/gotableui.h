// GoTableUI, the lobby's level table: one level and one difficulty chosen, then start.
#pragma once

#include "classdb/Control/Control.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pkg::ui::table {

struct Level {
    std::string_view Path; // sent to the server
    std::string_view Name; // shown
};
inline constexpr std::array<Level, 5> kLevels = {{{"level1", "Start"},
                                                  {"level5", "Carrier"},
                                                  {"level7", "Storage"},
                                                  {"level8", "Canal"},
                                                  {"level9", "Reactor"}}};
inline constexpr std::array<std::string_view, 5> kDifficulties = {"easy", "normal", "hard", "debug",
                                                                  "drones"};

// The level entry scene, asked for once, when the package starts.
void PreloadScenes();

// Its nodes are found by unique name under UI: "%Levels", "%ButtonStart" and one "%Button<Diff>"
// per difficulty. Entries and buttons are kept by object id and found again at each use.
class GoTableUI : public nodes::GoControl<GoTableUI> {
public:
    static constexpr std::string_view class_name = "GoTableUI";
    static gd::gdclass::ClassDescription describe();

    gd::Control UI;
    std::string SelectedLevel;
    std::string SelectedPreset;

    void Ready();
    // "menu_pause" hides the table while it is visible, and the key is used up. The table's
    // station hid the HUD when it opened the table: it comes back with the captured mouse.
    void ShortcutInput(gd::InputEvent event);

    // The handlers of the entries and buttons.
    void SelectLevel(const std::string& path);
    void SelectPreset(std::string_view difficulty);
    void Start();
    bool ChangeLevelSent() const noexcept { return changeLevelSent; }

private:
    bool setupLevels(const gd::PackedScene& levelScene);
    bool setupDifficulty();
    void refresh();

    logger::Logger log_ = logger::NewNodeLog("GoTableUI");
    std::vector<std::uint64_t> levels; // the entries' object ids, in list order
    bool changeLevelSent = false;
    std::vector<std::pair<std::string, std::uint64_t>> diffButtons; // in difficulty order
};

} // namespace pkg::ui::table
