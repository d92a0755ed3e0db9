// Costs of the builtin values: a fresh engine StringName against the interned one, a local
// signal's emission against calling its consumers in a loop, and a library callable against a
// direct call of the same function.
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/strings/strings.h"
#include "internal/threadsafe/threadcheck.h"
#include "ratio.h"
#include "testing.h"
#include "variant/Callable/Callable.h"
#include "variant/Signal/Signal.h"

#include <array>
#include <cstdint>

namespace {

using gd::String::operator""_text;

// Running sum shared by the signal and the loop benchmark and not reset between them; it gives Add
// an effect that outlives the call.
std::int64_t total = 0;

void Add(std::int64_t value) {
    total += value;
}

std::int64_t Sum3(std::int64_t a, std::int64_t b, std::int64_t c) {
    return a + b + c;
}

namespace gdx = gd::gdextension;

void BM_StringNameFresh(benchmark::State& state) {
    // Fetched once ahead of the loop, so a pass times only the making and the destroying of a
    // name.
    const gdx::PtrDestructor destroy = gdx::variant_ptr_destructors[gdx::variant_type::string_name];
    for (auto _ : state) {
        gdx::StringName name = gdx::gd_string_intern_utf8("physics_process");
        benchmark::DoNotOptimize(name.raw);
        // Each pass owns the name it made and must give it up here, or the names would pile up
        // with the iteration count.
        destroy(&name);
    }
}
BENCHMARK(BM_StringNameFresh);

void BM_StringNameInterned(benchmark::State& state) {
    // The text is converted once, outside the loop, leaving the look-up of the interned name as
    // the timed work. Unlike the fresh case, a pass destroys nothing.
    const gd::String::Name text =
        gd::String::As<gd::String::Name>(gd::String::From("physics_process"_text));
    for (auto _ : state) {
        benchmark::DoNotOptimize(gd::strings::InternalStringName(text).checksum[0]);
    }
}
BENCHMARK(BM_StringNameInterned);

// A literal written where a name is asked for, as engine-class wrappers take it: the array is
// wrapped and found in the cache on every pass.
void BM_StringNameFromArray(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(gd::strings::InternalStringName("physics_process").checksum[0]);
    }
}
BENCHMARK(BM_StringNameFromArray);

void BM_SignalEmit(benchmark::State& state) {
    gd::Signal::Solo<std::int64_t> signal;
    // Four consumers, the same number as the array in BM_ConsumerLoop holds; the two must change
    // together or their ratio compares unequal work.
    for (int index = 0; index < 4; ++index) {
        (void)signal.Attach(gd::Callable::New(&Add));
    }
    std::int64_t value = 0;
    for (auto _ : state) {
        signal.Emit(++value);
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_SignalEmit);

void BM_ConsumerLoop(benchmark::State& state) {
    std::array<gd::Callable::Function, 4> consumers;
    for (gd::Callable::Function& consumer : consumers) {
        consumer = gd::Callable::New(&Add);
    }
    std::int64_t value = 0;
    for (auto _ : state) {
        // The argument is boxed once per pass and shared by the four calls. With value 1 a pass
        // adds 4 to the total, with value 2 it adds 8.
        const std::array<gd::Any, 1> values{gd::Any::New(++value)};
        for (const gd::Callable::Function& consumer : consumers) {
            (void)consumer.Call(values);
        }
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ConsumerLoop);

void BM_LibraryCallable(benchmark::State& state) {
    const gd::Callable::Function function = gd::Callable::New(&Sum3);
    std::int64_t value = 0;
    for (auto _ : state) {
        ++value;
        // Boxing the three arguments is inside the timed pass, so the ratio to the direct call
        // covers it as well as the call itself. For value 2 the function returns 6.
        const std::array<gd::Any, 3> arguments{gd::Any::New(value), gd::Any::New(value),
                                               gd::Any::New(value)};
        benchmark::DoNotOptimize(function.Call(arguments));
    }
}
BENCHMARK(BM_LibraryCallable);

void BM_DirectCall(benchmark::State& state) {
    // The pointer is volatile, so it has to be read again for each call and the compiler can't
    // inline Sum3 or reduce it to a multiplication.
    std::int64_t (*volatile function)(std::int64_t, std::int64_t, std::int64_t) = &Sum3;
    std::int64_t value = 0;
    for (auto _ : state) {
        ++value;
        benchmark::DoNotOptimize(function(value, value, value));
    }
}
BENCHMARK(BM_DirectCall);

} // namespace

int main(int argc, char** argv) {
    using gd::String::operator""_text;
    fakeengine::testing::Session session;
    if (!session.load(&gdx::gd_extension_init)) {
        return 1;
    }
    gd::threadsafe::RecordMainThread();
    // Declared after the session, so it is destroyed first: the cleanups run while the session
    // still exists, and the main thread is forgotten only after them. The return value is computed
    // before either destructor, so the benchmarks have finished by then. A failed load returns
    // above this point and runs no cleanups.
    struct Release {
        ~Release() {
            gd::cleanup::RunCleanups();
            gd::threadsafe::ForgetMainThread();
        }
    } release;
    return bench::RunWithRatios(
        argc, argv,
        {{"stringname_fresh_over_interned", "BM_StringNameFresh", "BM_StringNameInterned"},
         {"signal_emit_over_loop", "BM_SignalEmit", "BM_ConsumerLoop"},
         {"library_callable_over_direct", "BM_LibraryCallable", "BM_DirectCall"}});
}
