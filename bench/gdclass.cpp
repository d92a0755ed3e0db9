// Registered classes under load: an engine pointer call of a two-argument method against the
// direct C++ call, a property set by name against a direct member store, and the keep-alive pass
// over 10,000 instances against 1,000 (with the heap allocations of one pass after warm-up).
#include "internal/gdclass/gdclass.h"

#include "internal/gdclass/keepalive.h"
#include "internal/gdextension/exports.h"
#include "internal/gdreference/gdreference.h"
#include "internal/threadsafe/threadcheck.h"
#include "internal/variant.h"
#include "ratio.h"
#include "testing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

namespace {
std::atomic<std::size_t> allocations{0};
} // namespace

// Out of line, so the compiler does not pair the inlined malloc with a delete elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;

struct EngineNode {};

// The four-word reference an engine-class wrapper holds.
struct Ref {
    gd::gdreference::Object reference;
    gd::gdreference::Object AsObject() const noexcept { return reference; }
};

class BenchTower : public gd::gdclass::Extension<BenchTower, EngineNode> {
public:
    std::int64_t health = 0;
    std::array<Ref, 4> parts;

    [[gnu::noinline]] std::int64_t Combine(std::int64_t base, double scale) {
        return static_cast<std::int64_t>(static_cast<double>(base) * scale) + health;
    }

    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<BenchTower>("BenchTower", "Node")
            .Property("Health", &BenchTower::health)
            .Method("Combine", &BenchTower::Combine)
            .Keep(&BenchTower::parts)
            .Done();
    }
};

struct Fixture {
    fakeengine::testing::Session session;
    const fakeengine::ExtensionClass* type = nullptr;
    const fakeengine::ExtensionMethod* combine = nullptr;

    Fixture() {
        if (!session.load(&gdx::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        session.initialize();
        gd::threadsafe::RecordMainThread();
        gd::gdclass::InstallCallbacks();
        if (!gd::gdclass::Register<BenchTower>().ok()) {
            std::fprintf(stderr, "BenchTower did not register\n");
            std::exit(1);
        }
        type = session.registered_class("BenchTower");
        combine = type->find_method("combine");
    }

    fakeengine::Object* Make(std::u32string_view class_name) {
        void* name = nullptr;
        fakeengine::name_make(&name, class_name);
        void* object =
            session.function<fn::classdb_construct_object2>("classdb_construct_object2")(&name);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "bench");
        return static_cast<fakeengine::Object*>(object);
    }
    void Destroy(void* object) { session.function<fn::object_destroy>("object_destroy")(object); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

BenchTower* ValueOf(fakeengine::Object* object) {
    return static_cast<BenchTower*>(gd::internal::ExtensionInstanceLookup(object).instance);
}

void BM_MethodPtrcall(benchmark::State& state) {
    Fixture& f = fixture();
    fakeengine::Object* object = f.Make(U"BenchTower");
    const std::int64_t base = 10;
    const double scale = 1.5;
    const void* arguments[2] = {&base, &scale};
    for (auto _ : state) {
        std::int64_t result = 0;
        f.combine->ptrcall(f.combine->user_data, object->instance, arguments, &result);
        benchmark::DoNotOptimize(result);
    }
    f.Destroy(object);
}

void BM_MethodDirect(benchmark::State& state) {
    BenchTower tower;
    std::int64_t base = 10;
    double scale = 1.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(scale);
        std::int64_t result = tower.Combine(base, scale);
        benchmark::DoNotOptimize(result);
    }
}

void BM_PropertySet(benchmark::State& state) {
    Fixture& f = fixture();
    fakeengine::Object* object = f.Make(U"BenchTower");
    void* name = nullptr;
    fakeengine::name_make(&name, U"health");
    fakeengine::Variant value{};
    fakeengine::variant_set_integer(value, 75);
    for (auto _ : state) {
        const auto stored = f.type->info.set(object->instance, &name, &value);
        benchmark::DoNotOptimize(stored);
    }
    f.session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "bench");
    f.Destroy(object);
}

void BM_PropertyStore(benchmark::State& state) {
    BenchTower tower;
    std::int64_t value = 75;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        tower.health = value;
        benchmark::ClobberMemory();
    }
}

// `count` instances, each holding four owned references.
struct Population {
    Fixture& f;
    std::vector<fakeengine::Object*> towers;
    std::vector<fakeengine::Object*> parts;

