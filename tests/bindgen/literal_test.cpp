// The library's sources hold no method hash of their own: every bind comes from the generated
// tables, so a real engine's description fixes all of them at once.
#include "helpers.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Files whose 9-10 digit numbers were reviewed and are no method hashes; a number in one of them
// that sits next to a method name or a look-up still counts.
const std::set<std::string> kReviewed = {
    "variant/Path/Path.cpp",        // the FNV-1a offset basis of the path hash
    "variant/Angle/Angle.cpp",      // the bounds of a signed 32-bit integer
    "internal/json/time.cpp",       // nanoseconds in a second
    "internal/json/codec.cpp",      // the cap on a parsed exponent
    "internal/compress/fastlz.cpp", // the multiplicative hash of three bytes
};

// A line that names a method or a look-up: a number on it is a bind's hash.
bool NamesABind(const std::string& line) {
    static const std::regex bind(
        R"re("[A-Za-z_][A-Za-z0-9_]*"|method_bind|builtin_method|utility_function|Lookup|MethodEntry|MethodFor|_hash\b|[a-z]Hash\b)re");
    return std::regex_search(line, bind);
}

// The line with comments dropped and the contents of text literals blanked.
std::string Code(const std::string& line) {
    std::string code;
    bool quoted = false;
    char quote = 0;
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char character = line[index];
        if (quoted) {
            if (character == '\\') {
                code += "  ";
                ++index;
                continue;
            }
            if (character == quote) {
                quoted = false;
                code += character;
            } else {
                code += ' ';
            }
            continue;
        }
        if (character == '/' && index + 1 < line.size() && line[index + 1] == '/') {
            break;
        }
        if (character == '"' || character == '\'') {
            quoted = true;
            quote = character;
        }
        code += character;
    }
    return code;
}

struct Literal {
    std::string where;
    bool beside_a_bind;
};

std::vector<Literal> HashLikeLiterals(const std::filesystem::path& root) {
    static const std::regex number(R"re((?:^|[^\w.])(\d{9,10})[uUlL]*(?![\w.]))re");
    std::vector<Literal> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" &&
                                         extension != ".cc" && extension != ".inc")) {
            continue;
        }
        const std::string relative = entry.path().lexically_relative(root).generic_string();
        if (relative.find("generated/") != std::string::npos) {
            continue;
        }
        std::istringstream lines(bindgen_test::ReadText(entry.path()));
        std::string line;
        for (std::size_t number_of_line = 1; std::getline(lines, line); ++number_of_line) {
            const std::string code = Code(line);
            for (std::sregex_iterator it(code.begin(), code.end(), number), end; it != end; ++it) {
                const bool beside = NamesABind(line);
                if (beside || kReviewed.count(relative) == 0) {
                    found.push_back({"src/" + relative + ":" + std::to_string(number_of_line) +
                                         ": " + (*it)[1].str() + "    " + line,
                                     beside});
                }
            }
        }
    }
    return found;
}

TEST(NoHashLiterals, TheLibrarySourcesHoldNoMethodHash) {
    for (const Literal& literal : HashLikeLiterals(std::filesystem::path(GD_SOURCE_DIR) / "src")) {
        ADD_FAILURE() << (literal.beside_a_bind ? "a method hash written by hand (take it from "
                                                  "the generated tables): "
                                                : "a 9-10 digit number outside the reviewed "
                                                  "files (a method hash, or review it): ")
                      << literal.where;
    }
}

TEST(NoHashLiterals, TheCheckSeesTheFormsBindsTake) {
    bindgen_test::ScratchFolder folder;
    const std::filesystem::path root = folder.path() / "src";
    bindgen_test::WriteText(root / "a/calls.cpp",
                            "Method get_class_method{\"get_class\", 201670096};\n"
                            "    {\"size\", 3173160232},\n"
                            "Call(node, \"Node\", \"set_name\", 429208201u, {&text});\n"
                            "constexpr std::int64_t kUtilityHash = 2648703342;\n"
                            "const auto big = 12345678901; // eleven digits\n"
                            "const char* digits = \"0123456789abcdef\";\n"
                            "// 3218959716 in a comment\n"
                            "double bound = 2147483648.0;\n"
                            "std::uint32_t hash = 2166136261u;\n");
    bindgen_test::WriteText(root / "internal/json/time.cpp",
                            "seconds += nanoseconds / 1000000000;\n"
                            "Lookup(name, 3905245786);\n");
    bindgen_test::WriteText(root / "generated/classdb/Node.h", "{\"Node\", \"f\", 1234567890},\n");
    std::vector<std::string> lines;
    for (const Literal& literal : HashLikeLiterals(root)) {
        lines.push_back(literal.where.substr(0, literal.where.find("    ")));
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "src/a/calls.cpp:1: 201670096",
                         "src/a/calls.cpp:2: 3173160232",
                         "src/a/calls.cpp:3: 429208201",
                         "src/a/calls.cpp:4: 2648703342",
                         "src/a/calls.cpp:9: 2166136261",
                         "src/internal/json/time.cpp:2: 3905245786",
                     }));
}

} // namespace
