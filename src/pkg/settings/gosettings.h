// GoSettings, the settings screen node holding its own copy of the settings record.
#pragma once

#include "classdb/Control/Control.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/WorldEnvironment/WorldEnvironment.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/settings/store.h"

#include <optional>
#include <string>

namespace pkg::settings {

// The screen shows one control per video option under its declared child "UI"; every change is
// stored, saved and applied at once. Other parts reach the record through the group "settings".
class GoSettings : public nodes::GoControl<GoSettings> {
public:
    static constexpr std::string_view class_name = "GoSettings";

    static gd::gdclass::ClassDescription describe();

    gd::Control UI;
    settings Settings;

    void Ready();
    void ShortcutInput(gd::InputEvent event);

    GoSettings() = default;
    GoSettings(const GoSettings&) = delete;
    GoSettings& operator=(const GoSettings&) = delete;
    // A change not yet written reaches the file even when the node goes away first.
    ~GoSettings() override;

    void LoadFile();
    // Writes and applies once at the end of the frame, however many changes came before: a
    // slider dragged through sixty values in a frame writes the file once.
    void Save();
    // The pending write, now; nothing when none is pending.
    void Flush();
    void PresetMedium();
    std::string AuthGetToken();
    void Logout();
    void SetPlayerModel(std::string model);
    void ApplyPlayerModel();
    std::string GetPlayerModel();
    void Apply(gd::Node node);
    void ApplyOnMap(gd::Node3D terrain, gd::WorldEnvironment we);

    // The screen's handlers, run by the controls' signals.
    void OnOption(std::size_t row, std::int64_t index);
    void OnCheckBox(std::size_t row, bool state);
    void OnSlider(double value);
    void OnPresetButton();
    void OnResetPreviews();

    // Sets every control to the record's value; connects them the first time.
    gd::Result<void> initOptions();

    // The file and the operations over `Settings`.
    Store& store() { return store_; }

private:
    std::optional<logger::Logger> log;
    bool initDone = false;
    bool savePending_ = false;
    Store store_{Settings};
};

} // namespace pkg::settings
