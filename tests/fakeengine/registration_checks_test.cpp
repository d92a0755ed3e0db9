// The stand-in's class database driven by hand-made registrations: every field of a method,
// signal and property copied so the caller may free its own at once, and the descriptions a real
// engine would refuse or misread failing by name with nothing recorded.
#include "core/classdb.h"
#include "testing.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::testing::Session;

constexpr std::uint32_t usage_default = 6;
constexpr std::uint32_t usage_class_is_enum = 65536;
constexpr std::uint32_t hint_enum = 2;
constexpr std::uint32_t hint_node_type = 34;

// A StringName the test owns, released when it goes.
class Name {
public:
    explicit Name(std::u32string_view text) { fakeengine::name_make(&entry_, text); }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    ~Name() {
        fakeengine::Engine::current()->names.release(static_cast<fakeengine::NameEntry*>(entry_),
                                                     "test");
    }
    void* get() noexcept { return &entry_; }

private:
    void* entry_ = nullptr;
};

// A String the test owns, destroyed when it goes.
class Text {
public:
    explicit Text(std::u32string text) { fakeengine::string_make(&data_, std::move(text), "test"); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { fakeengine::string_destroy(&data_, "test"); }
    void* get() noexcept { return &data_; }

private:
    void* data_ = nullptr;
};

void called(void*, gdx::ClassInstancePtr, const gdx::ConstVariantPtr*, gdx::Int, gdx::VariantPtr,
            gdx::CallError*) {}

// What a library hands over for one method, every array in memory the test frees right after.
struct MethodParts {
    Name name{U"aim"};
    Name first{U"arg_1"};
    Name second{U"arg_2"};
    Name result_name{U"result"};
    Name no_class{U""};
    Name node_class{U"Node"};
    Text empty{U""};
    Text node_text{U"Node"};
    gdx::PropertyInfo arguments[2] = {
        {fakeengine::Int, first.get(), no_class.get(), 0, empty.get(), usage_default},
        {fakeengine::ObjectType, second.get(), node_class.get(), hint_node_type, node_text.get(),
         usage_default},
    };
    gdx::ClassMethodArgumentMetadata metadata[2] = {gdx::argument_metadata::int32, 0};
    gdx::PropertyInfo result{fakeengine::Float, result_name.get(), no_class.get(), 0,
                             empty.get(),       usage_default};
    fakeengine::Variant default_value{};
    gdx::VariantPtr defaults[1] = {&default_value};
    gdx::ClassMethodInfo info{};

    MethodParts() {
        default_value.type = fakeengine::Int;
        default_value.as<std::int64_t>() = 3;
        info.name = name.get();
        info.method_user_data = this;
        info.call = &called;
        info.method_flags = gdx::method_flag::normal | gdx::method_flag::constant;
        info.has_return_value = 1;
        info.return_value_info = &result;
        info.return_value_metadata = gdx::argument_metadata::real_is_double;
        info.argument_count = 2;
        info.arguments_info = arguments;
        info.arguments_metadata = metadata;
        info.default_argument_count = 1;
        info.default_arguments = defaults;
    }
};

class FakeEngineRegistrationChecks : public ::testing::Test {
protected:
    void SetUp() override {
        Name cls(U"CheckedNode");
        Name parent(U"Node");
        gdx::ClassCreationInfo5 info{};
        info.is_exposed = 1;
        session.function<fn::classdb_register_extension_class5>(
            "classdb_register_extension_class5")(library(), cls.get(), parent.get(), &info);
        ASSERT_NE(session.registered_class("CheckedNode"), nullptr);
    }
    void TearDown() override {
        {
            Name cls(U"CheckedNode");
            session.function<fn::classdb_unregister_extension_class>(
                "classdb_unregister_extension_class")(library(), cls.get());
        }
        EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
    }

    void* library() { return &session.engine().extension; }
    const fakeengine::ExtensionClass& recorded() {
        return *session.registered_class("CheckedNode");
    }

    void register_method(const gdx::ClassMethodInfo& info) {
        Name cls(U"CheckedNode");
        session.function<fn::classdb_register_extension_class_method>(
            "classdb_register_extension_class_method")(library(), cls.get(), &info);
    }
    void register_signal(std::u32string_view name, const gdx::PropertyInfo* arguments,
                         gdx::Int count) {
        Name cls(U"CheckedNode");
        Name signal(name);
        session.function<fn::classdb_register_extension_class_signal>(
            "classdb_register_extension_class_signal")(library(), cls.get(), signal.get(),
                                                       arguments, count);
    }
    void register_property(const gdx::PropertyInfo* info) {
        Name cls(U"CheckedNode");
        Name none(U"");
        session.function<fn::classdb_register_extension_class_property>(
            "classdb_register_extension_class_property")(library(), cls.get(), info, none.get(),
                                                         none.get());
    }

    // The one failure recorded since the last call, which must contain `text`.
    void expect_one_failure(std::string_view text) {
        const std::vector<std::string> failures = session.failures();
        ASSERT_EQ(failures.size(), 1u) << (failures.empty() ? "none" : failures.back());
        EXPECT_NE(failures.front().find(text), std::string::npos) << failures.front();
        session.clear_failures();
    }

