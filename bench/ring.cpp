// A buffered engine call without result against the same call made at once, through the stand-in
// engine's pointer call; and the same pair against an engine entry that does nothing, to show the
// ring's own cost.
#include "internal/ring/ring.h"

#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/shape.h"
#include "ratio.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace gd::gdextension;

// Object.notification (int what, bool reversed): two arguments, no result.
constexpr Int notification_hash = 4023243586;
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
        engine.string_name_new_with_latin1_chars(&input, "Input", 1);
        engine.string_name_new_with_latin1_chars(&object_class, "Object", 1);
        engine.string_name_new_with_latin1_chars(&method, "notification", 1);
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
        {{"ring_call_over_immediate", "BM_Buffered", "BM_Immediate"},
         {"ring_call_over_immediate_bare_engine", "BM_BufferedBare", "BM_ImmediateBare"}});
}
