// The receivers and callback exports: argument reordering, validity flags, property lists, and
// what happens when a handler is missing or fails.
#include "internal/base/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "stub_engine.h"
#include "support/crash_setting.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

using namespace gd::gdextension;
using namespace gd::gdextension::receivers;

// Unlike Loaded, this fixture also clears On, the global handler table, so that no test sees a
// handler set by another.
class Receivers : public testing::Test {
protected:
    void SetUp() override {
        // Other subsystems install their handlers when the library loads; start from none.
        On = Callbacks{};
        stub::Reset();
        Initialization initialization{};
        ASSERT_EQ(stub::Load(&initialization), 1);
    }
    void TearDown() override {
        On = Callbacks{};
        // The blocks are checked before Reset, which would otherwise clear away the evidence.
        EXPECT_TRUE(stub::state().live_blocks.empty()) << "engine memory left behind";
        stub::Reset();
    }
};

// Handlers are plain functions; what they see goes through these.
CallErrorType error_to_set = 0;
// These keep their values from test to test, so a test sets those its handlers read before it
// makes the call.
std::int32_t argument_to_set = 0;
String text_to_return;
PropertyList list_to_return = nullptr;

// The first two fields are what the handler writes into its error record; the last two are what
// the receiver must then tell the engine.
struct StringifyCase {
    CallErrorType type;
    std::int32_t argument;
    Bool valid;
    bool text_passed;
};

TEST_F(Receivers, CallableStringifyFlagsAndText) {
    On.Callables.Stringify = [](FunctionID function, CallError* error) {
        EXPECT_EQ(function, 42u);
        error->type = error_to_set;
        error->argument = argument_to_set;
        return text_to_return;
    };
    // The flag follows the error type alone, while the text needs both type and argument to be 0.
    // So {0, 3} answers valid with no text, and {2, 0} answers neither.
    const StringifyCase cases[] = {
        {0, 0, 1, true},
        {2, 0, 0, false},
        {0, 3, 1, false}, // an argument without a type keeps the flag but not the text
        {5, 1, 0, false},
    };
    for (const StringifyCase& c : cases) {
        error_to_set = c.type;
        argument_to_set = c.argument;
        text_to_return = String{99};
        // 7 and 12345 are values no case expects, so a flag or text the receiver failed to write
        // would show. A text held back must be written as 0, not left as it was.
        Bool valid = 7;
        String out{12345};
        callable_stringify(reinterpret_cast<void*>(42), &valid, &out);
        EXPECT_EQ(valid, c.valid) << c.type << "/" << c.argument;
        EXPECT_EQ(out.raw, c.text_passed ? 99u : 0u) << c.type << "/" << c.argument;
    }
}

TEST_F(Receivers, CallableArgumentCountFlagsAndCount) {
    On.Callables.ArgumentCount = [](FunctionID, CallError* error) -> Int {
        error->type = error_to_set;
        return 3;
    };
    // The handler returns 3 both times. With error type 0 the count passes through; with type 1 it
    // is replaced by -1 and the flag is cleared.
    error_to_set = 0;
    Bool valid = 0;
    EXPECT_EQ(callable_get_argument_count(nullptr, &valid), 3);
    EXPECT_EQ(valid, 1);
    error_to_set = 1;
    EXPECT_EQ(callable_get_argument_count(nullptr, &valid), -1);
    EXPECT_EQ(valid, 0);
}

TEST_F(Receivers, CallableCallPassesArgumentsInHandlerOrder) {
    // The engine passes arguments, count, result; the handler takes result, count, arguments. The
    // user data pointer becomes the function id by its numeric value, here 7.
    On.Callables.Call = [](FunctionID function, Variant* result, Int count,
                           const Variant* const* arguments, CallError* error) {
        EXPECT_EQ(function, 7u);
        // A wrong count leaves the handler here, before the arguments are indexed. ASSERT_EQ can
        // be used because this lambda returns nothing; handlers that return a value use EXPECT_EQ.
        ASSERT_EQ(count, 2);
        result->raw[0] = arguments[0]->raw[0] + arguments[1]->raw[0];
        error->type = 0;
    };
    Variant a{{10, 0, 0}};
    Variant b{{5, 0, 0}};
    const ConstVariantPtr arguments[] = {&a, &b};
    Variant result{};
    // The type starts at 9, so the 0 seen afterwards must have come through the handler's error
    // pointer.
    CallError error{9, 0, 0};
    callable_call(reinterpret_cast<void*>(7), arguments, 2, &result, &error);
    EXPECT_EQ(result.raw[0], 15u);
    EXPECT_EQ(error.type, 0);
}

