// The settings record: the saved login, the video options and the character model, with the
// exact layout of "user://settings.json".
#pragma once

#include "internal/convert/convert.h"
#include "internal/json/json.h"
#include "internal/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::settings {

struct settingsAuth {
    std::string Token; // the login token the server issued; empty = not logged in
    std::string Name;
    std::string PlayerID;
    static gd::json::Fields<settingsAuth> describe();
    static gd::convert::Fields<settingsAuth> variantFields();
};

// Every integer option is an index into its value table; see video.h.
struct settingsVideoScreen {
    std::int64_t Window = 0;
    std::int64_t Scaling = 0;
    std::int64_t FSR = 0;
    std::int64_t VSync = 0;
    std::int64_t MaxFPS = 0; // frames per second, 0 = no limit
    std::int64_t UIScale = 0;
    static gd::json::Fields<settingsVideoScreen> describe();
    static gd::convert::Fields<settingsVideoScreen> variantFields();
};

struct settingsVideoShadows {
    std::int64_t Enabled = 0;
    std::int64_t Resolution = 0;
    std::int64_t Quality = 0;
    bool HQSun = false;
    static gd::json::Fields<settingsVideoShadows> describe();
    static gd::convert::Fields<settingsVideoShadows> variantFields();
};

struct settingsVideoSSAO {
    std::int64_t SSAO = 0;
    bool HalfResolution = false;
    static gd::json::Fields<settingsVideoSSAO> describe();
    static gd::convert::Fields<settingsVideoSSAO> variantFields();
};

struct settingsVideoReflections {
    std::int64_t Quality = 0;
    std::int64_t StaticQuality = 0;
    static gd::json::Fields<settingsVideoReflections> describe();
    static gd::convert::Fields<settingsVideoReflections> variantFields();
};

struct settingsVideoIllumination {
    std::int64_t SDFGI = 0;
    std::int64_t SSIL = 0;
    static gd::json::Fields<settingsVideoIllumination> describe();
    static gd::convert::Fields<settingsVideoIllumination> variantFields();
};

struct settingsVideoAA {
    std::int64_t AA = 0;
    static gd::json::Fields<settingsVideoAA> describe();
    static gd::convert::Fields<settingsVideoAA> variantFields();
};

struct settingsVideoEnvironment {
    bool Bloom = false;
    bool VolumetricFog = false;
    bool AdjustmentEnabled = false;
    std::int64_t DebugDraw = 0; // the engine's debug-draw number
    static gd::json::Fields<settingsVideoEnvironment> describe();
    static gd::convert::Fields<settingsVideoEnvironment> variantFields();
};

struct settingsVideoTextureFiltering {
    std::int64_t Anisotropic = 0;
    static gd::json::Fields<settingsVideoTextureFiltering> describe();
    static gd::convert::Fields<settingsVideoTextureFiltering> variantFields();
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
    static gd::json::Fields<settingsVideo> describe();
    static gd::convert::Fields<settingsVideo> variantFields();
};

struct settingsMisc {
    // The character scene below the player model folder; empty = kDefaultPlayerModel.
    std::string PlayerModel;
    static gd::json::Fields<settingsMisc> describe();
    static gd::convert::Fields<settingsMisc> variantFields();
};

struct settings {
    settingsAuth Auth;
    settingsVideo Video;
    settingsMisc Misc;
    static gd::json::Fields<settings> describe();
    static gd::convert::Fields<settings> variantFields();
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

namespace gd::convert {

namespace detail {

// A record the engine sees as a Dictionary under the keys of its file, so the inspector and
// scripts read the same names as the file.
template <typename T>
struct SettingsRecordTraits {
    static constexpr gd::Type type = gd::Type::Dictionary;
    static constexpr std::string_view name = gd::detail::NameOf<T>();
    static const Fields<T>& List() {
        static const Fields<T> fields = T::variantFields();
        return fields;
    }
    static Raw Put(const T& value) {
        Building dictionary(MakeEmpty(type));
        const DictionaryCursor cursor = DictionaryCursorOf(dictionary.raw());
        for (const auto& field : List().List()) {
            field.put(value, cursor.Slot(field.memo->Get()));
        }
        return dictionary.Keep();
    }
    static Result<T> Take(const Raw& raw) {
        return TakeOfType<T>(raw, type, name, [&]() -> Result<T> {
            Raw dictionary = raw;
            const DictionaryCursor cursor = DictionaryCursorOf(dictionary);
            T out{};
            for (const auto& field : List().List()) {
                const Raw* entry = cursor.Peek(field.memo->Get());
                Result<void> stored = field.take(out, entry != nullptr ? *entry : Raw{});
                if (!stored) {
                    Error failure = stored.error();
                    return std::move(failure.Wrap());
                }
            }
            return out;
        });
    }
};

} // namespace detail

#define GD_SETTINGS_TRAITS(Record)                                                                 \
    template <>                                                                                    \
    struct Traits<pkg::settings::Record> : detail::SettingsRecordTraits<pkg::settings::Record> {}
GD_SETTINGS_TRAITS(settingsAuth);
GD_SETTINGS_TRAITS(settingsVideoScreen);
GD_SETTINGS_TRAITS(settingsVideoShadows);
GD_SETTINGS_TRAITS(settingsVideoSSAO);
GD_SETTINGS_TRAITS(settingsVideoReflections);
GD_SETTINGS_TRAITS(settingsVideoIllumination);
GD_SETTINGS_TRAITS(settingsVideoAA);
GD_SETTINGS_TRAITS(settingsVideoEnvironment);
GD_SETTINGS_TRAITS(settingsVideoTextureFiltering);
GD_SETTINGS_TRAITS(settingsVideo);
GD_SETTINGS_TRAITS(settingsMisc);
GD_SETTINGS_TRAITS(settings);
#undef GD_SETTINGS_TRAITS

} // namespace gd::convert
