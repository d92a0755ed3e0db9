// Linking against the stand-in engine: wrapper methods answer after the scene stage, unknown
// methods are reported by name and abort when called, builtin methods and constructors by type.
#include "classdb/Engine/Engine.h"
#include "classdb/OS/OS.h"
#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/exports.h"
#include "internal/linking/linking.h"
#include "internal/pointers/pointers.h"
#include "internal/threadsafe/threadcheck.h"
#include "support/engine_session.h"
#include "testing.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace gdx = gd::gdextension;
using gd::internal::MethodEntry;

using support::AbortOf;

// Gives each test an engine session and two ways to look for reports: Reports reads the engine's
// error log, FailureMentions the session's list of failures. They are separate, and a missing
// class method shows up in the second but not in the first.
class Linking : public support::ReloadableEngine {
protected:
    // Binds live in static tables such as gd::OS::methods and outlast the fixture, so this hook
    // clears them; pointers from a finished session must not be called in the next.
    void BeforeFinish() override { gd::linking::Unlink(); }

    // The error log lines that contain `text`.
    int Reports(std::string_view text) const {
        int count = 0;
        for (const auto& entry : session->log()) {
            // An entry counts once even when the text is in both its message and its description.
            if (entry.kind == "error" && (entry.message.find(text) != std::string::npos ||
                                          entry.description.find(text) != std::string::npos)) {
                ++count;
            }
        }
        return count;
    }
    bool FailureMentions(std::string_view text) const {
        for (const std::string& failure : session->failures()) {
            if (failure.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Linking goes by level. Level 0 makes singletons available, level 1 leaves the methods unlinked,
// and level 2 binds them. A call made too early aborts with a message that names the singleton or
// method.
TEST_F(Linking, WrapperCallsAbortBeforeTheSceneStageAndAnswerAfterIt) {
    EXPECT_EQ(AbortOf([] { (void)gd::OS::singleton(); }),
              "singleton OS asked for before the engine is linked");
    gd::linking::Init(0);
    EXPECT_TRUE(gd::linking::LinkedCore());
    EXPECT_FALSE(gd::linking::Linked());
    // The handle is taken before the methods are linked and used again after level 2. That works
    // because a call looks up its bind in the class's table at that moment, not when the handle is
    // made.
    const gd::OS os = gd::OS::singleton();
    ASSERT_FALSE(os.is_null());
    EXPECT_EQ(AbortOf([&] { (void)os.get_main_thread_id(); }),
              "OS.get_main_thread_id is not linked to the engine");

    gd::linking::Init(1);
    EXPECT_FALSE(gd::linking::Linked());
    gd::linking::Init(2);
    EXPECT_TRUE(gd::linking::Linked());
    const std::uint64_t main_id = os.get_main_thread_id();
    EXPECT_NE(main_id, 0u);
    // Called on the main thread, so the engine's two thread answers agree.
    EXPECT_EQ(os.get_thread_caller_id(), main_id);
    EXPECT_FALSE(gd::Engine::singleton().is_editor_hint());
    EXPECT_EQ(Reports("null bind"), 0);
}

TEST_F(Linking, EditorHintIsTheEngineAnswer) {
    for (const bool editor : {false, true}) {
        // The fixture's session is already running, and the editor option is given at load, so the
        // session has to end before one with other options can start.
        Finish();
        fakeengine::Options options;
        options.editor = editor;
        Load(std::move(options));
        gd::linking::Init(0);
        gd::linking::Init(2);
        EXPECT_EQ(gd::Engine::singleton().is_editor_hint(), editor);
    }
}

// The engine's description with the methods of this test's own description added to their
// classes: OS.get_ticks_msec and get_ticks_usec, which the engine has on Time only, under the
// hash their signature gives. A table asking for one of them under another hash finds nothing,
// as a name the engine lacks does.
constexpr std::string_view kTicksDescription = "tests/linking/os_ticks_api.json";

// A missing or malformed file makes parse throw, which fails the calling test at once instead of
// giving it an empty description.
nlohmann::json ReadJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Merges the extra methods into the classes of the same name and writes the result to a temporary
// file. The caller removes that file once the engine has loaded it.
std::filesystem::path DescriptionWithTicks() {
    const std::filesystem::path source(GD_SOURCE_DIR);
    nlohmann::json description = ReadJson(source / "api/extension_api.json");
    const nlohmann::json added = ReadJson(source / kTicksDescription);
    for (const nlohmann::json& extra : added.at("classes")) {
        // Tells a class that was found from one that was not; without it a misspelt class name
        // would be dropped silently and the test would fail later, at a method that does not link.
        bool merged = false;
        for (nlohmann::json& each : description["classes"]) {
            if (each["name"] == extra.at("name")) {
                for (const nlohmann::json& method : extra.at("methods")) {
                    each["methods"].push_back(method);
                }
                merged = true;
            }
        }
        EXPECT_TRUE(merged) << extra.at("name") << " is not a class of the engine's description";
    }
    // The process number in the name keeps parallel runs from overwriting each other's file.
    const std::filesystem::path written =
        std::filesystem::temp_directory_path() /
        ("linking_test_api_" + std::to_string(::getpid()) + ".json");
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(written) << description.dump();
    return written;
}

// The hash this test's own description gives a method.
std::int64_t TicksHash(std::string_view name) {
    // Looks in the first class of the added description, so the methods asked for must be listed
    // there.
    const nlohmann::json added = ReadJson(std::filesystem::path(GD_SOURCE_DIR) / kTicksDescription);
    for (const nlohmann::json& method : added.at("classes").at(0).at("methods")) {
        if (method.at("name") == name) {
            return method.at("hash").get<std::int64_t>();
        }
    }
    // ASSERT macros can't be used in a function that returns a value, so the failure is recorded
    // and a 0 returned to let the test go on.
    ADD_FAILURE() << name << " is not in " << kTicksDescription;
    return 0;
}

TEST_F(Linking, UnknownMethodsAreReportedByNameStayNullAndAbortWhenCalled) {
    Finish();
    fakeengine::Options options;
    const std::filesystem::path description = DescriptionWithTicks();
    options.api_path = description.string();
    Load(std::move(options));
    std::filesystem::remove(description);
    gd::linking::Init(0);
    gd::linking::Init(2);
    // Rows 0 and 4 match by name and hash. Row 1 has a known name under a wrong hash, which counts
    // as missing. Row 2 matches after losing its trailing underscore; row 3 loses one of two, and
    // get_thread_caller_id_ is no engine method.
    std::array<MethodEntry, 5> table{{
        {"OS", "get_main_thread_id", 3905245786},
        {"OS", "get_ticks_msec", 12345},
        {"OS", "get_thread_caller_id_", 3905245786},
        {"OS", "get_thread_caller_id__", 3905245786},
        {"OS", "get_ticks_usec", TicksHash("get_ticks_usec")},
    }};
    // Output is captured around this one call, so the exact comparison below sees no lines from
    // loading or from the first linking.
    testing::internal::CaptureStdout();
    // The scene stage has already run, so with false as the last argument the table is filled
    // during this call; true would hold it back for the editor level.
    gd::internal::LinkMethods("OS", table, false);
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_NE(table[0].bind, nullptr);
    EXPECT_EQ(table[1].bind, nullptr);
    EXPECT_NE(table[2].bind, nullptr) << "one trailing underscore is dropped";
    EXPECT_EQ(table[3].bind, nullptr) << "only one trailing underscore is dropped";
    EXPECT_NE(table[4].bind, nullptr) << "the described signature's hash finds the method";
    // One line on standard output per missing method, by its engine name, and nothing else.
    EXPECT_EQ(written, "null bind  get_ticks_msec\nnull bind  get_thread_caller_id_\n");
    EXPECT_EQ(Reports("null bind"), 0) << "the engine's own log is the engine's to write";
    EXPECT_TRUE(FailureMentions("get_ticks_msec"));
    // The misses were intended, so they are taken off the session's list once they have been
    // checked.
    session->clear_failures();

    const gd::OS os = gd::OS::singleton();
    EXPECT_EQ(gd::internal::CallMethod<std::uint64_t>(table[0], os), os.get_main_thread_id());
    EXPECT_EQ(gd::internal::CallMethod<std::uint64_t>(table[2], os), os.get_thread_caller_id());
    // The abort message uses the name as the table has it: row 3 keeps both underscores here,
    // whereas the line on standard output shows the name looked up, with one.
    EXPECT_EQ(AbortOf([&] { (void)gd::internal::CallMethod<std::uint64_t>(table[1], os); }),
              "OS.get_ticks_msec is not linked to the engine");
    EXPECT_EQ(AbortOf([&] { (void)gd::internal::CallMethod<std::uint64_t>(table[3], os); }),
              "OS.get_thread_caller_id__ is not linked to the engine");
}

// A table marked as editor-only stays empty even when the earlier levels are done, and level 3
// fills it.
TEST_F(Linking, EditorOnlyTablesWaitForTheEditorLevel) {
    gd::linking::Init(0);
    gd::linking::Init(2);
    // Made after the scene stage, so only the editor-only link below can fill it.
    std::array<MethodEntry, 1> table{{{"OS", "get_main_thread_id", 3905245786}}};
    EXPECT_TRUE(gd::linking::IsEditorOnlyClass("EditorInterface"));
    EXPECT_TRUE(gd::linking::IsEditorOnlyClass("ScriptEditorBase"));
    EXPECT_FALSE(gd::linking::IsEditorOnlyClass("OS"));
    // Containing the word Editor is not enough to be an editor-only class, so the check is more
    // than a search for that word.
    EXPECT_FALSE(gd::linking::IsEditorOnlyClass("Editor"));
    // OS is not an editor-only class, so the flag alone holds this table back. Level 3 writes into
    // this same array, which therefore has to be alive until then.
    gd::internal::LinkMethods("OS", table, true);
    EXPECT_EQ(table[0].bind, nullptr);
    gd::linking::Init(3);
    EXPECT_TRUE(gd::linking::LinkedEditor());
    EXPECT_NE(table[0].bind, nullptr);
}

TEST_F(Linking, BuiltinMethodsAndConstructorsByType) {
    // Before level 0 a lookup gives null and does not abort, unlike asking for a singleton.
    EXPECT_EQ(gd::linking::BuiltinMethod("Array", "size"), nullptr);
    // Level 0 is enough for builtin types; class methods need level 2.
    gd::linking::Init(0);
    struct Row {
        std::string_view type;
        std::string_view method;
    };
    for (const Row& row : {Row{"Array", "size"}, Row{"String", "length"}, Row{"Dictionary", "keys"},
                           Row{"PackedByteArray", "duplicate"}, Row{"Callable", "get_method"},
                           Row{"StringName", "casecmp_to"}}) {
        EXPECT_NE(gd::linking::BuiltinMethod(row.type, row.method), nullptr)
            << row.type << "." << row.method;
    }
    EXPECT_EQ(gd::linking::BuiltinMethod("Array", "no_such_method"), nullptr);
    EXPECT_EQ(gd::linking::BuiltinMethod("NoSuchType", "size"), nullptr);
    EXPECT_NE(gd::linking::BuiltinConstructor("Array", 0), nullptr);
    EXPECT_NE(gd::linking::BuiltinConstructor("String", 1), nullptr);
    EXPECT_NE(gd::linking::BuiltinConstructor("bool", 0), nullptr);
    // Constructors are asked for by index, and an index past the type's last one or below zero
    // gives null, as an unknown type does.
    EXPECT_EQ(gd::linking::BuiltinConstructor("Array", 13), nullptr);
    EXPECT_EQ(gd::linking::BuiltinConstructor("Array", -1), nullptr);
    EXPECT_EQ(gd::linking::BuiltinConstructor("NoSuchType", 0), nullptr);
    // A lookup that finds nothing leaves no error in the log, so callers have to check for null
    // themselves.
    EXPECT_EQ(Reports("builtin method"), 0);
}

TEST_F(Linking, MissingBuiltinMethodIsReportedAndStaysNull) {
    gd::linking::Init(0);
    // All three rows use the hash of Array.size, so the name alone makes the second one fail. The
    // third loses its trailing underscore, as class methods do, and ends up with the same pointer
    // as the first.
    const std::array<gd::api::BuiltinMethodInfo, 3> methods{{
        {"size", 3173160232, "int", true, false, false, 0},
        {"no_such_method", 3173160232, "int", true, false, false, 0},
        {"size_", 3173160232, "int", true, false, false, 0},
    }};
    std::array<gdx::PtrBuiltInMethod, 3> slots{};
    // The return value is the number of methods not found, here 1 of 3; slots line up with methods
    // by index.
    EXPECT_EQ(gd::linking::LinkBuiltinMethods("Array", methods, slots), 1u);
    EXPECT_EQ(slots[0], gd::linking::BuiltinMethod("Array", "size"));
    EXPECT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(slots[2], slots[0]);
    // A missing builtin method goes to the engine's error log, with its type and hash, while a
    // missing class method is printed on standard output.
    EXPECT_EQ(Reports("builtin method Array.no_such_method (hash 3173160232)"), 1);
    session->clear_failures();

    std::array<gdx::PtrBuiltInMethod, 2> short_slots{};
    // The sizes are compared up front, so a table that is too short aborts with both counts
    // instead of being written past its end.
    EXPECT_EQ(AbortOf([&] { gd::linking::LinkBuiltinMethods("Array", methods, short_slots); }),
              "builtin method table of Array has 2 slots for 3 methods");
}

TEST_F(Linking, UnlinkForgetsEverythingAndANewStartLinksAgain) {
    gd::linking::Init(0);
    gd::linking::Init(2);
    // Makes sure there was a bind to forget; otherwise the null checks after Unlink would prove
    // nothing.
    ASSERT_NE(gd::OS::methods[1].bind, nullptr);
    gd::linking::Unlink();
    EXPECT_FALSE(gd::linking::LinkedCore());
    EXPECT_FALSE(gd::linking::Linked());
    for (const MethodEntry& entry : gd::OS::methods) {
        EXPECT_EQ(entry.bind, nullptr) << entry.name;
    }
    EXPECT_EQ(gd::linking::BuiltinMethod("Array", "size"), nullptr);
    EXPECT_EQ(gd::linking::BuiltinConstructor("Array", 0), nullptr);
    EXPECT_EQ(AbortOf([] { (void)gd::OS::singleton(); }),
              "singleton OS asked for before the engine is linked");

    // A new session stands for a restarted engine. Both levels have to run again, since Unlink put
    // the linking back to its first state.
    Finish();
    Load(fakeengine::Options{});
    gd::linking::Init(0);
    gd::linking::Init(2);
    EXPECT_EQ(gd::OS::singleton().get_main_thread_id(), gd::OS::singleton().get_thread_caller_id());
}

// A step added while the steps are running waits for the next start. In the first start the outer
// step runs and adds an inner one, giving runs 1 and late 0. After Unlink the second start runs
// both, giving 2 and 1, and the inner step added that time is left waiting.
TEST_F(Linking, SceneStageRunsItsStepsOnceAndLaterStepsNextTime) {
    int runs = 0;
    int late = 0;
    // The list is shared by the whole process, so it is emptied to leave this test's step as the
    // one that runs.
    gd::linking::Links().clear();
    gd::linking::Links().push_back([&] {
        ++runs;
        gd::linking::Links().push_back([&] { ++late; });
    });
    gd::linking::Init(0);
    gd::linking::Init(2);
    // Repeating the level without Unlink must not run the steps again.
    gd::linking::Init(2);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(late, 0);
    // Unlink allows another start but keeps the list of steps, otherwise runs would stay at 1.
    gd::linking::Unlink();
    gd::linking::Init(0);
    gd::linking::Init(2);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(late, 1);
    // The steps refer to the local counters above, so they must be gone before this function
    // returns.
    gd::linking::Links().clear();
}

} // namespace