TEST_F(Receivers, PropertyListNullEmptyAndFull) {
    // Each part of the test puts a list here, and the receiver takes it over: it passes the
    // entries to the engine and releases the list record around them.
    On.Extension.Instance.PropertyList = [](ExtensionInstanceID) { return list_to_return; };

    list_to_return = nullptr;
    // 99 shows that the receiver writes the count itself, even when there is no list.
    std::uint32_t count = 99;
    EXPECT_EQ(extension_instance_property_list(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);

    list_to_return = gd_property_list_make(0);
    // The entries pointer is read before the call because the list record doesn't outlive it. The
    // same goes for the full list below.
    const PropertyInfo* empty_entries = list_to_return->entries;
    count = 99;
    const PropertyInfo* entries = extension_instance_property_list(nullptr, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(entries, empty_entries);
    // The engine hands back only the entries and their count, so this must release everything that
    // is still out. No blocks remaining also shows that the list record went earlier.
    class_free_property_list_func(nullptr, entries, count);
    EXPECT_TRUE(stub::state().live_blocks.empty());

    list_to_return = gd_property_list_make(3);
    for (int i = 0; i < 3; ++i) {
        gd_property_list_push(list_to_return, 2, StringName{1u + i}, StringName{}, 0, String{}, 6,
                              0);
    }
    const PropertyInfo* full_entries = list_to_return->entries;
    entries = extension_instance_property_list(nullptr, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(entries, full_entries);
    // Only the entries and their cells are still out: 3 cells per entry plus the entry array.
    EXPECT_EQ(stub::state().live_blocks.size(), 3u * 3u + 1u);
    class_free_property_list_func(nullptr, entries, count);
    EXPECT_TRUE(stub::state().live_blocks.empty());
}

TEST_F(Receivers, PropertyValidationWrapsTheEngineRecord) {
    // The engine passes one bare record, but the handler expects a list. The receiver presents the
    // record as a list that is full with one entry and has no metadata, so the usual
    // gd_property_info readers work on it.
    On.Extension.Instance.PropertyValidation = [](ExtensionInstanceID instance,
                                                  PropertyList list) -> Bool {
        EXPECT_EQ(instance, 5u);
        EXPECT_EQ(list->count, 1);
        EXPECT_EQ(list->capacity, 1);
        EXPECT_EQ(list->metadata, nullptr);
        EXPECT_EQ(gd_property_info_type(list), 9u);
        EXPECT_EQ(gd_property_info_name(list).raw, 1234u);
        EXPECT_EQ(gd_property_info_usage(list), 6u);
        return 1;
    };
    StringName name{1234};
    StringName class_name{};
    String hint{};
    // The record holds pointers to the names and the hint, not their values, so these locals must
    // live through the call. The handler sees 1234 by reading through the name pointer.
    PropertyInfo engine_record{9, &name, &class_name, 0, &hint, 6};
    EXPECT_EQ(extension_instance_property_validation(reinterpret_cast<void*>(5), &engine_record),
              1);
}

TEST_F(Receivers, InstanceStringifyZeroGivesEmptyTextAndFlagZero) {
    On.Extension.Instance.Stringify = [](ExtensionInstanceID) { return text_to_return; };
    // A raw value of 0 from the handler means it has no text of its own.
    text_to_return = String{0};
    Bool valid = 7;
    String out{};
    extension_instance_stringify(nullptr, &valid, &out);
    EXPECT_EQ(valid, 0);
    // Even with the flag at 0 the engine gets a real, empty String here, whereas
    // callable_stringify writes a raw 0 when it holds the text back. The assertion stops the test
    // before a 0 is looked up as text.
    ASSERT_NE(out.raw, 0u);
    EXPECT_EQ(stub::TextOf(out.raw), "");

    // A value that fills all 64 bits shows that nothing is cut off on the way to the engine.
    text_to_return = String{0x1122334455667788};
    extension_instance_stringify(nullptr, &valid, &out);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(out.raw, 0x1122334455667788u);
}

TEST_F(Receivers, NamesAreReadOutOfTheirPointersAndVariantsCopied) {
    // The engine passes the name and the value by pointer; the handler takes both by value.
    // Checking the first and last words of the variant shows that all of its width was copied.
    On.Extension.Instance.Set = [](ExtensionInstanceID instance, StringName name,
                                   Variant value) -> Bool {
        EXPECT_EQ(instance, 3u);
        EXPECT_EQ(name.raw, 0xABCu);
        EXPECT_EQ(value.raw[0], 4u);
        EXPECT_EQ(value.raw[2], 6u);
        return 1;
    };
    On.Extension.Class.Caller = [](ExtensionClassID extension_class, StringName name,
                                   std::uint32_t hash) -> std::uintptr_t {
        // The sum depends on all three inputs: 1 + 0xABC + 2 is 2751. A name passed on as its
        // address would give some other number.
        return extension_class + name.raw + hash;
    };
    StringName name{0xABC};
    Variant value{{4, 5, 6}};
    EXPECT_EQ(extension_instance_set(reinterpret_cast<void*>(3), &name, &value), 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(
                  extension_class_caller(reinterpret_cast<void*>(1), &name, 2)),
              1u + 0xABC + 2);
}

TEST_F(Receivers, ScriptMethodArgumentCountSetsTheValidityFlag) {
    // This handler has no error record to refuse with, so the flag is set to 1 once it has
    // answered. The count is the name's raw value, 4, which also shows that the name was read
    // through its pointer.
    On.Extension.Script.MethodArgumentCount = [](ExtensionInstanceID, StringName name) -> Int {
        return static_cast<Int>(name.raw);
    };
    StringName name{4};
    Bool valid = 0;
    EXPECT_EQ(extension_script_get_method_argument_count(nullptr, &name, &valid), 4);
    EXPECT_EQ(valid, 1);
}

TEST_F(Receivers, AScriptCallIsAnsweredAsAMissingMethodNeverAsANumberedOne) {
    // Static because a handler is a plain function pointer and its lambda can't capture a local.
    // It is set again below since a static keeps its value if the test is repeated in one process.
    static bool reached = false;
    reached = false;
    On.Extension.Instance.DynamicCall = [](ExtensionInstanceID, FunctionID, Variant*, Int,
                                           const Variant* const*, CallError*) { reached = true; };
    StringName name{1};
    Variant result{};
    // The record starts as a success with 5 in its other fields, so the receiver has to overwrite
    // all three to pass.
    CallError error{call_error::ok, 5, 5};
    extension_script_call(reinterpret_cast<void*>(3), &name, nullptr, 0, &result, &error);
    EXPECT_FALSE(reached) << "a name's address reached the method call as its id";
    EXPECT_EQ(error.type, call_error::invalid_method);
    EXPECT_EQ(error.argument, 0);
    EXPECT_EQ(error.expected, 0);
}

TEST_F(Receivers, ClassCreateNormalisesTheNotifyFlag) {
    On.Extension.Class.Create = [](ExtensionClassID id, Bool notify) -> ObjectPtr {
        EXPECT_EQ(notify, 1);
        return reinterpret_cast<ObjectPtr>(id);
    };
    // Any nonzero flag means true to the engine's side, so 200 must reach the handler as 1. The
    // object it returns comes back unchanged.
    EXPECT_EQ(extension_class_create(reinterpret_cast<void*>(8), 200),
              reinterpret_cast<ObjectPtr>(8));
}

// Every export with a missing handler reports it and answers a harmless default.
TEST_F(Receivers, MissingHandlersReportAndReturnDefaults) {
    // SetUp emptied On and this test sets nothing, so each call below finds its handler missing.
    CallError error{};
    Variant result{};
    gd_on_callable_call(1, &result, 0, nullptr, &error);
    EXPECT_EQ(error.type, call_error::invalid_method);
    EXPECT_EQ(gd_on_callable_validation(1), 0);
    EXPECT_EQ(gd_on_callable_hash(1), 0u);
    // Cleared because the first call already left an error here, which would let the next check
    // pass without a new one.
    error = CallError{};
    EXPECT_EQ(gd_on_callable_get_argument_count(1, &error), -1);
    EXPECT_NE(error.type, 0);
    EXPECT_EQ(gd_on_extension_instance_property_list(1), nullptr);
    EXPECT_EQ(gd_on_extension_class_create(1, 0), nullptr);
    EXPECT_EQ(gd_on_extension_instance_stringify(1).raw, 0u);
    // These two have no result and no error record, so the report is the only sign that a handler
    // was missing.
    gd_on_first_frame();
    gd_on_worker_thread_pool_task(nullptr);

    const auto& reports = stub::state().reports;
    // Nine calls, nine reports, in the order of the calls: 7 is the first frame and 8 the worker
    // task.
    ASSERT_EQ(reports.size(), 9u);
    EXPECT_EQ(reports[0].message, "no handler is set for On.Callables.Call");
    EXPECT_EQ(reports[7].message, "no handler is set for On.MainLoop.FirstFrame");
    EXPECT_EQ(reports[8].message, "no handler is set for On.Threading.Run");
    for (const auto& report : reports) {
        EXPECT_FALSE(report.warning);
        EXPECT_FALSE(report.description.has_value());
    }
}

TEST_F(Receivers, ExceptionsNeverEscapeAndAreReported) {
    // The three handlers throw the three kinds that must be told apart: the library's own abort, a
    // standard exception, and a value that is no exception object at all.
    On.Callables.Call = [](FunctionID, Variant*, Int, const Variant* const*, CallError*) {
        gd::Fail("the callable broke");
    };
    On.Extension.Instance.Get = [](ExtensionInstanceID, StringName, Variant*) -> Bool {
        throw std::runtime_error("plain failure");
    };
    On.MainLoop.EveryFrame = [] { throw 17; };

    CallError error{};
    Variant result{};
    EXPECT_NO_THROW(gd_on_callable_call(1, &result, 0, nullptr, &error));
    // Call returns nothing, so its failure reaches the engine through the error record; Get
    // answers 0 instead.
    EXPECT_EQ(error.type, call_error::invalid_method);
    StringName name{};
    EXPECT_EQ(extension_instance_get(nullptr, &name, &result), 0);
    EXPECT_NO_THROW(gd_on_every_frame());

    const auto& reports = stub::state().reports;
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].message, "the callable broke");
    // An abort carries the place where it was raised, so its report points at the handler's own
    // source file and line.
    ASSERT_TRUE(reports[0].file.has_value());
    EXPECT_NE(reports[0].file->find("receivers_test.cpp"), std::string::npos);
    EXPECT_GT(reports[0].line, 0);
    EXPECT_EQ(reports[1].message, "plain failure");
    // A standard exception carries no such place, so the report names the handler that threw it.
    EXPECT_EQ(reports[1].function, "On.Extension.Instance.Get");
    // A thrown 17 has no message to read, so a fixed text stands in for it.
    EXPECT_EQ(reports[2].message, "unknown exception");
}

// A handler that answers with a value and an error record and fails is reported under its own
// name; the engine gets the fallback and an error, never the partial answer.
TEST_F(Receivers, AnsweringHandlersThatFailAreReportedAndAnswerAnError) {
    On.Callables.Stringify = [](FunctionID, CallError*) -> String {
        throw std::runtime_error("the text broke");
    };
    On.Callables.ArgumentCount = [](FunctionID, CallError*) -> Int { throw 5; };
    On.Extension.Script.PropertyType = [](StringName, CallError*) -> VariantType {
        throw std::runtime_error("the type broke");
    };
    // Each case holds the name the report must carry, a call that tells whether the fallback came
    // back, and the expected message. The fallbacks differ by type: a raw 0, -1 and the nil type.
    struct Case {
        const char* handler;
        bool (*answers_fallback)(CallError* error);
        const char* message;
    };
    const Case cases[] = {
        {"On.Callables.Stringify",
         [](CallError* error) { return gd_on_callable_stringify(3, error).raw == 0; },
         "the text broke"},
        {"On.Callables.ArgumentCount",
         [](CallError* error) { return gd_on_callable_get_argument_count(3, error) == -1; },
         "unknown exception"},
        {"On.Extension.Script.PropertyType",
         [](CallError* error) {
             return gd_on_extension_script_get_property_type(StringName{}, error) ==
                    variant_type::nil;
         },
         "the type broke"},
    };
    for (const Case& each : cases) {
        // Cleared for each case so that the count of one below belongs to this handler alone.
        stub::state().reports.clear();
        CallError error{};
        // Starts false, so if the call throws and the assignment never happens, the fallback check
        // fails too.
        bool fallback = false;
        EXPECT_NO_THROW(fallback = each.answers_fallback(&error)) << each.handler;
        EXPECT_TRUE(fallback) << each.handler;
        EXPECT_EQ(error.type, call_error::invalid_method) << each.handler;
        const auto& reports = stub::state().reports;
        ASSERT_EQ(reports.size(), 1u) << each.handler;
        EXPECT_EQ(reports[0].message, each.message) << each.handler;
        EXPECT_EQ(reports[0].function, each.handler);
    }
}

// Under GDTRACEBACK=crash the receivers catch nothing: an abort ends the process at the throw,
// for a receiver with a result, one without, a call that answers through its error record, and
// the handlers that answer with a value and an error record both.
TEST_F(Receivers, UnderTheCrashSettingAnExceptionEndsTheProcess) {
    // The same handlers as in the tests above, but now the exception must get out of the receiver
    // instead of becoming a report and a fallback.
    On.Callables.Call = [](FunctionID, Variant*, Int, const Variant* const*, CallError*) {
        gd::Fail("the callable broke");
    };
    On.Extension.Instance.Get = [](ExtensionInstanceID, StringName, Variant*) -> Bool {
        throw std::runtime_error("plain failure");
    };
    On.MainLoop.EveryFrame = [] { gd::Fail("the frame broke"); };
    On.Callables.Stringify = [](FunctionID, CallError*) -> String { gd::Fail("the text broke"); };
    On.Callables.ArgumentCount = [](FunctionID, CallError*) -> Int {
        throw std::runtime_error("the count broke");
    };
    On.Extension.Script.PropertyType = [](StringName, CallError*) -> VariantType {
        gd::Fail("the type broke");
    };
    // The first field only labels the case. run is a plain function pointer, so each case makes
    // its own locals and captures nothing.
    struct Case {
        const char* receiver;
        void (*run)();
        const char* message;
    };
    // Some cases enter through the engine-facing receiver and others call the export directly, so
    // neither layer may catch the exception.
    const Case cases[] = {
        {"call",
         [] {
             CallError error{};
             Variant result{};
             gd_on_callable_call(1, &result, 0, nullptr, &error);
         },
         "the callable broke"},
        {"with a result",
         [] {
             StringName name{};
             Variant result{};
             (void)extension_instance_get(nullptr, &name, &result);
         },
         "plain failure"},
        {"without a result", [] { gd_on_every_frame(); }, "the frame broke"},
        {"callable text",
         [] {
             Bool valid = 0;
             String out{};
             callable_stringify(reinterpret_cast<void*>(3), &valid, &out);
         },
         "the text broke"},
        {"callable argument count",
         [] {
             Bool valid = 0;
             (void)callable_get_argument_count(reinterpret_cast<void*>(3), &valid);
         },
         "the count broke"},
        {"script property type",
         [] {
             CallError error{};
             (void)gd_on_extension_script_get_property_type(StringName{}, &error);
         },
         "the type broke"},
    };
    for (const Case& each : cases) {
        // The loop goes on to the next case after each death, so the process that ends can't be
        // the one running the tests. The message ties the death to the handler's own exception and
        // not to some other crash.
        support::ExpectDeathUnderCrashSetting(each.receiver, each.run, each.message);
    }
}

TEST_F(Receivers, ReportsGoToStandardErrorBeforeTheEngineIsKnown) {
    // Undoes the load done by SetUp, so the library has no engine to report to. TearDown resets
    // once more, which must do no harm.
    stub::Reset();
    testing::internal::CaptureStderr();
    // On is empty here, so the missing handler supplies the report whose destination is being
    // tested.
    gd_on_every_frame();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("no handler is set for On.MainLoop.EveryFrame"), std::string::npos);
}

} // namespace
