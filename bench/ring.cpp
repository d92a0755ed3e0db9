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

void Immediate(benchmark::State& state, gd::ring::Ptrcall ptrcall) {
    Fixture& f = fixture();
    gd::ring::SetPtrcall(ptrcall);
    Arguments arguments{42, false};
    std::uint8_t result[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(arguments);
        gd::ring::CallNow(f.bind, f.object, kShape, &arguments, result);
    }
    gd::ring::SetPtrcall(nullptr);
}

void Buffered(benchmark::State& state, gd::ring::Ptrcall ptrcall) {
    Fixture& f = fixture();
    gd::ring::SetPtrcall(ptrcall);
    auto ring = std::make_unique<gd::ring::Ring>();
    Arguments arguments{42, false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(arguments);
        ring->Buffer(f.object, f.bind, kShape, &arguments, 0);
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

// The wrapper path: Node.set_multiplayer_authority(int, bool) on an untracked receiver, with the
// method's entry bound to a dummy bind and both the wrappers' and the ring's entry set to Bare.
class WrapperCalls {
public:
    WrapperCalls() {
        entry_ = const_cast<gd::internal::MethodEntry*>(
            gd::internal::EntryIn(gd::Node::methods, "set_multiplayer_authority"));
        saved_bind_ = entry_->bind;
        saved_hooks_ = gd::internal::engine_hooks;
        saved_ring_ = gd::ring::CurrentPtrcall();
        entry_->bind = &dummy_bind_;
        gd::internal::engine_hooks.ptrcall = &Bare;
        gd::ring::SetPtrcall(&Bare);
    }
    ~WrapperCalls() {
        gd::ring::Main().Flush();
        entry_->bind = saved_bind_;
        gd::internal::engine_hooks = saved_hooks_;
        gd::ring::SetPtrcall(saved_ring_);
        gd::threadsafe::ForgetMainThread();
    }
    WrapperCalls(const WrapperCalls&) = delete;
    WrapperCalls& operator=(const WrapperCalls&) = delete;

    static constexpr int kCalls = 1000;

    void Run() const {
        for (int i = 0; i < kCalls; ++i) {
            node_.set_multiplayer_authority(i, false);
        }
    }

private:
    gd::internal::MethodEntry* entry_ = nullptr;
    gd::gdextension::MethodBindPtr saved_bind_ = nullptr;
    gd::internal::EngineHooks saved_hooks_{};
    gd::ring::Ptrcall saved_ring_ = nullptr;
    int dummy_bind_ = 0;
    int dummy_object_ = 0;
    gd::Node node_{static_cast<gd::gdextension::ObjectPtr>(&dummy_object_)};
};

void BM_WrapperBuffered(benchmark::State& state) {
    WrapperCalls calls;
    gd::threadsafe::RecordMainThread();
    for (auto _ : state) {
        calls.Run();
        gd::ring::Main().Flush();
    }
    if (!gd::ring::Main().Empty()) {
        state.SkipWithError("calls were left in the ring");
    }
}

// Off the main thread a call without a result is made at once.
void BM_WrapperImmediate(benchmark::State& state) {
    WrapperCalls calls;
    gd::threadsafe::ForgetMainThread();
    for (auto _ : state) {
        calls.Run();
    }
}
BENCHMARK(BM_WrapperBuffered);
BENCHMARK(BM_WrapperImmediate);

// The wrapper path as the game takes it: Object.notification(int, bool) on the stand-in's Input
// singleton, a method the fixture defines to do nothing, so the engine's own call machinery is
// paid on both sides and the method's work on neither. The entry is linked by hand, since the
// fixture loads the library without running its levels.
class StandInNotifications {
public:
    StandInNotifications() {
        Fixture& f = fixture();
        entry_ = const_cast<gd::internal::MethodEntry*>(
            gd::internal::EntryIn(gd::Object::methods, "notification"));
        saved_bind_ = entry_->bind;
        saved_hooks_ = gd::internal::engine_hooks;
        saved_ring_ = gd::ring::CurrentPtrcall();
        entry_->bind = f.bind;
        gd::internal::engine_hooks.ptrcall = engine.object_method_bind_ptrcall;
        gd::ring::SetPtrcall(engine.object_method_bind_ptrcall);
        input_ = gd::Object{f.object};
    }
    ~StandInNotifications() {
        gd::ring::Main().Flush();
        entry_->bind = saved_bind_;
        gd::internal::engine_hooks = saved_hooks_;
        gd::ring::SetPtrcall(saved_ring_);
        gd::threadsafe::ForgetMainThread();
    }
    StandInNotifications(const StandInNotifications&) = delete;
    StandInNotifications& operator=(const StandInNotifications&) = delete;

    void Run() const {
        for (int i = 0; i < WrapperCalls::kCalls; ++i) {
            input_.notification(i, false);
        }
    }

private:
    gd::internal::MethodEntry* entry_ = nullptr;
    gd::gdextension::MethodBindPtr saved_bind_ = nullptr;
    gd::internal::EngineHooks saved_hooks_{};
    gd::ring::Ptrcall saved_ring_ = nullptr;
    gd::Object input_;
};

void BM_WrapperBufferedStandIn(benchmark::State& state) {
    StandInNotifications calls;
    gd::threadsafe::RecordMainThread();
    for (auto _ : state) {
        calls.Run();
        gd::ring::Main().Flush();
    }
    if (!gd::ring::Main().Empty()) {
        state.SkipWithError("calls were left in the ring");
    }
}

void BM_WrapperImmediateStandIn(benchmark::State& state) {
    StandInNotifications calls;
    gd::threadsafe::ForgetMainThread();
    for (auto _ : state) {
        calls.Run();
    }
}
BENCHMARK(BM_WrapperBufferedStandIn);
BENCHMARK(BM_WrapperImmediateStandIn);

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
        {{"ring_call_over_immediate", "BM_WrapperBufferedStandIn", "BM_WrapperImmediateStandIn"},
         {"ring_call_over_immediate_bare_engine", "BM_WrapperBuffered", "BM_WrapperImmediate"},
         {"ring_buffer_over_immediate_stand_in", "BM_Buffered", "BM_Immediate"},
         {"ring_buffer_over_immediate_bare_engine", "BM_BufferedBare", "BM_ImmediateBare"}});
}
