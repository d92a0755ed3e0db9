// An engine method call through the operation table and call frames, against calling the
// stand-in's pointer-call function directly with hand-built arguments; and one generated wrapper
// call against one bare call of the interface function, both on an entry that does nothing (and,
// for the floor, against calling that entry by name).
#include "classdb/Node/Node.h"
#include "input_session.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "ratio.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

using namespace gd::gdextension;

constexpr Shape bool_of_name_and_bool = MakeShape(1, {4, 1});

struct Arguments {
    StringName action;
    bool exact;
};

void BM_HostCall(benchmark::State& state) {
    bench::InputSession& f = bench::Input();
    Arguments arguments{f.action, true};
    for (auto _ : state) {
        benchmark::DoNotOptimize(arguments);
        Bool result = 0;
        Host.Objects.Unsafe.Call(f.object, f.bind, &result, bool_of_name_and_bool, &arguments);
        benchmark::DoNotOptimize(result);
        if (result != 1) {
            state.SkipWithError("wrong answer through Host");
            break;
        }
    }
}
BENCHMARK(BM_HostCall);

void BM_DirectPtrcall(benchmark::State& state) {
    bench::InputSession& f = bench::Input();
    StringName action = f.action;
    Bool exact = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(action);
        benchmark::DoNotOptimize(exact);
        const ConstTypePtr pointers[3] = {&action, &exact, nullptr};
        Bool result = 0;
        engine.object_method_bind_ptrcall(f.bind, f.object, pointers, &result);
        benchmark::DoNotOptimize(result);
        if (result != 1) {
            state.SkipWithError("wrong answer from the direct call");
            break;
        }
    }
}
BENCHMARK(BM_DirectPtrcall);

// An engine entry that does nothing but give the result a value.
__attribute__((noinline)) void Bare(const void* method, void* object, const void* const* args,
                                    void* result) {
    benchmark::DoNotOptimize(method);
    benchmark::DoNotOptimize(object);
    benchmark::DoNotOptimize(args);
    *static_cast<std::int64_t*>(result) = 7;
}

// The three below time a call of about two nanoseconds. One call per iteration puts the timing
// loop's own steps and their placement in the code on the same footing as the call, and runs then
// split into a fast and a slow group; a fixed batch of calls per iteration, the same on every side,
// measures the same ratio steadily.
constexpr int kBatch = 100;

// Node.get_multiplayer_authority() on an untracked receiver, its entry bound to a dummy bind and
// the wrappers' engine entry set to Bare while it lives.
class WrapperOnBare {
public:
    WrapperOnBare()
        : entry_(const_cast<gd::internal::MethodEntry*>(
              gd::internal::EntryIn(gd::Node::methods, "get_multiplayer_authority"))),
          saved_hooks_(gd::internal::engine_hooks), saved_bind_(entry_->bind) {
        entry_->bind = &dummy_bind_;
        gd::internal::engine_hooks.ptrcall = &Bare;
    }
    ~WrapperOnBare() {
        entry_->bind = saved_bind_;
        gd::internal::engine_hooks = saved_hooks_;
    }
    WrapperOnBare(const WrapperOnBare&) = delete;
    WrapperOnBare& operator=(const WrapperOnBare&) = delete;

    // One call; false when the answer is not Bare's.
    bool Call() const {
        const std::int32_t authority = node_.get_multiplayer_authority();
        benchmark::DoNotOptimize(authority);
        return authority == 7;
    }

private:
    gd::internal::MethodEntry* entry_;
    gd::internal::EngineHooks saved_hooks_;
    MethodBindPtr saved_bind_;
    int dummy_bind_ = 0;
    int dummy_object_ = 0;
    gd::Node node_{static_cast<ObjectPtr>(&dummy_object_)};
};

void BM_WrapperOverBare(benchmark::State& state) {
    const WrapperOnBare wrapper;
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            if (!wrapper.Call()) [[unlikely]] {
                state.SkipWithError("wrong answer through the wrapper");
                break;
            }
        }
    }
}
BENCHMARK(BM_WrapperOverBare);

// The engine's interface functions reach an extension as pointers from its look-up table, so
// the bare call goes through such a pointer too, read from memory at each call as any
// hand-written caller would read it.
using BareEntry = void (*)(const void*, void*, const void* const*, void*);
BareEntry bare_entry = &Bare;

// One bare call; false when the answer is not Bare's.
bool BareCall() {
    int dummy_bind = 0;
    int dummy_object = 0;
    benchmark::DoNotOptimize(bare_entry);
    const ConstTypePtr pointers[1] = {nullptr};
    std::int64_t result = 0;
    bare_entry(&dummy_bind, &dummy_object, pointers, &result);
    benchmark::DoNotOptimize(result);
    return result == 7;
}

void BM_Bare(benchmark::State& state) {
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            if (!BareCall()) [[unlikely]] {
                state.SkipWithError("wrong answer from the bare call");
                break;
            }
        }
    }
}
BENCHMARK(BM_Bare);

// The same function called by name, which no caller of the engine can do: the floor under both.
void BM_BareByName(benchmark::State& state) {
    int dummy_bind = 0;
    int dummy_object = 0;
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            const ConstTypePtr pointers[1] = {nullptr};
            std::int64_t result = 0;
            Bare(&dummy_bind, &dummy_object, pointers, &result);
            benchmark::DoNotOptimize(result);
            if (result != 7) [[unlikely]] {
                state.SkipWithError("wrong answer from the bare call");
                break;
            }
        }
    }
}
BENCHMARK(BM_BareByName);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"engine_call_over_direct", "BM_HostCall", "BM_DirectPtrcall"},
         {"engine_call_over_bare", "BM_WrapperOverBare", "BM_Bare"},
         {"engine_call_over_bare_by_name", "BM_WrapperOverBare", "BM_BareByName"}},
        std::vector<bench::Count>{{"engine_call",
                                   [](int calls) {
                                       const WrapperOnBare wrapper;
                                       for (int call = 0; call < calls; ++call) {
                                           wrapper.Call();
                                       }
                                   }},
                                  {"bare_call", [](int calls) {
                                       for (int call = 0; call < calls; ++call) {
                                           BareCall();
                                       }
                                   }}});
}
