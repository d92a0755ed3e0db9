// The generated wrappers' calls through the ring: void calls wait on the main thread, a call with
// a result never overtakes them, calls holding engine memory go at once behind them, add_child
// flushes, the jump-only Object methods, the public flush, and other threads.
#include "classdb/Node/Node.h"
#include "classdb/Object/Object.h"
#include "internal/classcall.h"
#include "internal/ring/ring.h"
#include "internal/threadsafe/threadcheck.h"
#include "support/made_up_text.h"
#include "variant/Object/Object.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using gd::internal::MethodEntry;

struct Made {
    std::string method;
    std::vector<std::int64_t> integers; // the 8-byte arguments in order
    std::vector<int> flags;             // the one-byte arguments in order
};
std::vector<Made>* made = nullptr;

// The entries the test binds, so the recorder can tell which method a bind is.
std::vector<MethodEntry*> bound;

// A reference to a stand-in object that no engine made: its bare pointer, with no id to check it
// by (a wrapper made from a pointer asks the engine for the id).
gd::gdreference::Object Bare(void* pointer) {
    gd::gdreference::Object reference;
    reference.assigned.inEngine = pointer;
    return reference;
}

// An engine that calls back into the library: when the call of this id runs, `reentry` is made.
std::int64_t reenter_at = -1;
void (*reentry)() = nullptr;

// Stands in for the engine's pointer-call entry. Arguments are read by the method's own
// signature; the result of the integer getter is 42.
void Record(const void* method, void* object, const void* const* args, void* result) {
    (void)object;
    const auto* entry = static_cast<const MethodEntry*>(method);
    Made call{std::string(entry->name), {}, {}};
    if (call.method == "set_multiplayer_authority") {
        std::int64_t id = 0;
        std::memcpy(&id, args[0], sizeof id);
        call.integers.push_back(id);
        call.flags.push_back(*static_cast<const std::uint8_t*>(args[1]));
        if (id == reenter_at) {
            reenter_at = -1;
            made->push_back(call);
            reentry();
            // The arguments live in the running call's entry: what the engine did meanwhile
            // must not have written over them.
            std::int64_t after = 0;
            std::memcpy(&after, args[0], sizeof after);
            if (after != id || *static_cast<const std::uint8_t*>(args[1]) != call.flags[0]) {
                made->push_back(Made{"(arguments overwritten while running)", {after}, {0}});
            }
            return;
        }
    } else if (call.method == "set_block_signals" || call.method == "set_process") {
        call.flags.push_back(*static_cast<const std::uint8_t*>(args[0]));
    } else if (call.method == "add_child") {
        call.flags.push_back(*static_cast<const std::uint8_t*>(args[1]));
        std::int64_t mode = 0;
        std::memcpy(&mode, args[2], sizeof mode);
        call.integers.push_back(mode);
    } else if (call.method == "get_multiplayer_authority") {
        *static_cast<std::int64_t*>(result) = 42;
    }
    made->push_back(call);
}

class WrapperRouting : public ::testing::Test {
protected:
    void SetUp() override {
        made = &calls;
        saved = gd::internal::engine_hooks;
        gd::internal::engine_hooks.ptrcall = &Record;
        gd::ring::SetPtrcall(&Record);
        for (const char* name : {"set_multiplayer_authority", "get_multiplayer_authority",
                                 "set_process", "add_child", "set_name"}) {
            Bind(gd::Node::methods, name);
        }
        for (const char* name : {"set_block_signals", "is_blocking_signals"}) {
            Bind(gd::Object::methods, name);
        }
        gd::threadsafe::RecordMainThread();
        // No engine runs here: the registration's ownership hook, installed at load, would ask
        // one about the child handed over.
        saved_owner_hook = gd::internal::ExtensionInstanceLibraryOnly;
        gd::internal::ExtensionInstanceLibraryOnly = nullptr;
    }
    void TearDown() override {
        gd::internal::ExtensionInstanceLibraryOnly = saved_owner_hook;
        gd::ring::Main().Flush();
        for (MethodEntry* entry : bound) {
            entry->bind = nullptr;
        }
        bound.clear();
        gd::ring::SetPtrcall(nullptr);
        gd::internal::engine_hooks = saved;
        gd::threadsafe::ForgetMainThread();
        made = nullptr;
        reenter_at = -1;
        reentry = nullptr;
    }
    template <std::size_t Size>
    static void Bind(std::array<MethodEntry, Size>& table, std::string_view name) {
        auto* entry = const_cast<MethodEntry*>(gd::internal::EntryIn(table, name));
        ASSERT_NE(entry, nullptr) << name;
        entry->bind = entry; // the recorder reads the method from its bind
        bound.push_back(entry);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Made& call : calls) {
            names.push_back(call.method);
        }
        return names;
    }

    std::vector<Made> calls;
    decltype(gd::internal::ExtensionInstanceLibraryOnly) saved_owner_hook = nullptr;
    gd::internal::EngineHooks saved{};
    int object = 0;
    gd::Node node{Bare(&object)};
};

