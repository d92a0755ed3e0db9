// Editor set-up and the build step: the pure rules, and their wiring to the engine and the system.
#include "startup/editor.h"

#include "internal/gdextension/engine.h"
#include "internal/gdextension/report.h"
#include "internal/gdextension/values.h"
#include "internal/ring/ring.h"
#include "startup/engine_calls.h"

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
extern char** environ;
#endif

namespace gd::startup {
namespace {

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
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
#endif
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The editor settings object of the running editor, reached through the engine.
class EngineEditorSettings final : public EditorSettingsAccess {
public:
    EngineEditorSettings() {
        void* editor = engine::Singleton("EditorInterface");
        const void* getSettings =
            engine::MethodBind("EditorInterface", "get_editor_settings", 822656928);
        getSetting_ = engine::MethodBind("EditorSettings", "get_setting", 1763844498);
        setSetting_ = engine::MethodBind("EditorSettings", "set_setting", 1702149419);
        if (editor && getSettings) {
            ring::FlushBeforeCall();
            const void* const* noArguments = nullptr;
            gdextension::engine.object_method_bind_ptrcall(getSettings, editor, noArguments,
                                                           &settings_);
        }
    }

    bool Usable() const { return settings_ && getSetting_ && setSetting_; }

    std::string Get(std::string_view name) override {
        using namespace gdextension;
        String key = MakeString(name);
        Variant value;
        const void* arguments[1] = {&key};
        ring::FlushBeforeCall();
        gdextension::engine.object_method_bind_ptrcall(getSetting_, settings_, arguments, &value);
        std::string text;
        if (gdextension::engine.variant_get_type(&value) == variant_type::string) {
            String held;
            type_from_variant_constructors[variant_type::string](&held, &value);
            text = ToText(held);
            DestroyString(held);
        }
        gdextension::engine.variant_destroy(&value);
        DestroyString(key);
        return text;
    }

    void Set(std::string_view name, std::string_view text) override {
        using namespace gdextension;
        String key = MakeString(name);
        String content = MakeString(text);
        Variant value;
        variant_from_type_constructors[variant_type::string](&value, &content);
        const void* arguments[2] = {&key, &value};
        ring::FlushBeforeCall();
        gdextension::engine.object_method_bind_ptrcall(setSetting_, settings_, arguments, nullptr);
        gdextension::engine.variant_destroy(&value);
        DestroyString(content);
        DestroyString(key);
    }

private:
    static gdextension::String MakeString(std::string_view text) {
        gdextension::String string;
        const std::string copy(text);
        gdextension::engine.string_new_with_utf8_chars(&string, copy.c_str());
        return string;
    }
    static std::string ToText(const gdextension::String& string) {
        const auto length = gdextension::engine.string_to_utf8_chars(&string, nullptr, 0);
        std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
        if (length > 0) {
            gdextension::engine.string_to_utf8_chars(&string, text.data(), length);
        }
        return text;
    }
    static void DestroyString(gdextension::String& string) {
        if (auto destroy =
                gdextension::variant_ptr_destructors[gdextension::variant_type::string]) {
            destroy(&string);
        }
    }

    void* settings_ = nullptr;
    const void* getSetting_ = nullptr;
    const void* setSetting_ = nullptr;
};

} // namespace

void ApplyEditorSetup(EditorSettingsAccess& settings, const EditorEnvironment& environment) {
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
    environment.userKnown = GetUserNameA(name, &size) != 0;
    const std::string profile = Variable("USERPROFILE");
    if (!profile.empty()) {
        environment.home = profile;
    }
#else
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
    if (!program) {
        return true;
    }
    std::printf("build step: running %s\n", program->c_str());
    std::fflush(stdout);
    std::vector<std::string> environment = BuildEnvironment(inherited);
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    std::string programCopy = *program;
    char* arguments[] = {programCopy.data(), nullptr};
    std::string failure;
#ifdef _WIN32
    const intptr_t status =
        _spawnve(_P_WAIT, programCopy.c_str(), arguments, environmentPointers.data());
    if (status == -1) {
        failure = "could not start " + *program + ": " + std::strerror(errno);
    } else if (status != 0) {
        failure = *program + " failed with exit status " + std::to_string(status);
    }
#else
    pid_t child = 0;
    const int started = posix_spawn(&child, programCopy.c_str(), nullptr, nullptr, arguments,
                                    environmentPointers.data());
    if (started != 0) {
        failure = "could not start " + *program + ": " + std::strerror(started);
    } else {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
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
