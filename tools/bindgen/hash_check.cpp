// The description's method hashes held against the engine's rule: a check over the model and an
// in-place rewrite of the file's text.
#include "hash_check.h"

#include "hash.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

namespace bindgen {

namespace {

using Json = nlohmann::json;

// Flattens the model's arguments into the two lists the hash functions read. Defaults are appended
// in argument order without their positions, so the hash sees how many there are but not which
// arguments they belong to.
methodhash::Signature SignatureOf(std::optional<std::string> return_type,
                                  const std::vector<Argument>& arguments, bool is_const,
                                  bool is_vararg, bool is_static) {
    methodhash::Signature signature;
    signature.return_type = std::move(return_type);
    for (const Argument& argument : arguments) {
        signature.argument_types.push_back(argument.type.type);
        if (argument.default_value) {
            signature.default_values.push_back(*argument.default_value);
        }
    }
    signature.is_const = is_const;
    signature.is_vararg = is_vararg;
    signature.is_static = is_static;
    return signature;
}

std::optional<std::string> Nonempty(const std::string& type) {
    return type.empty() ? std::nullopt : std::optional<std::string>(type);
}

// The signature of a method object as the description's JSON states it.
methodhash::Signature SignatureOf(const Json& method) {
    // Accepts both ways of stating the result: an object under "return_value", or else a string
    // under "return_type". With neither, the type stays unset and counts as returning nothing.
    methodhash::Signature signature;
    if (auto found = method.find("return_value"); found != method.end() && found->is_object()) {
        signature.return_type = found->value("type", std::string());
    } else if (auto type = method.find("return_type"); type != method.end() && type->is_string()) {
        signature.return_type = type->get<std::string>();
    }
    if (auto arguments = method.find("arguments"); arguments != method.end()) {
        for (const Json& argument : *arguments) {
            // An argument without a "type" string makes the JSON library throw. RewriteHashes
            // catches that for the method concerned and reports it there.
            signature.argument_types.push_back(argument.at("type").get<std::string>());
            if (auto value = argument.find("default_value"); value != argument.end()) {
                signature.default_values.push_back(value->get<std::string>());
            }
        }
    }
    signature.is_const = method.value("is_const", false);
    signature.is_vararg = method.value("is_vararg", false);
    signature.is_static = method.value("is_static", false);
    return signature;
}

methodhash::Precision PrecisionOf(std::string_view precision) {
    // Everything but "double", including the empty text of a description that states no precision,
    // selects single.
    return precision == "double" ? methodhash::Precision::Double : methodhash::Precision::Single;
}

// Where one method's "hash" number sits in the text, or where one would go.
struct Site {
    std::string path;
    bool present = false;
    std::size_t begin = 0; // the number's span when present
    std::size_t end = 0;
    std::size_t insert_at = 0; // after the "name" member's value when absent
    // Text put between the comma and the new "hash" key: a newline with the leading blanks of the
    // "name" line, or a single space.
    std::string indent;
};

// Walks JSON text, keeping the path of each value, and notes the hash sites of method objects.
class Scanner {
public:
    // Holds a view, so the text must outlive the scanner, and the offsets in the sites refer to
    // exactly this text.
    explicit Scanner(std::string_view text) : text_(text) {}

    // Sites come out in the order their objects close. Method objects do not nest, so this is also
    // ascending text order, which RewriteHashes needs for working backwards. The list is moved
    // out, so a scanner serves one scan.
    std::vector<Site> scan() {
        value("$");
        skip_space();
        if (position_ != text_.size()) {
            fail("trailing text");
        }
        return std::move(sites_);
    }

private:
    static bool IsMethodPath(const std::string& path) {
        // The anchors restrict this to the method object itself: "$.classes[3].methods[12]"
        // matches, but "$.classes[3].methods[12].return_value" does not, so a "name" or "hash" key
        // further inside is ignored. The pattern is static because the test runs for every object
        // in the text.
        static const std::regex pattern(
            R"(^\$\.((classes|builtin_classes)\[\d+\]\.methods\[\d+\]|utility_functions\[\d+\])$)");
        return std::regex_match(path, pattern);
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw DescriptionError("byte " + std::to_string(position_) + ": not valid JSON (" + why +
                               ")");
    }

    void skip_space() {
        while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                            text_[position_] == '\n' || text_[position_] == '\r')) {
            ++position_;
        }
    }

    // Leaves position_ on the returned character without consuming it. Callers depend on the
    // skipped blanks, for instance to have a scalar start exactly at its first character.
    char peek() {
        skip_space();
        if (position_ >= text_.size()) {
            fail("unexpected end");
        }
        return text_[position_];
    }

    std::string string() {
        if (peek() != '"') {
            fail("expected a string");
        }
        const std::size_t start = ++position_;
        while (position_ < text_.size() && text_[position_] != '"') {
            // Passing a backslash together with its successor keeps an escaped quote from ending
            // the string. This can step beyond the end of the text, which is why the test below
            // uses >=.
            position_ += text_[position_] == '\\' ? 2 : 1;
        }
        if (position_ >= text_.size()) {
            fail("unterminated string");
        }
        // Keys are plain names; their escapes do not matter for finding "hash".
        std::string content(text_.substr(start, position_ - start));
        ++position_;
        return content;
    }

