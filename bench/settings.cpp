// The settings screen and the per-map options in the stand-in engine: a slider dragged through
// sixty values in one frame against one change, and the map walk over 1,000 terrain nodes
// against 10.
#include "classdb/Environment/Environment.h"
#include "classdb/HSlider/HSlider.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/OmniLight3D/OmniLight3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "classdb/WorldEnvironment/WorldEnvironment.h"
#include "game.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "pkg/nodes/nodes.h"
#include "pkg/settings/gosettings.h"
#include "ratio.h"
#include "testing.h"
#include "variant/owned.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path UserFolder() {
    static const fs::path folder = [] {
        fs::path path =
            fs::temp_directory_path() / ("bench_settings_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

fakeengine::testing::Session& Game() {
    return bench::GameSession<pkg::settings::GoSettings>({}, UserFolder().string());
}

// The game's settings scene under the root window, shown, its slider at hand.
struct Screen {
    Screen() {
        fakeengine::testing::Session& session = Game();
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/ui/settings.tscn");
        node = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        gd::Node(session.root())
            .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        session.frame();
        slider = gd::Object::Cast<gd::HSlider>(pkg::nodes::ChildAt(node, "UI/%ScreenMaxFPS"));
        if (slider.is_null()) {
            std::fprintf(stderr, "the settings scene has no slider\n");
            std::exit(1);
        }
        gd::Control(node.engine_pointer()).show();
    }
    ~Screen() {
        node.queue_free();
        Game().frame();
    }
    gd::Node node;
    gd::HSlider slider;
};

void Drag(benchmark::State& state) {
    Screen screen;
    const int changes = static_cast<int>(state.range(0));
    double value = 1;
    for (auto _ : state) {
        for (int change = 0; change < changes; ++change) {
            value = value >= 300 ? 1 : value + 1;
            screen.slider.set_value(value);
        }
        Game().frame();
    }
}
BENCHMARK(Drag)->Arg(1)->Arg(60);

// A terrain with `count` nodes below it, ten to a parent, every tenth a light, and an environment
// with every effect on, so each run has the same work.
void ApplyOnMap(benchmark::State& state) {
    fakeengine::testing::Session& session = Game();
    fakeengine::Engine& engine = session.engine();
    const auto make = [&](const char* class_name, fakeengine::Object* parent) {
        fakeengine::Object* node = engine.construct(*engine.find_class(class_name), "bench");
        engine.scene->add_child(parent, node, false, 0);
        return node;
    };
    // Grouped ten to a parent, breadth first, as a map's scene groups its props.
    const int count = static_cast<int>(state.range(0));
    fakeengine::Object* terrain = make("Node3D", session.root());
    std::vector<fakeengine::Object*> parents = {terrain};
    for (int index = 0, parent = 0; index < count; ++index) {
        if (index > 0 && index % 10 == 0) {
            ++parent;
        }
        parents.push_back(make(index % 10 == 3 ? "OmniLight3D" : "Node3D",
                               parents[static_cast<std::size_t>(parent)]));
    }
    fakeengine::Object* world = make("WorldEnvironment", terrain);
    gd::WorldEnvironment we(world);
    {
        fakeengine::Object* resource = engine.construct(*engine.find_class("Environment"), "bench");
        we.set("environment", gd::convert::NewAny(gd::Environment(resource)));
    }
    pkg::settings::BareSettings bare;
    bare.store.SetReport([](std::string_view) {});
    bare.store.LoadFrom((UserFolder() / "map.json").string());
    bare.Settings.Video.Shadows.Enabled = 2;
    const gd::Node3D map(terrain);
    for (auto _ : state) {
        bare.store.ApplyOnMap(map, we);
    }
    gd::Node(terrain).queue_free();
    session.frame();
}
BENCHMARK(ApplyOnMap)->Arg(10)->Arg(1000);

} // namespace

int main(int argc, char** argv) {
    const int status =
        bench::RunWithRatios(argc, argv,
                             {{"settings_drag_60_over_1", "Drag/60", "Drag/1"},
                              {"apply_on_map_1000_over_10", "ApplyOnMap/1000", "ApplyOnMap/10"}});
    const int finished = bench::Finish(Game(), status);
    std::error_code ignored;
    fs::remove_all(UserFolder(), ignored);
    return finished;
}