TEST_F(WrapperRouting, VoidCallsWaitAndACallWithAResultRunsThemFirst) {
    node.set_multiplayer_authority(3, true);
    node.set_process(false);
    EXPECT_TRUE(calls.empty()) << "calls without a result wait on the main thread";
    EXPECT_EQ(gd::ring::Main().Pending(), 2u);

    EXPECT_EQ(node.get_multiplayer_authority(), 42);
    ASSERT_EQ(Names(), (std::vector<std::string>{"set_multiplayer_authority", "set_process",
                                                 "get_multiplayer_authority"}));
    EXPECT_EQ(calls[0].integers, std::vector<std::int64_t>{3});
    EXPECT_EQ(calls[0].flags, std::vector<int>{1});
    EXPECT_EQ(calls[1].flags, std::vector<int>{0});
    EXPECT_TRUE(gd::ring::Main().Empty());
}

TEST_F(WrapperRouting, AnArgumentHoldingEngineMemoryGoesAtOnceBehindTheBufferedCalls) {
    node.set_process(true);
    // The caller may release the text's engine value as soon as the call returns.
    const support::MadeUpString name(0);
    node.set_name(*name);
    EXPECT_EQ(Names(), (std::vector<std::string>{"set_process", "set_name"}));
    EXPECT_TRUE(gd::ring::Main().Empty());
}

TEST_F(WrapperRouting, APublicFlushSendsTheBufferedCallsInOrderAndNothingElse) {
    gd::FlushCalls();
    EXPECT_TRUE(calls.empty()) << "nothing buffered: nothing sent";

    node.set_process(true);
    node.set_multiplayer_authority(7, false);
    ASSERT_TRUE(calls.empty());
    gd::FlushCalls();
    ASSERT_EQ(Names(), (std::vector<std::string>{"set_process", "set_multiplayer_authority"}));
    EXPECT_EQ(calls[0].flags, std::vector<int>{1});
    EXPECT_EQ(calls[1].integers, std::vector<std::int64_t>{7});
    EXPECT_TRUE(gd::ring::Main().Empty());

    gd::FlushCalls();
    EXPECT_EQ(calls.size(), 2u) << "a second flush sends nothing again";
}

TEST_F(WrapperRouting, APublicFlushOffTheMainThreadLeavesTheMainThreadsCallsWaiting) {
    node.set_process(true);
    std::thread([] { gd::FlushCalls(); }).join();
    EXPECT_TRUE(calls.empty()) << "only the main thread sends what it buffered";
    EXPECT_EQ(gd::ring::Main().Pending(), 1u);
}

TEST_F(WrapperRouting, AddChildHasRunWithEverythingBeforeItWhenItReturns) {
    int child_object = 0;
    const gd::Node child{Bare(&child_object)};
    node.set_process(true);
    node.add_child(child, true, gd::enums::Node::InternalMode::INTERNAL_MODE_BACK);
    ASSERT_EQ(Names(), (std::vector<std::string>{"set_process", "add_child"}));
    EXPECT_EQ(calls[1].flags, std::vector<int>{1});
    EXPECT_EQ(calls[1].integers, std::vector<std::int64_t>{static_cast<std::int64_t>(
                                     gd::enums::Node::InternalMode::INTERNAL_MODE_BACK)});
}

