// The HUD in the stand-in engine: one physics frame online over an ENet peer against an empty
// registered physics_process, and the belt update for six pictured towers against decoding the
// same table from JSON.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/pictures.h"
#include "game.h"
#include "internal/classcall.h"
#include "internal/gdclass/gdclass.h"
#include "internal/json/json.h"
#include "pkg/api/api.h"
#include "pkg/ui/hud/gohud.h"
#include "ratio.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A registered class whose physics step does nothing: the cost of the call alone.
class EmptyStep : public gd::gdclass::Extension<EmptyStep, gd::Node> {
public:
    // Step finds the method by name, as physics_process, so the Method entry is needed as well as
    // the Virtual one; both lead to the same function.
    static gd::gdclass::ClassDescription describe() {
        gd::gdclass::Describe<EmptyStep> describe("BenchEmptyStep", "Node");
        describe.Method("PhysicsProcess", &EmptyStep::PhysicsProcess);
        describe.Virtual("PhysicsProcess", &EmptyStep::PhysicsProcess);
        return describe.Done();
    }
    // Marking delta as used keeps the compiler from dropping the argument, so the call still has
    // to deliver it.
    void PhysicsProcess(float delta) { benchmark::DoNotOptimize(delta); }
};

// Made once, on first use. The process id keeps runs at the same time apart, and remove_all clears
// what an earlier process with the same id left behind. main deletes the folder at the end.
fs::path UserFolder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("bench_hud_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path / "previews" / "towers");
        return path;
    }();
    return folder;
}

// Belts 1 to 6 hold T1 to T6, the same names PicturedUserFolder gives its files, so each tower in
// the table has a picture. Both the belt update and the decode benchmark read this text.
const char* const kTable =
    "{\"T1\":{\"id\":\"T1\",\"belt\":1,\"errors\":{\"error\":false},\"slot-base\":{\"e\":11}},"
    "\"T2\":{\"id\":\"T2\",\"belt\":2,\"errors\":{\"error\":false},\"slot-base\":{\"e\":12}},"
    "\"T3\":{\"id\":\"T3\",\"belt\":3,\"errors\":{\"error\":false},\"slot-base\":{\"e\":13}},"
    "\"T4\":{\"id\":\"T4\",\"belt\":4,\"errors\":{\"error\":false},\"slot-base\":{\"e\":14}},"
    "\"T5\":{\"id\":\"T5\",\"belt\":5,\"errors\":{\"error\":false},\"slot-base\":{\"e\":15}},"
    "\"T6\":{\"id\":\"T6\",\"belt\":6,\"errors\":{\"error\":false},\"slot-base\":{\"e\":16}}}";

