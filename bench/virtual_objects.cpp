// Engine virtual calls into a registered class: an input virtual whose InputEvent argument is read
// from the pointer-call form and borrowed for the call, against a process virtual taking a real.
#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Node/Node.h"
#include "core/classdb.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "ratio.h"
#include "testing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;

// The receiver of both virtual calls. The bodies do next to nothing, so the time is mostly that of
// getting the call and its argument across, and noinline keeps each a real call.
class BenchListener : public gd::gdclass::Extension<BenchListener, gd::Node> {
public:
    std::int64_t events = 0;
    double elapsed = 0;

    [[gnu::noinline]] void Input(const gd::InputEvent& event) { events += event.is_null() ? 0 : 1; }
    // The engine side hands over a double, so the value is narrowed to float on the way in.
    [[gnu::noinline]] void Process(float delta) { elapsed += delta; }

    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<BenchListener>("BenchListener", "Node")
            .Virtual("Input", &BenchListener::Input, gd::Node::Virtuals::Input)
            .Virtual("Process", &BenchListener::Process, gd::Node::Virtuals::Process)
            .Done();
    }
};

struct Fixture {
    fakeengine::testing::Session session;

    // The order matters: the library is loaded and initialized before the class is registered, and
    // Construct can make a BenchListener only after that. Any failure ends the program, as there
    // would be nothing to time.
    Fixture() {
        if (!session.load(&gdx::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        session.initialize();
        gd::threadsafe::RecordMainThread();
        gd::gdclass::InstallCallbacks();
        if (!gd::gdclass::Register(BenchListener::describe()).ok()) {
            std::fprintf(stderr, "BenchListener did not register\n");
            std::exit(1);
        }
    }
    // Makes an object by class name. The name is needed only for the construct call, which takes
    // its address, and is released straight after. The caller owns the result and hands it to
    // Destroy.
    fakeengine::Object* Construct(std::u32string_view class_name) {
        void* name = nullptr;
        fakeengine::name_make(&name, class_name);
        void* object =
            session.function<fn::classdb_construct_object2>("classdb_construct_object2")(&name);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "bench");
        return static_cast<fakeengine::Object*>(object);
    }
    void Destroy(fakeengine::Object* object) {
        session.function<fn::object_destroy>("object_destroy")(object);
    }
};

Fixture& Shared() {
    // Built by whichever benchmark runs first and then shared, so the library is loaded and the
    // class registered once per process.
    static Fixture fixture;
    return fixture;
}

void BM_VirtualWithEvent(benchmark::State& state) {
    Fixture& fixture = Shared();
    fakeengine::Object* node = fixture.Construct(U"BenchListener");
    fakeengine::Object* event = fixture.Construct(U"InputEventKey");
    // An object argument is passed as the address of the variable holding its pointer, one level
    // more than the pointer itself. That variable and the event must both last until the loop
    // ends.
    const void* arguments[] = {&event};
    for (auto _ : state) {
        fakeengine::call_virtual(*node, "_input", arguments, nullptr);
    }
    // The library may run this function several times to settle the iteration count, so each run
    // destroys what it made.
    fixture.Destroy(event);
    fixture.Destroy(node);
}
BENCHMARK(BM_VirtualWithEvent);

void BM_VirtualWithReal(benchmark::State& state) {
    Fixture& fixture = Shared();
    fakeengine::Object* node = fixture.Construct(U"BenchListener");
    // Must be a double, because the callee gets only an untyped address and reads a real of that
    // width from it.
    double delta = 0.016;
    const void* arguments[] = {&delta};
    for (auto _ : state) {
        fakeengine::call_virtual(*node, "_process", arguments, nullptr);
    }
    fixture.Destroy(node);
}
BENCHMARK(BM_VirtualWithReal);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"virtual_event_vs_real", "BM_VirtualWithEvent", "BM_VirtualWithReal"}});
}