    // Consumes one value and stops directly behind it, leaving trailing blanks alone. Object and
    // array members come back through here with a longer path, so the recursion is as deep as the
    // JSON is nested.
    void value(const std::string& path) {
        const char first = peek();
        if (first == '{') {
            object(path);
        } else if (first == '[') {
            ++position_;
            std::size_t index = 0;
            // An empty array has to be handled before the loop, where the closing bracket would be
            // read as a missing value.
            if (peek() == ']') {
                ++position_;
                return;
            }
            while (true) {
                value(path + "[" + std::to_string(index++) + "]");
                const char next = peek();
                ++position_;
                if (next == ']') {
                    return;
                }
                if (next != ',') {
                    fail("expected , or ]");
                }
            }
        } else if (first == '"') {
            string();
        } else {
            // A number, true, false or null is taken as the run of characters up to a delimiter,
            // without checking its spelling. RewriteHashes has the JSON library parse the text
            // before it scans, so malformed literals are refused there.
            const std::size_t start = position_;
            while (position_ < text_.size() && text_[position_] != ',' && text_[position_] != '}' &&
                   text_[position_] != ']' && text_[position_] != ' ' && text_[position_] != '\t' &&
                   text_[position_] != '\n' && text_[position_] != '\r') {
                ++position_;
            }
            if (position_ == start) {
                fail("expected a value");
            }
            last_scalar_ = {start, position_};
        }
    }