    Session session;
};

TEST_F(FakeEngineRegistrationChecks, AMethodIsCopiedInFullAndOutlivesWhatTheLibraryFrees) {
    {
        MethodParts parts;
        register_method(parts.info);
    }
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    const fakeengine::ExtensionMethod* method = recorded().find_method("aim");
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(method->arguments.size(), 2u);
    const fakeengine::ExtensionArgument& target = method->arguments[1];
    EXPECT_EQ(target.name, "arg_2");
    EXPECT_EQ(target.class_name, "Node");
    EXPECT_EQ(target.hint, hint_node_type);
    EXPECT_EQ(target.hint_string, "Node");
    EXPECT_EQ(method->arguments[0].metadata, gdx::argument_metadata::int32);
    EXPECT_EQ(method->result.metadata, gdx::argument_metadata::real_is_double);
    EXPECT_TRUE(method->is_const());
    EXPECT_FALSE(method->is_static());
    EXPECT_FALSE(method->is_vararg());
    EXPECT_EQ(session.registration_dump(fakeengine::DumpDetail::full),
              "class CheckedNode : Node exposed\n"
              "  method aim(arg_1: int class=\"\" hint=0 \"\" usage=6 meta=3, "
              "arg_2: Object class=\"Node\" hint=34 \"Node\" usage=6 meta=0) "
              "-> result: float class=\"\" hint=0 \"\" usage=6 meta=10 "
              "flags=5(normal,const) defaults=1 [int 3]\n");
    EXPECT_EQ(session.registration_dump(),
              "class CheckedNode : Node exposed\n"
              "  method aim(arg_1: int usage=6, arg_2: Object usage=6) -> result: float usage=6 "
              "flags=5\n");
}

TEST_F(FakeEngineRegistrationChecks, AMethodARealEngineWouldMisreadIsRefusedByName) {
    struct Case {
        const char* what;
        std::function<void(MethodParts&)> spoil;
        const char* failure;
    };
    const Case cases[] = {
        {"null name", [](MethodParts& m) { m.info.name = nullptr; },
         "a method of CheckedNode has a null name"},
        {"no call", [](MethodParts& m) { m.info.call = nullptr; }, "has no call function"},
        {"unknown flag", [](MethodParts& m) { m.info.method_flags = 64; },
         "method CheckedNode.aim has unknown flags 64"},
        {"count without arguments", [](MethodParts& m) { m.info.arguments_info = nullptr; },
         "has a count of 2 arguments but no argument info"},
        {"count without metadata", [](MethodParts& m) { m.info.arguments_metadata = nullptr; },
         "has a count of 2 arguments but no argument metadata"},
        {"result without info", [](MethodParts& m) { m.info.return_value_info = nullptr; },
         "returns a value but gives no result info"},
        {"info without result", [](MethodParts& m) { m.info.has_return_value = 0; },
         "gives result info but says it returns nothing"},
        {"null argument name", [](MethodParts& m) { m.arguments[0].name = nullptr; },
         "method CheckedNode.aim argument 1 has a null name"},
        {"null class name", [](MethodParts& m) { m.arguments[1].class_name = nullptr; },
         "argument 2 has a null class name"},
        {"null hint string", [](MethodParts& m) { m.result.hint_string = nullptr; },
         "method CheckedNode.aim result has a null hint string"},
        {"unknown variant type", [](MethodParts& m) { m.arguments[1].type = 39; },
         "argument 2 has unknown variant type 39"},
        {"class on an integer",
         [](MethodParts& m) { m.arguments[0].class_name = m.node_class.get(); },
         "argument 1 (int) names class \"Node\""},
        {"class on a result float",
         [](MethodParts& m) { m.result.class_name = m.node_class.get(); },
         "result (float) names class \"Node\""},
        {"unknown metadata", [](MethodParts& m) { m.metadata[0] = 13; },
         "argument 1 has unknown argument metadata 13"},
        {"real metadata on an integer",
         [](MethodParts& m) { m.metadata[0] = gdx::argument_metadata::real_is_float; },
         "argument 1 has metadata 9 on a value of type int"},
        {"integer metadata on an object",
         [](MethodParts& m) { m.metadata[1] = gdx::argument_metadata::int64; },
         "argument 2 has metadata 4 on a value of type Object"},
        {"more defaults than arguments", [](MethodParts& m) { m.info.default_argument_count = 3; },
         "has 3 default arguments for 2 arguments"},
        {"defaults without values", [](MethodParts& m) { m.info.default_arguments = nullptr; },
         "has a count of 1 default arguments but no values"},
        {"null default", [](MethodParts& m) { m.defaults[0] = nullptr; },
         "default argument 1 is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            MethodParts parts;
            c.spoil(parts);
            register_method(parts.info);
        }
        expect_one_failure(c.failure);
        EXPECT_TRUE(recorded().methods.empty());
    }
    // A method the engine already holds is not replaced.
    for (int i = 0; i < 2; ++i) {
        MethodParts parts;
        register_method(parts.info);
    }
    expect_one_failure("method CheckedNode.aim registered twice");
    EXPECT_EQ(recorded().methods.size(), 1u);
}

TEST_F(FakeEngineRegistrationChecks, AnIntegerMayNameItsEnumerationsClass) {
    struct Case {
        const char* method;
        std::uint32_t hint;
        std::uint32_t usage;
    };
    for (const Case& c : {Case{"by_usage", 0, usage_default | usage_class_is_enum},
                          Case{"by_hint", hint_enum, usage_default}}) {
        SCOPED_TRACE(c.method);
        MethodParts parts;
        Name method(std::u32string(c.method, c.method + std::strlen(c.method)));
        Name enumeration(U"CheckedNode.Pace");
        parts.info.name = method.get();
        parts.arguments[0].class_name = enumeration.get();
        parts.arguments[0].hint = c.hint;
        parts.arguments[0].usage = c.usage;
        register_method(parts.info);
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
        const fakeengine::ExtensionMethod* recorded_method = recorded().find_method(c.method);
        ASSERT_NE(recorded_method, nullptr);
        EXPECT_EQ(recorded_method->arguments[0].class_name, "CheckedNode.Pace");
    }
}

TEST_F(FakeEngineRegistrationChecks, SignalArgumentsAreCopiedAndCheckedLikeMethodArguments) {
    Name first(U"arg1");
    Name second(U"arg2");
    Name no_class(U"");
    Name node_class(U"Node3D");
    Text empty(U"");
    gdx::PropertyInfo arguments[2] = {
        {fakeengine::Bool, first.get(), no_class.get(), 0, empty.get(), 0},
        {fakeengine::ObjectType, second.get(), node_class.get(), 0, empty.get(), 0},
    };
    register_signal(U"placed", arguments, 2);
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    EXPECT_EQ(session.registration_dump(fakeengine::DumpDetail::full),
              "class CheckedNode : Node exposed\n"
              "  signal placed(arg1: bool class=\"\" hint=0 \"\" usage=0, "
              "arg2: Object class=\"Node3D\" hint=0 \"\" usage=0)\n");

    register_signal(U"placed", arguments, 2);
    expect_one_failure("signal CheckedNode.placed registered twice");
    register_signal(U"counted", nullptr, 1);
    expect_one_failure(
        "signal CheckedNode.counted has a count of 1 arguments but no argument list");
    register_signal(U"counted", arguments, -1);
    expect_one_failure("signal CheckedNode.counted has a negative argument count -1");
    arguments[0].class_name = node_class.get();
    register_signal(U"counted", arguments, 2);
    expect_one_failure("signal CheckedNode.counted argument 1 (bool) names class \"Node3D\"");
    arguments[0].class_name = no_class.get();
    arguments[1].type = 40;
    register_signal(U"counted", arguments, 2);
    expect_one_failure("signal CheckedNode.counted argument 2 has unknown variant type 40");
    register_signal(U"", arguments, 0);
    expect_one_failure("signal CheckedNode. has an empty name");
    EXPECT_EQ(recorded().signals.size(), 1u);
}

TEST_F(FakeEngineRegistrationChecks, PropertiesRefuseWhatTheEngineCouldNotHold) {
    Name name(U"speed");
    Name no_class(U"");
    Name node_class(U"Node");
    Text empty(U"");
    gdx::PropertyInfo info{fakeengine::Float, name.get(), no_class.get(), 0, empty.get(), 6};
    register_property(&info);
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    register_property(&info);
    expect_one_failure("property CheckedNode.speed registered twice");
    register_property(nullptr);
    expect_one_failure("null property info for CheckedNode");
    info.class_name = node_class.get();
    register_property(&info);
    expect_one_failure("a property of CheckedNode (float) names class \"Node\"");
    info.class_name = no_class.get();
    info.hint_string = nullptr;
    register_property(&info);
    expect_one_failure("a property of CheckedNode has a null hint string");
    ASSERT_EQ(recorded().properties.size(), 1u);
    EXPECT_EQ(recorded().properties[0].name, "speed");
}

TEST_F(FakeEngineRegistrationChecks, TheClassKeepsItsIconTextAndNoPointerToTheLibrarysString) {
    {
        Text icon(U"res://icons/turret.svg");
        Name cls(U"IconNode");
        Name parent(U"CheckedNode");
        gdx::ClassCreationInfo5 info{};
        info.is_exposed = 1;
        info.icon_path = icon.get();
        session.function<fn::classdb_register_extension_class5>(
            "classdb_register_extension_class5")(library(), cls.get(), parent.get(), &info);
    }
    const fakeengine::ExtensionClass* cls = session.registered_class("IconNode");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->info.icon_path, nullptr);
    EXPECT_EQ(cls->icon_path, "res://icons/turret.svg");
    EXPECT_NE(session.registration_dump(fakeengine::DumpDetail::full)
                  .find("class IconNode : CheckedNode exposed icon=\"res://icons/turret.svg\"\n"),
              std::string::npos);
    Name name(U"IconNode");
    session.function<fn::classdb_unregister_extension_class>("classdb_unregister_extension_class")(
        library(), name.get());
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace
