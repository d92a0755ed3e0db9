// The inventory fixture with the tower side on top: the game's inventory screen, tower row, tower
// panel and picture stage, the real part and character scenes, the tower and inventory classes
// registered, and a stand-in settings node answering the model calls.
#pragma once

#include "core/pictures.h"
#include "fixture.h"
#include "pkg/inventory/goinventory.h"
#include "pkg/inventory/gotowerspreviewgenerator.h"
#include "pkg/inventory/tower/goinventorytower.h"
#include "pkg/inventory/towers/goinventorytowers.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "variant/owned.h"

#include <memory>
#include <string>
#include <vector>

namespace inventory_test {

// A settings node as the inventory screen meets it: "apply_player_model" answers with the saved
// model through "player_model", "set_player_model" saves and echoes.
class SettingsProbe : public pkg::nodes::Paired<SettingsProbe, gd::Node> {
public:
    static constexpr std::string_view class_name = "InventorySettingsProbe";
    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<SettingsProbe>("InventorySettingsProbe", "Node")
            .Method("ApplyPlayerModel", &SettingsProbe::ApplyPlayerModel)
            .Method("SetPlayerModel", &SettingsProbe::SetPlayerModel)
            .Done();
    }
    void ApplyPlayerModel() {
        calls.push_back("apply_player_model()");
        pkg::nodes::CallGroup(Super(), "player_model", "set_player_model", saved);
    }
    void SetPlayerModel(std::string model) {
        calls.push_back("set_player_model(" + model + ")");
        saved = std::move(model);
        pkg::nodes::CallGroup(Super(), "player_model", "set_player_model", saved);
    }

    std::string saved = "tamsel/player_tamsel.tscn";
    std::vector<std::string> calls;
};

inline const char* const kTowerGameFiles[] = {
    "scenes/inventory/inventory.tscn",
    "scenes/inventory/belt_slot.tscn",
    "scenes/inventory/parts.tscn",
    "scenes/inventory/history.tscn",
    "scenes/inventory/previewTowers.tscn",
    "scenes/ui/inventory/tower.tscn",
    "assets/ui/menu/inv_tower.tscn",
    "assets/ui/resources/test_icons/placeholder_image.png",
    "assets/models/characters/player/borvel/player_borvel.tscn",
    "assets/models/characters/player/nimsey/player_nimsey.tscn",
    "assets/models/characters/player/tamsel/player_tamsel.tscn",
    "assets/models/characters/player/rogue/player_rogue.tscn",
    "assets/models/characters/player/trooper/player_trooper.tscn",
};

// The game's real part scenes in place of the plain ones: the builder needs GoTowerPart roots.
inline const std::pair<const char*, const char*> kRealParts[] = {
    {"heads/head1", "heads/head1"},         {"heads/head2", "heads/sphere1"},
    {"holders/holder1", "holders/holder1"}, {"holders/holder2", "holders/holder1"},
    {"bases/base1", "bases/base1"},         {"bases/base2", "bases/base1"},
};

class TowerSide : public Inventory {
protected:
    void SetUp() override {
        Inventory::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The start-up reset empties the hooks, the per-frame keep-alive pass among them: without
        // it every engine reference a screen holds is released after a frame.
        gd::gdclass::InstallCallbacks();
        for (const char* file : kTowerGameFiles) {
            fs::create_directories((project / file).parent_path());
            fs::copy_file(kGame / file, project / file, fs::copy_options::overwrite_existing);
        }
        PrepareProject();
        const fs::path parts = fs::path("assets/models/towers/parts");
        for (const auto& [model, real] : kRealParts) {
            fs::copy_file(kGame / parts / (std::string(real) + ".tscn"),
                          project / parts / (std::string(model) + ".tscn"),
                          fs::copy_options::overwrite_existing);
        }
        using namespace pkg::inventory;
        for (const auto& registered : {
                 gd::gdclass::Register<pkg::scenes::towers::builder::GoTowerPart>(),
                 gd::gdclass::Register<pkg::scenes::towers::builder::GoTowerBuilder>(),
                 gd::gdclass::Register<pkg::scenes::players::playerModel::GoPlayerModelAnimTree>(),
                 gd::gdclass::Register<GoInventory>(),
                 gd::gdclass::Register<towers::GoInventoryTowers>(),
                 gd::gdclass::Register<GoInventoryTowersPreviewGenerator>(),
                 gd::gdclass::Register<tower::GoInventoryTower>(),
                 gd::gdclass::Register<tower::GoInventoryTowerPreview>(),
                 gd::gdclass::Register<SettingsProbe>(),
             }) {
            ASSERT_TRUE(registered) << registered.error().message();
        }
        pkg::inventory::PreloadScenes();
        session->frame();
    }

    // Runs once the game's files are copied, before the tower classes register: a test may
    // change a copied scene here.
    virtual void PrepareProject() {}

    // An engine value the library made, destroyed with this.
    class Engine {
    public:
        explicit Engine(gd::OwnedVariant raw) : value_(std::move(raw)) {}
        const Variant* get() const { return reinterpret_cast<const Variant*>(&value_.raw()); }

    private:
        gd::OwnedVariant value_;
    };
    static Engine BytesOf(std::string_view text) {
        return Engine(gd::convert::Traits<std::vector<std::uint8_t>>::Put(
            std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    static Engine TextOf(std::string_view text) {
        return Engine(gd::convert::FromText(gd::Type::String, text));
    }
    void Reply(Object* store, std::string_view method, std::string_view json) {
        const Engine bytes = BytesOf(json);
        session->deliver_rpc(store, method, {bytes.get()});
        Settle();
    }
    // A "fetch_resp" of the records (TowerJSON texts), each under its own id.
    void LoadTable(Object* store, std::initializer_list<std::string> records) {
        std::string json = "{";
        for (const std::string& record : records) {
            const std::size_t start = record.find(R"("id":")") + 6;
            const std::string id = record.substr(start, record.find('"', start) - start);
            json += json.size() > 1 ? ",\"" : "\"";
            json += id + "\":" + record;
        }
        json += "}";
        Reply(store, "fetch_resp", json);
    }
    void ReplyCreated(Object* store, std::string_view id, std::string_view name) {
        const Engine first = TextOf(id);
        const Engine second = TextOf(name);
        session->deliver_rpc(store, "created", {first.get(), second.get()});
        Settle();
    }
    std::vector<std::string> Sent() const {
        std::vector<std::string> sent;
        for (const fakeengine::RpcCall& call : session->rpc_calls()) {
            sent.push_back(call.method + "(" + call.arguments_text + ")");
        }
        return sent;
    }
    // Lines of the node loggers' output since `from` that hold `text`.
    static std::size_t Count(const std::string& output, std::string_view text) {
        std::size_t count = 0;
        for (std::size_t at = output.find(text); at != std::string::npos;
             at = output.find(text, at + text.size())) {
            ++count;
        }
        return count;
    }
    static Variant Integer(std::int64_t value) {
        Variant out{};
        fakeengine::variant_set_integer(out, value);
        return out;
    }
    bool Shown(Object* node) { return CallText(node, "is_visible") == "true"; }
    std::string Shows(Object* node) { return CallText(node, "get_text"); }
    // A picture file in the cache, as the generator writes it.
    void WritePicture(std::string_view id) {
        const fs::path file = user / "previews" / "towers" / (std::string(id) + ".png");
        fs::create_directories(file.parent_path());
        const std::vector<unsigned char> png = fakeengine::encode_png(0x1234, 8, 8);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
    }
};

// A tower record in the JSON the server sends, with its parts when the models are given.
inline std::string TowerJSON(std::string_view id, std::string_view name, int belt,
                             std::string_view createdAt, bool complete,
                             std::string_view errors = {}) {
    std::string out = R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
                      R"(","belt":)" + std::to_string(belt) + R"(,"created-at":")" +
                      std::string(createdAt) + R"(")";
    if (complete) {
        out += R"(,"slot-head":{"id":"H)" + std::string(id) +
               R"(","model":"heads/head1","c":1,"w":1,"used":")" + std::string(id) + R"("})";
        out += R"(,"slot-holder":{"id":"O)" + std::string(id) +
               R"(","model":"holders/holder1","c":1,"w":1,"used":")" + std::string(id) + R"("})";
        out += R"(,"slot-base":{"id":"B)" + std::string(id) +
               R"(","model":"bases/base1","e":5,"l":5,"used":")" + std::string(id) + R"("})";
    }
    if (!errors.empty()) {
        out += R"(,"errors":)" + std::string(errors);
    }
    out += "}";
    return out;
}

} // namespace inventory_test
