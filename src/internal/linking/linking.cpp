// Staged linking of builtin methods, builtin constructors and engine-class method tables.
#include "internal/linking/linking.h"

#include "internal/base/abort.h"
#include "internal/base/hooks.h"
#include "internal/classcall.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/host.h"
#include "internal/gdextension/report.h"
#include "internal/variant.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace gd::linking {

namespace gdx = gd::gdextension;

namespace {

// Resolves engine function pointers in stages as the start-up level rises, and answers look-ups by
// name from the tables it filled. The core stage sets the hooks, fills the builtin method and
// constructor slots and links two classes; the scene stage links the other class tables and runs
// the registered steps; the editor stage links the tables that were put off. All stages share one
// State, which has no lock of its own. A flag per stage keeps it from running twice until Unlink
// clears everything.
constexpr std::int32_t kCore = 0;
constexpr std::int32_t kScene = 2;
constexpr std::int32_t kEditor = 3;

constexpr std::size_t kTypes = api::builtin_types.size();

// Row i of methods and constructors belongs to api::builtin_types[i]. The rows are empty until the
// core stage sizes them, and the look-ups rely on that to answer null early on.
struct State {
    bool linked_core = false;
    bool linked = false;
    bool linked_editor = false;
    std::array<std::vector<gdx::PtrBuiltInMethod>, kTypes> methods;
    std::array<std::vector<gdx::PtrConstructor>, kTypes> constructors;
    // Spans only, so the entries stay in their own tables. DeferEditor fills this list and
    // LinkEditor empties it.
    std::vector<std::span<internal::MethodEntry>> editor_tables;
};

// Constructed on first use, so a call made during another file's static initialisation still finds
// it ready.
State& GetState() {
    static State state;
    return state;
}

// Names are compared exactly and in full; a class not listed here is treated as available at the
// scene stage.
constexpr std::string_view kEditorOnly[] = {
    "EditorCommandPalette",
    "EditorContextMenuPlugin",
    "EditorDebuggerPlugin",
    "EditorDebuggerSession",
    "EditorDock",
    "EditorExportPlatform",
    "EditorExportPlugin",
    "EditorExportPreset",
    "EditorFileSystem",
    "EditorFileSystemDirectory",
    "EditorImportPlugin",
    "EditorInspector",
    "EditorInspectorPlugin",
    "EditorInterface",
    "EditorNode3DGizmo",
    "EditorNode3DGizmoPlugin",
    "EditorPaths",
    "EditorPlugin",
    "EditorProperty",
    "EditorResourceConversionPlugin",
    "EditorResourcePreview",
    "EditorResourcePreviewGenerator",
    "EditorResourceTooltipPlugin",
    "EditorSceneFormatImporter",
    "EditorScenePostImportPlugin",
    "EditorSelection",
    "EditorSettings",
    "EditorSyntaxHighlighter",
    "EditorToaster",
    "EditorTranslationParserPlugin",
    "EditorUndoRedoManager",
    "FileSystemDock",
    "ScriptCreateDialog",
    "ScriptEditor",
    "ScriptEditorBase",
};

// An engine string name for the length of one call, released on every path.
class Name {
public:
    explicit Name(std::string_view text) : name_(gdx::Host.Strings.Intern.UTF8(text)) {}
    ~Name() { convert::DestroyNative(gd::Type::StringName, &name_); }
    // A copy would release the same name a second time.
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    gdx::StringName get() const noexcept { return name_; }

private:
    gdx::StringName name_;
};

// Returns kTypes, one past the last row, for an unknown type, so callers must test for it before
// indexing.
std::size_t TypeIndex(std::string_view type) noexcept {
    for (std::size_t i = 0; i < kTypes; ++i) {
        if (api::builtin_types[i].name == type) {
            return i;
        }
    }
    return kTypes;
}

void Report(const std::string& message) {
    // The file and line given are those of this call for every report, so the message itself has
    // to name what went wrong.
    gdx::ReportError(message, "gd::linking", __FILE__, __LINE__);
}

// The engine's own log names the missing method; this line is the library's, on standard output.
void ReportUnknownMethod(const internal::MethodEntry& entry) {
    const std::string_view name = internal::EngineMethodName(entry.name);
    // The length is passed along because a string_view need not end in a zero byte.
    std::printf("null bind  %.*s\n", static_cast<int>(name.size()), name.data());
    std::fflush(stdout);
}

void DeferEditor(std::span<internal::MethodEntry> methods) {
    GetState().editor_tables.push_back(methods);
}

// Both names must outlive the engine call; they are released only after its result has been taken.
gdx::MethodBindPtr LookupMethod(std::string_view class_name, std::string_view method,
                                std::int64_t hash) {
    const Name klass(class_name);
    const Name name(method);
    return gdx::Host.Objects.Method.Lookup(klass.get(), name.get(), hash);
}

gdx::ObjectPtr LookupSingleton(std::string_view class_name) {
    const Name klass(class_name);
    return gdx::Host.Objects.Global(klass.get());
}

// Sets the hooks first, then sizes and fills one row of methods and one of constructors per
// builtin type.
void LinkCore() {
    State& state = GetState();
    // An interface without the call entry leaves the aborting one in place, never a null.
    if (const auto ptrcall = gdx::gd_ptrcall_fn_addr(); ptrcall != nullptr) {
        internal::engine_hooks.ptrcall = ptrcall;
    }
    internal::engine_hooks.lookup = &LookupMethod;
    internal::engine_hooks.singleton = &LookupSingleton;
    internal::link_hooks.unknown = &ReportUnknownMethod;
    internal::link_hooks.defer_editor = &DeferEditor;
    for (std::size_t i = 0; i < kTypes; ++i) {
        const api::BuiltinTypeInfo& type = api::builtin_types[i];
        // The row gets its full length first, because LinkBuiltinMethods aborts when slots and
        // methods differ in number.
        state.methods[i].assign(type.methods.size(), nullptr);
        // The count of missing methods is not needed here, as each one has already been reported
        // by name.
        LinkBuiltinMethods(type.name, type.methods, state.methods[i]);
        const auto number =
            static_cast<gdx::VariantType>(internal::VariantTypeFromName(type.name).type);
        state.constructors[i].assign(type.constructor_count, nullptr);
        for (std::size_t k = 0; k < type.constructor_count; ++k) {
            // A constructor the engine does not supply is stored as null without a report; users
            // of BuiltinConstructor have to check.
            state.constructors[i][k] =
                gdx::Host.Builtin.Types.Constructor(number, static_cast<std::int32_t>(k));
        }
    }
}

// Classes whose methods are linked at the core level: Object's serve every object from the
// start, and GodotInstance steps the engine in host mode before any scene-level start.
bool LinkedAtCore(std::string_view class_name) noexcept {
    return class_name == "Object" || class_name == "GodotInstance";
}

void LinkCoreClasses() {
    for (const std::span<internal::MethodEntry> table :
         internal::MethodRegistry::Get().Snapshot()) {
        for (internal::MethodEntry& entry : table) {
            // Tested entry by entry, while LinkScene judges a whole table by its first entry.
            if (LinkedAtCore(entry.class_name)) {
                internal::LinkEntry(entry);
            }
        }
    }
}

// Every table entry of the families linked into the program; editor-only ones wait.
void LinkScene() {
    for (const std::span<internal::MethodEntry> table :
         internal::MethodRegistry::Get().Snapshot()) {
        // A generated table holds the methods of one class.
        const std::string_view class_name = table.empty() ? "" : table.front().class_name;
        // Empty tables have no class to ask about, and the core classes were linked a stage
        // earlier.
        if (class_name.empty() || LinkedAtCore(class_name)) {
            continue;
        }
        // Linked as the family's own Link() would: an editor-only table waits for the editor.
        internal::LinkMethods(class_name, table, IsEditorOnlyClass(class_name));
    }
    auto& links = Links();
    // The count is fixed before the first step runs: with three steps, one added by the first
    // becomes the fourth and is not run in this pass.
    const std::size_t count = links.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A copy, because a step that adds to Links() may make the vector reallocate and move the
        // function being run.
        const std::function<void()> step = links[i];
        step();
    }
}

