// The owned-reference sweep at two pool sizes.
#include "internal/gdreference/gdreference.h"

#include "internal/threadsafe/threadcheck.h"
#include "ratio.h"

#include <vector>

namespace {

using namespace gd::gdreference;

struct FakeObject {
    std::uint64_t id;
};
std::vector<FakeObject> objects;

// Ids are one more than the index, so Lookup turns id 10 in a pool of 10 into objects[9], and
// answers null for 0 and for 11.
std::uint64_t IdOf(const void* pointer) {
    return static_cast<const FakeObject*>(pointer)->id;
}
void* Lookup(std::uint64_t id) {
    return id >= 1 && id <= objects.size() ? &objects[id - 1] : nullptr;
}
void Release(void* pointer) {
    benchmark::DoNotOptimize(pointer);
}

// One frame: the keep-alive marks every reference, then the sweep runs over the pool.
void BM_OwnedSweep(benchmark::State& state) {
    SetEngine({IdOf, Lookup});
    gd::threadsafe::RecordMainThread();
    const auto count = static_cast<std::size_t>(state.range(0));
    // The pool takes its full size before OwnObject is given addresses into it; growing it inside
    // the loop could move the elements and leave earlier references pointing at freed memory.
    objects.resize(count);
    std::vector<Object> references;
    for (std::size_t i = 0; i < count; ++i) {
        objects[i].id = i + 1;
        references.push_back(OwnObject(&objects[i], Release));
    }
    for (auto _ : state) {
        for (Object& reference : references) {
            UseObject(&reference);
        }
        GC(Release);
    }
    // Ended outside the timed loop, and before the next run resizes the pool these references
    // point into.
    for (Object& reference : references) {
        EndObject(reference);
    }
    gd::threadsafe::ForgetMainThread();
}
BENCHMARK(BM_OwnedSweep)->Arg(10)->Arg(10000);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"owned_sweep_10k_over_10", "BM_OwnedSweep/10000", "BM_OwnedSweep/10"}});
}
