// Emission in the stand-in engine while its targets change the connections: what each emission
// calls, when a callable nobody connects any more is let go, and targets beyond the few a signal
// usually has.
#include "support/object_calls.h"
#include "testing.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::Variant;

// One custom callable: what it has seen, and what it does when called.
struct Target {
    std::string name;
    std::vector<std::string>* order = nullptr;
    int frees = 0;
    int frees_when_called = -1; // its own frees at its last call
    std::function<void()> action;
};

class FakeEngineEmission : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
        session.initialize();
        session.start();
        node = engine().construct(*engine().find_class("Node"), "test");
    }
    void TearDown() override {
        for (Variant& callable : callables) {
            fakeengine::variant_destroy(callable, "test");
        }
        if (node != nullptr) {
            session.function<fn::object_destroy>("object_destroy")(node);
        }
        session.finish();
        session.deinitialize();
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
        EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
    }
    fakeengine::Engine& engine() { return session.engine(); }

    // A new target with its own custom callable, which the test holds until the end.
    Target& target(const std::string& name) {
        auto& made = *targets.emplace_back(std::make_unique<Target>());
        made.name = name;
        made.order = &order;
        callables.push_back(custom(made, true));
        return made;
    }
    // A custom callable of `target`; callables of the same target are equal, and only those
    // made `owning` count their frees on it.
    Variant custom(Target& target, bool owning) {
        gdx::CallableCustomInfo2 info{};
        info.callable_user_data = &target;
        info.token = &engine().extension;
        info.call = [](void* data, const gdx::ConstVariantPtr*, gdx::Int, gdx::VariantPtr result,
                       gdx::CallError* error) {
            auto* seen = static_cast<Target*>(data);
            seen->order->push_back(seen->name);
            seen->frees_when_called = seen->frees;
            if (seen->action) {
                seen->action();
            }
            std::memset(result, 0, 24);
            error->type = gdx::call_error::ok;
        };
        info.equal = [](void* a, void* b) -> gdx::Bool { return a == b; };
        if (owning) {
            info.free = [](void* data) { static_cast<Target*>(data)->frees++; };
        }
        Variant callable{};
        callable.type = fakeengine::CallableType;
        session.function<fn::callable_custom_create2>("callable_custom_create2")(callable.data,
                                                                                 &info);
        return callable;
    }
    // The callable of the target made `index`-th.
    Variant copy_of(std::size_t index) {
        Variant copy{};
        fakeengine::variant_copy(copy, callables.at(index), "test");
        return copy;
    }
    // The test's own hold of that callable ends: only connections keep it from here on.
    void let_go(std::size_t index) {
        fakeengine::variant_destroy(callables.at(index), "test");
        callables.at(index) = Variant{};
    }

    Variant call(const char* method, std::uint32_t hash, std::vector<Variant> arguments) {
        return object_calls::Call(engine(), node, method, hash, std::move(arguments));
    }
    static Variant name(std::u32string_view text) { return object_calls::Name(text); }
    static Variant number(std::int64_t value) { return object_calls::Number(value); }
    void connect(std::size_t index, std::int64_t flags = 0) {
        EXPECT_EQ(call("connect", 1518946055, {name(U"hit"), copy_of(index), number(flags)})
                      .as<std::int64_t>(),
                  0);
    }
    // Disconnects by a callable equal to the target's, so it works after the test let go.
    void disconnect(std::size_t index) {
        call("disconnect", 1874754934, {name(U"hit"), custom(*targets.at(index), false)});
    }
    void emit() { call("emit_signal", 4047867050, {name(U"hit")}); }
    std::vector<std::string> emitted() {
        order.clear();
        emit();
        return order;
    }

    fakeengine::testing::Session session;
    fakeengine::Object* node = nullptr;
    std::vector<std::unique_ptr<Target>> targets;
    std::vector<Variant> callables;
    std::vector<std::string> order;
};

using Strings = std::vector<std::string>;

