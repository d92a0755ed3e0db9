// The stackful coroutine: yields from nested calls, the resumer's thread, stop, abort, unwinding.
#include "internal/coroutine/coroutine.h"
#include "internal/threadsafe/threadcheck.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using gd::coroutine::Coroutine;

// Yields from the innermost of depth + 1 nested calls. The bottom call records 1 before the yield
// and 3 after it, then each outer call records 0 if its own frame is intact or -1 if not.
void Deep(Coroutine& self, int depth, std::vector<int>& trace) {
    if (depth == 0) {
        trace.push_back(1);
        self.Yield(true);
        trace.push_back(3);
        return;
    }
    // The array marks this frame with its depth. It is read again only after the inner calls have
    // yielded, resumed and returned, so a stack overwritten while suspended shows.
    char padding[256] = {};
    padding[0] = static_cast<char>(depth);
    Deep(self, depth - 1, trace);
    trace.push_back(padding[0] == static_cast<char>(depth) ? 0 : -1);
}

TEST(CoroutineTest, YieldsFromNestedCallsAndRunsOnlyWhenResumed) {
    std::vector<int> trace;
    Coroutine coroutine([&](Coroutine& self) { Deep(self, 50, trace); });
    EXPECT_TRUE(trace.empty()) << "made, not started";
    const auto first = coroutine.Resume();
    EXPECT_TRUE(first.value);
    EXPECT_TRUE(first.running);
    EXPECT_EQ(trace, std::vector<int>{1});
    // Written between the two resumes, so finding 3 at index 2 proves that control really left the
    // body at the yield.
    trace.push_back(2);
    const auto second = coroutine.Resume();
    EXPECT_FALSE(second.running);
    // The bottom call adds 1 and 3, the test adds 2, and the calls at depths 50 to 1 add one entry
    // each: 53.
    EXPECT_EQ(trace.size(), 3u + 50u);
    EXPECT_EQ(trace[2], 3);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), -1), 0) << "its stack kept its frames";
    EXPECT_TRUE(coroutine.Finished());
    // Resuming a finished coroutine is allowed and reports neither a value nor a running body.
    const auto after = coroutine.Resume();
    EXPECT_FALSE(after.running);
    EXPECT_FALSE(after.value);
}

TEST(CoroutineTest, CallsInsideCountAsTheResumersThread) {
    // The main-thread test is what engine calls consult; the body must see the resumer's thread.
    gd::threadsafe::RecordMainThread();
    std::vector<bool> onMain;
    Coroutine coroutine([&](Coroutine& self) {
        onMain.push_back(gd::threadsafe::IsMainThread());
        self.Yield(false);
        onMain.push_back(gd::threadsafe::IsMainThread());
    });
    coroutine.Resume();
    // The same body continues on another thread. The join comes before the vector is read, so the
    // two threads never touch it at once.
    std::thread([&] { coroutine.Resume(); }).join();
    // Undoes the recording made at the start of the test.
    gd::threadsafe::ForgetMainThread();
    EXPECT_EQ(onMain, (std::vector<bool>{true, false}));
}

TEST(CoroutineTest, StopFromInsideEndsItForGoodAndUnwinds) {
    int destroyed = 0;
    struct Guard {
        int& counter;
        ~Guard() { ++counter; }
    };
    bool after = false;
    Coroutine coroutine([&](Coroutine& self) {
        Guard guard{destroyed};
        self.Yield(false);
        // Does not return to the body: it unwinds the stack, so the guard is destroyed and the
        // assignment below is never reached.
        self.Stop();
        after = true;
    });
    EXPECT_TRUE(coroutine.Resume().running);
    EXPECT_FALSE(coroutine.Resume().running);
    EXPECT_FALSE(after);
    // Exactly one: the guard was neither skipped nor destroyed twice.
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(coroutine.Resume().running);
}

TEST(CoroutineTest, ExceptionsStayInsideTheBody) {
    bool caught = false;
    Coroutine coroutine([&](Coroutine&) {
        try {
            throw std::runtime_error("inside");
        } catch (const std::runtime_error&) {
            caught = true;
        }
        throw std::runtime_error("escapes the body");
    });
    // The second exception leaves the body and ends the coroutine, but must not come out of
    // Resume, where it would fail the test.
    EXPECT_FALSE(coroutine.Resume().running);
    EXPECT_TRUE(caught);
}

TEST(CoroutineTest, DestroyingASuspendedBodyRunsItsDestructors) {
    int destroyed = 0;
    struct Guard {
        int& counter;
        ~Guard() { ++counter; }
    };
    {
        Coroutine coroutine([&](Coroutine& self) {
            Guard guard{destroyed};
            self.Yield(false);
            ADD_FAILURE() << "resumed past its last yield";
        });
        // Runs as far as the yield. The end of the scope then destroys the coroutine while its
        // guard is still alive on the suspended stack.
        coroutine.Resume();
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(CoroutineTest, ResumeFromInsideIsRefused) {
    Coroutine* handle = nullptr;
    // Starts as true so that a body that never ran fails the test as well.
    bool nested = true;
    Coroutine coroutine([&](Coroutine&) { nested = handle->Resume().running; });
    // The body needs the coroutine's address, which can be set after construction because nothing
    // runs before the first Resume.
    handle = &coroutine;
    coroutine.Resume();
    EXPECT_FALSE(nested);
}

} // namespace
