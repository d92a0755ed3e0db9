// Signal members of game classes bound to the engine signals of their instances' objects.
#include "core/variant_ops.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"
#include "internal/pointers/pointers.h"
#include "support/crash_setting.h"
#include "variant/Callable/Callable.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace signal_members_cases {
namespace {

namespace gdx = gd::gdextension;
using fakeengine::Variant;
using gd::gdclass::Describe;

struct EngineNode {};

class Turret : public gd::gdclass::Extension<Turret, EngineNode> {
public:
    Turret() {
        // Connected before the instance has an object: it must survive the binding.
        Fired.Call([this](std::int64_t shots, double heat) {
            early.push_back(std::to_string(shots) + "@" + std::to_string(heat));
        });
    }
    gd::Signal::Pair<std::int64_t, double> Fired;
    gd::Signal::Solo<bool> Jammed;
    gd::Signal::Void Reloaded;
    std::vector<std::string> early;
};

// What an engine-side connection received.
struct Probe {
    int calls = 0;
    std::vector<std::uint32_t> types;
    std::vector<double> numbers; // each argument read as its type's number
};

class SignalMembers : public gdclass_test::EngineTest<::testing::Test> {
protected:
    // Engine builtins, such as the Signal constructor, are linked as the levels come up.
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        StartEngine();
        gd::threadsafe::RecordMainThread();
        const auto registered =
            gd::gdclass::Register(Describe<Turret>("TestTurret", "Node")
                                      .Signal("Fired", &Turret::Fired, "fired(shots,heat)")
                                      .Signal("Jammed", &Turret::Jammed)
                                      .Signal("Reloaded", &Turret::Reloaded)
                                      .Done());
        ASSERT_TRUE(registered.ok()) << registered.error().message();

        gdx::CallableCustomInfo2 info{};
        info.callable_user_data = &probe;
        info.token = &session.engine().extension;
        info.call = [](void* data, const gdx::ConstVariantPtr* arguments, gdx::Int count,
                       gdx::VariantPtr result, gdx::CallError* error) {
            auto* seen = static_cast<Probe*>(data);
            seen->calls++;
            for (gdx::Int i = 0; i < count; ++i) {
                const Variant& argument = fakeengine::as_variant(arguments[i]);
                seen->types.push_back(argument.type);
                switch (argument.type) {
                case fakeengine::Bool:
                    seen->numbers.push_back(argument.as<bool>() ? 1 : 0);
                    break;
                case fakeengine::Int:
                    seen->numbers.push_back(static_cast<double>(argument.as<std::int64_t>()));
                    break;
                case fakeengine::Float:
                    seen->numbers.push_back(argument.as<double>());
                    break;
                default:
                    seen->numbers.push_back(-1);
                }
            }
            std::memset(result, 0, sizeof(Variant));
            error->type = gdx::call_error::ok;
        };
        callable.type = fakeengine::CallableType;
        session.function<gdx::function::callable_custom_create2>("callable_custom_create2")(
            callable.data, &info);
    }
    void TearDown() override {
        fakeengine::variant_destroy(callable, "test");
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    Turret& GameValue(fakeengine::Object* object) {
        const gd::internal::ExtensionInstance found =
            gd::internal::ExtensionInstanceLookup(static_cast<void*>(object));
        EXPECT_EQ(found.class_name, "TestTurret");
        return *static_cast<Turret*>(found.instance);
    }

    Variant Connected() {
        Variant copy{};
        fakeengine::variant_copy(copy, callable, "test");
        return copy;
    }
    void Connect(fakeengine::Object* object, std::u32string_view signal) {
        ASSERT_EQ(CallObject(object, "connect", 1518946055, {Name(signal), Connected(), Integer(0)})
                      .as<std::int64_t>(),
                  0);
    }

    Probe probe;
    Variant callable{};
};

TEST_F(SignalMembers, EmitFromGameCodeReachesTheEngineConnectionsOfItsOwnObject) {
    fakeengine::Object* first = Construct(U"TestTurret");
    fakeengine::Object* second = Construct(U"TestTurret");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (const char32_t* signal : {U"fired", U"jammed", U"reloaded"}) {
        EXPECT_TRUE(CallObject(first, "has_signal", 2619796661, {Name(signal)}).as<bool>());
    }
    Connect(first, U"fired");
    Connect(first, U"jammed");
    Connect(second, U"reloaded");

    Turret& turret = GameValue(first);
    turret.Fired.Emit(3, 0.5);
    ASSERT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.types, (std::vector<std::uint32_t>{fakeengine::Int, fakeengine::Float}));
    EXPECT_EQ(probe.numbers, (std::vector<double>{3, 0.5}));
    EXPECT_EQ(turret.early, (std::vector<std::string>{"3@0.500000"}))
        << "a consumer attached before the binding moved to the engine signal";

