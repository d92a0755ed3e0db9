// Game values made by library code: their engine object is made on first use while the class is
// registered, paired with that very value, freed after the value's end unless the engine holds it,
// and the ownership trace names each hand-over.
#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/RefCounted/RefCounted.h"
#include "engine_test.h"
#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"
#include "internal/ring/ring.h"
#include "support/crash_setting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace first_use_cases {
namespace {

using gd::gdclass::Describe;

// Counts its creation hooks and notifications.
class Beacon : public gd::gdclass::Extension<Beacon, gd::Node3D> {
public:
    void OnCreate() { hooks.push_back("OnCreate"); }
    void Init() { hooks.push_back("Init"); }
    void Notification(std::int64_t code, bool) override { codes.push_back(code); }
    gd::Node3D Node() const { return gd::Node3D(AsObject()); }

    std::vector<std::string> hooks;
    std::vector<std::int64_t> codes;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Beacon>("TestBeacon", "Node3D").Done();
    }
};

// Never registered.
class Stray : public gd::gdclass::Extension<Stray, gd::Node3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Stray>("TestStray", "Node3D").Done();
    }
};

// A record whose extension names Beacon without being one: Beacon's members and hooks cannot
// take it. A class built on Beacon can.
class BeaconLookalike : public gd::gdclass::Extension<Beacon, gd::Node3D> {};
class BrightBeacon : public Beacon {};

// A reference-counted class: the pairing holds the object's first reference.
class Token : public gd::gdclass::Extension<Token, gd::RefCounted> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Token>("TestToken", "RefCounted").Done();
    }
};

// Classes whose creation hooks abort: the object made for a value must not outlive the failure.
class Faulty : public gd::gdclass::Extension<Faulty, gd::Node3D> {
public:
    void OnCreate() { gd::Fail("TestFaulty: no parts to build from"); }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Faulty>("TestFaulty", "Node3D").Done();
    }
};
// Its value says on standard error when it goes, so a creation undone after its abort shows.
class FaultyWitness : public gd::gdclass::Extension<FaultyWitness, gd::Node3D> {
public:
    ~FaultyWitness() override { std::fputs("TestFaultyWitness: value dropped\n", stderr); }
    void OnCreate() { gd::Fail("TestFaultyWitness: no parts to build from"); }
    static gd::gdclass::ClassDescription describe() {
        return Describe<FaultyWitness>("TestFaultyWitness", "Node3D").Done();
    }
};
class FaultyToken : public gd::gdclass::Extension<FaultyToken, gd::RefCounted> {
public:
    void Init() { gd::Fail("TestFaultyToken: no parts to build from"); }
    static gd::gdclass::ClassDescription describe() {
        return Describe<FaultyToken>("TestFaultyToken", "RefCounted").Done();
    }
};

// Its free hook and its one operation abort.
class Brittle : public gd::gdclass::Extension<Brittle, gd::Node3D> {
public:
    void OnFree() { gd::Fail("TestBrittle: cannot let go"); }
    void Snap() { gd::Fail("TestBrittle: snapped"); }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Brittle>("TestBrittle", "Node3D").Method("Snap", &Brittle::Snap).Done();
    }
};

