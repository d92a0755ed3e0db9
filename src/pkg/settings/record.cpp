// The settings record's field list, its medium preset and its file text.
#include "pkg/settings/record.h"

#include "variant/record.h"

namespace pkg::settings {

using gd::json::Omit;

// Maps the settings record to and from its JSON file and supplies the two values that are not
// plain zero: the medium video preset and the default player model. Each struct lists its own
// keys, and the outer structs nest the inner ones, so Encode and Decode walk the whole record from
// settings::describe. A key is part of the file format: once renamed, the old one is an unknown
// key on reading, and its saved value is ignored. PlayerModelPath stands apart and checks a saved
// model name when it is used, not when it is read.
gd::Fields<settingsAuth> settingsAuth::describe() {
    return gd::Fields<settingsAuth>("settingsAuth")
        .Add("token", &settingsAuth::Token, Omit::WhenEmpty)
        .Add("name", &settingsAuth::Name, Omit::WhenEmpty)
        .Add("player-id", &settingsAuth::PlayerID, Omit::WhenEmpty);
}

// A field left out as empty is an absent key on reading, and Decode keeps what the record held for
// it. A saved 0 therefore comes back as 0 only when the record starts out with 0 there.
gd::Fields<settingsVideoScreen> settingsVideoScreen::describe() {
    using S = settingsVideoScreen;
    return gd::Fields<S>("settingsVideoScreen")
        .Add("window", &S::Window, Omit::WhenEmpty)
        .Add("scaling", &S::Scaling, Omit::WhenEmpty)
        .Add("fsr", &S::FSR, Omit::WhenEmpty)
        .Add("vsync", &S::VSync, Omit::WhenEmpty)
        .Add("max-fps", &S::MaxFPS, Omit::WhenEmpty)
        .Add("ui-scale", &S::UIScale, Omit::WhenEmpty);
}

gd::Fields<settingsVideoShadows> settingsVideoShadows::describe() {
    using S = settingsVideoShadows;
    return gd::Fields<S>("settingsVideoShadows")
        .Add("enabled", &S::Enabled, Omit::WhenEmpty)
        .Add("resolution", &S::Resolution, Omit::WhenEmpty)
        .Add("quality", &S::Quality, Omit::WhenEmpty)
        .Add("hq-sun", &S::HQSun, Omit::WhenEmpty);
}

gd::Fields<settingsVideoSSAO> settingsVideoSSAO::describe() {
    using S = settingsVideoSSAO;
    return gd::Fields<S>("settingsVideoSSAO")
        .Add("ssao", &S::SSAO, Omit::WhenEmpty)
        .Add("half-resolution", &S::HalfResolution, Omit::WhenEmpty);
}

gd::Fields<settingsVideoReflections> settingsVideoReflections::describe() {
    using S = settingsVideoReflections;
    return gd::Fields<S>("settingsVideoReflections")
        .Add("quality", &S::Quality, Omit::WhenEmpty)
        .Add("static-quality", &S::StaticQuality, Omit::WhenEmpty);
}

gd::Fields<settingsVideoIllumination> settingsVideoIllumination::describe() {
    using S = settingsVideoIllumination;
    return gd::Fields<S>("settingsVideoIllumination")
        .Add("sdfgi", &S::SDFGI, Omit::WhenEmpty)
        .Add("ssil", &S::SSIL, Omit::WhenEmpty);
}

gd::Fields<settingsVideoAA> settingsVideoAA::describe() {
    return gd::Fields<settingsVideoAA>("settingsVideoAA")
        .Add("aa", &settingsVideoAA::AA, Omit::WhenEmpty);
}

gd::Fields<settingsVideoEnvironment> settingsVideoEnvironment::describe() {
    using S = settingsVideoEnvironment;
    return gd::Fields<S>("settingsVideoEnvironment")
        .Add("bloom", &S::Bloom, Omit::WhenEmpty)
        .Add("volumetric-fog", &S::VolumetricFog, Omit::WhenEmpty)
        .Add("adjustment-enabled", &S::AdjustmentEnabled, Omit::WhenEmpty)
        .Add("debug-draw", &S::DebugDraw, Omit::WhenEmpty);
}

gd::Fields<settingsVideoTextureFiltering> settingsVideoTextureFiltering::describe() {
    return gd::Fields<settingsVideoTextureFiltering>("settingsVideoTextureFiltering")
        .Add("anisotropic", &settingsVideoTextureFiltering::Anisotropic, Omit::WhenEmpty);
}

// The groups are written even when empty, so the file always shows its whole shape.
gd::Fields<settingsVideo> settingsVideo::describe() {
    using S = settingsVideo;
    // The rule for a group differs from that for the fields inside it: with both SSAO fields at
    // their defaults, the file still holds an "ssao" object, only without members.
    return gd::Fields<S>("settingsVideo")
        .Add("screen", &S::Screen, Omit::Never)
        .Add("shadows", &S::Shadows, Omit::Never)
        .Add("ssao", &S::SSAO, Omit::Never)
        .Add("reflections", &S::Reflections, Omit::Never)
        .Add("illumination", &S::Illumination, Omit::Never)
        .Add("aa", &S::AA, Omit::Never)
        .Add("environment", &S::Environment, Omit::Never)
        .Add("texture-filtering", &S::TextureFiltering, Omit::Never);
}

// With no model chosen the key is left out and the default's name is not stored, so
// PlayerModelPath supplies the default each time.
gd::Fields<settingsMisc> settingsMisc::describe() {
    return gd::Fields<settingsMisc>("settingsMisc")
        .Add("player-model", &settingsMisc::PlayerModel, Omit::WhenEmpty);
}

gd::Fields<settings> settings::describe() {
    return gd::Fields<settings>("settings")
        .Add("auth", &settings::Auth, Omit::Never)
        .Add("video", &settings::Video, Omit::Never)
        .Add("misc", &settings::Misc, Omit::Never);
}

settingsVideo MediumVideo() {
    // Starts from all zero, and PresetMedium assigns the result over the whole video record.
    // Options not named below are therefore reset, not kept: a frame limit of 60 becomes 0, no
    // limit, and bloom goes off.
    settingsVideo video;
    video.Screen.Window = 2;
    video.Screen.Scaling = 2;
    video.Screen.FSR = 2;
    video.Screen.UIScale = 1;
    video.Shadows.Resolution = 1;
    video.Shadows.Quality = 2;
    video.SSAO.SSAO = 2;
    video.SSAO.HalfResolution = true;
    video.Reflections.Quality = 2;
    video.Reflections.StaticQuality = 1;
    video.Illumination.SDFGI = 2;
    video.Illumination.SSIL = 2;
    video.TextureFiltering.Anisotropic = 2;
    return video;
}

gd::Result<std::string> Encode(const settings& record) {
    // A write error leaves the function here, so the line end is added only to complete text.
    std::string text = GD_TRY(gd::json::Write(record, gd::json::kTabs));
    text += '\n';
    return text;
}

gd::Result<void> Decode(std::string_view text, settings& record) {
    gd::Result<void> read = gd::json::ReadLenient(text, record);
    if (read) {
        return read;
    }
    // The parser quotes the text it stopped in, which may be the saved login token.
    std::string message = read.error().message();
    // This must match the parser's wording exactly, since everything from it onward is cut. A
    // message such as "bad value; last read: abc" becomes "bad value"; one without the marker is
    // passed on whole.
    constexpr std::string_view kQuoted = "; last read: ";
    if (const std::size_t quoted = message.find(kQuoted); quoted != std::string::npos) {
        message.erase(quoted);
    }
    return gd::Error(std::move(message));
}

std::string PlayerModelPath(std::string_view saved, bool* refused) {
    if (refused != nullptr) {
        *refused = false;
    }
    // No choice is not a refusal: the default is returned with `refused` still false. It also
    // makes the front() call below valid, as that needs at least one character.
    if (saved.empty()) {
        return std::string(kDefaultPlayerModel);
    }
    constexpr std::string_view kScene = ".tscn";
    // Strictly longer, so the bare text ".tscn" with no file name is refused. The comparison minds
    // case, so "a.TSCN" is refused too.
    const bool scene = saved.size() > kScene.size() && saved.ends_with(kScene);
    // The search for two dots looks anywhere in the text, so "a/../b.tscn" is refused and so is
    // "a..b.tscn". A zero byte is refused because code that reads C strings would stop there and
    // miss the ending checked above.
    const bool plain = saved.front() != '/' && saved.find("..") == std::string_view::npos &&
                       saved.find('\\') == std::string_view::npos &&
                       saved.find("://") == std::string_view::npos &&
                       saved.find('\0') == std::string_view::npos;
    if (scene && plain) {
        return std::string(saved);
    }
    if (refused != nullptr) {
        *refused = true;
    }
    return std::string(kDefaultPlayerModel);
}

} // namespace pkg::settings
