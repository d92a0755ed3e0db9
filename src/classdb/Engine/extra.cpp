// The engine's print and report utility functions, looked up once per load, and the reports.
#include "classdb/Engine/extra.h"

#include "api/utility_functions.h"
#include "classdb/Engine/Engine.h"
#include "internal/base/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdextension/host.h"
#include "internal/gdextension/shape.h"

#include <mutex>
#include <string>

namespace gd::classdb::Engine {

namespace gdx = gd::gdextension;

namespace {

// The hash the API description gives a utility function, or 0.
std::int64_t UtilityHash(std::string_view name) noexcept {
    for (const api::UtilityFunctionInfo& function : api::utility_functions) {
        if (function.name == name) {
            return function.hash;
        }
    }
    return 0;
}
// Size code of one 24-byte, 8-aligned engine variant in a call shape.
constexpr unsigned kVariantCode = 9;

struct PrintFunctions {
    gdx::PtrUtilityFunction print_fn = nullptr;
    gdx::PtrUtilityFunction print_rich_fn = nullptr;
    gdx::PtrUtilityFunction print_err_fn = nullptr;
    gdx::PtrUtilityFunction print_verbose_fn = nullptr;
    gdx::PtrUtilityFunction push_error_fn = nullptr;
    gdx::PtrUtilityFunction push_warning_fn = nullptr;
    bool done = false;
};

std::mutex setup_lock;
PrintFunctions functions;

gdx::PtrUtilityFunction Lookup(std::string_view name) {
    gdx::StringName engine_name = gdx::Host.Strings.Intern.UTF8(name);
    gdx::PtrUtilityFunction found =
        gdx::Host.Builtin.Functions.Name(engine_name, UtilityHash(name));
    convert::DestroyNative(gd::Type::StringName, &engine_name);
    if (found == nullptr) {
        Fail("utility function " + std::string(name) + " is not known to the engine");
    }
    return found;
}

// The pointers belong to one load of the engine, so they are forgotten at unload.
const PrintFunctions& print_setup() {
    const std::lock_guard guard(setup_lock);
    if (!functions.done) {
        PrintFunctions found;
        found.print_fn = Lookup("print");
        found.print_rich_fn = Lookup("print_rich");
        found.print_err_fn = Lookup("printerr");
        found.print_verbose_fn = Lookup("print_verbose");
        found.push_error_fn = Lookup("push_error");
        found.push_warning_fn = Lookup("push_warning");
        found.done = true;
        functions = found;
        cleanup::RegisterCleanup([] {
            const std::lock_guard reset(setup_lock);
            functions = PrintFunctions{};
        });
    }
    return functions;
}

gdx::Shape ShapeVariants(std::size_t count) {
    gdx::Shape shape = 0;
    for (std::size_t position = 1; position <= count; ++position) {
        shape |= static_cast<gdx::Shape>(kVariantCode) << (4 * position);
    }
    return shape;
}

// At most kMostWarningValues values, lent to the engine for the call.
void CallReport(gdx::PtrUtilityFunction function, std::span<const convert::Owned> values) {
    std::array<convert::Raw, kMostWarningValues> lent{};
    for (std::size_t index = 0; index < values.size(); ++index) {
        lent[index] = values[index].raw();
    }
    gdx::Host.Builtin.Functions.Call(function, nullptr, ShapeVariants(values.size()), lent.data());
}

} // namespace

void Raise(const gd::Error& error, std::source_location where) {
    if (where.line() != 0 && where.file_name() != nullptr && where.file_name()[0] != '\0') {
        const char* function = where.function_name() != nullptr ? where.function_name() : "";
        gdx::Host.Log.Error(error.message(), "", function, where.file_name(),
                            static_cast<std::int32_t>(where.line()), false);
        return;
    }
    const PrintFunctions& found = print_setup();
    const convert::Owned text = convert::FromText(gd::Type::String, error.message());
    CallReport(found.push_error_fn, std::span(&text, 1));
}

void RaiseWarningVariants(std::span<const convert::Owned> values) {
    if (values.size() > 16) {
        Fail("ShapeVariants: count must be between 0 and 16");
    }
    // A shape has room for fifteen arguments; a sixteenth would be dropped without a word.
    if (values.size() > kMostWarningValues) {
        Fail("RaiseWarning: a warning carries at most 15 values");
    }
    const PrintFunctions& found = print_setup();
    CallReport(found.push_warning_fn, values);
}

bool PrintSetupDone() noexcept {
    const std::lock_guard guard(setup_lock);
    return functions.done;
}

bool IsEditorHint() {
    const internal::MethodEntry* entry = internal::EntryIn(::gd::Engine::methods, "is_editor_hint");
    if (entry == nullptr || entry->bind == nullptr) {
        return false;
    }
    // Null as well when the engine is not loaded.
    void* singleton = gdextension::calls::Singleton("Engine");
    if (singleton == nullptr) {
        return false;
    }
    return ::gd::Engine(gdreference::RawObject(singleton)).is_editor_hint();
}

} // namespace gd::classdb::Engine
