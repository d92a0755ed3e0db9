// A generated wrapper called with the library's own values against the same engine call made with
// raw layouts; and, counted rather than timed, the engine texts the stand-in makes per wrapper
// call for a constant text and for text built at run time.
#include "classdb/Input/Input.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "ratio.h"
#include "testing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace gd::gdextension;

const Int is_action_pressed_hash = gd::internal::HashIn(gd::Input::methods, "is_action_pressed");

struct Fixture {
    fakeengine::testing::Session session;
    gd::Input input;
    MethodBindPtr bind = nullptr;
    StringName action{};

    Fixture() {
        session.engine().define(
            "Input", "is_action_pressed", is_action_pressed_hash,
            [](fakeengine::MethodCall& call) { call.return_boolean(call.boolean(1)); });
        if (!session.load(&gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        gd::threadsafe::RecordMainThread();
        gd::linking::Init(0);
        gd::linking::Init(2);
        input = gd::Input::singleton();
        bind = gd::internal::EntryIn(gd::Input::methods, "is_action_pressed")->bind;
        action = Host.Strings.Intern.UTF8("jump");
        if (input.is_null() || bind == nullptr) {
            std::fprintf(stderr, "Input.is_action_pressed is not available\n");
            std::exit(1);
        }
    }
    ~Fixture() { variant_ptr_destructors[variant_type::string_name](&action); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// A fixed batch of calls per iteration, the same on both sides, keeps the timing loop's own steps
// out of the ratio.
constexpr int kBatch = 100;

// Input.is_action_pressed("jump", true) through the wrapper: the name is a literal.
void BM_WrapperCall(benchmark::State& state) {
    const gd::Input& input = fixture().input;
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            const bool pressed = input.is_action_pressed("jump", true);
            benchmark::DoNotOptimize(pressed);
            if (!pressed) [[unlikely]] {
                state.SkipWithError("wrong answer through the wrapper");
                break;
            }
        }
    }
}
BENCHMARK(BM_WrapperCall);

// The same call with the engine name made beforehand and the arguments laid out by hand.
void BM_RawCall(benchmark::State& state) {
    Fixture& f = fixture();
    ObjectPtr object = f.input.engine_pointer();
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            StringName action = f.action;
            Bool exact = 1;
            benchmark::DoNotOptimize(action);
            const ConstTypePtr pointers[3] = {&action, &exact, nullptr};
            Bool result = 0;
            engine.object_method_bind_ptrcall(f.bind, object, pointers, &result);
            benchmark::DoNotOptimize(result);
            if (result != 1) [[unlikely]] {
                state.SkipWithError("wrong answer from the raw call");
                break;
            }
        }
    }
}
BENCHMARK(BM_RawCall);

// Engine texts made per call over `calls` calls, after one call to warm any cache.
template <typename Call>
double TextsPerCall(const Call& call, int calls) {
    Fixture& f = fixture();
    call();
    const std::size_t before = f.session.texts_made();
    for (int index = 0; index < calls; ++index) {
        call();
    }
    return static_cast<double>(f.session.texts_made() - before) / calls;
}

void PrintCounts() {
    const gd::Input& input = fixture().input;
    const std::string built = std::string("ju") + "mp";
    constexpr int kCalls = 1000;
    std::printf("COUNT literal_text_engine_values_per_call %.3f\n",
                TextsPerCall([&] { (void)input.is_action_pressed("jump", true); }, kCalls));
    std::printf("COUNT runtime_text_engine_values_per_call %.3f\n",
                TextsPerCall([&] { (void)input.is_action_pressed(built, true); }, kCalls));
}

} // namespace

int main(int argc, char** argv) {
    PrintCounts();
    return bench::RunWithRatios(argc, argv,
                                {{"wrapper_call_over_raw_call", "BM_WrapperCall", "BM_RawCall"}});
}
