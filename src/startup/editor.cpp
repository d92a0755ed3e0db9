// Editor set-up and the build step: the pure rules, and their wiring to the engine and the system.
#include "startup/editor.h"

#include "classdb/EditorInterface/EditorInterface.h"
#include "classdb/EditorSettings/EditorSettings.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdextension/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
// windows.h defines Yield as a macro, which would rewrite the coroutine's member.
#undef Yield
#else
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Fills in two editor path settings and runs the external program gd as a build step. EditorSetup
// checks that the engine's settings object can be reached, gathers the user's environment and
// passes both to ApplyEditorSetup, which works only on its arguments. Build collects the process
// environment and PATH for BuildWith, which finds gd, starts it with an adjusted environment,
// waits for it and turns a failure into a reported error and false.
extern char** environ;
#endif

namespace gd::startup {
namespace {

// Adds the separator only where one is missing: "/usr/bin" and "/usr/bin/" joined with "gd" both
// give "/usr/bin/gd". A trailing '/' counts even when the separator is '\', and an empty base
// gives the part alone.
std::string Join(std::string_view base, std::string_view part, char separator) {
    std::string joined(base);
    if (!joined.empty() && joined.back() != separator && joined.back() != '/') {
        joined += separator;
    }
    joined += part;
    return joined;
}

bool IsAbsolute(std::string_view path) {
#ifdef _WIN32
    // A drive letter alone is not enough: "C:\tools" passes, but "C:tools" depends on the current
    // folder of that drive and does not. The second test accepts network paths, which begin with
    // two backslashes.
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.starts_with("\\\\");
#else
    return path.starts_with('/');
#endif
}

bool IsExecutable(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
    struct stat status {};
    // The regular-file test is needed because a directory can carry the execute permission too.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
#endif
}

// An unset variable and an empty one look the same to the callers: both give an empty string.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The editor settings object of the running editor, reached through the wrappers.
class EngineEditorSettings final : public EditorSettingsAccess {
public:
    EngineEditorSettings() {
        const internal::MethodEntry* getSettings =
            internal::EntryIn(EditorInterface::methods, "get_editor_settings");
        // get_editor_settings is called only when the singleton exists and the method is bound.
        // Otherwise settings_ stays null and Usable reports false.
        if (gdextension::calls::Singleton("EditorInterface") != nullptr && getSettings != nullptr &&
            getSettings->bind != nullptr) {
            settings_ = EditorInterface::singleton().get_editor_settings();
        }
    }

    // Must be true before Get or Set is called, as neither checks the object or its method
    // bindings.
    bool Usable() const {
        const internal::MethodEntry* get =
            internal::EntryIn(EditorSettings::methods, "get_setting");
        const internal::MethodEntry* set =
            internal::EntryIn(EditorSettings::methods, "set_setting");
        return !settings_.is_null() && get != nullptr && get->bind != nullptr && set != nullptr &&
               set->bind != nullptr;
    }

    std::string Get(std::string_view name) override {
        const gd::Any value = settings_.get_setting(name);
        // A value of another type reads as empty, which ApplyEditorSetup treats as not set.
        if (value.Type() != gd::Type::String) {
            return {};
        }
        return value.String();
    }

