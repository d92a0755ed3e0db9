// The editor's own set-up at the first frame (Android export paths) and the build step the
// editor plugin runs before the editor runs the project.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gd::startup {

inline constexpr std::string_view kJavaSdkPath = "export/android/java_sdk_path";
inline constexpr std::string_view kAndroidSdkPath = "export/android/android_sdk_path";
// The build toolchain's target-system variable: inherited entries of it are not passed on.
inline constexpr std::string_view kTargetSystemVariable = "GOOS";
inline constexpr std::string_view kInsideEngineEntry = "RUNNING_INSIDE_GODOT=1";

// Text settings of the editor.
class EditorSettingsAccess {
public:
    virtual ~EditorSettingsAccess() = default;
    virtual std::string Get(std::string_view name) = 0;
    virtual void Set(std::string_view name, std::string_view value) = 0;
};

// What the set-up reads from the system.
struct EditorEnvironment {
    bool userKnown = false;          // the current user account could be looked up
    std::optional<std::string> home; // the user's home folder, when known
    std::string gdPath;              // GDPATH
    std::string localAppData;        // LOCALAPPDATA
    char separator = '/';            // the system's path separator
};

// Fills an empty Java path from GDPATH (or the home folder joined with "gd") and rewrites the
// Android path given in forward-slash form under LOCALAPPDATA with the system's separators. Empty
// variables set nothing.
void ApplyEditorSetup(EditorSettingsAccess& settings, const EditorEnvironment& environment);

// The environment of this process.
EditorEnvironment CurrentEditorEnvironment();

// The set-up against the engine's editor settings.
void EditorSetup();

// The first absolute entry of the search path holding an executable of that name; relative
// entries are skipped. Entries are separated by ':' (';' on Windows).
std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath);

// The build tool's environment: the given entries without the target-system variable, then
// "RUNNING_INSIDE_GODOT=1" last.
std::vector<std::string> BuildEnvironment(std::span<const std::string> inherited);

// The editor plugin's build step (the engine virtual _build): runs `gd` when it is on the search
// path; false, with the error in the engine's log, cancels the run.
bool Build();

// The same with an explicit search path and environment (tests).
bool BuildWith(std::string_view searchPath, std::span<const std::string> inherited);

} // namespace gd::startup