TEST_F(WrapperRouting, JumpOnlyMethodsRunAtOnceOnlyWhileNothingWaits) {
    node.set_block_signals(true);
    EXPECT_EQ(Names(), std::vector<std::string>{"set_block_signals"}) << "empty ring: at once";
    node.set_process(true);
    node.set_block_signals(false);
    EXPECT_EQ(calls.size(), 1u) << "behind a buffered call the jump-only call waits its turn";
    EXPECT_FALSE(node.is_blocking_signals());
    EXPECT_EQ(Names(), (std::vector<std::string>{"set_block_signals", "set_process",
                                                 "set_block_signals", "is_blocking_signals"}));
}

TEST_F(WrapperRouting, OtherThreadsAndForeignEntriesCallAtOnce) {
    std::thread([this] { node.set_process(true); }).join();
    EXPECT_EQ(Names(), std::vector<std::string>{"set_process"});
    EXPECT_TRUE(gd::ring::Main().Empty()) << "another thread never buffers";

    // The ring runs its entries through its own entry; a call meant for another is made now.
    gd::ring::SetPtrcall(nullptr);
    node.set_process(false);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(gd::ring::Main().Empty());
}

// The wrappers' quick buffering step gives way to the careful one when the ring is full or a
// flush is running; either way every call reaches the engine once, with its own arguments, in the
// order made.
gd::Node* reentry_node = nullptr;
int reentry_calls = 0;
bool reentry_asks_first = false;

TEST_F(WrapperRouting, CallsKeepOrderAndArgumentsThroughAFullRingAndCallsMadeDuringAFlush) {
    struct Case {
        const char* what;
        int buffered;    // ids 0.. made by the test
        int reenter_at;  // the id during whose run the engine calls back, or -1
        int reentered;   // ids 1000.. made from inside that call
        bool asks_first; // that call first asks for a result, which runs the rest of the batch
    };
    const Case cases[] = {
        {"more calls than the ring holds", 600, -1, 0, false},
        {"a few calls made while a flush runs", 100, 5, 3, false},
        {"more calls made during a flush than the slots left free", 10, 5, 300, false},
        {"calls made during a flush that filled the ring", 256 + 40, 5, 300, false},
        // The nested flush frees the slots of the calls it ran, but not the running call's.
        {"calls made after a flush nested in a running call", 100, 5, 300, true},
        {"calls made after a nested flush of a full ring", 256 + 40, 5, 300, true},
    };
    reentry_node = &node;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        calls.clear();
        reenter_at = each.reenter_at;
        reentry_calls = each.reentered;
        reentry_asks_first = each.asks_first;
        reentry = [] {
            if (reentry_asks_first) {
                EXPECT_EQ(reentry_node->get_multiplayer_authority(), 42);
            }
            for (int k = 0; k < reentry_calls; ++k) {
                reentry_node->set_multiplayer_authority(1000 + k, k % 2 == 0);
            }
        };
        for (int id = 0; id < each.buffered; ++id) {
            node.set_multiplayer_authority(id, id % 2 == 0);
        }
        gd::ring::Main().Flush();
        EXPECT_TRUE(gd::ring::Main().Empty());

        std::vector<std::int64_t> got;
        for (const Made& call : calls) {
            if (each.asks_first && call.method == "get_multiplayer_authority") {
                continue;
            }
            ASSERT_EQ(call.method, "set_multiplayer_authority");
            ASSERT_EQ(call.integers.size(), 1u);
            ASSERT_EQ(call.flags.size(), 1u);
            const std::int64_t id = call.integers[0];
            EXPECT_EQ(call.flags[0], (id >= 1000 ? id - 1000 : id) % 2 == 0 ? 1 : 0) << id;
            got.push_back(id);
        }
        // Calls made inside a flushed call come after every call waiting when that flush began
        // (the whole ring, when filling it started the flush) and before any made after it.
        std::vector<std::int64_t> want;
        const int waiting = each.buffered > 256 ? 256 : each.buffered;
        for (int id = 0; id < waiting; ++id) {
            want.push_back(id);
        }
        for (int k = 0; k < each.reentered; ++k) {
            want.push_back(1000 + k);
        }
        for (int id = waiting; id < each.buffered; ++id) {
            want.push_back(id);
        }
        EXPECT_EQ(got, want);
    }
}

} // namespace