// The six tower pictures the belt shows, in the user folder the session reads.
const std::string& PicturedUserFolder() {
    // The pictures are written while the argument for GameSession is evaluated, so they are on
    // disk before the session starts. Each stream is a temporary that closes at the end of its
    // statement, which flushes the file.
    static const std::string folder = [] {
        for (int tower = 1; tower <= 6; ++tower) {
            const std::vector<unsigned char> bytes = fakeengine::encode_png(tower, 16, 16);
            std::ofstream(UserFolder() / "previews" / "towers" /
                              ("T" + std::to_string(tower) + ".png"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        return UserFolder().string();
    }();
    return folder;
}

struct Game {
    // Initialised before the constructor body runs, which uses the session throughout.
    fakeengine::testing::Session& session =
        bench::GameSession<pkg::ui::hud::GoHUD, EmptyStep>({}, PicturedUserFolder());
    fakeengine::Object* hud = nullptr;
    fakeengine::Object* empty = nullptr;

    Game() {
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/ui/hud.tscn");
        const gd::Node node =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        gd::Node(session.root())
            .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        fakeengine::Engine& engine = session.engine();
        empty = engine.construct(*engine.find_class("BenchEmptyStep"), "bench");
        engine.scene->add_child(session.root(), empty, false, 0);
        // This frame runs with both nodes in the tree, before the HUD is looked up by path.
        session.frame();
        hud = session.node_at(U"/root/HUD");
        // Stops here because Step and View use hud without a null check.
        if (hud == nullptr || session.quit_requested()) {
            std::fprintf(stderr, "the HUD scene did not start\n");
            std::exit(1);
        }
        // The online flag and the connected peer are set only once the HUD has started, and one
        // more frame passes before anything is measured.
        pkg::api::SetOnline();
        session.install_enet_peer(fakeengine::connection::connected, 42);
        session.frame();
    }

    pkg::ui::hud::GoHUD& View() {
        // The cast is unchecked: it holds only while the node at /root/HUD is a GoHUD.
        return *static_cast<pkg::ui::hud::GoHUD*>(gd::internal::FindExtensionInstance(hud).first);
    }
};

// Built by the first caller. The benchmarks that need it call it ahead of their loops, so loading
// the scene is not timed.
Game& TheGame() {
    static Game game;
    return game;
}

// The registered physics_process through its pointer call, as the engine's virtual call makes it;
// a stand-in frame every 64 calls, outside the measure (PAUSE runs it so).
template <typename Steps, typename Pause>
void Step(Steps&& steps, fakeengine::Object* object, Pause&& pause) {
    fakeengine::testing::Session& session = TheGame().session;
    // Looked up once outside the loop, so only the pointer call itself is measured.
    const fakeengine::ExtensionMethod* method =
        session.registered_class(object->instance_class->name)->find_method("physics_process");
    // A pointer call carries a float argument as a double, even though PhysicsProcess takes a
    // float; a float here would be read at the wrong width.
    const double delta = 1.0 / 60.0;
    const void* arguments[] = {&delta};
    std::size_t count = 0;
    for ([[maybe_unused]] auto _ : steps) {
        method->ptrcall(method->user_data, object->instance, arguments, nullptr);
        // The counter goes up before the test, so the first frame follows call 64. The default
        // counted run of 2000 calls gets 31 frames, the last after call 1984.
        if (++count % 64 == 0) {
            pause([&] { session.frame(); });
        }
    }
}
// Three arguments select the template above; this overload supplies the pause that stops the
// benchmark's clock around each frame.
void Step(benchmark::State& state, fakeengine::Object* object) {
    Step(state, object, [&](auto&& frame) {
        state.PauseTiming();
        frame();
        state.ResumeTiming();
    });
}
// The same loop over a fixed number of calls, with the frames left out of the instruction count
// instead of the time.
void CountedStep(int calls, fakeengine::Object* object) {
    Step(bench::Steps{calls}, object, [](auto&& frame) { bench::Uncounted(frame); });
}

void BM_HudPhysicsOnline(benchmark::State& state) {
    Step(state, TheGame().hud);
}
BENCHMARK(BM_HudPhysicsOnline);

void BM_EmptyPhysics(benchmark::State& state) {
    Step(state, TheGame().empty);
}
BENCHMARK(BM_EmptyPhysics);

void BM_TowersUpdated(benchmark::State& state) {
    Game& game = TheGame();
    pkg::tower::TowersData table;
    // Decoded once before the loop, so the benchmark times the update alone; a table that fails to
    // decode skips the benchmark rather than timing an update with partial data.
    if (!gd::json::Read(kTable, table)) {
        state.SkipWithError("the table does not decode");
        return;
    }
    std::size_t count = 0;
    for (auto _ : state) {
        game.View().TowersUpdated(table);
        // One untimed frame after every 16 updates, so 48 updates run three frames.
        if (++count % 16 == 0) {
            state.PauseTiming();
            game.session.frame();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TowersUpdated);

void BM_DecodeTable(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh table each time, so every pass fills an empty value and its destruction is timed
        // too.
        pkg::tower::TowersData table;
        benchmark::DoNotOptimize(gd::json::Read(kTable, table));
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_DecodeTable);

} // namespace

int main(int argc, char** argv) {
    // The ratios find their benchmarks by registered name, so renaming one means changing it here.
    // The counts reuse the benchmarks' own loop through CountedStep.
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"hud_physics_over_empty_physics", "BM_HudPhysicsOnline", "BM_EmptyPhysics"},
         {"hud_towers_updated_over_decode", "BM_TowersUpdated", "BM_DecodeTable"}},
        std::vector<bench::Count>{
            {"hud_physics", [](int calls) { CountedStep(calls, TheGame().hud); }},
            {"empty_physics", [](int calls) { CountedStep(calls, TheGame().empty); }}});
    pkg::api::SetOffline();
    const int finished = bench::Finish(TheGame().session, status);
    // With an error code, remove_all reports a failed deletion instead of throwing, so it cannot
    // change the exit status. The folder goes only after Finish is done with the session that
    // reads it.
    std::error_code ignored;
    fs::remove_all(UserFolder(), ignored);
    return finished;
}