    turret.Jammed.Emit(true);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.types.back(), fakeengine::Bool);
    EXPECT_EQ(probe.numbers.back(), 1);

    // The first object's Reloaded has no connection; the second object's connection hears
    // only its own instance.
    turret.Reloaded.Emit();
    EXPECT_EQ(probe.calls, 2);
    GameValue(second).Reloaded.Emit();
    EXPECT_EQ(probe.calls, 3);
    EXPECT_EQ(probe.types.size(), 3u) << "Reloaded carries no arguments";

    Destroy(first);
    Destroy(second);
}

TEST_F(SignalMembers, EngineEmissionsReachConsumersAttachedInGameCode) {
    fakeengine::Object* object = Construct(U"TestTurret");
    ASSERT_NE(object, nullptr);
    Turret& turret = GameValue(object);
    std::vector<bool> jams;
    turret.Jammed.Call([&](bool jammed) { jams.push_back(jammed); });
    EXPECT_TRUE(turret.Jammed.HasConnections()) << "the connection is made in the engine";
    EXPECT_EQ(turret.Jammed.Name().String(), "jammed");

    Variant yes{};
    fakeengine::variant_set_boolean(yes, true);
    Variant no{};
    fakeengine::variant_set_boolean(no, false);
    CallObject(object, "emit_signal", 4047867050, {Name(U"jammed"), yes});
    CallObject(object, "emit_signal", 4047867050, {Name(U"jammed"), no});
    CallObject(object, "emit_signal", 4047867050, {Name(U"fired"), Integer(7), Real(1.25)});
    EXPECT_EQ(jams, (std::vector<bool>{true, false}));
    EXPECT_EQ(turret.early, (std::vector<std::string>{"7@1.250000"}));

    // The sweep leaves the members' engine signals alone while the instance lives.
    gd::pointers::Cycle();
    gd::pointers::Cycle();
    turret.Jammed.Emit(true);
    EXPECT_EQ(jams, (std::vector<bool>{true, false, true}));
    Destroy(object);
}

TEST_F(SignalMembers, FreeingTheObjectFreesTheEngineSignals) {
    // A first object warms the caches of engine names, which outlive objects.
    Destroy(Construct(U"TestTurret"));
    gd::pointers::Cycle();
    const std::size_t before = gd::pointers::Live();
    fakeengine::Object* object = Construct(U"TestTurret");
    ASSERT_NE(object, nullptr);
    EXPECT_GE(gd::pointers::Live(), before + 3) << "one engine signal per member";
    Destroy(object);
    gd::pointers::Cycle();
    EXPECT_LE(gd::pointers::Live(), before) << "the members' engine signals went with the object";
    // StopEngine checks that no engine Signal value is left behind.
}

