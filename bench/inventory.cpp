// The item store's decoding of a 300-part "fetch_resp" (into a copy, then stored), against a bare
// nlohmann parse of the same text; a key event reaching a slot the mouse is not over, against the
// plainest virtual call with an event; the tower store's decoding of a 100-tower table against a
// bare parse of it; and the inventory screen's refresh of 60 towers against 6.
#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Node/Node.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/classdb.h"
#include "game.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/json/json.h"
#include "internal/threadsafe/threadcheck.h"
#include "pkg/inventory/goinventory.h"
#include "pkg/inventory/gotowerspreviewgenerator.h"
#include "pkg/inventory/grid/goitemgrid.h"
#include "pkg/inventory/grid/goitemgridslot.h"
#include "pkg/inventory/grid/gopreviewparts.h"
#include "pkg/inventory/history/goinventoryhistory.h"
#include "pkg/inventory/items/goinventoryitems.h"
#include "pkg/inventory/parts/goinventoryparts.h"
#include "pkg/inventory/tower/goinventorytower.h"
#include "pkg/inventory/towers/goinventorytowers.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "ratio.h"
#include "testing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace {

// 100 heads, 100 holders and 100 bases with every field the server sends.
const std::string& Reply() {
    // Built once and shared, so the decode and the bare parse read exactly the same bytes and
    // building the text is not part of a later call.
    static const std::string text = [] {
        std::string out = "{";
        const char* kinds[] = {"heads", "holders", "bases"};
        for (int kind = 0; kind < 3; ++kind) {
            // The comma goes before every list but the first, since JSON allows none after the
            // last; the parts below do the same.
            out += kind == 0 ? "\"" : ",\"";
            out += kinds[kind];
            out += "\":[";
            for (int index = 0; index < 100; ++index) {
                // A part takes fewer than 200 characters. snprintf would cut a longer one short
                // rather than overrun, which would leave broken JSON, so check the size when
                // adding fields.
                char part[400];
                if (kind == 0) {
                    // Index 7 gives model heads/head8, day 08, minute 07, quality 1, c 7, d 5.25,
                    // fr 67, r 12, w 0 and i true. The day is index % 28 + 1, which stays within 1
                    // to 28 and so is valid in any month.
                    std::snprintf(part, sizeof part,
                                  R"({"id":"01HZX3HEAD%05dQ7R2M4","model":"heads/head%d",)"
                                  R"("created-at":"2024-05-%02dT10:%02d:00.125Z","used":"",)"
                                  R"("quality":%d,"c":%d,"d":%.2f,"fr":%d,"r":%d,"w":%d,)"
                                  R"("s":false,"i":%s})",
                                  index, index % 10 + 1, index % 28 + 1, index % 60, index % 3,
                                  index % 9, index * 0.75, 60 + index, 10 + index % 5, index % 7,
                                  index % 2 ? "true" : "false");
                } else if (kind == 1) {
                    // Index 7 gives used T7, quality 1, c 2, r 37 and w 3. Holders are the only
                    // kind here with a filled used field, and their times have no fraction of a
                    // second, while heads carry three digits and bases one.
                    std::snprintf(part, sizeof part,
                                  R"({"id":"01HZX3HOLD%05dQ7R2M4","model":"holders/holder%d",)"
                                  R"("created-at":"2024-06-%02dT08:00:00Z","used":"T%d",)"
                                  R"("quality":%d,"c":%d,"r":%d,"w":%d})",
                                  index, index % 10 + 1, index % 28 + 1, index, index % 3,
                                  index % 5, 30 + index, index % 4);
                } else {
                    // Index 7 gives quality 1, e 27, hp 107, l 22 and w true. Here w is a boolean,
                    // while in heads and holders it is a number, so the decoder cannot treat the
                    // key alike for all kinds.
                    std::snprintf(part, sizeof part,
                                  R"({"id":"01HZX3BASE%05dQ7R2M4","model":"bases/base%d",)"
                                  R"("created-at":"2024-07-%02dT23:59:59.5Z","used":"",)"
                                  R"("quality":%d,"e":%d,"hp":%d,"l":%d,"w":%s})",
                                  index, index % 10 + 1, index % 28 + 1, index % 3, 20 + index,
                                  100 + index, 15 + index % 9, index % 2 ? "true" : "false");
                }
                out += index == 0 ? "" : ",";
                out += part;
            }
            out += "]";
        }
        out += "}";
        return out;
    }();
    return text;
}

