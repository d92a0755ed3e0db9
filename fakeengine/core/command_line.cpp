// Reading the engine-like command line and .gdextension files.
#include "core/command_line.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fakeengine {

namespace {

std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

std::string resolve(const std::string& path, const std::string& project_dir) {
    if (path.starts_with("res://")) {
        return (std::filesystem::path(project_dir.empty() ? "." : project_dir) / path.substr(6))
            .string();
    }
    return path;
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    line.options.command_line = arguments;
    line.options.failure_mode = FailureMode::Abort;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size()) {
                line.error = argument + " needs a value";
                return;
            }
            into = arguments[++i];
        };
        if (argument == "--") {
            line.options.user_arguments.assign(arguments.begin() + static_cast<long>(i) + 1,
                                               arguments.end());
            break;
        } else if (argument == "--path") {
            value(line.options.project_dir);
        } else if (argument == "--extension") {
            value(line.extension_file);
        } else if (argument == "--library") {
            value(line.library);
        } else if (argument == "--user-dir") {
            value(line.options.user_dir);
        } else if (argument == "--input") {
            value(line.options.input_script);
        } else if (argument == "--dump-classes") {
            value(line.options.dump_classes);
        } else if (argument == "--main-loop") {
            value(line.options.main_loop_type);
        } else if (argument == "--crash-in") {
            value(line.options.crash_in);
        } else if (argument == "--api") {
            value(line.options.api_path);
        } else if (argument == "--frames") {
            std::string count;
            value(count);
            char* end = nullptr;
            long frames = std::strtol(count.c_str(), &end, 10);
            if (count.empty() || *end != 0 || frames < 0) {
                line.error = "--frames needs a count, not \"" + count + "\"";
            }
            line.options.frames = static_cast<int>(frames);
        } else if (argument == "--net-map" || argument == "--net-host-map") {
            // "asked=given": the port (or host) the game asks for and the local one used.
            std::string pair;
            value(pair);
            const auto equals = pair.find('=');
            if (!line.error.empty()) {
                // value() named the missing value
            } else if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size()) {
                line.error = argument + " needs asked=given, not \"" + pair + "\"";
            } else if (argument == "--net-host-map") {
                line.options.net_host_map[pair.substr(0, equals)] = pair.substr(equals + 1);
            } else {
                char* asked_end = nullptr;
                char* given_end = nullptr;
                const std::string asked_text = pair.substr(0, equals);
                const std::string given_text = pair.substr(equals + 1);
                const long asked = std::strtol(asked_text.c_str(), &asked_end, 10);
                const long given = std::strtol(given_text.c_str(), &given_end, 10);
                if (*asked_end != 0 || *given_end != 0 || asked < 1 || asked > 65535 ||
                    given < 1 || given > 65535) {
                    line.error = "--net-map needs two ports, not \"" + pair + "\"";
                }
                line.options.net_map[asked] = given;
            }
        } else if (argument == "--net-timeout-ms" || argument == "--frame-sleep-ms") {
            std::string count;
            value(count);
            char* end = nullptr;
            const long milliseconds = std::strtol(count.c_str(), &end, 10);
            if (!line.error.empty()) {
                // value() named the missing value
            } else if (count.empty() || *end != 0 || milliseconds < 0) {
                line.error = argument + " needs milliseconds, not \"" + count + "\"";
            }
            (argument == "--net-timeout-ms" ? line.options.net_timeout_ms
                                            : line.options.frame_sleep_ms) = milliseconds;
        } else if (argument == "--net-trace") {
            line.options.net_trace = true;
        } else if (argument == "--report-frames") {
            line.options.report_frames = true;
        } else if (argument == "--headless") {
            line.options.headless = true;
        } else if (argument == "--editor" || argument == "-e") {
            line.options.editor = true;
        } else if (argument == "--dump-extension-api") {
            line.dump_api = true;
        } else if (argument == "--record-failures") {
            line.options.failure_mode = FailureMode::Record;
        } else if (!argument.starts_with("-") && line.options.scene.empty()) {
            line.options.scene = argument;
        } else {
            line.error = "unknown argument \"" + argument + "\"";
        }
        if (!line.error.empty()) {
            break;
        }
    }
    return line;
}

ExtensionFile read_extension_file(const std::string& path, const std::string& project_dir) {
    ExtensionFile result;
    std::ifstream file(resolve(path, project_dir));
    if (!file) {
        result.error = "cannot read the extension file " + path;
        return result;
    }
    std::string section;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        text = trim(text);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text.front() == '[') {
            section = text;
            continue;
        }
        auto equals = text.find('=');
        if (equals == std::string::npos) {
            result.error = path + ":" + std::to_string(number) + ": expected key = value";
            return result;
        }
        std::string key = trim(text.substr(0, equals));
        std::string value = unquote(trim(text.substr(equals + 1)));
        if (section == "[configuration]" && key == "entry_symbol") {
            result.entry_symbol = value;
        } else if (section == "[libraries]" &&
                   (key == "linux.x86_64" || key == "linux.debug.x86_64") &&
                   result.library.empty()) {
            result.library = resolve(value, project_dir);
        }
    }
    if (result.entry_symbol.empty()) {
        result.error = path + ": no [configuration] entry_symbol";
    }
    return result;
}

std::string load_extension(Engine& engine, const CommandLine& line) {
    if (line.extension_file.empty()) {
        return "no --extension given";
    }
    ExtensionFile file = read_extension_file(line.extension_file, line.options.project_dir);
    if (!file.error.empty()) {
        return file.error;
    }
    std::string library = line.library.empty() ? file.library : line.library;
    if (library.empty()) {
        return line.extension_file + ": no [libraries] linux.x86_64 entry and no --library";
    }
    return engine.open_library(library, file.entry_symbol);
}

std::string dump_api(const Engine& engine, const std::string& path) {
    if (!engine.api.loaded()) {
        return "no API description loaded";
    }
    std::string text = engine.api.document().dump(1, '\t');
    if (path == "-") {
        std::cout << text << '\n';
        return {};
    }
    std::ofstream file(path);
    file << text << '\n';
    return file ? std::string() : "cannot write " + path;
}

} // namespace fakeengine
