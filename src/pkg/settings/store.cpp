// Loading and saving one copy of the settings, and the operations on it.
#include "pkg/settings/store.h"

#include "pkg/nodes/nodes.h"
#include "pkg/tools/files/files.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace pkg::settings {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kOwnerOnly = 0600;

gd::Result<std::string> ReadSettingsFile(const std::string& path, bool& missing) {
    missing = false;
    std::error_code code;
    const fs::file_status link = fs::symlink_status(fs::u8path(path), code);
    // Only a name that is certainly not there counts as missing: a file that cannot even be
    // looked at may still hold the login, and a missing one is written over.
    if (link.type() == fs::file_type::not_found) {
        missing = true;
        return gd::Error("open " + path + ": no such file");
    }
    if (code) {
        return gd::Error("read " + path + ": " + code.message());
    }
    // A link that leads nowhere, a folder or a device is there but is no settings file; it is
    // reported and left alone rather than replaced.
    const fs::file_status target = fs::status(fs::u8path(path), code);
    if (code || !fs::is_regular_file(target)) {
        return gd::Error("read " + path + ": not a regular file");
    }
    const std::uintmax_t size = fs::file_size(fs::u8path(path), code);
    if (code) {
        return gd::Error("read " + path + ": " + code.message());
    }
    if (size > kMaxFileSize) {
        return gd::Error("read " + path + ": larger than 1 MiB");
    }
    // The limit again: the file may have grown since, or be one whose size says nothing.
    return tools::files::ReadFile(path, kMaxFileSize);
}

} // namespace

FileSystem SystemFiles() {
    return FileSystem{
        .read = ReadSettingsFile,
        .replace =
            [](const std::string& path, std::string_view text) {
                return tools::files::WriteFileAtomically(path, text, kOwnerOnly);
            },
    };
}

Store::Store(settings& record)
    : Settings(record), report_(ReportToStandardError), files_(SystemFiles()) {}

void Store::LoadFile() {
    if (Loaded()) {
        return;
    }
    LoadFrom(nodes::GlobalizePath("user://settings.json"));
}

void Store::LoadFrom(std::string path) {
    if (Loaded()) {
        return;
    }
    if (path.empty()) {
        report_("settings Load: the user folder has no path");
        return;
    }
    filePath_ = std::move(path);
    load();
}

void Store::load() {
    removeLeftovers();
    bool missing = false;
    gd::Result<std::string> text("");
    try {
        text = files_.read(filePath_, missing);
    } catch (const std::exception& failure) {
        // Whatever the reader throws, the file is there and was not read.
        missing = false;
        text = gd::Error("read " + filePath_ + ": " + failure.what());
    }
    if (!text) {
        if (missing) {
            PresetMedium();
            return;
        }
        // Writing the preset over a file that is merely unreadable would lose the login in it.
        report_("settings Load: " + text.error().message());
        Settings.Video = MediumVideo();
        unreadable_ = true;
        return;
    }
    gd::Result<void> decoded = Decode(text.value(), Settings);
    if (!decoded) {
        report_("settings Load: Unmarshal: " + decoded.error().message());
        badBytes_ = std::move(text).value();
        keepBadFile_ = true;
    }
}

void Store::removeLeftovers() {
    const tools::files::Leftovers leftovers = tools::files::RemoveStaleTemporaries(filePath_);
    for (const std::string& removed : leftovers.removed) {
        report_("settings Load: removed " + removed + ", left by a save that was cut short");
    }
    for (const std::string& failure : leftovers.failures) {
        report_("settings Load: " + failure);
    }
}

bool Store::Save(bool apply) {
    if (!Loaded()) {
        report_("settings Save: the settings were never loaded; nothing written");
        return false;
    }
    if (unreadable_) {
        report_("settings Save: " + filePath_ + " could not be read when loading; left untouched");
        return false;
    }
    gd::Result<std::string> text = Encode(Settings);
    if (!text) {
        report_(text.error().message());
        return false;
    }
    // What the next start would refuse to read is not written: the file it reads stays.
    if (text.value().size() > kMaxFileSize) {
        report_("settings Save: " + filePath_ + ": the settings take " +
                std::to_string(text.value().size()) + " bytes, more than the " +
                std::to_string(kMaxFileSize) + " a start reads; the file is left as it was");
        return false;
    }
    if (keepBadFile_ && !keepBadBytes()) {
        return false;
    }
    gd::Result<void> written = files_.replace(filePath_, text.value());
    if (!written) {
        report_(written.error().message());
        return false;
    }
    if (apply && applyNodeID_ != 0) {
        Apply(gd::ID<gd::Node>(applyNodeID_).Instance().first);
    }
    return true;
}

bool Store::keepBadBytes() {
    // An earlier run's copy, or a name taken by anything else, is never replaced: the bytes go
    // under the first free name, and a name that cannot be written gives way to the next.
    std::string failures;
    int failed = 0;
    for (int attempt = 0; attempt < kBadCopyNames && failed < kBadCopyWrites; ++attempt) {
        // Appended piece by piece: g++ 12 for MinGW-w64 takes "." + a temporary for overlapping
        // copies.
        std::string aside = filePath_ + ".bad";
        if (attempt != 0) {
            aside += '.';
            aside += std::to_string(attempt);
        }
        bool missing = false;
        if (files_.read(aside, missing) || !missing) {
            continue;
        }
        gd::Result<void> kept = files_.replace(aside, badBytes_);
        if (!kept) {
            if (!failures.empty()) {
                failures += "; ";
            }
            failures += kept.error().message();
            ++failed;
            continue;
        }
        report_("settings Save: the undecodable file is kept as " + aside);
        keepBadFile_ = false;
        badBytes_.clear();
        badBytes_.shrink_to_fit();
        return true;
    }
    report_("settings Save: keeping the undecodable file: " +
            (failures.empty() ? "every name for the copy is taken" : failures));
    return false;
}

void Store::PresetMedium() {
    Settings.Video = MediumVideo();
    (void)Save();
}

std::string Store::AuthGetToken() {
    LoadFile();
    return Settings.Auth.Token;
}

void Store::Logout() {
    Settings.Auth = settingsAuth{};
    (void)Save();
}

void Store::SetPlayerModel(std::string_view model) {
    Settings.Misc.PlayerModel = std::string(model);
    (void)Save();
}

std::string Store::GetPlayerModel() {
    bool refused = false;
    std::string model = PlayerModelPath(Settings.Misc.PlayerModel, &refused);
    if (refused) {
        report_("GoSettings: the saved player model \"" + Settings.Misc.PlayerModel +
                "\" is not a scene below the model folder; using " + model);
    }
    return model;
}

void Store::Apply(const gd::Node& node) {
    const settingsVideo video = Settings.Video;
    ApplyVideo(video, node, report_);
}

void Store::ApplyOnMap(const gd::Node3D& terrain, const gd::WorldEnvironment& we) {
    const settingsVideo video = Settings.Video;
    ApplyVideoOnMap(video, terrain, we, report_);
}

} // namespace pkg::settings
