// One holder's copy of the settings: loading it once from its file, saving it whole, and the
// operations other parts call on it. Kept apart from the node so a level can hold one bare.
#pragma once

#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/WorldEnvironment/WorldEnvironment.h"
#include "pkg/settings/record.h"
#include "pkg/settings/video.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pkg::settings {

// Files larger than this are not settings files; reading one is refused, not attempted, and a
// save that would write one is refused too.
inline constexpr std::uintmax_t kMaxFileSize = 1U << 20U;
// The names an undecodable file's copy may take: "settings.json.bad", then ".bad.1" upward;
// a name already taken is passed over, and the copy is given up for this save after a few
// names that could not be written.
inline constexpr int kBadCopyNames = 1000;
inline constexpr int kBadCopyWrites = 3;

// How the file is read and replaced; tests put failures in between.
struct FileSystem {
    // The whole file; on an error, `missing` tells a file that is not there from one that is
    // there but cannot be read.
    std::function<gd::Result<std::string>(const std::string& path, bool& missing)> read;
    std::function<gd::Result<void>(const std::string& path, std::string_view text)> replace;
};
// The operating system's: the whole file up to kMaxFileSize; a temporary file, flushed and
// renamed over the old one, created 0600.
FileSystem SystemFiles();

// Works on a record its holder owns: the node's registered member, or a bare record's.
class Store {
public:
    explicit Store(settings& record);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    settings& Settings;

    // The node Save applies the global options through; without one (a bare record) a save
    // only writes the file.
    void ApplyThrough(std::uint64_t nodeID) noexcept { applyNodeID_ = nodeID; }
    // The report of skipped steps and failures; standard error unless replaced.
    void SetReport(Report report) { report_ = std::move(report); }
    void SetFileSystem(FileSystem files) { files_ = std::move(files); }

    // Loads "user://settings.json" into the record the first time; later calls do nothing.
    void LoadFile();
    // LoadFile for a file at an operating-system path of the caller's (tests, tools).
    void LoadFrom(std::string path);
    bool Loaded() const noexcept { return !filePath_.empty(); }
    const std::string& filePath() const noexcept { return filePath_; }

    // Writes the whole record, then (with `apply`) applies the global options through the apply
    // node; false, with a line, when nothing was written (never loaded, encoding or writing
    // failed).
    bool Save(bool apply = true);
    void PresetMedium();
    std::string AuthGetToken();
    void Logout();
    void SetPlayerModel(std::string_view model);
    // The model the character loader is to use: the saved one when it is a plain scene path
    // below the model folder, else the default (a refused one is reported).
    std::string GetPlayerModel();

    void Apply(const gd::Node& node);
    void ApplyOnMap(const gd::Node3D& terrain, const gd::WorldEnvironment& we);

    const Report& report() const noexcept { return report_; }

private:
    void load();
    // The temporaries of this file's saves that a killed process left behind.
    void removeLeftovers();
    // Writes the undecodable file's bytes beside it under a free name; false, with a line, when
    // no name could take them, so the file holding them is not replaced yet.
    bool keepBadBytes();

    std::string filePath_;
    std::uint64_t applyNodeID_ = 0;
    // The file could not be decoded: its bytes are kept aside on the first save that replaces it.
    bool keepBadFile_ = false;
    std::string badBytes_;
    // The file is there but could not be read: saving would replace what it holds.
    bool unreadable_ = false;
    Report report_;
    FileSystem files_;
};

// A copy of the settings outside the scene tree, as a level started offline keeps one: it loads
// the file and applies through the node it is told, and writes the file only when none exists.
class BareSettings {
public:
    BareSettings() = default;
    BareSettings(const BareSettings&) = delete;
    BareSettings& operator=(const BareSettings&) = delete;

    settings Settings;
    Store store{Settings};
};

} // namespace pkg::settings
