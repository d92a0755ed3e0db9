// The settings record: the saved login, the video options and the character model, with the
// exact layout of "user://settings.json". The engine sees each record as a Dictionary under the
// keys of the file (one field list gives both), so the inspector and scripts read the same names
// as the file.
#pragma once

#include "internal/json/json.h"
#include "internal/base/result.h"
#include "variant/record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::settings {

struct settingsAuth {
    std::string Token; // the login token the server issued; empty = not logged in
    std::string Name;
    std::string PlayerID;
    static gd::Fields<settingsAuth> describe();
};

// Every integer option is an index into its value table; see video.h.
struct settingsVideoScreen {
    std::int64_t Window = 0;
    std::int64_t Scaling = 0;
    std::int64_t FSR = 0;
    std::int64_t VSync = 0;
    std::int64_t MaxFPS = 0; // frames per second, 0 = no limit
    std::int64_t UIScale = 0;
    static gd::Fields<settingsVideoScreen> describe();
};

struct settingsVideoShadows {
    std::int64_t Enabled = 0;
    std::int64_t Resolution = 0;
    std::int64_t Quality = 0;
    bool HQSun = false;
    static gd::Fields<settingsVideoShadows> describe();
};

struct settingsVideoSSAO {
    std::int64_t SSAO = 0;
    bool HalfResolution = false;
    static gd::Fields<settingsVideoSSAO> describe();
};

struct settingsVideoReflections {
    std::int64_t Quality = 0;
    std::int64_t StaticQuality = 0;
    static gd::Fields<settingsVideoReflections> describe();
};

struct settingsVideoIllumination {
    std::int64_t SDFGI = 0;
    std::int64_t SSIL = 0;
    static gd::Fields<settingsVideoIllumination> describe();
};

struct settingsVideoAA {
    std::int64_t AA = 0;
    static gd::Fields<settingsVideoAA> describe();
};

struct settingsVideoEnvironment {
    bool Bloom = false;
    bool VolumetricFog = false;
    bool AdjustmentEnabled = false;
    std::int64_t DebugDraw = 0; // the engine's debug-draw number
    static gd::Fields<settingsVideoEnvironment> describe();
};

struct settingsVideoTextureFiltering {
    std::int64_t Anisotropic = 0;
    static gd::Fields<settingsVideoTextureFiltering> describe();
};

struct settingsVideo {
    settingsVideoScreen Screen;
    settingsVideoShadows Shadows;
    settingsVideoSSAO SSAO;
    settingsVideoReflections Reflections;
    settingsVideoIllumination Illumination;
    settingsVideoAA AA;
    settingsVideoEnvironment Environment;
    settingsVideoTextureFiltering TextureFiltering;
    static gd::Fields<settingsVideo> describe();
};

struct settingsMisc {
    // The character scene below the player model folder; empty = kDefaultPlayerModel.
    std::string PlayerModel;
    static gd::Fields<settingsMisc> describe();
};

struct settings {
    settingsAuth Auth;
    settingsVideo Video;
    settingsMisc Misc;
    static gd::Fields<settings> describe();
};

inline constexpr std::string_view kDefaultPlayerModel = "tamsel/player_tamsel.tscn";

// The medium preset of every video option; the only defaults besides all zero.
settingsVideo MediumVideo();

// The file's bytes: tab-indented JSON and one line end. Fails only for values JSON cannot hold,
// which the record has none of.
gd::Result<std::string> Encode(const settings& record);

// Reads `text` over `record`: keys ignoring case, unknown keys ignored, absent ones kept. Text
// that is not JSON changes nothing; a member of the wrong type is skipped and the rest are read.
// The error is the first problem met.
gd::Result<void> Decode(std::string_view text, settings& record);

// The model a saved choice stands for: the default for the empty text and for anything that is
// not a plain scene path below the model folder ("..", a leading "/", "\\", "://", no ".tscn"),
// so the saved text can never make the character loader reach outside that folder. `refused`
// is set when a non-empty choice was replaced.
std::string PlayerModelPath(std::string_view saved, bool* refused = nullptr);

} // namespace pkg::settings