void BM_ItemsDecode(benchmark::State& state) {
    const std::string& text = Reply();
    // Lives across iterations, so every pass after the first decodes into a value that already
    // holds the 300 parts.
    pkg::items::Items held;
    for (auto _ : state) {
        // The status is checked on every pass: a decode that stops early would otherwise look like
        // a fast one.
        gd::Result<void> status = pkg::inventory::items::DecodeItems(text, held);
        if (!status.ok()) {
            state.SkipWithError(status.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(held);
    }
}
BENCHMARK(BM_ItemsDecode);

void BM_ItemsParse(benchmark::State& state) {
    const std::string& text = Reply();
    for (auto _ : state) {
        // The document is built and destroyed inside the loop, so freeing its tree counts as part
        // of the parse. Malformed text would throw here.
        nlohmann::json document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ItemsParse);

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;

// The virtual call of bench/virtual_objects.cpp: an input virtual doing next to nothing.
class BenchListener : public gd::gdclass::Extension<BenchListener, gd::Node> {
public:
    std::int64_t events = 0;
    // noinline keeps the handler a real call, and adding to events gives it an effect the compiler
    // has to keep. The null test makes it look at the event.
    [[gnu::noinline]] void Input(const gd::InputEvent& event) { events += event.is_null() ? 0 : 1; }
    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<BenchListener>("BenchListener", "Node")
            .Virtual("Input", &BenchListener::Input, gd::Node::Virtuals::Input)
            .Done();
    }
};

// The folder is emptied and made on the first call, and later calls return a copy of the same
// path. The process id in the name separates runs going on at once.
std::string UserFolder() {
    static const std::string folder = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("bench_inventory_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

// Over the game's own project, so the screens load their scenes.
struct Engine {
    fakeengine::testing::Session& session = bench::GameSession<
        BenchListener, pkg::scenes::towers::builder::GoTowerPart,
        pkg::scenes::towers::builder::GoTowerBuilder, pkg::inventory::GoInventory,
        pkg::inventory::towers::GoInventoryTowers, pkg::inventory::items::GoInventoryItems,
        pkg::inventory::parts::GoInventoryParts, pkg::inventory::GoInventoryTowersPreviewGenerator,
        pkg::inventory::tower::GoInventoryTower, pkg::inventory::tower::GoInventoryTowerPreview,
        pkg::inventory::grid::GoItemGrid, pkg::inventory::grid::GoItemGridSlot,
        pkg::inventory::grid::GoPreviewParts, pkg::inventory::history::GoInventoryHistory,
        pkg::scenes::players::playerModel::GoPlayerModelAnimTree>({}, UserFolder());

    // The packages' start-up preloads, as their Init asks for them: without them every refresh
    // would time the missing-scene error instead of the rows.
    Engine() {
        // Both preloads come before the first frame and before ScreenWith can create a screen,
        // because Shared hands out the engine only after this constructor ends.
        pkg::inventory::PreloadScenes();
        pkg::inventory::grid::PreloadScenes();
        session.frame();
    }

    // Makes an object by class name through the extension interface, as a library would. The name
    // is released here once the call returns, and the object stays the caller's to pass to
    // Destroy.
    fakeengine::Object* Construct(std::u32string_view class_name) {
        void* name = nullptr;
        // name_make fills name with the entry's pointer; the construct call then takes the address
        // of that variable, not the pointer itself.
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

// One engine for the whole program, started by whichever benchmark asks first. Each asks before
// its timed loop, so the start-up is not measured.
Engine& Shared() {
    static Engine engine;
    return engine;
}

void BM_VirtualWithEvent(benchmark::State& state) {
    Engine& engine = Shared();
    fakeengine::Object* node = engine.Construct(U"BenchListener");
    fakeengine::Object* event = engine.Construct(U"InputEventKey");
    // A pointer call passes an object as the address of a variable holding its pointer, hence
    // &event and not event. The variable has to outlive the loop.
    const void* arguments[] = {&event};
    for (auto _ : state) {
        // The virtual returns nothing, so there is no place to give for a result.
        fakeengine::call_virtual(*node, "_input", arguments, nullptr);
    }
    engine.Destroy(event);
    engine.Destroy(node);
}
BENCHMARK(BM_VirtualWithEvent);

// A key that is neither sell nor upgrade, to a slot the mouse is not over.
void BM_SlotEvent(benchmark::State& state) {
    Engine& engine = Shared();
    // The slot is constructed alone and never added to the tree, and apart from the class and the
    // virtual's name the loop matches BM_VirtualWithEvent, so their ratio shows what the slot's
    // own handler adds.
    fakeengine::Object* slot = engine.Construct(U"GoItemGridSlot");
    fakeengine::Object* event = engine.Construct(U"InputEventKey");
    const void* arguments[] = {&event};
    for (auto _ : state) {
        fakeengine::call_virtual(*slot, "_shortcut_input", arguments, nullptr);
    }
    engine.Destroy(event);
    engine.Destroy(slot);
}
BENCHMARK(BM_SlotEvent);

// 100 towers, each with its three parts, as the tower store's "fetch_resp" carries them.
const std::string& TowerTable(int count) {
    // Texts are kept by tower count. A std::map does not move its elements when another is added,
    // so references returned earlier stay valid.
    static std::map<int, std::string> texts;
    std::string& text = texts[count];
    // An empty string means not built yet. A finished text has at least its two braces, so even a
    // count of 0 is built only once.
    if (!text.empty()) {
        return text;
    }
    text = "{";
    for (int index = 0; index < count; ++index) {
        char tower[1200];
        // After the comma, three indexes fill the key, the id and the name; then come belt, day
        // and minute; the last six fill the id and the used field of head, holder and base in
        // turn. Index 5 gets belt 6, and index 6 onwards gets belt 0. Each part's used field
        // repeats its own tower's id, so the links in the table agree with each other.
        std::snprintf(
            tower, sizeof tower,
            R"(%s"01HZX3TOWR%05dQ7R2M4":{"id":"01HZX3TOWR%05dQ7R2M4","name":"Tower %d",)"
            R"("belt":%d,"created-at":"2024-05-%02dT10:%02d:00.125Z",)"
            R"("errors":{"error":false,"head":{"error":false},"holder":{"error":false},)"
            R"("base":{"error":false,"energy":false,"lift":false}},)"
            R"("slot-head":{"id":"01HZX3HEAD%05dQ7R2M4","model":"heads/head1",)"
            R"("created-at":"2024-05-01T10:00:00Z","used":"01HZX3TOWR%05dQ7R2M4","quality":1,)"
            R"("c":2,"d":1.5,"fr":60,"r":12,"w":2,"s":false,"i":false},)"
            R"("slot-holder":{"id":"01HZX3HOLD%05dQ7R2M4","model":"holders/holder1",)"
            R"("created-at":"2024-06-01T08:00:00Z","used":"01HZX3TOWR%05dQ7R2M4","quality":2,)"
            R"("c":1,"r":90,"w":2},)"
            R"("slot-base":{"id":"01HZX3BASE%05dQ7R2M4","model":"bases/base1",)"
            R"("created-at":"2024-07-01T23:59:59.5Z","used":"01HZX3TOWR%05dQ7R2M4","quality":0,)"
            R"("e":9,"hp":100,"l":20,"w":false}})",
            index == 0 ? "" : ",", index, index, index, index < 6 ? index + 1 : 0, index % 28 + 1,
            index % 60, index, index, index, index, index, index);
        text += tower;
    }
    text += "}";
    return text;
}

void BM_TowersDecode(benchmark::State& state) {
    // The text is built here, ahead of the loop, and BM_TowersParse gets the same cached string.
    const std::string& text = TowerTable(100);
    for (auto _ : state) {
        gd::Result<pkg::inventory::towers::DecodedTowers> decoded =
            pkg::inventory::towers::DecodeTowers(text);
        // Success alone is not enough: a result with fewer than 100 towers also ends the
        // benchmark, since it would have done less work than the parse it is compared with.
        if (!decoded.ok() || decoded.value().towers.size() != 100) {
            state.SkipWithError("the table did not decode whole");
            return;
        }
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_TowersDecode);

void BM_TowersParse(benchmark::State& state) {
    const std::string& text = TowerTable(100);
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_TowersParse);

// One inventory screen of the game's scene per table size, its store loaded with the table.
pkg::inventory::GoInventory& ScreenWith(int count) {
    // Screens are kept by table size because the benchmark library may call a benchmark function
    // several times, and loading the scene again would add another screen each time. The pointers
    // do not own the screens; the nodes stay under the root, so a second size runs with the first
    // screen still in the tree.
    static std::map<int, pkg::inventory::GoInventory*> screens;
    if (auto found = screens.find(count); found != screens.end()) {
        return *found->second;
    }
    Engine& engine = Shared();
    const gd::PackedScene scene =
        gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/inventory/inventory.tscn");
    const gd::Node node = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    gd::Node(engine.session.root())
        .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    // A frame passes with the node in the tree before the screen is looked up and its Towers store
    // is used.
    engine.session.frame();
    // Goes from the node's instance id to the C++ object behind it; null means that node is not a
    // live GoInventory.
    auto* screen =
        gd::Object::Find<pkg::inventory::GoInventory>(gd::ObjectID{node.get_instance_id()});
    // Exits rather than skips, because Towers is dereferenced just below and every refresh
    // benchmark depends on it.
    if (screen == nullptr || screen->Towers == nullptr || engine.session.quit_requested()) {
        std::fprintf(stderr, "the inventory screen did not start\n");
        std::exit(1);
    }
    const std::string& text = TowerTable(count);
    // The store takes the reply as bytes, so the text is copied into a vector. This is the same
    // kind of table BM_TowersDecode reads, so the refreshed rows come from decoded data.
    screen->Towers->FetchResp(std::vector<std::uint8_t>(text.begin(), text.end()));
    // One more frame before the screen is handed out, so work the reply left for a frame is not
    // put on the first timed refresh.
    engine.session.frame();
    // Stored last, once the table is loaded, so a screen found in the map is ready to refresh.
    screens[count] = screen;
    return *screen;
}

// One refresh; the frame that frees the rows it replaced runs untimed (the stand-in's free walks
// every node of the tree for each node it frees, which would measure the stand-in, not the
// screen).
void TowersRefresh(benchmark::State& state, int count) {
    // Fetched before the loop, which keeps loading the scene and decoding the table out of the
    // time.
    pkg::inventory::GoInventory& screen = ScreenWith(count);
    Engine& engine = Shared();
    for (auto _ : state) {
        screen.TowersUpdated();
        state.PauseTiming();
        engine.session.frame();
        state.ResumeTiming();
    }
}
// A separate function per size gives each a plain name for the ratio in main. With 6 towers all
// have a belt place, 1 to 6; with 60, the other 54 have belt 0.
void BM_TowersRefresh6(benchmark::State& state) {
    TowersRefresh(state, 6);
}
void BM_TowersRefresh60(benchmark::State& state) {
    TowersRefresh(state, 60);
}
BENCHMARK(BM_TowersRefresh6);
BENCHMARK(BM_TowersRefresh60);

} // namespace

int main(int argc, char** argv) {
    // Each ratio names two registered benchmarks, the measured one first and its baseline second;
    // the names must match the registered functions exactly.
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"items_decode_over_parse", "BM_ItemsDecode", "BM_ItemsParse"},
         {"slot_event_over_virtual", "BM_SlotEvent", "BM_VirtualWithEvent"},
         {"towers_decode_over_parse", "BM_TowersDecode", "BM_TowersParse"},
         {"towers_refresh_60_over_6", "BM_TowersRefresh60", "BM_TowersRefresh6"}});
    // Shared() starts the engine here if no selected benchmark needed it, for example when only
    // the parse benchmarks ran. The run's status goes through Finish to become the exit code.
    const int finished = bench::Finish(Shared().session, status);
    std::error_code ignored;
    // Removed after Finish, while the session no longer needs its user folder; the error code
    // keeps a failed deletion from throwing.
    std::filesystem::remove_all(UserFolder(), ignored);
    return finished;
}
