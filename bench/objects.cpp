// Engine-class references under load: the checked cast of a borrowed reference against the
// engine's bare class test, and a wrapper method call on it against the bare pointer call.
#include "classdb/Node3D/Node3D.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/host.h"
#include "internal/gdreference/gdreference.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "ratio.h"
#include "startup/startup.h"
#include "testing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

namespace gdx = gd::gdextension;

// Holds the engine session and what the four benchmarks share: one Node3D, the class tag of Node
// and the bound get_instance_id. All are looked up once here, so the loops time only casts and
// calls.
struct Fixture {
    fakeengine::testing::Session session;
    void* node = nullptr;
    void* node_tag = nullptr;
    gdx::MethodForClass get_instance_id = nullptr;

    Fixture() {
        // The handlers and links are installed before the library is loaded and initialized. The
        // Host calls further down come after both steps.
        gd::startup::InstallHandlers();
        gd::linking::Install();
        if (!session.load(&gdx::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        session.initialize();
        gd::threadsafe::RecordMainThread();
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8("Node3D");
        node = gdx::Host.Objects.Make(name);
        gdx::StringName base = gdx::Host.Strings.Intern.UTF8("Node");
        node_tag = gdx::Host.Objects.Type(base);
        gdx::StringName object = gdx::Host.Strings.Intern.UTF8("Object");
        gdx::StringName method = gdx::Host.Strings.Intern.UTF8("get_instance_id");
        // The lookup names Object, the class that declares the method, although the call is later
        // made on a Node3D.
        get_instance_id = gdx::Host.Objects.Method.Lookup(object, method, 3905245786);
        // The interned names belong to this constructor and are destroyed after their last use.
        // The tag and the method stay valid without them.
        for (gdx::StringName* each : {&name, &base, &object, &method}) {
            gd::convert::DestroyNative(gd::Type::StringName, each);
        }
    }
    // The engine goes before the program's statics, which the library's clean-ups still use.
    void Stop() {
        // The node is freed first, while the engine that owns it is still running.
        gdx::Host.Objects.Unsafe.Free(node);
        session.finish();
        session.deinitialize();
        session.unload();
    }
};

// Points at the fixture in main and is set before any benchmark runs. Registration happens
// earlier, during static initialization, and does not touch it.
Fixture* shared = nullptr;

Fixture& Shared() {
    return *shared;
}

void BM_CastChecked(benchmark::State& state) {
    Fixture& fixture = Shared();
    // Wrapped once outside the loop, so only the cast is timed.
    const gd::Node3D spatial(gd::gdreference::LetObject(fixture.node));
    for (auto _ : state) {
        // Asks for Node on a Node3D, the same question BM_CastEngine puts to the engine with
        // node_tag.
        auto cast = gd::Object::As<gd::Node>(spatial);
        benchmark::DoNotOptimize(cast);
    }
}
BENCHMARK(BM_CastChecked);

void BM_CastEngine(benchmark::State& state) {
    Fixture& fixture = Shared();
    for (auto _ : state) {
        void* cast = gdx::Host.Objects.Cast(fixture.node, fixture.node_tag);
        benchmark::DoNotOptimize(cast);
    }
}
BENCHMARK(BM_CastEngine);

void BM_WrapperCall(benchmark::State& state) {
    Fixture& fixture = Shared();
    const gd::Node3D spatial(gd::gdreference::LetObject(fixture.node));
    for (auto _ : state) {
        benchmark::DoNotOptimize(spatial.get_instance_id());
    }
}
BENCHMARK(BM_WrapperCall);

void BM_PointerCall(benchmark::State& state) {
    Fixture& fixture = Shared();
    // The engine's call function is fetched before the loop. The method takes no arguments, hence
    // the null argument list, and its result is written into id.
    const auto call = gdx::gd_ptrcall_fn_addr();
    void* bind = const_cast<void*>(static_cast<const void*>(fixture.get_instance_id));
    for (auto _ : state) {
        std::uint64_t id = 0;
        call(bind, fixture.node, nullptr, &id);
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_PointerCall);

} // namespace

int main(int argc, char** argv) {
    Fixture fixture;
    shared = &fixture;
    const int status =
        bench::RunWithRatios(argc, argv,
                             {{"cast_over_engine_test", "BM_CastChecked", "BM_CastEngine"},
                              {"wrapper_call_over_ptrcall", "BM_WrapperCall", "BM_PointerCall"}});
    // Puts the results out before the engine is torn down.
    std::fflush(stdout);
    fixture.Stop();
    return status;
}