// Without the engine's Signal constructor the members stay library lists: the object is still
// made, the failure is logged, and game code's own connections keep working.
class UnlinkedSignalMembers : public gdclass_test::EngineTest<::testing::Test> {
protected:
    // Nothing is linked at the levels: the class registers from the scene level's list.
    UnlinkedSignalMembers() { link_at_levels = false; }
    void BeforeLevels() override {
        ASSERT_TRUE(gd::gdclass::Register(Describe<Turret>("TestTurret", "Node")
                                              .Signal("Fired", &Turret::Fired)
                                              .Signal("Jammed", &Turret::Jammed)
                                              .Done())
                        .ok());
    }
    void SetUp() override {
        StartEngine();
        gd::threadsafe::RecordMainThread();
        ASSERT_NE(session.registered_class("TestTurret"), nullptr);
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
};

TEST_F(UnlinkedSignalMembers, StayInTheLibraryWithTheFailureLogged) {
    fakeengine::Object* object = Construct(U"TestTurret");
    ASSERT_NE(object, nullptr);
    std::vector<std::string> errors;
    for (const fakeengine::LogEntry& entry : session.log()) {
        if (entry.kind == "error") {
            errors.push_back(entry.message.empty() ? entry.description : entry.message);
        }
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("the signals of TestTurret stay in the library: ", 0), 0u)
        << errors[0];

    Turret& turret = *static_cast<Turret*>(gd::internal::ExtensionInstanceLookup(object).instance);
    turret.Fired.Emit(2, 1.0);
    EXPECT_EQ(turret.early, (std::vector<std::string>{"2@1.000000"}));
    Destroy(object);
}

// Under GDTRACEBACK=crash the failure is not caught either: the creation ends the process.
TEST_F(UnlinkedSignalMembers, UnderTheCrashSettingTheFailureEndsTheProcess) {
    support::ExpectDeathUnderCrashSetting(
        "creation", [&] { (void)Construct(U"TestTurret"); }, "Signal constructor 2 is not linked");
}

struct Tick {};

class Depot : public gd::gdclass::Extension<Depot, EngineNode> {
public:
    gd::gdclass::Channel<std::int64_t> Arrived;
    gd::gdclass::Channel<std::function<std::tuple<std::int64_t, double>()>> Measured;
    gd::gdclass::Channel<Tick> Ticked;
    gd::Signal::Void Opened;
};

class ChannelMembers : public SignalMembers {
protected:
    void SetUp() override {
        SignalMembers::SetUp();
        const auto registered =
            gd::gdclass::Register(Describe<Depot>("TestDepot", "Node")
                                      .Signal("Arrived", &Depot::Arrived)
                                      .Signal("Measured", &Depot::Measured, "measured(size")
                                      .Signal("Ticked", &Depot::Ticked)
                                      .Signal("Opened", &Depot::Opened)
                                      .Done());
        ASSERT_TRUE(registered.ok()) << registered.error().message();
    }
    Depot& Value(fakeengine::Object* object) {
        return *static_cast<Depot*>(gd::internal::ExtensionInstanceLookup(object).instance);
    }
    std::vector<std::string> Errors() {
        std::vector<std::string> errors;
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.kind == "error") {
                errors.push_back(entry.message.empty() ? entry.description : entry.message);
            }
        }
        return errors;
    }
};

TEST_F(ChannelMembers, RegisteredWithTheElementsArguments) {
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestDepot");
    ASSERT_NE(recorded, nullptr);
    const gdclass_test::ExpectedSignal expected[] = {
        {"arrived", {"event"}, {fakeengine::Int}},
        {"measured", {"size", "arg1"}, {fakeengine::Int, fakeengine::Float}},
        {"ticked", {}, {}},
        {"opened", {}, {}},
    };
    ASSERT_NO_FATAL_FAILURE(gdclass_test::ExpectSignals(*recorded, expected));
}