    void Set(std::string_view name, std::string_view text) override {
        settings_.set_setting(name, gd::Any::New(gd::String::Unicode(text)));
    }

private:
    EditorSettings settings_;
};

} // namespace

void ApplyEditorSetup(EditorSettingsAccess& settings, const EditorEnvironment& environment) {
    // A path already set is kept. An empty one takes gdPath if there is one, otherwise the folder
    // gd under the home folder: a home of "/home/user" gives "/home/user/gd". With neither,
    // nothing is written.
    if (settings.Get(kJavaSdkPath).empty() && environment.userKnown) {
        std::string path = environment.gdPath;
        if (path.empty() && environment.home && !environment.home->empty()) {
            path = Join(*environment.home, "gd", environment.separator);
        }
        if (!path.empty()) {
            settings.Set(kJavaSdkPath, path);
        }
    }
    if (environment.localAppData.empty()) {
        return;
    }
    const std::string android = settings.Get(kAndroidSdkPath);
    // Only this exact mixed form is rewritten, so a path chosen by the user stays. With '\' as
    // separator, "D:\Data/Android/Sdk" becomes "D:\Data\Android\Sdk".
    if (android == environment.localAppData + "/Android/Sdk") {
        settings.Set(kAndroidSdkPath,
                     Join(Join(environment.localAppData, "Android", environment.separator), "Sdk",
                          environment.separator));
    }
}

EditorEnvironment CurrentEditorEnvironment() {
    EditorEnvironment environment;
#ifdef _WIN32
    environment.separator = '\\';
    char name[256];
    DWORD size = sizeof name;
    // Only the success of the call matters; the name itself is not used.
    environment.userKnown = GetUserNameA(name, &size) != 0;
    const std::string profile = Variable("USERPROFILE");
    if (!profile.empty()) {
        environment.home = profile;
    }
#else
    // The record belongs to the C library and a later lookup may overwrite it, so the home folder
    // is copied into a string. Without a record, userKnown keeps its default and home stays unset.
    if (const passwd* user = getpwuid(getuid())) {
        environment.userKnown = true;
        if (user->pw_dir && *user->pw_dir) {
            environment.home = user->pw_dir;
        }
    }
#endif
    environment.gdPath = Variable("GDPATH");
    environment.localAppData = Variable("LOCALAPPDATA");
    return environment;
}

void EditorSetup() {
    EngineEditorSettings settings;
    if (!settings.Usable()) {
        gdextension::ReportError("the editor settings cannot be reached", "EditorSetup", __FILE__,
                                 __LINE__);
        return;
    }
    ApplyEditorSetup(settings, CurrentEditorEnvironment());
}

// Tries the entries in order and returns the first hit. With "bin:/usr/bin" on a Unix system,
// "bin" is skipped as relative and "/usr/bin/gd" is tested.
std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath) {
#ifdef _WIN32
    const char separator = ';';
    const std::string file = std::string(name) + ".exe";
    const char joiner = '\\';
#else
    const char separator = ':';
    const std::string file(name);
    const char joiner = '/';
#endif
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing separator, start equals the size and
    // the last entry is empty. substr allows that position, and the empty entry is skipped as not
    // absolute.
    while (start <= searchPath.size()) {
        const std::size_t end = searchPath.find(separator, start);
        const std::string_view entry = searchPath.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A relative entry would run whatever the current folder holds.
        if (IsAbsolute(entry)) {
            const std::string candidate = Join(entry, file, joiner);
            if (IsExecutable(candidate)) {
                return candidate;
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> BuildEnvironment(std::span<const std::string> inherited) {
    // The '=' is part of the prefix, so a variable whose name merely begins with the same text is
    // passed on.
    const std::string prefix = std::string(kTargetSystemVariable) + "=";
    std::vector<std::string> environment;
    for (const std::string& entry : inherited) {
        if (!entry.starts_with(prefix)) {
            environment.push_back(entry);
        }
    }
    environment.emplace_back(kInsideEngineEntry);
    return environment;
}

bool BuildWith(std::string_view searchPath, std::span<const std::string> inherited) {
    const std::optional<std::string> program = FindProgram("gd", searchPath);
    // Without gd on the search path there is no build step to run, and that counts as success.
    if (!program) {
        return true;
    }
    std::printf("build step: running %s\n", program->c_str());
    // Flushed before the child starts, so this line comes ahead of the child's own output.
    std::fflush(stdout);
    std::vector<std::string> environment = BuildEnvironment(inherited);
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        // These pointers lead into the strings of environment, which must not be changed or
        // resized until the child has been started. The null added after the loop marks the end of
        // the array.
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    // The argument array needs writable characters, which the const program path does not give.
    std::string programCopy = *program;
    char* arguments[] = {programCopy.data(), nullptr};
    std::string failure;
#ifdef _WIN32
    // With _P_WAIT the call returns only when the child has ended, and its result is the exit
    // status. A result of -1 is read as a failed start, with the reason in errno.
    const intptr_t status =
        _spawnve(_P_WAIT, programCopy.c_str(), arguments, environmentPointers.data());
    if (status == -1) {
        failure = "could not start " + *program + ": " + std::strerror(errno);
    } else if (status != 0) {
        failure = *program + " failed with exit status " + std::to_string(status);
    }
#else
    pid_t child = 0;
    // posix_spawn returns the error number itself, so the message is made from started and not
    // from errno.
    const int started = posix_spawn(&child, programCopy.c_str(), nullptr, nullptr, arguments,
                                    environmentPointers.data());
    if (started != 0) {
        failure = "could not start " + *program + ": " + std::strerror(started);
    } else {
        int status = 0;
        // A signal can interrupt the wait before the child has ended; the wait is then repeated.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal has no exit status, so this is tested before WEXITSTATUS is
        // read.
        if (!WIFEXITED(status)) {
            failure = *program + " ended abnormally";
        } else if (WEXITSTATUS(status) != 0) {
            failure = *program + " failed with exit status " + std::to_string(WEXITSTATUS(status));
        }
    }
#endif
    if (!failure.empty()) {
        gdextension::ReportError(failure, "Build", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool Build() {
    std::vector<std::string> inherited;
#ifdef _WIN32
    // The list ends with a null pointer, and the list itself may be null, so both are tested.
    for (char** entry = _environ; entry && *entry; ++entry) {
        inherited.emplace_back(*entry);
    }
#else
    for (char** entry = environ; entry && *entry; ++entry) {
        inherited.emplace_back(*entry);
    }
#endif
    return BuildWith(Variable("PATH"), inherited);
}

} // namespace gd::startup
