// The item store's decoding of a 300-part "fetch_resp" (into a copy, then stored), against a bare
// nlohmann parse of the same text; and a key event reaching a slot the mouse is not over, against
// the plainest virtual call with an event.
#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Node/Node.h"
#include "core/classdb.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/json/json.h"
#include "internal/threadsafe/threadcheck.h"
#include "pkg/inventory/grid/goitemgridslot.h"
#include "pkg/inventory/items/goinventoryitems.h"
#include "ratio.h"
#include "testing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// 100 heads, 100 holders and 100 bases with every field the server sends.
const std::string& Reply() {
    static const std::string text = [] {
        std::string out = "{";
        const char* kinds[] = {"heads", "holders", "bases"};
        for (int kind = 0; kind < 3; ++kind) {
            out += kind == 0 ? "\"" : ",\"";
            out += kinds[kind];
            out += "\":[";
            for (int index = 0; index < 100; ++index) {
                char part[400];
                if (kind == 0) {
                    std::snprintf(part, sizeof part,
                                  R"({"id":"01HZX3HEAD%05dQ7R2M4","model":"heads/head%d",)"
                                  R"("created-at":"2024-05-%02dT10:%02d:00.125Z","used":"",)"
                                  R"("quality":%d,"c":%d,"d":%.2f,"fr":%d,"r":%d,"w":%d,)"
                                  R"("s":false,"i":%s})",
                                  index, index % 10 + 1, index % 28 + 1, index % 60, index % 3,
                                  index % 9, index * 0.75, 60 + index, 10 + index % 5, index % 7,
                                  index % 2 ? "true" : "false");
                } else if (kind == 1) {
                    std::snprintf(part, sizeof part,
                                  R"({"id":"01HZX3HOLD%05dQ7R2M4","model":"holders/holder%d",)"
                                  R"("created-at":"2024-06-%02dT08:00:00Z","used":"T%d",)"
                                  R"("quality":%d,"c":%d,"r":%d,"w":%d})",
                                  index, index % 10 + 1, index % 28 + 1, index, index % 3,
                                  index % 5, 30 + index, index % 4);
                } else {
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
    pkg::items::Items held;
    for (auto _ : state) {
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
    [[gnu::noinline]] void Input(const gd::InputEvent& event) { events += event.is_null() ? 0 : 1; }
    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<BenchListener>("BenchListener", "Node")
            .Virtual("Input", &BenchListener::Input, gd::Node::Virtuals::Input)
            .Done();
    }
};

struct Engine {
    fakeengine::testing::Session session;

    Engine() {
        if (!session.load(&gdx::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        session.initialize();
        gd::threadsafe::RecordMainThread();
        gd::gdclass::InstallCallbacks();
        if (!gd::gdclass::Register(BenchListener::describe()).ok() ||
            !gd::gdclass::Register<pkg::inventory::grid::GoItemGridSlot>().ok()) {
            std::fprintf(stderr, "the benchmark classes did not register\n");
            std::exit(1);
        }
    }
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

Engine& Shared() {
    static Engine engine;
    return engine;
}

void BM_VirtualWithEvent(benchmark::State& state) {
    Engine& engine = Shared();
    fakeengine::Object* node = engine.Construct(U"BenchListener");
    fakeengine::Object* event = engine.Construct(U"InputEventKey");
    const void* arguments[] = {&event};
    for (auto _ : state) {
        fakeengine::call_virtual(*node, "_input", arguments, nullptr);
    }
    engine.Destroy(event);
    engine.Destroy(node);
}
BENCHMARK(BM_VirtualWithEvent);

// A key that is neither sell nor upgrade, to a slot the mouse is not over.
void BM_SlotEvent(benchmark::State& state) {
    Engine& engine = Shared();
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

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"items_decode_over_parse", "BM_ItemsDecode", "BM_ItemsParse"},
         {"slot_event_over_virtual", "BM_SlotEvent", "BM_VirtualWithEvent"}});
}
