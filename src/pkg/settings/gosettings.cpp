// GoSettings's registration, its screen and the operations it offers other parts.
#include "pkg/settings/gosettings.h"

#include "classdb/Button/Button.h"
#include "classdb/CheckBox/CheckBox.h"
#include "classdb/HSlider/HSlider.h"
#include "classdb/Label/Label.h"
#include "classdb/OptionButton/OptionButton.h"
#include "internal/base/abort.h"
#include "pkg/nodes/callable.h"
#include "pkg/objects/objects.h"
#include "pkg/tools/files/files.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace pkg::settings {

// Runs the settings screen: a fixed table ties each video control to one field of Settings.Video,
// and the handlers edit that record in place. Ready loads the record and applies it before it
// touches the controls, because initOptions fills them from the record. From then on a control's
// signal finds the node by its object id, writes its field and calls Save, which defers a single
// Flush to the store. The store is built over the same Settings object, so a handler has nothing
// to pass along. A missing control or one of the wrong type ends Ready with a logged error and
// Exit.
gd::gdclass::ClassDescription GoSettings::describe() {
    gd::gdclass::Describe<GoSettings> describe = DescribeNode("GoSettings");
    describe.Child("UI", &GoSettings::UI).Property("Settings", &GoSettings::Settings);
    describe.Method("Apply", &GoSettings::Apply)
        .Method("ApplyOnMap", &GoSettings::ApplyOnMap)
        .Method("ApplyPlayerModel", &GoSettings::ApplyPlayerModel)
        .Method("AuthGetToken", &GoSettings::AuthGetToken)
        .Method("GetPlayerModel", &GoSettings::GetPlayerModel)
        .Method("LoadFile", &GoSettings::LoadFile)
        .Method("Logout", &GoSettings::Logout)
        .Method("PresetMedium", &GoSettings::PresetMedium)
        .Method("Ready", &GoSettings::Ready)
        .Method("Save", &GoSettings::Save)
        .Method("SetPlayerModel", &GoSettings::SetPlayerModel);
    describe.Virtual("Ready", &GoSettings::Ready);
    return nodes::VirtualMethod(describe, "ShortcutInput", &GoSettings::ShortcutInput).Done();
}