class FirstUse : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register<Beacon>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Token>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Faulty>().ok());
        ASSERT_TRUE(gd::gdclass::Register<FaultyToken>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Brittle>().ok());
        ASSERT_TRUE(gd::gdclass::Register<FaultyWitness>().ok());
        session.start();
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    // Whether the engine's error log holds a line with the text.
    bool Logged(std::string_view text) {
        for (const fakeengine::LogEntry& entry : session.log()) {
            if ((entry.message + entry.description).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::size_t Live(std::string_view class_name) {
        std::size_t count = 0;
        for (const fakeengine::Object* object : session.engine().objects.live()) {
            if (object->cls != nullptr && object->cls->name == class_name) {
                ++count;
            }
        }
        return count;
    }
};

TEST_F(FirstUse, TheFirstUseMakesOnePairedObjectThatEngineCallsReach) {
    Beacon beacon;
    EXPECT_TRUE(beacon.ObjectReference().IsZero());
    EXPECT_EQ(Live("TestBeacon"), 0u);

    const gd::gdreference::Object first = beacon.AsObject();
    ASSERT_NE(gd::gdreference::GetObject(first), nullptr);
    const gd::gdreference::Object second = beacon.AsObject();
    EXPECT_EQ(gd::gdreference::GetObject(second), gd::gdreference::GetObject(first));
    EXPECT_EQ(Live("TestBeacon"), 1u);

    // The engine object is of the game class and leads back to this very value.
    const auto behind = gd::internal::ExtensionInstanceLookup(gd::gdreference::GetObject(first));
    EXPECT_EQ(behind.instance, &beacon);
    EXPECT_EQ(behind.class_name, "TestBeacon");
    // Post-initialisation once, then the creation hooks in their order.
    EXPECT_EQ(std::count(beacon.codes.begin(), beacon.codes.end(), 0), 1);
    EXPECT_EQ(beacon.hooks, (std::vector<std::string>{"OnCreate", "Init"}));

    // An engine method on its own object.
    beacon.Node().set_visible(false);
    EXPECT_FALSE(beacon.Node().is_visible());
    beacon.Node().set_visible(true);
    EXPECT_TRUE(beacon.Node().is_visible());
    EXPECT_EQ(Live("TestBeacon"), 1u);
}

TEST_F(FirstUse, AValueOfAnUnregisteredClassStaysUnpaired) {
    Stray stray;
    for (int call = 0; call < 2; ++call) {
        EXPECT_TRUE(stray.AsObject().IsZero()) << call;
    }
    EXPECT_EQ(Live("TestStray"), 0u);
    EXPECT_THROW(gd::Node3D(stray.AsObject()).set_visible(false), gd::Abort);

    // The extension names the class, not the record around it.
    BeaconLookalike lookalike;
    try {
        (void)lookalike.AsObject();
        ADD_FAILURE() << "a lookalike was paired";
    } catch (const gd::Abort& abort) {
        EXPECT_STREQ(abort.what(), "classdb: a value whose extension names TestBeacon is not of "
                                   "that class, so it gets no TestBeacon object");
    }
    EXPECT_TRUE(lookalike.ObjectReference().IsZero());
    BrightBeacon bright;
    EXPECT_EQ(gd::internal::ExtensionInstanceLookup(gd::gdreference::GetObject(bright.AsObject()))
                  .class_name,
              "TestBeacon");
    EXPECT_EQ(Live("TestBeacon"), 1u);
}

TEST_F(FirstUse, TheValuesEndFreesItsObjectAtTheNextDrainUnlessTheEngineHoldsIt) {
    struct Case {
        const char* how;
        bool added_to_tree;
        bool handed_back; // taken out of the tree and handed back to library code
        bool engine_keeps;
    };
    const Case cases[] = {
        {"kept by library code", false, false, false},
        {"added to the tree", true, false, true},
        {"added, taken out and handed back", true, true, false},
    };
    for (const Case& c : cases) {
        auto beacon = std::make_unique<Beacon>();
        const gd::gdreference::Object reference = beacon->AsObject();
        void* object = gd::gdreference::GetObject(reference);
        ASSERT_NE(object, nullptr) << c.how;
        const gd::Node root(gd::gdreference::LetObject(session.root()));
        if (c.added_to_tree) {
            root.add_child(beacon->Node());
            gd::ring::FlushBeforeCall();
        }
        if (c.handed_back) {
            root.remove_child(beacon->Node());
            gd::ring::FlushBeforeCall();
            // The value's own reference comes back, not a second claim on the object.
            const gd::gdreference::Object back =
                gd::internal::PointerWithOwnershipTransferredToLibrary(object);
            EXPECT_EQ(gd::gdreference::GetObject(back), object) << c.how;
        }
        beacon.reset();
        // Nothing is freed inside the value's end: the free waits for the main thread's drain.
        EXPECT_TRUE(session.engine().objects.alive(object)) << c.how;
        session.frames(1);
        EXPECT_EQ(session.engine().objects.alive(object), c.engine_keeps) << c.how;
        if (c.engine_keeps) {
            // The engine's object outlives the value; the engine frees it, and finds no value.
            Destroy(static_cast<fakeengine::Object*>(object));
        }
        EXPECT_EQ(Live("TestBeacon"), 0u) << c.how;
    }
}

// One line of the ownership trace, cut into its parts; `parsed` is false for any other text.
struct TraceLine {
    bool parsed = false;
    std::string class_name;
    std::string owner;
    std::string file;
    unsigned long line = 0;
};

TraceLine ReadTraceLine(const std::string& text) {
    TraceLine out;
    const std::string owned = " now owned by ";
    const std::size_t after_class = text.find(owned);
    const std::size_t open = text.find(" (", after_class == std::string::npos ? 0 : after_class);
    const std::size_t colon = text.rfind(':');
    if (after_class == std::string::npos || open == std::string::npos ||
        colon == std::string::npos || colon < open || text.size() < 2 ||
        text.compare(text.size() - 2, 2, ")\n") != 0) {
        return out;
    }
    const std::string digits = text.substr(colon + 1, text.size() - 2 - colon - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return out;
    }
    out.class_name = text.substr(0, after_class);
    out.owner = text.substr(after_class + owned.size(), open - after_class - owned.size());
    out.file = text.substr(open + 2, colon - open - 2);
    out.line = std::stoul(digits);
    out.parsed = true;
    return out;
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(FirstUse, TheOwnershipTraceNamesEachHandOverAndTheCodeThatAskedForIt) {
    setenv("GDDEBUG", "ownership", 1);
    gd::cleanup::ReadEnvironment();
    Beacon beacon;
    void* object = gd::gdreference::GetObject(beacon.AsObject());
    const gd::Node root(gd::gdreference::LetObject(session.root()));
    const std::string this_file = std::source_location::current().file_name();

    ::testing::internal::CaptureStderr();
    root.add_child(beacon.Node());
    gd::ring::FlushBeforeCall();
    const std::string added = ::testing::internal::GetCapturedStderr();

    // Back to library code, asked for here, and to the engine once more.
    root.remove_child(beacon.Node());
    gd::ring::FlushBeforeCall();
    ::testing::internal::CaptureStderr();
    const unsigned long taken_at = __LINE__ + 1;
    (void)gd::internal::PointerWithOwnershipTransferredToLibrary(object);
    const std::string taken = ::testing::internal::GetCapturedStderr();

    // A position handed on by code that asks on its caller's behalf.
    const std::source_location on_behalf = std::source_location::current();
    ::testing::internal::CaptureStderr();
    (void)gd::internal::PointerWithOwnershipTransferredToLibrary(object, on_behalf);
    const std::string forwarded = ::testing::internal::GetCapturedStderr();

    ::testing::internal::CaptureStderr();
    root.add_child(beacon.Node());
    gd::ring::FlushBeforeCall();
    const std::string added_again = ::testing::internal::GetCapturedStderr();
    unsetenv("GDDEBUG");
    gd::cleanup::ReadEnvironment();

    struct Case {
        const char* what;
        const std::string& traced;
        const char* owner;
        // The file exactly, or (with `file_end`) how its name ends; line 0 takes any line.
        std::string file;
        bool file_end;
        unsigned long line;
    };
    // A child added through the wrapper is asked for by the wrapper's call, whose line the
    // generated header decides.
    const Case cases[] = {
        {"added as a child", added, "Engine", "classdb/Node/Node.h", true, 0},
        {"taken by library code", taken, "Library", this_file, false, taken_at},
        {"taken on a caller's behalf", forwarded, "Library", this_file, false, on_behalf.line()},
        {"added again", added_again, "Engine", "classdb/Node/Node.h", true, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(std::count(c.traced.begin(), c.traced.end(), '\n'), 1)
            << c.what << ": " << c.traced;
        const TraceLine line = ReadTraceLine(c.traced);
        ASSERT_TRUE(line.parsed) << c.what << ": " << c.traced;
        EXPECT_EQ(line.class_name, "TestBeacon") << c.what;
        EXPECT_EQ(line.owner, c.owner) << c.what;
        if (c.file_end) {
            EXPECT_TRUE(EndsWith(line.file, c.file)) << c.what << ": " << line.file;
        } else {
            EXPECT_EQ(line.file, c.file) << c.what;
        }
        if (c.line != 0) {
            EXPECT_EQ(line.line, c.line) << c.what;
        } else {
            EXPECT_GT(line.line, 0u) << c.what;
        }
    }
    // The wrapper asks from one place, whichever call site added the child.
    EXPECT_EQ(ReadTraceLine(added).line, ReadTraceLine(added_again).line);

    // Without the switch nothing is traced.
    Beacon quiet;
    ::testing::internal::CaptureStderr();
    gd::Node(gd::gdreference::LetObject(session.root())).add_child(quiet.Node());
    gd::ring::FlushBeforeCall();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("now owned by"), std::string::npos);
    for (Beacon* added_beacon : {&beacon, &quiet}) {
        Destroy(
            static_cast<fakeengine::Object*>(gd::gdreference::GetObject(added_beacon->AsObject())));
    }
}

TEST_F(FirstUse, AReferenceCountedObjectIsClaimedOnceWhoeverMakesIt) {
    // Made by the engine: the pairing claims the first reference and the engine's free ends it.
    fakeengine::Object* made = Construct(U"TestToken");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->references, 1);
    EXPECT_FALSE(made->initial_reference);
    Destroy(made);

    // Made on first use: the value's end drops the one reference, and the object goes with it.
    auto token = std::make_unique<Token>();
    auto* object = static_cast<fakeengine::Object*>(gd::gdreference::GetObject(token->AsObject()));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(gd::RefCounted(token->AsObject()).get_reference_count(), 1);
    token.reset();
    session.frames(1);
    EXPECT_FALSE(session.engine().objects.alive(object));
}

// A creation hook that aborts leaves no engine object behind, whoever asked for the object and
// whether or not it is reference-counted: the object made before the hook ran is freed.
TEST_F(FirstUse, ACreationHookThatAbortsLeavesNoObjectBehind) {
    struct Case {
        const char* class_name;
        std::u32string_view engine_name;
        std::function<std::unique_ptr<gd::gdclass::Instance>()> make;
        const char* message;
    };
    const Case cases[] = {
        {"TestFaulty", U"TestFaulty", [] { return std::make_unique<Faulty>(); },
         "TestFaulty: no parts to build from"},
        {"TestFaultyToken", U"TestFaultyToken", [] { return std::make_unique<FaultyToken>(); },
         "TestFaultyToken: no parts to build from"},
    };
    for (const Case& each : cases) {
        // First use by library code: the abort reaches the caller and the value stays unpaired.
        const std::unique_ptr<gd::gdclass::Instance> value = each.make();
        try {
            (void)value->AsObject();
            ADD_FAILURE() << each.class_name << ": the creation went on";
        } catch (const gd::Abort& abort) {
            EXPECT_STREQ(abort.what(), each.message);
        }
        EXPECT_TRUE(value->ObjectReference().IsZero()) << each.class_name;
        EXPECT_EQ(Live(each.class_name), 0u) << each.class_name;

        // The engine's creation: no object, and the abort in the engine's error log.
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Construct(each.engine_name), nullptr) << each.class_name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Live(each.class_name), 0u) << each.class_name;
        EXPECT_TRUE(Logged(each.message)) << each.class_name;
        // The engine, like a real one, counts the missing object as the library's fault.
        const std::vector<std::string> failures = session.failures();
        ASSERT_EQ(failures.size(), 1u) << each.class_name;
        EXPECT_NE(failures[0].find("null object"), std::string::npos) << failures[0];
        session.clear_failures();
    }
}

