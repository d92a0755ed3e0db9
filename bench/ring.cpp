// A buffered engine call without result against the same call made at once: through the
// generated wrapper of a void method (1,000 calls and their flush against 1,000 immediate calls)
// and through the ring alone, each against a stand-in method that does nothing and against an
// engine entry that does nothing at all, where only the binding's own instructions remain.
#include "internal/ring/ring.h"

#include "classdb/Node/Node.h"
#include "classdb/Object/Object.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/shape.h"
#include "internal/threadsafe/threadcheck.h"
#include "ratio.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace gd::gdextension;

// Object.notification (int what, bool reversed): two arguments, no result. The hash is the
// generated Object table's, which the stand-in checks against the signature.
const Int notification_hash = gd::internal::HashIn(gd::Object::methods, "notification");
const Shape kShape = MakeShape(0, {4, 1});

struct Arguments {
    std::int64_t what;
    bool reversed;
};

struct Fixture {
    fakeengine::testing::Session session;
    ObjectPtr object = nullptr;
    MethodBindPtr bind = nullptr;

    Fixture() {
        session.engine().define("Object", "notification", notification_hash,
                                [](fakeengine::MethodCall&) {});
        if (!session.load(&gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        StringName input{};
        StringName object_class{};
        StringName method{};
        // Not made static: the fixture destroys its names once the look-ups are done.
        engine.string_name_new_with_latin1_chars(&input, "Input", 0);
        engine.string_name_new_with_latin1_chars(&object_class, "Object", 0);
        engine.string_name_new_with_latin1_chars(&method, "notification", 0);
        object = engine.global_get_singleton(&input);
        bind = engine.classdb_get_method_bind(&object_class, &method, notification_hash);
        for (StringName* name : {&input, &object_class, &method}) {
            variant_ptr_destructors[variant_type::string_name](name);
        }
        if (object == nullptr || bind == nullptr) {
            std::fprintf(stderr, "Object.notification is not available\n");
            std::exit(1);
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Runs one call at once, then each of the loop's steps (a benchmark's state or a count).
template <typename Steps>
void Immediate(Steps&& steps, gd::ring::Ptrcall ptrcall) {
    Fixture& f = fixture();
    gd::ring::SetPtrcall(ptrcall);
    Arguments arguments{42, false};
    std::uint8_t result[64];
    for ([[maybe_unused]] auto _ : steps) {
        benchmark::DoNotOptimize(arguments);
        gd::ring::CallNow(f.bind, f.object, kShape, &arguments, result);
    }
    gd::ring::SetPtrcall(nullptr);
}

// A ring of the benchmark's own, made once: zeroing its 100 KB for every counted loop would add
// about 50 instructions to each of the loop's 2,000 calls.
gd::ring::Ring& SideRing() {
    static const std::unique_ptr<gd::ring::Ring> ring = std::make_unique<gd::ring::Ring>();
    return *ring;
}

template <typename Steps>
void Buffered(Steps&& steps, gd::ring::Ptrcall ptrcall) {
    Fixture& f = fixture();
    gd::ring::SetPtrcall(ptrcall);
    gd::ring::Ring* ring = &SideRing();
    Arguments arguments{42, false};
    for ([[maybe_unused]] auto _ : steps) {
        benchmark::DoNotOptimize(arguments);
        ring->Buffer(f.object, f.bind, kShape, &arguments, {});
    }
    ring->Flush();
    gd::ring::SetPtrcall(nullptr);
}

// An engine entry that does nothing: what remains is the ring's own work.
__attribute__((noinline)) void Bare(const void* method, void* object, const void* const* args,
                                    void* result) {
    benchmark::DoNotOptimize(method);
    benchmark::DoNotOptimize(object);
    benchmark::DoNotOptimize(args);
    benchmark::DoNotOptimize(result);
}

// One wrapper method's entry pointed at a chosen bind, with the wrappers' and the ring's entry
// set to a chosen engine function; all three are put back when it goes.
class LinkedEntry {
public:
    LinkedEntry(const gd::internal::MethodEntry* entry, gd::gdextension::MethodBindPtr bind,
                gd::ring::Ptrcall ptrcall)
        : entry_(const_cast<gd::internal::MethodEntry*>(entry)), saved_bind_(entry_->bind),
          saved_hooks_(gd::internal::engine_hooks), saved_ring_(gd::ring::CurrentPtrcall()) {
        entry_->bind = bind;
        gd::internal::engine_hooks.ptrcall = ptrcall;
        gd::ring::SetPtrcall(ptrcall);
    }
    ~LinkedEntry() {
        gd::ring::Main().Flush();
        entry_->bind = saved_bind_;
        gd::internal::engine_hooks = saved_hooks_;
        gd::ring::SetPtrcall(saved_ring_);
        gd::threadsafe::ForgetMainThread();
    }
    LinkedEntry(const LinkedEntry&) = delete;
    LinkedEntry& operator=(const LinkedEntry&) = delete;

private:
    gd::internal::MethodEntry* entry_;
    gd::gdextension::MethodBindPtr saved_bind_;
    gd::internal::EngineHooks saved_hooks_;
    gd::ring::Ptrcall saved_ring_;
};

constexpr int kWrapperCalls = 1000;

// Node.set_multiplayer_authority(int, bool) on an untracked receiver, its entry bound to a dummy
// bind and both engine entries set to Bare: only the binding's own instructions remain.
class BareCalls {
public:
    void Run() const {
        for (int i = 0; i < kWrapperCalls; ++i) {
            node_.set_multiplayer_authority(i, false);
        }
    }

private:
    int dummy_bind_ = 0;
    int dummy_object_ = 0;
    LinkedEntry linked_{gd::internal::EntryIn(gd::Node::methods, "set_multiplayer_authority"),
                        &dummy_bind_, &Bare};
    gd::Node node_{static_cast<gd::gdextension::ObjectPtr>(&dummy_object_)};
};

// The wrapper path as the game takes it: Object.notification(int, bool) on the stand-in's Input
// singleton, a method the fixture defines to do nothing, so the engine's own call machinery is
// paid on both sides and the method's work on neither. The entry is linked by hand, since the
// fixture loads the library without running its levels.
class StandInCalls {
public:
    void Run() const {
        for (int i = 0; i < kWrapperCalls; ++i) {
            input_.notification(i, false);
        }
    }

private:
    LinkedEntry linked_{gd::internal::EntryIn(gd::Object::methods, "notification"), fixture().bind,
                        engine.object_method_bind_ptrcall};
    gd::Object input_{fixture().object};
};

// Returns false when calls were left in the ring.
template <typename Calls, typename Steps>
bool WrapperBuffered(Steps&& steps) {
    const Calls calls;
    gd::threadsafe::RecordMainThread();
    for ([[maybe_unused]] auto _ : steps) {
        calls.Run();
        gd::ring::Main().Flush();
    }
    return gd::ring::Main().Empty();
}

template <typename Calls>
void BM_WrapperBuffered(benchmark::State& state) {
    if (!WrapperBuffered<Calls>(state)) {
        state.SkipWithError("calls were left in the ring");
    }
}

// Off the main thread a call without a result is made at once.
template <typename Calls, typename Steps>
void WrapperImmediate(Steps&& steps) {
    const Calls calls;
    gd::threadsafe::ForgetMainThread();
    for ([[maybe_unused]] auto _ : steps) {
        calls.Run();
    }
}

template <typename Calls>
void BM_WrapperImmediate(benchmark::State& state) {
    WrapperImmediate<Calls>(state);
}
BENCHMARK_TEMPLATE(BM_WrapperBuffered, StandInCalls);
BENCHMARK_TEMPLATE(BM_WrapperImmediate, StandInCalls);
BENCHMARK_TEMPLATE(BM_WrapperBuffered, BareCalls);
BENCHMARK_TEMPLATE(BM_WrapperImmediate, BareCalls);

void BM_Immediate(benchmark::State& state) {
    Immediate(state, engine.object_method_bind_ptrcall);
}
void BM_Buffered(benchmark::State& state) {
    Buffered(state, engine.object_method_bind_ptrcall);
}
void BM_ImmediateBare(benchmark::State& state) {
    Immediate(state, &Bare);
}
void BM_BufferedBare(benchmark::State& state) {
    Buffered(state, &Bare);
}
BENCHMARK(BM_Immediate);
BENCHMARK(BM_Buffered);
BENCHMARK(BM_ImmediateBare);
BENCHMARK(BM_BufferedBare);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"ring_call_over_immediate", "BM_WrapperBuffered<StandInCalls>",
          "BM_WrapperImmediate<StandInCalls>"},
         {"ring_call_over_immediate_bare_engine", "BM_WrapperBuffered<BareCalls>",
          "BM_WrapperImmediate<BareCalls>"},
         {"ring_buffer_over_immediate_stand_in", "BM_Buffered", "BM_Immediate"},
         {"ring_buffer_over_immediate_bare_engine", "BM_BufferedBare", "BM_ImmediateBare"}},
        // Per call: the wrappers' steps come in batches of kWrapperCalls and a flush.
        std::vector<bench::Count>{
            {"ring_call_bare_engine",
             [](int calls) { WrapperBuffered<BareCalls>(bench::Steps{calls / kWrapperCalls}); }},
            {"immediate_call_bare_engine",
             [](int calls) { WrapperImmediate<BareCalls>(bench::Steps{calls / kWrapperCalls}); }},
            {"ring_buffer_bare_engine", [](int calls) { Buffered(bench::Steps{calls}, &Bare); }},
            {"ring_immediate_bare_engine",
             [](int calls) { Immediate(bench::Steps{calls}, &Bare); }}});
}