void LinkEditor() {
    State& state = GetState();
    // The list is copied and emptied before linking, so a table deferred meanwhile cannot disturb
    // the loop over this copy.
    const std::vector<std::span<internal::MethodEntry>> tables = state.editor_tables;
    state.editor_tables.clear();
    for (const std::span<internal::MethodEntry> table : tables) {
        for (internal::MethodEntry& entry : table) {
            internal::LinkEntry(entry);
        }
    }
}

// The editor's question which classes are in use: the library adds none of its own, so the
// answer is the engine's own list, as a copy the engine owns.
void AnswerClassesInUse(gdx::PackedArray classes, gdx::PackedArray* result) {
    if (result == nullptr) {
        return;
    }
    // Constructor 1 is the one that copies. The look-up gives null until the core stage has run,
    // and again after Unlink.
    const gdx::PtrConstructor copy = BuiltinConstructor("PackedStringArray", 1);
    if (copy == nullptr) {
        Fail("the engine has no copy constructor of PackedStringArray");
    }
    // The engine takes an array of pointers to the arguments, not the arguments themselves.
    const gdx::ConstTypePtr arguments[1] = {&classes};
    copy(result, arguments);
}

// At load, so the engine's first initialisation call finds the linking in place.
const bool installedAtLoad = [] {
    Install();
    return true;
}();

} // namespace

// Each level matches at most one stage. Nothing here checks that the earlier stages ran, so the
// caller has to raise the levels in order.
void Init(std::int32_t level) {
    State& state = GetState();
    if (level == kCore && !state.linked_core) {
        LinkCore();
        LinkCoreClasses();
        state.linked_core = true;
    }
    if (level == kScene && !state.linked) {
        LinkScene();
        // Set only after the stage has finished, so a step from Links() that asks Linked() is
        // still told false.
        state.linked = true;
    }
    if (level == kEditor && !state.linked_editor) {
        LinkEditor();
        state.linked_editor = true;
    }
}