// Under GDTRACEBACK=crash nothing catches an abort inside a class callback, as at every other
// entry from the engine: the process ends where the abort was raised.
TEST_F(FirstUse, UnderTheCrashSettingAnAbortInACallbackEndsTheProcess) {
    constexpr std::uint32_t object_call_hash = 3400424181;
    struct Case {
        const char* callback;
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {"creation", [&] { (void)Construct(U"TestFaulty"); }, "TestFaulty: no parts to build from"},
        {"free", [&] { Destroy(Construct(U"TestBrittle")); }, "TestBrittle: cannot let go"},
        {"call by name",
         [&] {
             fakeengine::Object* brittle = Construct(U"TestBrittle");
             (void)CallObject(brittle, "call", object_call_hash, {Name(U"snap")});
         },
         "TestBrittle: snapped"},
    };
    for (const Case& each : cases) {
        support::ExpectDeathUnderCrashSetting(each.callback, each.run, each.message);
    }
}

// The library's own recoveries catch nothing under that setting either: a creation is not
// undone on its way out, and the free hook's abort in a class's removal (run from the engine's
// exit, which lets nothing through) is not reported and passed over.
TEST_F(FirstUse, UnderTheCrashSettingTheLibrarysOwnRecoveriesCatchNothing) {
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    using ::testing::Not;
    support::ExpectDeathUnderCrashSetting(
        "creation", [&] { (void)Construct(U"TestFaultyWitness"); },
        AllOf(HasSubstr("TestFaultyWitness: no parts to build from"),
              Not(HasSubstr("TestFaultyWitness: value dropped"))));
    support::ExpectDeathUnderCrashSetting(
        "class removal",
        [&] {
            (void)Construct(U"TestBrittle");
            []() noexcept { gd::gdclass::UnregisterAll(); }();
        },
        "TestBrittle: cannot let go");
}

} // namespace
} // namespace first_use_cases