namespace {

enum class Kind { Option, CheckBox, Slider };

// One option control: its scene-unique name, its kind, the field it shows and the row its
// value table marks other, which the control shows for an index the table does not list.
struct OptionRow {
    std::string_view name;
    Kind kind;
    // Set for Option and Slider rows and null for CheckBox rows; flag is the reverse. The handlers
    // test the accessor for null before they write through it.
    std::int64_t* (*integer)(settingsVideo&);
    bool* (*flag)(settingsVideo&);
    std::int32_t other;
};

// A lambda without captures converts to the plain function pointer OptionRow stores. It takes the
// address at call time, so it stays right after PresetMedium replaces the whole Settings.Video.
#define GD_INTEGER(path) [](settingsVideo& video) -> std::int64_t* { return &video.path; }
#define GD_FLAG(path) [](settingsVideo& video) -> bool* { return &video.path; }

// Signal handlers keep a row's position, not its name, and look the field up here again. The array
// size must match the number of rows: a spare slot would be zero-filled, with an empty name and no
// accessor. The last column is read for Option rows only.
const std::array<OptionRow, 21> kRows = {{
    {"ScreenWindow", Kind::Option, GD_INTEGER(Screen.Window), nullptr, 0},
    {"ScreenScaling", Kind::Option, GD_INTEGER(Screen.Scaling), nullptr, 2},
    {"ScreenFSR", Kind::Option, GD_INTEGER(Screen.FSR), nullptr, 0},
    {"ScreenVSync", Kind::Option, GD_INTEGER(Screen.VSync), nullptr, 0},
    {"ScreenMaxFPS", Kind::Slider, GD_INTEGER(Screen.MaxFPS), nullptr, 0},
    {"UIScale", Kind::Option, GD_INTEGER(Screen.UIScale), nullptr, 1},
    {"ShadowsEnabled", Kind::Option, GD_INTEGER(Shadows.Enabled), nullptr, 0},
    {"ShadowsResolution", Kind::Option, GD_INTEGER(Shadows.Resolution), nullptr, 1},
    {"ShadowsQuality", Kind::Option, GD_INTEGER(Shadows.Quality), nullptr, 2},
    {"ShadowsHQSun", Kind::CheckBox, nullptr, GD_FLAG(Shadows.HQSun), 0},
    {"SSAO-SSAO", Kind::Option, GD_INTEGER(SSAO.SSAO), nullptr, 2},
    {"SSAOHalfResolution", Kind::CheckBox, nullptr, GD_FLAG(SSAO.HalfResolution), 0},
    {"ReflectionsQuality", Kind::Option, GD_INTEGER(Reflections.Quality), nullptr, 3},
    {"ReflectionsStaticQuality", Kind::Option, GD_INTEGER(Reflections.StaticQuality), nullptr, 1},
    {"IlluminationSDFGI", Kind::Option, GD_INTEGER(Illumination.SDFGI), nullptr, 3},
    {"IlluminationSSIL", Kind::Option, GD_INTEGER(Illumination.SSIL), nullptr, 2},
    {"AA-AA", Kind::Option, GD_INTEGER(AA.AA), nullptr, 0},
    {"EnvironmentBloom", Kind::CheckBox, nullptr, GD_FLAG(Environment.Bloom), 0},
    {"EnvironmentVolumetricFog", Kind::CheckBox, nullptr, GD_FLAG(Environment.VolumetricFog), 0},
    {"EnvironmentAdjustmentEnabled", Kind::CheckBox, nullptr,
     GD_FLAG(Environment.AdjustmentEnabled), 0},
    {"EnvironmentDebugDraw", Kind::Option, GD_INTEGER(Environment.DebugDraw), nullptr, 0},
}};

#undef GD_INTEGER
#undef GD_FLAG

// The live GoSettings behind an engine object id, or null once the node is gone: the controls'
// connections may outlive it.
GoSettings* Find(std::uint64_t id) {
    return gd::Object::Find<GoSettings>(gd::ObjectID{id});
}

// Flags of 0 mean an ordinary connection, so the handler runs inside the signal's emission and not
// at the end of the frame.
void Connect(const gd::Object& control, std::string_view signal,
             const gd::Callable::Function& callable) {
    (void)control.connect(signal, callable, 0);
}

// Zero and negative limits both read as no limit: 60 gives "60", 0 and -1 give "No limit".
std::string FrameLimitText(std::int64_t limit) {
    return limit >= 1 ? std::to_string(limit) : std::string("No limit");
}

void SetText(const gd::Label& label, std::string_view text) {
    label.set_text(text);
}

// The first false ignores key repeats, so holding the fullscreen key toggles once instead of
// flickering; the second accepts the action with extra modifiers held.
bool Pressed(const gd::InputEvent& event, std::string_view action) {
    return event.is_action_pressed(action, false, false);
}

} // namespace