TEST_F(ChannelMembers, ValuesSentFromAnyThreadAreEmittedOnTheMainThreadInOrder) {
    fakeengine::Object* object = Construct(U"TestDepot");
    ASSERT_NE(object, nullptr);
    Connect(object, U"arrived");
    Connect(object, U"measured");
    Connect(object, U"ticked");
    Depot& depot = Value(object);
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id measured_on;
    std::vector<bool> sent;
    std::thread sender([&] {
        sent.push_back(depot.Arrived.Send(4));
        sent.push_back(depot.Measured.Send([&] {
            measured_on = std::this_thread::get_id();
            return std::tuple<std::int64_t, double>{9, 0.25};
        }));
        sent.push_back(depot.Ticked.Send(Tick{}));
        sent.push_back(depot.Arrived.Send(5));
    });
    sender.join();
    EXPECT_EQ(sent, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(probe.calls, 0) << "nothing is emitted off the main thread";
    EXPECT_EQ(gd::Callable::Cycle(), 4u);
    EXPECT_EQ(probe.calls, 4);
    EXPECT_EQ(probe.types, (std::vector<std::uint32_t>{fakeengine::Int, fakeengine::Int,
                                                       fakeengine::Float, fakeengine::Int}));
    EXPECT_EQ(probe.numbers, (std::vector<double>{4, 9, 0.25, 5}));
    EXPECT_EQ(measured_on, main) << "a sent function runs with its emission";
    Destroy(object);
}

TEST_F(ChannelMembers, FreeingClosesTheChannelsAndAnEmissionForAFreedObjectIsReported) {
    fakeengine::Object* object = Construct(U"TestDepot");
    ASSERT_NE(object, nullptr);
    Connect(object, U"arrived");
    Depot& depot = Value(object);
    const gd::gdclass::Channel<std::int64_t> kept = depot.Arrived;
    std::thread sender([&] { EXPECT_TRUE(depot.Arrived.Send(1)); });
    sender.join();
    Destroy(object); // its emission is queued but has not run
    EXPECT_FALSE(kept.Send(2)) << "a closed channel takes nothing and does not block";
    gd::Callable::Cycle();
    EXPECT_EQ(probe.calls, 0);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("manageSignals: object freed"), std::string::npos) << errors[0];
}

// A value library code made ends before its object, whose free is queued: an emission queued
// before both runs first, on the object that is still there, and its signal is still live.
TEST_F(ChannelMembers, AnEmissionQueuedBeforeALibraryValueEndsReachesItsObject) {
    auto depot = std::make_unique<Depot>();
    auto* object = static_cast<fakeengine::Object*>(gd::gdreference::GetObject(depot->AsObject()));
    ASSERT_NE(object, nullptr);
    const std::uint64_t id = object->id;
    Connect(object, U"arrived");
    std::thread sender([&] { EXPECT_TRUE(depot->Arrived.Send(7)); });
    sender.join();
    depot.reset();
    EXPECT_NE(session.engine().objects.find(id), nullptr) << "the object's free waits";
    gd::Callable::Cycle();
    EXPECT_EQ(probe.calls, 1) << "the value was lost";
    EXPECT_EQ(probe.numbers, (std::vector<double>{7}));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_EQ(session.engine().objects.find(id), nullptr) << "the queued free ran";
}

TEST_F(ChannelMembers, ASenderWaitingWhenTheInstanceIsFreedIsLetGo) {
    fakeengine::Object* object = Construct(U"TestDepot");
    ASSERT_NE(object, nullptr);
    const gd::gdclass::Channel<Tick> kept = Value(object).Ticked;
    std::vector<char> results(8, 0);
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < results.size(); ++i) {
        senders.emplace_back([&, i] { results[i] = kept.Send(Tick{}) ? 1 : 0; });
    }
    Destroy(object);
    for (std::thread& sender : senders) {
        sender.join(); // none still waits on the closed channel
    }
    EXPECT_FALSE(kept.Send(Tick{}));
    // Each value taken before the free left one emission, which finds the object gone.
    const std::size_t delivered =
        static_cast<std::size_t>(std::count(results.begin(), results.end(), 1));
    const std::size_t ran = gd::Callable::Cycle();
    EXPECT_LE(delivered, ran);
    EXPECT_EQ(Errors().size(), ran);
}

} // namespace
} // namespace signal_members_cases
