// Closing a build profile over the classes its classes depend on.
#include "selection.h"

namespace bindgen {

// Works out which classes get wrappers, starting from the names in a profile text. ReadProfile
// strips comments and blanks but counts every line, so that SelectClasses can report an unknown
// name at its real position. SelectClasses then follows parents and referenced classes through a
// worklist until no new name turns up; AllClasses is the choice without a profile.
std::vector<ProfileEntry> ReadProfile(std::string_view text) {
    std::vector<ProfileEntry> entries;
    std::size_t line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = text.find('\n');
        std::string_view current = text.substr(0, end);
        // Without the test for npos, end + 1 would wrap to 0 after the last line and the loop
        // would never finish.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        current = current.substr(0, current.find('#'));
        while (!current.empty() && (current.front() == ' ' || current.front() == '\t')) {
            current.remove_prefix(1);
        }
        while (!current.empty() &&
               (current.back() == ' ' || current.back() == '\t' || current.back() == '\r')) {
            current.remove_suffix(1);
        }
        if (!current.empty()) {
            entries.push_back({std::string(current), line});
        }
    }
    return entries;
}

std::set<std::string> AllClasses(const Description& description) {
    std::set<std::string> all;
    for (const Class& each : description.classes) {
        all.insert(each.name);
    }
    return all;
}

std::set<std::string> SelectClasses(const Description& description, const TypeMapper& types,
                                    const std::vector<ProfileEntry>& profile,
                                    std::string_view source) {
    std::set<std::string> selected;
    std::vector<std::string> pending;
    for (const ProfileEntry& entry : profile) {
        if (description.find_class(entry.name) == nullptr) {
            throw DescriptionError(std::string(source) + ":" + std::to_string(entry.line) +
                                   ": unknown class \"" + entry.name + "\"");
        }
        // Insertion doubles as the visited test: a name is queued the first time it is seen, so
        // duplicates in the profile and cycles between classes both end.
        if (selected.insert(entry.name).second) {
            pending.push_back(entry.name);
        }
    }
    while (!pending.empty()) {
        // Queued names have to be classes of the description: profile names were checked above,
        // and referenced_classes adds just names it has found there.
        const Class& current = *description.find_class(pending.back());
        pending.pop_back();
        std::set<std::string> needed;
        if (!current.inherits.empty()) {
            needed.insert(current.inherits);
        }
        for (const Method& method : current.methods) {
            if (method.return_value) {
                types.referenced_classes(method.return_value->type, needed);
            }
            for (const Argument& argument : method.arguments) {
                types.referenced_classes(argument.type.type, needed);
            }
        }
        for (const Signal& signal : current.signals) {
            for (const Argument& argument : signal.arguments) {
                types.referenced_classes(argument.type.type, needed);
            }
        }
        // If B inherits A and A has a method returning C, a profile naming B selects B, then A,
        // then C, each queued by the one before.
        for (const std::string& name : needed) {
            if (selected.insert(name).second) {
                pending.push_back(name);
            }
        }
    }
    return selected;
}

} // namespace bindgen