// Loading and applying come before the check of UI, so the saved settings take effect even when
// the screen itself cannot be built. Each later failure logs its reason, calls Exit and returns,
// leaving the remaining controls unwired.
void GoSettings::Ready() {
    try {
        // The log is empty until this assignment, which is why the catch block tests it before
        // writing.
        log = logger::NewNodeLog("GoSettings");
        AddToGroup("settings");
        store_.ApplyThrough(Super().get_instance_id());
        LoadFile();
        Apply(Super());

        if (UI.is_null()) {
            log->Error("UI: GetNodeOrNull is nil");
            Exit();
            return;
        }
        // The handlers capture this id and not the object's address. A press that arrives after
        // the node is gone then gets null from Find and does nothing.
        const std::uint64_t id = Super().get_instance_id();
        const std::pair<std::string_view, std::function<void()>> buttons[] = {
            {"ButtonExit",
             [id] {
                 if (GoSettings* self = Find(id)) {
                     self->Super().hide();
                 }
             }},
            {"ButtonPresetMedium",
             [id] {
                 if (GoSettings* self = Find(id)) {
                     self->OnPresetButton();
                 }
             }},
            {"ButtonLogout",
             [id] {
                 if (GoSettings* self = Find(id)) {
                     self->Logout();
                 }
             }},
        };
        for (const auto& [name, press] : buttons) {
            // Built from a named string: g++ 12 at -O3 misreads "literal" + temporary as an
            // overlapping copy (-Wrestrict).
            const std::string button(name);
            gd::Result<void> connected = objects::ButtonOnPressed(UI, "%" + button, press);
            if (!connected) {
                log->Err("ButtonOnPressed " + button, connected.error());
                Exit();
                return;
            }
        }

        const gd::Node nameNode = nodes::ChildAt(UI, "%LabelName");
        if (nameNode.is_null()) {
            log->Error("LabelName: GetNodeOrNull is nil");
            Exit();
            return;
        }
        const gd::Label nameLabel = gd::Object::Cast<gd::Label>(nameNode);
        if (nameLabel.is_null()) {
            log->Error("nodeLabelName not ok");
            Exit();
            return;
        }
        SetText(nameLabel, Settings.Auth.Name);

        gd::Result<void> reset = objects::ButtonOnPressed(UI, "%ButtonResetPreviews", [id] {
            if (GoSettings* self = Find(id)) {
                self->OnResetPreviews();
            }
        });
        if (!reset) {
            log->Err("ButtonOnPressed ButtonReset", reset.error());
            Exit();
            return;
        }

        // Needs the loaded record, and comes before the limit label is filled because the slider's
        // first set_value does not reach OnSlider.
        if (gd::Result<void> options = initOptions(); !options) {
            log->Err("initOptions", options.error());
            Exit();
            return;
        }

        const gd::Node limitNode = nodes::ChildAt(UI, "%ScreenMaxFPSLabel");
        if (limitNode.is_null()) {
            log->Error("ScreenMaxFPSLabel: GetNodeOrNull is nil");
            Exit();
            return;
        }
        const gd::Label limitLabel = gd::Object::Cast<gd::Label>(limitNode);
        if (limitLabel.is_null()) {
            log->Error("labelScreenMaxFPSLabel not ok");
            Exit();
            return;
        }
        // Filled by hand because initOptions sets the slider before connecting value_changed, so
        // no signal has written this label yet.
        SetText(limitLabel, FrameLimitText(Settings.Video.Screen.MaxFPS));
    } catch (const gd::Abort& abort) {
        // A screen left half wired would save and apply from controls that show nothing.
        if (log) {
            log->Error("GoSettings: Ready aborted", {{"err", std::string_view(abort.what())}});
        }
        Exit();
    }
}

