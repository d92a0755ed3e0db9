// The editor record of a registered class: its preloaded record completed with what it declares.
#include "internal/gdclass/class_documentation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gd::gdclass {

namespace {

// A documentation text as the editor shows it: tabs deleted, white space trimmed at both ends.
std::string CleanedText(std::string_view text) {
    // Tabs go first, wherever they stand, so a line holding only tabs becomes empty and can serve
    // as the blank line ClassDocumentation splits at. Words parted only by a tab are joined:
    // "\tRuns\tfast \n" becomes "Runsfast".
    std::string out;
    for (const char c : text) {
        if (c != '\t') {
            out += c;
        }
    }
    // The trim set needs no tab, since none is left by now. Text of white space alone ends here as
    // empty; past this check a last character is sure to be found.
    const auto first = out.find_first_not_of(" \n\r\v\f");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = out.find_last_not_of(" \n\r\v\f");
    return out.substr(first, last - first + 1);
}

} // namespace

// Each member list is built in a local vector while the preloaded one in `out` is still searched
// for descriptions, and replaces it only afterwards. Preloaded entries the class doesn't declare
// are thereby dropped. Both name lists are indexed without a check, so they need an entry for each
// declared method and signal.
docgen::Class ClassDocumentation(
    const ClassDescription& description, const ClassRecord& record,
    const std::vector<std::string>& method_names,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& signal_names) {
    // Null means the class gave no text for the name, which differs from an empty text: an empty
    // one still clears a property's or signal's description.
    const auto documented = [&](std::string_view engine_name) -> const std::string* {
        for (const auto& [named, text] : description.member_documentation) {
            if (named == engine_name) {
                return &text;
            }
        }
        return nullptr;
    };
    docgen::Class out = docgen::Preloaded(description.name);
    out.name = description.name;
    out.inherits = description.parent;
    out.version = "4.0";
    // An empty class text leaves the preloaded brief and description in place; any other replaces
    // both. For class Door, "Opens.\n\nSlowly." gives the brief "Door Opens." and the description
    // "Slowly.".
    if (const std::string text = CleanedText(description.documentation); !text.empty()) {
        const std::size_t blank = text.find("\n\n");
        std::string brief = text.substr(0, blank);
        out.description = blank == std::string::npos ? std::string() : text.substr(blank + 2);
        out.brief_description = brief.empty() ? brief : description.name + " " + brief;
    }
    std::vector<docgen::Member> members;
    for (const PropertyRecord* listed : RegistrationOrder(record)) {
        const PropertyRecord& property = *listed;
        docgen::Member member{property.name, EngineTypeName(property.description.type.type), "", "",
                              CleanedText(property.description.documentation)};
        // The preloaded description is only a fallback for a property without text of its own.
        for (const docgen::Member& known : out.members) {
            if (known.name == member.name && member.description.empty()) {
                member.description = known.description;
            }
        }
        if (!member.description.empty()) {
            member.description = member.name + " " + member.description;
        }
        // Runs after the prefixing, so this text is shown without the property's name in front.
        if (const std::string* text = documented(member.name)) {
            member.description = CleanedText(*text);
        }
        members.push_back(std::move(member));
    }
    out.members = std::move(members);
    std::vector<docgen::Method> methods;
    for (std::size_t m = 0; m < description.methods.size(); ++m) {
        const MethodDescription& declared = description.methods[m];
        // `known` points into the preloaded methods, so `out.methods` must stay untouched until
        // the loop ends.
        const auto known =
            std::find_if(out.methods.begin(), out.methods.end(), [&](const docgen::Method& entry) {
                return entry.name == method_names[m];
            });
        const std::string* text = documented(method_names[m]);
        if (known == out.methods.end() && text == nullptr) {
            continue;
        }
        std::string method_description = known == out.methods.end() ? "" : known->description;
        // Unlike for properties and signals, an empty text keeps the preloaded description, though
        // it is enough to get the method listed.
        if (text != nullptr && !CleanedText(*text).empty()) {
            method_description = CleanedText(*text);
        }
        docgen::Method method{method_names[m],
                              declared.has_result ? EngineTypeName(declared.result.type) : "void",
                              {},
                              std::move(method_description)};
        // Indexes count from 0 but names from 1: the second argument has index 1 and is "arg_2".
        for (std::size_t a = 0; a < declared.arguments.size(); ++a) {
            method.arguments.push_back({static_cast<std::int64_t>(a),
                                        "arg_" + std::to_string(a + 1),
                                        EngineTypeName(declared.arguments[a].type), ""});
        }
        methods.push_back(std::move(method));
    }
    out.methods = std::move(methods);
    std::vector<docgen::Signal> signals;
    for (std::size_t i = 0; i < description.signals.size(); ++i) {
        docgen::Signal signal{signal_names[i].first, {}, ""};
        // Needs a name in `signal_names[i].second` for each argument of the signal.
        for (std::size_t a = 0; a < description.signals[i].arguments.size(); ++a) {
            signal.params.push_back({static_cast<std::int64_t>(a), signal_names[i].second[a],
                                     EngineTypeName(description.signals[i].arguments[a]), ""});
        }
        for (const docgen::Signal& known : out.signals) {
            if (known.name == signal.name) {
                signal.description = known.description;
            }
        }
        if (const std::string* text = documented(signal.name)) {
            signal.description = CleanedText(*text);
        }
        signals.push_back(std::move(signal));
    }
    out.signals = std::move(signals);
    return out;
}

} // namespace gd::gdclass