    void object(const std::string& path) {
        ++position_;
        const bool method = IsMethodPath(path);
        Site site;
        site.path = path;
        if (peek() == '}') {
            ++position_;
            return;
        }
        while (true) {
            const std::size_t key_start = position_;
            const std::string key = string();
            if (peek() != ':') {
                fail("expected :");
            }
            ++position_;
            // Has to be determined before value() moves past the member. Strings and containers do
            // not record a span of their own, so afterwards last_scalar_ might belong to some
            // other value.
            const bool scalar = peek() != '{' && peek() != '[' && peek() != '"';
            value(path + "." + key);
            if (method && key == "hash" && scalar) {
                site.present = true;
                site.begin = last_scalar_.first;
                site.end = last_scalar_.second;
            } else if (method && key == "name") {
                // The position is right behind the closing quote of the name and before any comma,
                // so inserted text that begins with a comma fits whether or not more members
                // follow.
                site.insert_at = position_;
                std::size_t line = text_.rfind('\n', key_start);
                line = line == std::string_view::npos ? 0 : line + 1;
                const std::string_view prefix = text_.substr(line, key_start - line);
                // Only a member on a line of its own gives an indent to copy.
                site.indent = prefix.find_first_not_of(" \t") == std::string_view::npos
                                  ? "\n" + std::string(prefix)
                                  : " ";
            }
            const char next = peek();
            ++position_;
            if (next == '}') {
                break;
            }
            if (next != ',') {
                fail("expected , or }");
            }
        }
        if (method) {
            // Waits for the closing brace because "hash" and "name" may appear in either order.
            sites_.push_back(std::move(site));
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::pair<std::size_t, std::size_t> last_scalar_{0, 0};
    std::vector<Site> sites_;
};

// The method object at a path of the form the scanner accepts.
const Json* MethodAt(const Json& root, const std::string& path) {
    // The groups are the array's name, the index in it and, for class and builtin methods, the
    // method index. "$.classes[3].methods[12]" leads to root["classes"][3]["methods"][12];
    // "$.utility_functions[4]" leaves the third group unmatched. The returned pointer refers into
    // root and is valid while root is unchanged.
    static const std::regex pattern(R"(^\$\.(\w+)\[(\d+)\](?:\.methods\[(\d+)\])?$)");
    std::smatch match;
    if (!std::regex_match(path, match, pattern)) {
        return nullptr;
    }
    const Json* node = &root.at(match[1].str()).at(std::stoul(match[2].str()));
    if (match[3].matched) {
        node = &node->at("methods").at(std::stoul(match[3].str()));
    }
    return node;
}

} // namespace

std::string Describe(const HashDisagreement& disagreement) {
    // Utility functions have no owner, so their name stands alone without a dot.
    std::string name = disagreement.owner.empty() ? disagreement.name
                                                  : disagreement.owner + "." + disagreement.name;
    if (!disagreement.problem.empty()) {
        return disagreement.path + ": " + name + ": " + disagreement.problem;
    }
    return disagreement.path + ": " + name + ": the description has hash " +
           std::to_string(disagreement.stated) + ", its signature gives " +
           std::to_string(disagreement.computed);
}

// Collects every disagreement instead of stopping at the first, leaving the caller to decide
// whether they are errors or warnings. The result is ordered by classes, then builtin types, then
// utility functions.
std::vector<HashDisagreement> CheckHashes(const Description& description) {
    const methodhash::Precision precision = PrecisionOf(description.precision);
    std::vector<HashDisagreement> found;
    auto check = [&found](std::string path, const std::string& owner, const std::string& name,
                          std::int64_t stated, auto compute) {
        // The stated hash is carried in 64 signed bits, so an unsigned 32-bit value such as
        // 4000000000 keeps its value in the comparison.
        HashDisagreement disagreement{std::move(path), owner, name, stated, 0, {}};
        try {
            disagreement.computed = compute();
        } catch (const methodhash::HashError& error) {
            // A signature that cannot be hashed is recorded with its reason, and the check goes on
            // to the next method. The computed hash stays 0 in that entry, and Describe prints the
            // problem in place of the two numbers.
            disagreement.problem = error.what();
            found.push_back(std::move(disagreement));
            return;
        }
        if (disagreement.computed != stated) {
            found.push_back(std::move(disagreement));
        }
    };
    for (const Class& each : description.classes) {
        for (const Method& method : each.methods) {
            if (!method.hash) {
                continue; // virtuals of older engines carry none
            }
            check(method.path, each.name, method.name, *method.hash, [&] {
                const std::optional<std::string> result =
                    method.return_value ? std::optional<std::string>(method.return_value->type)
                                        : std::nullopt;
                return methodhash::ClassMethodHash(SignatureOf(result, method.arguments,
                                                               method.is_const, method.is_vararg,
                                                               method.is_static),
                                                   precision);
            });
        }
    }
    for (std::size_t type = 0; type < description.builtin_classes.size(); ++type) {
        const BuiltinClass& each = description.builtin_classes[type];
        for (std::size_t index = 0; index < each.methods.size(); ++index) {
            const BuiltinMethod& method = each.methods[index];
            // Builds the path from the indexes in the same form the scanner uses, so a message
            // here and one from RewriteHashes point to the same place.
            check("$.builtin_classes[" + std::to_string(type) + "].methods[" +
                      std::to_string(index) + "]",
                  each.name, method.name, method.hash, [&] {
                      return methodhash::BuiltinMethodHash(
                          SignatureOf(Nonempty(method.return_type), method.arguments,
                                      method.is_const, method.is_vararg, method.is_static));
                  });
        }
    }
    for (std::size_t index = 0; index < description.utility_functions.size(); ++index) {
        const UtilityFunction& function = description.utility_functions[index];
        check("$.utility_functions[" + std::to_string(index) + "]", "", function.name,
              function.hash, [&] {
                  return methodhash::UtilityFunctionHash(SignatureOf(Nonempty(function.return_type),
                                                                     function.arguments, false,
                                                                     function.is_vararg, false));
              });
    }
    return found;
}

// The JSON is parsed for its meaning and scanned for its offsets, and the edits are made in a copy
// of the text. Writing the parsed tree back out would lose the file's own layout; this way the
// bytes outside the edited hashes stay as they were. The report's counters are added to, not
// reset.
std::string RewriteHashes(std::string_view text, std::string_view source, RewriteReport& report) {
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        throw DescriptionError(std::string(source) + ": not valid JSON: " + error.what());
    }
    const methodhash::Precision precision = PrecisionOf(
        root.contains("header") ? root["header"].value("precision", std::string()) : std::string());
    std::vector<Site> sites;
    try {
        sites = Scanner(text).scan();
    } catch (const DescriptionError& error) {
        throw DescriptionError(std::string(source) + ": " + error.what());
    }
    // Replace back to front so earlier offsets stay valid.
    std::string out(text);
    for (auto site = sites.rbegin(); site != sites.rend(); ++site) {
        const Json* method = MethodAt(root, site->path);
        if (method == nullptr) {
            continue;
        }
        const std::string name = method->value("name", std::string("?"));
        std::uint32_t hash = 0;
        try {
            const methodhash::Signature signature = SignatureOf(*method);
            if (site->path.starts_with("$.classes")) {
                hash = methodhash::ClassMethodHash(signature, precision);
            } else if (site->path.starts_with("$.builtin_classes")) {
                hash = methodhash::BuiltinMethodHash(signature);
            } else {
                hash = methodhash::UtilityFunctionHash(signature);
            }
        } catch (const std::exception& error) {
            // Also catches the JSON library's errors, such as an argument without a type. The
            // method keeps the text it had, is not counted as checked, and the rest of the file is
            // still processed.
            report.unhashable.push_back(site->path + " (" + name + "): " + error.what());
            continue;
        }
        ++report.checked;
        const std::string number = std::to_string(hash);
        if (site->present) {
            // Compares the spelling, not the value, so a "hash" of null is replaced by the number
            // too. A hash that already agrees is left alone and does not count as changed.
            if (out.compare(site->begin, site->end - site->begin, number) != 0) {
                out.replace(site->begin, site->end - site->begin, number);
                ++report.changed;
            }
        } else if (site->insert_at != 0) {
            out.insert(site->insert_at, "," + site->indent + "\"hash\": " + number);
            ++report.added;
        } else {
            report.unhashable.push_back(site->path + ": a method without a name");
        }
    }
    // The loop ran from the last method to the first, so this puts the messages back into file
    // order. It turns the whole list around, which assumes that the caller passed it in empty.
    std::reverse(report.unhashable.begin(), report.unhashable.end());
    return out;
}

} // namespace bindgen