// Runs once from Ready and again after each preset. It stops at the first control that is missing
// or has the wrong type; rows before it already show their values.
gd::Result<void> GoSettings::initOptions() {
    const std::uint64_t id = Super().get_instance_id();
    for (std::size_t row = 0; row < kRows.size(); ++row) {
        const OptionRow& option = kRows[row];
        const std::string name(option.name);
        const gd::Node node = nodes::ChildAt(UI, "%" + name);
        switch (option.kind) {
        case Kind::Option: {
            if (node.is_null()) {
                return gd::Error("initOption: " + name + ": GetNodeOrNull is nil");
            }
            const gd::OptionButton button = gd::Object::Cast<gd::OptionButton>(node);
            if (button.is_null()) {
                return gd::Error("initOption: " + name + ": OptionButton not ok");
            }
            const std::int64_t value = *option.integer(Settings.Video);
            const std::int32_t count = button.get_item_count();
            // Start from the fallback row and replace it only when the saved index exists in the
            // list. With UIScale saved as 7 and three items, row 1 is shown; a negative index ends
            // the same way. Only the display changes: the record keeps its 7 until the player
            // picks an item.
            std::int32_t shown = option.other;
            if (value >= 0 && value < count) {
                shown = static_cast<std::int32_t>(value);
            }
            // The fallback itself may lie past the end of a short or empty list; then the
            // selection is left as it was.
            if (shown < count) {
                button.select_(shown);
            }
            // Connect on the first pass only. Each pass would build a new callable, so connecting
            // again would run OnOption twice for one choice.
            if (!initDone) {
                Connect(button, "item_selected",
                        nodes::MakeIntCallable(
                            [id, row](std::int64_t index) {
                                if (GoSettings* self = Find(id)) {
                                    self->OnOption(row, index);
                                }
                            },
                            "GoSettings " + name));
            }
            break;
        }
        case Kind::CheckBox: {
            if (node.is_null()) {
                return gd::Error("initCheckbox: " + name + ": GetNodeOrNull is nil");
            }
            const gd::CheckBox box = gd::Object::Cast<gd::CheckBox>(node);
            if (box.is_null()) {
                return gd::Error("initCheckbox: " + name + ": CheckBox not ok");
            }
            // On a later pass the box is already connected, so a changed state emits toggled and
            // runs OnCheckBox. That writes back the value just read from the record, and its Save
            // joins the one already pending.
            box.set_pressed(*option.flag(Settings.Video));
            if (!initDone) {
                Connect(box, "toggled",
                        nodes::MakeBoolCallable(
                            [id, row](bool state) {
                                if (GoSettings* self = Find(id)) {
                                    self->OnCheckBox(row, state);
                                }
                            },
                            "GoSettings " + name));
            }
            break;
        }
        case Kind::Slider: {
            if (node.is_null()) {
                return gd::Error("initHSlider: " + name + ": GetNodeOrNull is nil");
            }
            const gd::HSlider slider = gd::Object::Cast<gd::HSlider>(node);
            if (slider.is_null()) {
                return gd::Error("initHSlider: " + name + ": HSlider not ok");
            }
            // The first call comes before the connection, so a saved limit that the slider clamps
            // to its own range is not written back to the record. After a preset the signal is
            // live, and a changed value runs OnSlider, which also refreshes the label.
            slider.set_value(static_cast<double>(*option.integer(Settings.Video)));
            if (!initDone) {
                Connect(slider, "value_changed",
                        nodes::MakeFloatCallable(
                            [id](double value) {
                                if (GoSettings* self = Find(id)) {
                                    self->OnSlider(value);
                                }
                            },
                            "GoSettings " + name));
            }
            break;
        }
        }
    }
    // Reached only when every row was found with the right type.
    initDone = true;
    return {};
}

// A row out of range, or a CheckBox row with no integer accessor, is ignored before anything is
// written.
void GoSettings::OnOption(std::size_t row, std::int64_t index) {
    if (row >= kRows.size() || kRows[row].integer == nullptr) {
        return;
    }
    *kRows[row].integer(Settings.Video) = index;
    Save();
}

void GoSettings::OnCheckBox(std::size_t row, bool state) {
    if (row >= kRows.size() || kRows[row].flag == nullptr) {
        return;
    }
    *kRows[row].flag(Settings.Video) = state;
    Save();
}

// The label is looked up and the value checked before the record changes, so each early return
// leaves the old limit in place and saves nothing.
void GoSettings::OnSlider(double value) {
    const gd::Node node = nodes::ChildAt(UI, "%ScreenMaxFPSLabel");
    if (node.is_null()) {
        ReportToStandardError("fnSlider: nodeScreenMaxFPSLabel: GetNodeOrNull is nil");
        return;
    }
    const gd::Label label = gd::Object::Cast<gd::Label>(node);
    if (label.is_null()) {
        ReportToStandardError("fnSlider: labelScreenMaxFPSLabel not ok");
        return;
    }
    // Converting NaN, an infinity or a value past the 64-bit range to an integer is undefined.
    const double rounded = std::round(value);
    // As a double this constant rounds up to 2^63, which no longer fits in 64 bits, hence >=
    // above. The lower bound, -2^63, does fit, so only values below it are refused.
    constexpr double kLimit = 9223372036854775807.0;
    if (!std::isfinite(rounded) || rounded >= kLimit || rounded < -kLimit) {
        ReportToStandardError("fnSlider: value " + std::to_string(value) + " is not a frame limit");
        return;
    }
    Settings.Video.Screen.MaxFPS = static_cast<std::int64_t>(rounded);
    SetText(label, FrameLimitText(Settings.Video.Screen.MaxFPS));
    Save();
}

// The record is replaced first because initOptions copies from it. In the other order the controls
// would show the old values.
void GoSettings::OnPresetButton() {
    PresetMedium();
    if (gd::Result<void> refreshed = initOptions(); !refreshed) {
        ReportToStandardError("initOptions on ButtonPresetMedium error: " +
                              refreshed.error().message());
    }
}

