// The layer order of src/ as data, and the scan of its quoted includes that reports every include
// breaking it: an upward include inside the binding, or a game include outside the binding's
// public face.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace layers_test {

// A layer: the paths it owns, relative to src/. A path belongs to the layer of its longest
// matching prefix, so a single file can sit apart from its folder.
struct Layer {
    std::string name;
    std::vector<std::string> paths;
};

// Bottom first: a file may include its own layer and the layers below it.
inline const std::vector<Layer>& BindingLayers() {
    static const std::vector<Layer> layers = {
        {"base vocabulary",
         {"internal/base/", "internal/json/", "internal/compress/", "internal/coroutine/",
          "internal/threadsafe/"}},
        {"engine interface",
         {"internal/gdextension/", "internal/cleanup/", "internal/ring/", "api/values.h",
          "api/native_structures.h", "api/builtin_methods.h", "api/utility_functions.h"}},
        {"handles and references",
         {"internal/pointers/", "internal/gdmemory/", "internal/gdreference/",
          "internal/gdextension/callbacks.cpp"}},
        {"values and conversions",
         {"variant/", "internal/convert/", "internal/strings/", "internal/builtins/",
          "internal/linking/", "internal/variant.h", "internal/variant.cpp",
          "internal/variant_proxy.h", "internal/variant_proxy.cpp", "internal/classcall.h",
          "internal/classcall.cpp", "internal/classvalues", "internal/gdmemory/view.h",
          "classdb/Object/", "classdb/RefCounted/"}},
        {"generated wrappers", {"classdb/", "api/"}},
        {"class registration", {"internal/gdclass/"}},
        {"start-up", {"startup/", "shared_library.c", "internal/gdclass/binding_classes.cpp"}},
        {"game", {"pkg/"}},
    };
    return layers;
}

// What game code may include besides its own packages: the wrappers, the value and container
// headers, the JSON codec, the base vocabulary, and registration's public header. An `engine.h`
// under classdb/ or variant/ is the raw engine side of its folder and stays out.
inline bool GameMayInclude(const std::string& path) {
    static const std::vector<std::string> allowed = {
        "pkg/",           "classdb/",       "variant/",
        "internal/json/", "internal/base/", "internal/gdclass/gdclass.h",
    };
    const bool raw_engine_side = (path.starts_with("classdb/") || path.starts_with("variant/")) &&
                                 std::filesystem::path(path).filename() == "engine.h";
    if (raw_engine_side) {
        return false;
    }
    return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& prefix) {
        return prefix.back() == '/' ? path.starts_with(prefix) : path == prefix;
    });
}

// The index of the layer a path belongs to, or nothing when no layer owns it.
inline std::optional<std::size_t> LayerOf(const std::string& path) {
    const std::vector<Layer>& layers = BindingLayers();
    std::optional<std::size_t> found;
    std::size_t longest = 0;
    for (std::size_t index = 0; index < layers.size(); ++index) {
        for (const std::string& prefix : layers[index].paths) {
            const bool matches = prefix.back() == '/' || prefix.find('.') == std::string::npos
                                     ? path.starts_with(prefix)
                                     : path == prefix;
            if (matches && prefix.size() > longest) {
                longest = prefix.size();
                found = index;
            }
        }
    }
    return found;
}

struct Include {
    std::string file; // relative to the scanned root
    std::size_t line;
    std::string target; // as written between the quotes
};

// Every quoted include of the C and C++ sources under root, in path order.
inline std::vector<Include> QuotedIncludes(const std::filesystem::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp" ||
                                        extension == ".c" || extension == ".inc")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Include> found;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string text;
        std::size_t number = 0;
        const std::string relative = file.lexically_relative(root).generic_string();
        while (std::getline(in, text)) {
            ++number;
            std::smatch match;
            if (std::regex_search(text, match, include)) {
                found.push_back({relative, number, match[1].str()});
            }
        }
    }
    return found;
}

// One line per include that breaks the order: where it is, what it includes, and the rule.
inline std::vector<std::string> Breaches(const std::vector<Include>& includes) {
    const std::vector<Layer>& layers = BindingLayers();
    std::vector<std::string> breaches;
    for (const Include& include : includes) {
        const std::string where = "src/" + include.file + ":" + std::to_string(include.line) +
                                  ": includes \"" + include.target + "\": ";
        const std::optional<std::size_t> from = LayerOf(include.file);
        const std::optional<std::size_t> to = LayerOf(include.target);
        if (!from) {
            breaches.push_back(where + "the including file is in no layer");
            continue;
        }
        if (!to) {
            breaches.push_back(where + "the included file is in no layer");
            continue;
        }
        if (layers[*from].name == "game") {
            if (!GameMayInclude(include.target)) {
                breaches.push_back(where +
                                   "game code includes only the binding's public face, "
                                   "and this is " +
                                   layers[*to].name + " internals");
            }
            continue;
        }
        if (*to > *from) {
            breaches.push_back(where + "upward include: " + layers[*from].name +
                               " may not include " + layers[*to].name);
        }
    }
    return breaches;
}

// The breaches of one kind: the game's (a file under pkg/) or the binding's (every other).
inline std::vector<std::string> BreachesOf(const std::vector<Include>& includes, bool game) {
    std::vector<Include> chosen;
    for (const Include& include : includes) {
        if (include.file.starts_with("pkg/") == game) {
            chosen.push_back(include);
        }
    }
    return Breaches(chosen);
}

inline std::string Lines(const std::vector<std::string>& lines) {
    std::ostringstream out;
    for (const std::string& line : lines) {
        out << line << "\n";
    }
    return out.str();
}

} // namespace layers_test
