// A tiny engine of the test's own: just the interface functions the boundary tests reach, each
// recording what it was given.
#pragma once

#include "internal/gdextension/interface.h"
#include "internal/gdextension/values.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stub {

using namespace gd::gdextension;

struct LogReport {
    bool warning = false;
    std::optional<std::string> description, message, function, file;
    std::int32_t line = 0;
    Bool notify = 0;
};

struct State {
    // Interface functions get_proc_address answers null for.
    std::set<std::string> missing;
    std::vector<std::string> looked_up;

    std::set<void*> live_blocks;
    int allocations = 0;
    int releases = 0;

    std::vector<LogReport> reports;

    // Texts of Strings and StringNames made through the interface; a value is index + 1.
    std::vector<std::string> texts;
    std::vector<bool> static_names;
    int destroyed_names = 0;

    const MainLoopCallbacks* main_loop = nullptr;
    ClassLibraryPtr main_loop_library = nullptr;

    std::vector<std::int64_t> bind_hashes;
    std::int64_t main_thread = 77;
    std::int64_t caller_thread = 77;
    int ptrcalls = 0;

    std::vector<Variant> array;              // the one engine Array of the tests
    std::vector<Variant> destroyed_variants; // what variant_destroy was given
    std::vector<const void*> keyed_targets;  // the self pointers variant_set_keyed saw
    int iter_state = 0;                      // 0 empty, 1 one element, 2 not iterable

    std::vector<CallableCustomInfo2> callables;
    std::optional<Variant> dictionary_slot; // the one key of the one engine Dictionary
    std::vector<ClassCreationInfo5> classes;
    std::vector<ClassMethodInfo> methods;
    std::vector<PropertyInfo> properties;
    std::vector<std::int64_t> signal_counts;
};

State& state();
void Reset();

// Answers every interface name with a function (real for the ones above, a trap for the rest),
// except those in state().missing.
InterfaceFunctionPtr GetProcAddress(const char* name);

// Loads the boundary against the stub, the way the engine would.
Bool Load(Initialization* initialization);

String MakeString(const std::string& text);
std::string TextOf(std::uint64_t value);

inline constexpr std::uintptr_t os_object = 0x05;

} // namespace stub