void GoSettings::OnResetPreviews() {
    if (nodes::InEditor()) {
        ReportToStandardError("ButtonResetPreviews: not in the editor");
        return;
    }
    // Both paths are made absolute so that the containment test compares real folders. The
    // deletion below is recursive, so an empty user path or a previews path outside it stops here.
    const std::string user = nodes::GlobalizePath("user://");
    const std::string previews = nodes::GlobalizePath("user://previews");
    if (user.empty() || !tools::files::IsInside(previews, user)) {
        ReportToStandardError("ButtonResetPreviews: " + previews +
                              " is not inside the user folder; nothing deleted");
        return;
    }
    std::error_code code;
    // With an error code the call reports file system failures through it and does not throw. A
    // folder that does not exist counts as nothing removed, not as an error.
    std::filesystem::remove_all(std::filesystem::u8path(previews), code);
    if (code) {
        ReportToStandardError("ButtonResetPreviews: " + previews + ": " + code.message());
    }
}

void GoSettings::ShortcutInput(gd::InputEvent event) {
    if (event.is_null()) {
        return;
    }
    // The event is consumed only when it closes this screen. While the screen is hidden, the same
    // key passes on to whatever else listens for it.
    if (Pressed(event, "menu_pause") && Super().is_visible()) {
        Super().hide();
        Viewport().set_input_as_handled();
    }
    if (Pressed(event, "fullscreen")) {
        std::int64_t& window = Settings.Video.Screen.Window;
        // Every mode other than 2 goes to 2, and 2 goes to 0; so 1 becomes 2, then 0, and the
        // earlier 1 is not restored. This works while the screen is hidden too.
        window = window == 2 ? 0 : 2;
        Save();
    }
}

void GoSettings::LoadFile() {
    store_.LoadFile();
}

// The deferred call finds no node after this point, so a pending change has to be written here.
// The members are still alive while this body runs, so the store can read Settings.
GoSettings::~GoSettings() {
    if (savePending_) {
        savePending_ = false;
        // The node is going away: its window and viewport are no longer there to apply to.
        (void)store_.Save(false);
    }
}

// The first call in a frame queues the write and later ones return at the flag. A preset that also
// moves a checkbox and the slider asks three times and writes once.
void GoSettings::Save() {
    if (savePending_) {
        return;
    }
    savePending_ = true;
    const std::uint64_t id = Super().get_instance_id();
    gd::Callable::Defer(gd::Callable::New(
        [id] {
            if (GoSettings* self = Find(id)) {
                self->Flush();
            }
        },
        "GoSettings Save"));
}

void GoSettings::Flush() {
    if (!savePending_) {
        return;
    }
    // Cleared before the store runs, so a Save made during the write queues a new one instead of
    // being dropped. A queued call that comes after an explicit Flush finds false and returns.
    savePending_ = false;
    (void)store_.Save();
}

void GoSettings::PresetMedium() {
    Settings.Video = MediumVideo();
    Save();
}

std::string GoSettings::AuthGetToken() {
    return store_.AuthGetToken();
}

// Assigning a fresh record clears token, name and player id together; the video options and the
// chosen model stay.
void GoSettings::Logout() {
    Settings.Auth = settingsAuth{};
    Save();
}

// The record is changed first because ApplyPlayerModel asks the store for the choice. The group
// hears of the new model at once, while the file waits for the deferred write.
void GoSettings::SetPlayerModel(std::string model) {
    Settings.Misc.PlayerModel = std::move(model);
    Save();
    ApplyPlayerModel();
}

void GoSettings::ApplyPlayerModel() {
    CallGroup("player_model", "set_player_model", GetPlayerModel());
}

std::string GoSettings::GetPlayerModel() {
    return store_.GetPlayerModel();
}

void GoSettings::Apply(gd::Node node) {
    store_.Apply(node);
}

void GoSettings::ApplyOnMap(gd::Node3D terrain, gd::WorldEnvironment we) {
    store_.ApplyOnMap(terrain, we);
}

} // namespace pkg::settings