// Clears the pointers but leaves the start-up hooks and the steps in Links() alone, so a later
// Init(0) and Init(2) fill the same tables and run the steps again.
void Unlink() noexcept {
    State& state = GetState();
    for (const std::span<internal::MethodEntry> table :
         internal::MethodRegistry::Get().Snapshot()) {
        for (internal::MethodEntry& entry : table) {
            entry.bind = nullptr;
        }
    }
    for (auto& table : state.methods) {
        // The rows keep their length and hold nulls, so look-ups made after unloading answer null
        // instead of an old pointer.
        std::fill(table.begin(), table.end(), nullptr);
    }
    for (auto& table : state.constructors) {
        std::fill(table.begin(), table.end(), nullptr);
    }
    state.editor_tables.clear();
    state.linked_core = false;
    state.linked = false;
    state.linked_editor = false;
    // Back to the default hooks, which drops the engine's call entry along with the look-up
    // functions set by LinkCore.
    internal::engine_hooks = {};
    internal::link_hooks = {};
}

// Makes plain assignments only, so repeating it does no harm. The look-up and unknown-method hooks
// are not set here but by LinkCore.
void Install() noexcept {
    (void)installedAtLoad;
    startup::Hooks& hooks = startup::GetHooks();
    hooks.link = &Init;
    hooks.unlink = &Unlink;
    gdx::On.Editor.ClassInUseDetection = &AnswerClassesInUse;
}

bool LinkedCore() noexcept {
    return GetState().linked_core;
}
bool Linked() noexcept {
    return GetState().linked;
}
bool LinkedEditor() noexcept {
    return GetState().linked_editor;
}

// Created on first use, so other files can add steps from their static initialisers in whatever
// order those run.
std::vector<std::function<void()>>& Links() {
    static std::vector<std::function<void()>> links;
    return links;
}

bool IsEditorOnlyClass(std::string_view class_name) noexcept {
    return std::find(std::begin(kEditorOnly), std::end(kEditorOnly), class_name) !=
           std::end(kEditorOnly);
}

// Expects the method name as the API description spells it, not the engine's form that
// EngineMethodName returns.
gdx::PtrBuiltInMethod BuiltinMethod(std::string_view type, std::string_view method) noexcept {
    const std::size_t index = TypeIndex(type);
    if (index == kTypes) {
        return nullptr;
    }
    const auto& methods = api::builtin_types[index].methods;
    const auto& slots = GetState().methods[index];
    // Bounded by both lengths, since the row has no slots before the core stage while the
    // description already lists methods.
    for (std::size_t i = 0; i < methods.size() && i < slots.size(); ++i) {
        if (methods[i].name == method) {
            return slots[i];
        }
    }
    return nullptr;
}

gdx::PtrConstructor BuiltinConstructor(std::string_view type, std::int32_t index) noexcept {
    const std::size_t row = TypeIndex(type);
    if (row == kTypes || index < 0) {
        return nullptr;
    }
    // Before the core stage this row is empty, so every index falls outside it and the answer is
    // null.
    const auto& slots = GetState().constructors[row];
    return static_cast<std::size_t>(index) < slots.size() ? slots[static_cast<std::size_t>(index)]
                                                          : nullptr;
}

// Reads only the API description, so it works at any time, whether or not anything is linked.
std::int64_t BuiltinMethodHash(std::string_view type, std::string_view method) noexcept {
    const std::size_t index = TypeIndex(type);
    if (index == kTypes) {
        return 0;
    }
    for (const api::BuiltinMethodInfo& info : api::builtin_types[index].methods) {
        if (info.name == method) {
            return info.hash;
        }
    }
    return 0;
}

// Fills the slots in the order of the methods. A missing one does not stop the loop: if the second
// of three is unknown, the slots hold pointer, null, pointer and the result is 1.
std::size_t LinkBuiltinMethods(std::string_view type,
                               std::span<const api::BuiltinMethodInfo> methods,
                               std::span<gdx::PtrBuiltInMethod> slots) {
    // Checked before the first look-up, as the loop below writes one slot for each method.
    if (slots.size() != methods.size()) {
        Fail("builtin method table of " + std::string(type) + " has " +
             std::to_string(slots.size()) + " slots for " + std::to_string(methods.size()) +
             " methods");
    }
    const auto number = static_cast<gdx::VariantType>(internal::VariantTypeFromName(type).type);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        // The engine may know the method under another name than the description, so the look-up
        // and the report both use the engine's.
        const std::string_view engine_name = internal::EngineMethodName(methods[i].name);
        const Name name(engine_name);
        // The hash goes along with the name, so a method whose signature differs from the
        // description is not taken for a match.
        slots[i] = gdx::Host.Builtin.Types.Method(number, name.get(), methods[i].hash);
        if (slots[i] == nullptr) {
            ++missing;
            Report("builtin method " + std::string(type) + "." + std::string(engine_name) +
                   " (hash " + std::to_string(methods[i].hash) +
                   "): the engine has no such method");
        }
    }
    return missing;
}

} // namespace gd::linking
