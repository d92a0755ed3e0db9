// Signal registration against the stand-in engine: names, argument names and types.
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace signal_cases {
namespace {

namespace gdx = gd::gdextension;
using gd::gdclass::Describe;

struct EngineNode {};

class Beacon : public gd::gdclass::Extension<Beacon, EngineNode> {
public:
    std::int64_t level = 0;
};

class Signals : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override { StartEngine(); }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
};

TEST_F(Signals, RegisteredWithNamesAndTypedArguments) {
    const auto registered = gd::gdclass::Register(
        Describe<Beacon>("TestBeacon", "Node")
            .Property("Level", &Beacon::level)
            .Signal<>("Pinged")
            .Signal<std::int64_t, double>("WaveCleared")
            .Signal<std::string, bool, std::int64_t>("Hit", "was_hit(target, fatal)")
            .Signal<bool>("Toggled", "flipped(")
            .Done());
    ASSERT_TRUE(registered.ok()) << registered.error().message();
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestBeacon");
    ASSERT_NE(recorded, nullptr);

    const gdclass_test::ExpectedSignal expected[] = {
        {"pinged", {}, {}},
        {"wave_cleared", {"arg1", "arg2"}, {2, 3}},
        // Names are not trimmed; the unnamed third argument takes its position's default.
        {"was_hit", {"target", " fatal", "arg3"}, {4, 1, 2}},
        {"flipped", {"arg1"}, {1}},
    };
    ASSERT_NO_FATAL_FAILURE(gdclass_test::ExpectSignals(*recorded, expected));
    // Signals are not properties or methods.
    EXPECT_EQ(recorded->properties.size(), 1u);
    EXPECT_TRUE(recorded->methods.empty());
}

TEST_F(Signals, ANameTakenTwiceIsRefusedWithNothingRegistered) {
    const auto clash = gd::gdclass::Register(Describe<Beacon>("TestClashing", "Node")
                                                 .Property("Level", &Beacon::level)
                                                 .Signal<>("Level")
                                                 .Done());
    ASSERT_FALSE(clash.ok());
    EXPECT_NE(clash.error().message().find("level"), std::string::npos);
    EXPECT_EQ(session.registered_class("TestClashing"), nullptr);

    const auto unnamed =
        gd::gdclass::Register(Describe<Beacon>("TestUnnamed", "Node").Signal<>("X", "(a)").Done());
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(session.registered_class("TestUnnamed"), nullptr);
}

TEST(SignalNames, SplitFromTheirText) {
    struct Case {
        const char* text;
        std::size_t count;
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"ping", 0, "ping", {}},
        {"ping", 2, "ping", {"arg1", "arg2"}},
        {"hit(a,b)", 2, "hit", {"a", "b"}},
        {"hit(a)", 3, "hit", {"a", "arg2", "arg3"}},
        {"hit(a,b,c)", 1, "hit", {"a"}},
        {"hit()", 1, "hit", {"arg1"}},
    };
    for (const Case& c : cases) {
        const auto [name, arguments] = gd::gdclass::SignalNames(c.text, c.count);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(arguments, c.arguments) << c.text;
    }
}

} // namespace
} // namespace signal_cases