TEST_F(FakeEngineEmission, ConnectionsBrokenDuringAnEmissionAreCalledOnceAndLetGoAfterTheirCall) {
    // a breaks c off, b breaks itself off, d is one-shot; only the connections hold them.
    Target& a = target("a");
    Target& b = target("b");
    Target& c = target("c");
    Target& d = target("d");
    for (std::size_t index = 0; index < 4; ++index) {
        connect(index, index == 3 ? 4 : 0);
    }
    a.action = [&] { disconnect(2); };
    b.action = [&] { disconnect(1); };
    for (std::size_t index = 0; index < 4; ++index) {
        let_go(index);
    }
    EXPECT_EQ(emitted(), (Strings{"a", "b", "c", "d"}))
        << "an emission calls the connections it found when it began";
    EXPECT_EQ(b.frees_when_called, 0) << "a target breaking itself off lives through its call";
    EXPECT_EQ(c.frees_when_called, 0) << "a target broken off before its call still lives";
    EXPECT_EQ(d.frees_when_called, 0) << "a one-shot target lives through its call";
    EXPECT_EQ(b.frees + c.frees + d.frees, 3) << "each is let go once the emission is done";
    EXPECT_EQ(a.frees, 0) << "a is still connected";
    a.action = nullptr;
    EXPECT_EQ(emitted(), (Strings{"a"}));
    EXPECT_EQ(b.frees + c.frees + d.frees, 3) << "nothing is let go twice";
}

TEST_F(FakeEngineEmission, AHeldCallableIsNotLetGoWhileAValueOfItLives) {
    Target& once = target("once");
    connect(0, 4);
    EXPECT_EQ(emitted(), (Strings{"once"}));
    EXPECT_EQ(once.frees, 0) << "the test still holds a value of it";
    EXPECT_EQ(emitted(), Strings{});
    let_go(0);
    EXPECT_EQ(once.frees, 1);
}

TEST_F(FakeEngineEmission, EveryTargetIsCalledInConnectionOrderPastTheFirstFew) {
    Strings expected;
    for (int index = 0; index < 11; ++index) {
        target("t" + std::to_string(index));
        // the fifth is one-shot and the ninth deferred: both kinds keep their place
        connect(static_cast<std::size_t>(index), index == 4 ? 4 : index == 8 ? 1 : 0);
        if (index != 8) {
            expected.push_back("t" + std::to_string(index));
        }
    }
    EXPECT_EQ(emitted(), expected);
    order.clear();
    engine().flush_deferred();
    EXPECT_EQ(order, (Strings{"t8"}));
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(emitted(), expected) << "the one-shot target is gone";
    order.clear();
    engine().flush_deferred();
    EXPECT_EQ(order, (Strings{"t8"}));
}

TEST_F(FakeEngineEmission, ADeferredOneShotTargetRunsAtTheFrameAndIsLetGoThen) {
    Target& later = target("later");
    connect(0, 1 | 4);
    let_go(0);
    EXPECT_EQ(emitted(), Strings{});
    EXPECT_EQ(later.frees, 0) << "the queued call holds it";
    engine().flush_deferred();
    EXPECT_EQ(order, (Strings{"later"}));
    EXPECT_EQ(later.frees, 1);
    EXPECT_EQ(emitted(), Strings{});
}

TEST_F(FakeEngineEmission, AMethodTargetWhoseObjectAnEarlierTargetFreedIsReportedByName) {
    Target& first = target("first");
    connect(0);
    fakeengine::Object* other = engine().construct(*engine().find_class("Node"), "test");
    const std::uint64_t other_id = other->id;
    Variant method{};
    method.type = fakeengine::CallableType;
    fakeengine::NameEntry* free_name = engine().names.intern(U"queue_free", false);
    fakeengine::callable_make_method(method.data, other_id, free_name, "test");
    engine().names.release(free_name, "test");
    EXPECT_EQ(call("connect", 1518946055, {name(U"hit"), method, number(0)}).as<std::int64_t>(),
              0);
    first.action = [&] { session.function<fn::object_destroy>("object_destroy")(other); };
    EXPECT_EQ(emitted(), (Strings{"first"}));
    const std::vector<std::string> failures = session.failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("call of Callable of method \"queue_free\" on object " +
                               std::to_string(other_id) + " whose object is gone"),
              std::string::npos)
        << failures[0];
    session.clear_failures();
    first.action = nullptr;
    // The connection stays with its object gone; disconnecting it lets the callable go.
    Variant again{};
    again.type = fakeengine::CallableType;
    free_name = engine().names.intern(U"queue_free", false);
    fakeengine::callable_make_method(again.data, other_id, free_name, "test");
    engine().names.release(free_name, "test");
    call("disconnect", 1874754934, {name(U"hit"), again});
}

} // namespace