    Population(Fixture& fixture, std::size_t count) : f(fixture) {
        for (std::size_t i = 0; i < count; ++i) {
            fakeengine::Object* tower = f.Make(U"BenchTower");
            towers.push_back(tower);
            for (Ref& part : ValueOf(tower)->parts) {
                fakeengine::Object* node = f.Make(U"Node");
                parts.push_back(node);
                part.reference = gd::gdreference::OwnObject(node, nullptr);
            }
        }
    }
    ~Population() {
        for (fakeengine::Object* tower : towers) {
            for (Ref& part : ValueOf(tower)->parts) {
                gd::gdreference::EndObject(part.reference);
            }
            f.Destroy(tower);
        }
        for (fakeengine::Object* node : parts) {
            f.Destroy(node);
        }
    }
};

// Counts what the sweep releases: a reference the pass should have kept.
std::size_t released = 0;
void CountRelease(void* /*object*/) {
    ++released;
}

// One frame's pass, as in the frame loop: the sweep before it has unmarked every owned record and
// moved the epoch, so each reference's object is confirmed with the engine again. Only the pass is
// timed.
void KeepAliveOver(benchmark::State& state, std::size_t count) {
    Population population(fixture(), count);
    gd::gdclass::KeepReachableInstancesAlive(); // warm-up: the visited set grows once
    released = 0;
    for (auto _ : state) {
        gd::gdreference::GC(&CountRelease);
        const auto start = std::chrono::steady_clock::now();
        gd::gdclass::KeepReachableInstancesAlive();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (released != 0) {
        state.SkipWithError("the sweep released references the pass should have kept");
    }
}
// Passes over `count` instances, one for each `count` of CALLS; the population's making, the
// warm-up pass over its references made this epoch and the sweep before each pass are not counted,
// as they are not timed.
void CountKeepAlive(int calls, std::size_t count) {
    std::optional<Population> population;
    bench::Uncounted([&] {
        population.emplace(fixture(), count);
        gd::gdclass::KeepReachableInstancesAlive();
    });
    const int passes = std::max<int>(1, calls / static_cast<int>(count));
    for (int pass = 0; pass < passes; ++pass) {
        bench::Uncounted([] { gd::gdreference::GC(&CountRelease); });
        gd::gdclass::KeepReachableInstancesAlive();
    }
    bench::Uncounted([&] { population.reset(); });
}

void BM_KeepAlive1k(benchmark::State& state) {
    KeepAliveOver(state, 1000);
}
void BM_KeepAlive10k(benchmark::State& state) {
    KeepAliveOver(state, 10000);
}

// Heap allocations of one frame's pass after warm-up, over 1,000 instances.
std::size_t SweepAllocations() {
    Population population(fixture(), 1000);
    gd::gdclass::KeepReachableInstancesAlive();
    gd::gdreference::GC(&CountRelease);
    gd::gdclass::KeepReachableInstancesAlive();
    gd::gdreference::GC(&CountRelease);
    const std::size_t before = allocations.load();
    gd::gdclass::KeepReachableInstancesAlive();
    return allocations.load() - before;
}

BENCHMARK(BM_MethodPtrcall);
BENCHMARK(BM_MethodDirect);
BENCHMARK(BM_PropertySet);
BENCHMARK(BM_PropertyStore);
BENCHMARK(BM_KeepAlive1k)->UseManualTime();
BENCHMARK(BM_KeepAlive10k)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    std::printf("ALLOCS keepalive_sweep %zu\n", SweepAllocations());
    std::fflush(stdout);
    return bench::RunWithRatios(
        argc, argv,
        {{"method_ptrcall_over_direct", "BM_MethodPtrcall", "BM_MethodDirect"},
         {"property_set_over_store", "BM_PropertySet", "BM_PropertyStore"},
         {"keepalive_10k_over_1k", "BM_KeepAlive10k/manual_time", "BM_KeepAlive1k/manual_time"}},
        // One pass over each population, per instance: linear, the two agree.
        std::vector<bench::Count>{
            {"keepalive_1k_per_instance", [](int calls) { CountKeepAlive(calls, 1000); }, 1000},
            {"keepalive_10k_per_instance", [](int calls) { CountKeepAlive(calls, 10000); },
             10000}});
}
