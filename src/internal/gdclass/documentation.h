// Editor documentation of the library's classes: the records of library_documentation.xml beside
// the library, read once in the editor, completed by registration and handed to the editor.
#pragma once

#include "internal/base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gd::gdclass::docgen {

struct Link {
    std::string title;
    std::string value;
};
struct Argument {
    std::int64_t index = 0;
    std::string name;
    std::string type;
    std::string default_value;
};
struct Method {
    std::string name;
    std::string return_type;
    std::vector<Argument> arguments;
    std::string description;
};
struct Member {
    std::string name;
    std::string type;
    std::string setter;
    std::string getter;
    std::string description;
};
struct Signal {
    std::string name;
    std::vector<Argument> params;
    std::string description;
};
struct Constant {
    std::string name;
    std::string value;
    std::string enumeration;
    std::string description;
};
struct Class {
    std::string name;
    std::string inherits;
    std::string version;
    std::string brief_description;
    std::string description;
    std::vector<Link> tutorials;
    std::vector<Method> methods;
    std::vector<Member> members;
    std::vector<Signal> signals;
    std::vector<Constant> constants;
};

// The class records of a documentation file, in file order, and the decoding fault that ended
// the reading early, if any; a record cut off by the fault is dropped.
struct Decoded {
    std::vector<Class> classes;
    std::optional<std::string> fault;
};
Decoded Decode(std::string_view xml);

// The record as the editor takes it: one "class" element of the file's own layout.
std::string Encode(const Class& record);

// Queues the record, encoded, for the editor: it reaches the editor at the next drain of the
// deferred calls, in the order handed over. Records still waiting at unload are dropped.
void HandOver(const Class& record);

// Reads the file beside the library into the preloaded records, once per load and only in the
// editor: a missing file is no error, one that cannot be read is reported with the platform's
// error, a malformed one as "failed to unmarshal library documentation: <fault>".
void LoadLibraryDocumentation();

// Puts the reader first on the start-up list, so it runs at the scene level before any queued
// class registration and before the main function registers the game's classes. Done when the
// library loads; a registration before the scene level reads the file itself.
void ReadAtStartUp();

// A copy of the preloaded record of that class name, or an empty record.
Class Preloaded(std::string_view class_name);

// Forgets the preloaded records and the records waiting for the editor (unload), so the next
// load reads the file again.
void Forget();

} // namespace gd::gdclass::docgen
