// GoHUD's registration, its wiring on ready and what each call shows.
#include "pkg/ui/hud/gohud.h"

#include "classdb/AnimationPlayer/extra.h"
#include "classdb/CanvasItem/CanvasItem.h"
#include "classdb/ENetMultiplayerPeer/ENetMultiplayerPeer.h"
#include "classdb/ENetPacketPeer/ENetPacketPeer.h"
#include "classdb/Engine/Engine.h"
#include "classdb/Engine/extra.h"
#include "classdb/MultiplayerAPI/MultiplayerAPI.h"
#include "classdb/MultiplayerPeer/MultiplayerPeer.h"
#include "classdb/SceneMultiplayer/SceneMultiplayer.h"
#include "internal/base/abort.h"
#include "internal/json/json.h"
#include "pkg/api/api.h"
#include "variant/json.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace pkg::ui::hud {

gd::gdclass::ClassDescription GoHUD::describe() {
    gd::gdclass::Describe<GoHUD> describe = DescribeNode("GoHUD");
    describe.Child("UI", &GoHUD::UI);
    describe.Method("CheckPreview", &GoHUD::CheckPreview)
        .Method("Hide", &GoHUD::Hide)
        .Method("InfoBuild", &GoHUD::InfoBuild)
        .Method("InfoLevel", &GoHUD::InfoLevel)
        .Method("InfoWave", &GoHUD::InfoWave)
        .Method("Ready", &GoHUD::Ready)
        .Method("SelectTower", &GoHUD::SelectTower)
        .Method("Show", &GoHUD::Show)
        .Method("ShowStartWave", &GoHUD::ShowStartWave)
        .Method("TowersUpdated", &GoHUD::TowersUpdatedDictionary)
        .Method("UpdateHP", &GoHUD::UpdateHPValue)
        .Method("WaveEnd", &GoHUD::WaveEnd);
    describe.Virtual("Ready", &GoHUD::Ready);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoHUD::PhysicsProcess);
    return nodes::VirtualMethod(describe, "ShortcutInput", &GoHUD::ShortcutInput).Done();
}

namespace {

// The node the id names, or null when it is gone or of another class.
template <typename T>
T Resolve(const gd::ID<T>& id) {
    if (id.value == 0) {
        return T{};
    }
    auto [node, found] = id.Instance();
    return found ? node : T{};
}

void WriteText(const gd::Label& label, std::string_view text) {
    label.set_text(text);
}

// The node under `parent` at a scene-unique path; `get_node` lets the engine report a missing
// one in its own log, `get_node_or_null` stays silent.
gd::Node Find(const gd::Node& parent, std::string_view path, bool reported) {
    if (parent.is_null()) {
        return {};
    }
    const gd::Path::ToNode text(path);
    return reported ? parent.get_node(text) : parent.get_node_or_null(text);
}

template <typename T>
gd::ID<T> IdOf(const gd::Node& node) {
    const T typed = gd::Object::Cast<T>(node);
    return typed.is_null() ? gd::ID<T>{} : gd::ID<T>(typed);
}

void Complain(const char* line) {
    std::fprintf(stderr, "%s\n", line);
}

bool Pressed(const gd::InputEvent& event, std::string_view action) {
    if (event.is_null()) {
        return false;
    }
    return event.is_action_pressed(action, false, false);
}

} // namespace

void GoHUD::Ready() {
    try {
        log = logger::NewNodeLog("GoHUD");
        AddToGroup("go_hud");
        AddToGroup("towers_updated");
        AddToGroup("previews_towers");

        // The counters, each required: the engine reports a missing one itself.
        struct Counter {
            const char* path;
            gd::ID<gd::Label>* label;
            const char* message;
        };
        const Counter counters[] = {
            {"%EnemyCount", &enemyCount, "Player UI: enemyCount not ok"},
            {"%UpgradeCurrent", &upgradeCurrent, "Player UI: UpgradeCurrent not ok"},
            {"%EnergyCurrent", &energyCurrent, "Player UI: EnergyCurrent not ok"},
            {"%EnergyTotal", &energyTotal, "Player UI: EnergyTotal not ok"},
            {"%WaveCurrent", &waveCurrent, "Player UI: WaveCurrent not ok"},
            {"%WaveTotal", &waveTotal, "Player UI: WaveTotal not ok"},
        };
        for (const Counter& counter : counters) {
            *counter.label = IdOf<gd::Label>(Find(UI, counter.path, true));
            if (counter.label->value == 0) {
                log->Error(counter.message);
                Exit();
                return;
            }
        }
        healthBar = IdOf<gd::ProgressBar>(Find(UI, "%HealthBar", true));
        if (healthBar.value == 0) {
            log->Error("Player UI: HealthBar not ok");
            Exit();
            return;
        }
        animationPlayerDamage = IdOf<gd::AnimationPlayer>(Find(UI, "%AnimationPlayerDamage", true));
        if (animationPlayerDamage.value == 0) {
            log->Error("Player UI: AnimationPlayerDamage not ok");
            Exit();
            return;
        }

        // The hint and the readouts: a missing one is reported twice, as missing and as unusable.
        const gd::Node hint = Find(UI, "%PressGContainer", false);
        if (hint.is_null()) {
            log->Error("PressGContainer is nil");
            Exit();
        }
        pressGContainer = IdOf<gd::MarginContainer>(hint);
        if (pressGContainer.value == 0) {
            log->Error("pressGContainer not MarginContainer");
            Exit();
            return;
        }
        const gd::Node rate = Find(UI, "%FPS", false);
        if (rate.is_null()) {
            log->Error("FPS is nil");
            Exit();
        }
        fps = IdOf<gd::Label>(rate);
        if (fps.value == 0) {
            log->Error("fps not ok");
            Exit();
            return;
        }
        const gd::Node trip = Find(UI, "%Ping", false);
        if (trip.is_null()) {
            log->Error("Ping is nil");
            Exit();
        }
        ping = IdOf<gd::Label>(trip);
        if (ping.value == 0) {
            log->Error("ping not ok");
            Exit();
            return;
        }

        if (gd::Result<void> built = initTowers(); !built) {
            log->Err("initTowers not ok", built.error());
            Exit();
            return;
        }
    } catch (const gd::Abort& abort) {
        // A view wired halfway would show stale numbers as if they were live.
        if (log) {
            log->Error("GoHUD: Ready aborted", {{"err", std::string_view(abort.what())}});
        }
        Exit();
    }
}

gd::Result<void> GoHUD::initTowers() {
    belt.assign(kSlots + 1, std::nullopt);
    for (std::int64_t number = 1; number <= static_cast<std::int64_t>(kSlots); ++number) {
        if (gd::Result<void> made = initTower(number); !made) {
            // A belt built halfway would show some slots and refuse the rest.
            belt.clear();
            char text[96];
            std::snprintf(text, sizeof text, "not ok #%lld: %s", static_cast<long long>(number),
                          made.error().message().c_str());
            return gd::Error(text);
        }
    }
    return {};
}

gd::Result<void> GoHUD::initTower(std::int64_t number) {
    const std::string text = std::to_string(number);
    const gd::Node node = Find(UI, "%TowerSelect" + text, false);
    if (node.is_null()) {
        return gd::Error("Node.Nil");
    }
    const gd::BoxContainer box = gd::Object::Cast<gd::BoxContainer>(node);
    if (box.is_null()) {
        return gd::Error("tower");
    }
    const gd::Label labelNum = gd::Object::Cast<gd::Label>(Find(box, "%TowerNum", false));
    if (labelNum.is_null()) {
        return gd::Error("towerNum");
    }
    WriteText(labelNum, text);
    const gd::Label labelPrice = gd::Object::Cast<gd::Label>(Find(box, "%TowerPrice", false));
    if (labelPrice.is_null()) {
        return gd::Error("towerPrice");
    }
    WriteText(labelPrice, "");
    const gd::Button button = gd::Object::Cast<gd::Button>(Find(box, "%TowerButton", false));
    if (button.is_null()) {
        return gd::Error("towerButton");
    }
    towerSelection slot;
    slot.Node = gd::ID<gd::BoxContainer>(box);
    slot.Button = gd::ID<gd::Button>(button);
    slot.LabelNum = gd::ID<gd::Label>(labelNum);
    slot.LabelPrice = gd::ID<gd::Label>(labelPrice);
    belt[static_cast<std::size_t>(number)] = std::move(slot);
    return {};
}

const towerSelection* GoHUD::Slot(std::int64_t number) const noexcept {
    if (number < 1 || number > static_cast<std::int64_t>(kSlots) ||
        belt.size() <= static_cast<std::size_t>(number)) {
        return nullptr;
    }
    const std::optional<towerSelection>& slot = belt[static_cast<std::size_t>(number)];
    return slot ? &*slot : nullptr;
}

void GoHUD::PhysicsProcess(float delta) {
    if (damageTimeout > 0) {
        damageTimeout = damageTimeout > delta ? damageTimeout - delta : 0.0F;
        if (damageTimeout == 0) {
            const gd::AnimationPlayer player = Resolve(animationPlayerDamage);
            if (player.is_null()) {
                Complain("Player UI: PhysicsProcess: animationPlayerDamage not ok");
                return;
            }
            gd::classdb::AnimationPlayer::PlayNamed(player, "FadeOut");
        }
    }

    const std::optional<float> trip = roundTrip();
    // Looked up every frame, so a label freed since is reported on the next one; written only
    // when its text changes, as most frames read the same trip.
    if (!ping.Refresh(pingFound)) {
        if (log) {
            log->Error("ping PhysicsProcess not ok");
        }
        Exit();
        return;
    }
    if (!pingWritten || trip != pingShown) {
        char text[64] = "";
        if (trip) {
            std::snprintf(text, sizeof text, "%.0f - ", static_cast<double>(*trip));
        }
        WriteText(pingFound, text);
        pingShown = trip;
        pingWritten = true;
    }

    if (fpsTimer < 1.0F) {
        fpsTimer += delta;
        return;
    }
    fpsTimer = 0;
    const gd::Label rateLabel = Resolve(fps);
    if (rateLabel.is_null()) {
        if (log) {
            log->Error("fps PhysicsProcess not ok");
        }
        Exit();
        return;
    }
    const double rate = std::floor(EngineSingleton().get_frames_per_second());
    // A rate no integer holds (a zero-length frame) reads as the largest one.
    const std::int64_t shown =
        !(rate >= 0) ? 0
        : rate >= static_cast<double>(std::numeric_limits<std::int64_t>::max())
            ? std::numeric_limits<std::int64_t>::max()
            : static_cast<std::int64_t>(rate);
    WriteText(rateLabel, std::to_string(shown));
}

const gd::Engine& GoHUD::EngineSingleton() {
    // The engine's singletons outlive every node: looked up by name once per view.
    if (engine.is_null()) {
        engine = gd::Engine::singleton();
    }
    return engine;
}

std::optional<float> GoHUD::roundTrip() {
    if (!api::online()) {
        return std::nullopt;
    }
    // The node's multiplayer is the tree's while the node is inside it.
    const gd::MultiplayerAPI multiplayer = Super().get_multiplayer();
    // A reference fresh from an engine call carries the id the library recorded when it took the
    // object over, so the engine need not be asked for it again.
    const std::uint64_t multiplayerID = multiplayer.RecordedID().value;
    if (multiplayerID == 0 || multiplayerID != sceneMultiplayerChecked) {
        if (gd::Object::Cast<gd::SceneMultiplayer>(multiplayer).is_null()) {
            if (log) {
                log->Error("not SceneMultiplayer");
            }
            Exit();
            return std::nullopt;
        }
        sceneMultiplayerChecked = multiplayerID;
    }
    const gd::MultiplayerPeer peer = multiplayer.get_multiplayer_peer();
    const std::uint64_t peerID = peer.RecordedID().value;
    if (peerID == 0) {
        return std::nullopt;
    }
    if (peerID != enetPeerChecked) {
        if (gd::Object::Cast<gd::ENetMultiplayerPeer>(peer).is_null()) {
            return std::nullopt;
        }
        enetPeerChecked = peerID;
    }
    // The server's peer exists only while connected; asking for it otherwise makes the engine
    // log an error every frame and hands back nothing.
    if (peer.get_connection_status() !=
        gd::enums::MultiplayerPeer::ConnectionStatus::CONNECTION_CONNECTED) {
        serverPeer = {};
        serverPeerOf = 0;
        return std::nullopt;
    }
    // The server's packet peer lives in the ENet peer's own map for as long as that connection
    // does, so it is asked for once per connection and kept as a borrowed reference, which finds
    // it again by id: a connection that ends is seen as not connected above (the game makes a new
    // ENet peer for each connection), and a packet peer freed meanwhile reads as null and is
    // asked for again. Its id came with its class and names no other object ever, so the object
    // found is taken as the packet peer without a class test.
    gd::ENetPacketPeer server =
        serverPeerOf == peerID ? gd::TrustForThisFrame(serverPeer) : gd::ENetPacketPeer{};
    gd::ENetPacketPeer asked;
    if (server.IsEmpty()) {
        asked = gd::ENetMultiplayerPeer(peer.AsObject()).get_peer(1);
        server = gd::TrustForThisFrame(asked);
        if (server.IsEmpty()) {
            serverPeer = {};
            serverPeerOf = 0;
            return std::nullopt;
        }
        serverPeer = gd::Borrow(asked);
        serverPeerOf = peerID;
    }
    // Found just now on the main thread: the call needs no further check.
    return static_cast<float>(
        server.get_statistic(gd::enums::ENetPacketPeer::PeerStatistic::PEER_LAST_ROUND_TRIP_TIME));
}

void GoHUD::ShortcutInput(gd::InputEvent event) {
    if (!Pressed(event, "start_wave")) {
        return;
    }
    const gd::MarginContainer hint = Resolve(pressGContainer);
    if (hint.is_null()) {
        if (log) {
            log->Error("pressGContainer ShortcutInput not ok");
        }
        Exit();
        return;
    }
    hint.hide();
    CallGroup("levels", "wave_start");
}

void GoHUD::ShowStartWave() {
    const gd::MarginContainer hint = Resolve(pressGContainer);
    if (hint.is_null()) {
        if (log) {
            log->Error("pressGContainer start_wave not ok");
        }
        Exit();
        return;
    }
    hint.show();
}

void GoHUD::WaveEnd() {
    ShowStartWave();
}

void GoHUD::Show() {
    Super().show();
}

void GoHUD::Hide() {
    Super().hide();
}

void GoHUD::UpdateHP(std::uint32_t hp, std::uint32_t hpTotal) {
    const gd::ProgressBar bar = Resolve(healthBar);
    if (bar.is_null()) {
        Complain("Player UI: UpdateHP: healthBar not ok");
        return;
    }
    if (static_cast<double>(hp) < bar.get_value()) {
        const gd::AnimationPlayer player = Resolve(animationPlayerDamage);
        if (player.is_null()) {
            Complain("Player UI: UpdateHP: animationPlayerDamage not ok");
            return;
        }
        gd::classdb::AnimationPlayer::PlayNamed(player, "FadeIn");
        damageTimeout = 2.0F;
    }
    // The maximum first: a value above the old maximum would be clamped to it.
    bar.set_max(static_cast<double>(hpTotal));
    bar.set_value(static_cast<double>(hp));
}

void GoHUD::UpdateHPValue(std::int64_t hp, std::int64_t hpTotal) {
    constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    if (hp < 0 || hp > largest || hpTotal < 0 || hpTotal > largest) {
        gd::classdb::Engine::Raise(gd::Error("GoHUD: update_hp: " + std::to_string(hp) + " of " +
                                             std::to_string(hpTotal) +
                                             " is not a health the bar can show"));
        return;
    }
    UpdateHP(static_cast<std::uint32_t>(hp), static_cast<std::uint32_t>(hpTotal));
}

void GoHUD::InfoLevel(bool isLobby, std::int64_t buildMax, std::int64_t waveTotalCount) {
    for (const char* path : {"%CounterHolder", "%PressGContainer", "%HealthBarHolder"}) {
        const gd::CanvasItem item = gd::Object::Cast<gd::CanvasItem>(Find(UI, path, false));
        if (!item.is_null()) {
            item.set_visible(!isLobby);
        }
    }
    if (isLobby) {
        return;
    }
    const gd::Label total = Resolve(energyTotal);
    if (total.is_null()) {
        if (log) {
            log->Error("Player UI: LevelInfo: energyTotal not ok");
        }
        return;
    }
    WriteText(total, std::to_string(buildMax));
    const gd::Label waves = Resolve(waveTotal);
    if (waves.is_null()) {
        Complain("Player UI: WaveInfo: waveTotal not ok");
        return;
    }
    WriteText(waves, std::to_string(waveTotalCount));
    const gd::Label current = Resolve(waveCurrent);
    if (current.is_null()) {
        Complain("Player UI: WaveInfo: waveCurrent not ok");
        return;
    }
    WriteText(current, "1");
}

void GoHUD::InfoBuild(std::int64_t buildCurrent, std::int64_t upgradeCurrentCount) {
    const gd::Label energy = Resolve(energyCurrent);
    if (energy.is_null()) {
        if (log) {
            log->Error("Player UI: LevelInfo: energyCurrent not ok");
        }
        return;
    }
    WriteText(energy, std::to_string(buildCurrent));
    const gd::Label upgrade = Resolve(upgradeCurrent);
    if (upgrade.is_null()) {
        if (log) {
            log->Error("Player UI: LevelInfo: upgradeCurrent not ok");
        }
        return;
    }
    WriteText(upgrade, std::to_string(upgradeCurrentCount));
}

void GoHUD::InfoWave(std::int64_t waveTotalCount, std::int64_t wave, std::int64_t enemies) {
    const struct {
        const gd::ID<gd::Label>* label;
        std::int64_t value;
        const char* message;
    } rows[] = {
        {&waveTotal, waveTotalCount, "Player UI: WaveInfo: waveTotal not ok"},
        {&waveCurrent, wave, "Player UI: WaveInfo: waveCurrent not ok"},
        {&enemyCount, enemies, "Player UI: WaveInfo: enemyCount not ok"},
    };
    for (const auto& row : rows) {
        const gd::Label label = Resolve(*row.label);
        if (label.is_null()) {
            Complain(row.message);
            return;
        }
        WriteText(label, std::to_string(row.value));
    }
}

void GoHUD::TowersUpdated(const pkg::tower::TowersData& towers) {
    if (gd::Result<void> set = setBelt(towers); !set) {
        if (!log) {
            log = logger::NewNodeLog("GoHUD");
        }
        log->Err("setBelt", set.error());
        Exit();
    }
}

void GoHUD::TowersUpdatedDictionary(const gd::Dictionary::Map<gd::Any, gd::Any>& towers) {
    if (!log) {
        log = logger::NewNodeLog("GoHUD");
    }
    // Through the same decoder as the server's message, so a script's table reads as one would.
    const gd::Result<std::string> text = gd::JsonOf(towers);
    if (!text) {
        log->Error("towers_updated: not a tower table");
        return;
    }
    pkg::tower::TowersData table;
    if (gd::Result<void> read = gd::json::Read(text.value(), table); !read) {
        log->Err("towers_updated", read.error());
        return;
    }
    TowersUpdated(table);
}

gd::Result<void> GoHUD::setBelt(const pkg::tower::TowersData& towers) {
    // Every slot hides unless a tower below shows it. Each node is looked up on every table, so
    // one freed since is reported by the next; the boxes are written once, at the end, and only
    // where that changes what this view last wrote: a table that moves nothing costs the engine
    // no visibility change.
    std::array<bool, kSlots + 1> shownSlots{};
    std::array<gd::BoxContainer, kSlots + 1> boxes{};
    for (std::int64_t number = 1; number <= static_cast<std::int64_t>(kSlots); ++number) {
        const towerSelection* slot = Slot(number);
        const auto index = static_cast<std::size_t>(number);
        boxes[index] = slot != nullptr ? Resolve(slot->Node) : gd::BoxContainer{};
        if (boxes[index].is_null()) {
            return gd::Error("tower not ok");
        }
    }
    std::optional<std::uint64_t> frame;
    for (const auto& [key, entry] : towers) {
        // A table from outside may hold nulls, towers without their flags and slots past the
        // belt: none of them has a place to show.
        if (entry == nullptr || entry->Errors == nullptr || entry->SlotBase == nullptr) {
            continue;
        }
        const pkg::tower::Tower& shown = *entry;
        if (shown.Belt < 1 || shown.Belt > static_cast<std::int64_t>(kSlots) ||
            shown.Errors->Error) {
            continue;
        }
        const auto number = static_cast<std::size_t>(shown.Belt);
        towerSelection& slot = *belt[number];
        const std::uint32_t energy = shown.SlotBase->Energy;
        const gd::Label price = Resolve(slot.LabelPrice);
        if (price.is_null()) {
            return gd::Error("towerPrice not ok");
        }
        if (slot.PriceShown != energy) {
            WriteText(price, std::to_string(energy));
            slot.PriceShown = energy;
        }
        boxes[number] = Resolve(slot.Node);
        if (boxes[number].is_null()) {
            return gd::Error("tower.Node not ok");
        }
        shownSlots[number] = true;
        if (!frame) {
            frame = static_cast<std::uint64_t>(EngineSingleton().get_process_frames());
        }
        TowerPictures::Picture picture = pictures.Get(shown.ID, *log, *frame);
        if (picture.id.value != 0 && picture.id != slot.IconShown) {
            if (picture.texture.is_null()) {
                picture.texture = Resolve(picture.id);
            }
            if (picture.texture.is_null()) {
                // Nothing held the texture any more: made again from its file.
                picture = pictures.Reload(shown.ID, *log);
            }
        }
        if (!picture.texture.is_null()) {
            const gd::Button button = Resolve(slot.Button);
            if (button.is_null()) {
                return gd::Error("towerPrev not ok");
            }
            if (picture.id != slot.IconShown) {
                button.set_button_icon(picture.texture);
                slot.IconShown = picture.id;
            }
        }
        slot.TowerID = shown.ID;
    }
    for (std::size_t number = 1; number <= kSlots; ++number) {
        towerSelection& slot = *belt[number];
        if (slot.VisibleShown != shownSlots[number]) {
            boxes[number].set_visible(shownSlots[number]);
            slot.VisibleShown = shownSlots[number];
        }
    }
    pictures.ForgetUnused();
    return {};
}

void GoHUD::deselectAllTowers() {
    for (std::int64_t number = 1; number <= static_cast<std::int64_t>(kSlots); ++number) {
        const towerSelection* slot = Slot(number);
        const gd::Button button = slot != nullptr ? Resolve(slot->Button) : gd::Button{};
        if (button.is_null()) {
            Complain("hud: DeselectAllTowers: not ok");
            return;
        }
        button.set_pressed(false);
    }
}

void GoHUD::SelectTower(std::int64_t num) {
    deselectAllTowers();
    if (num < 1 || num > static_cast<std::int64_t>(kSlots)) {
        return;
    }
    const towerSelection* slot = Slot(num);
    const gd::Button button = slot != nullptr ? Resolve(slot->Button) : gd::Button{};
    if (button.is_null()) {
        Complain("hud: SelectTower: not ok");
        return;
    }
    button.set_pressed(true);
}

void GoHUD::CheckPreview(std::string towerID) {
    // A slot never filled holds the empty id, which names no picture.
    if (towerID.empty()) {
        return;
    }
    for (std::int64_t number = 1; number <= static_cast<std::int64_t>(kSlots); ++number) {
        const towerSelection* slot = Slot(number);
        if (slot == nullptr || slot->TowerID != towerID) {
            continue;
        }
        if (!log) {
            log = logger::NewNodeLog("GoHUD");
        }
        const TowerPictures::Picture picture = pictures.Reload(towerID, *log);
        if (picture.texture.is_null()) {
            return;
        }
        const gd::Button button = Resolve(slot->Button);
        if (!button.is_null()) {
            button.set_button_icon(picture.texture);
            belt[static_cast<std::size_t>(number)]->IconShown = picture.id;
        }
        return;
    }
}

} // namespace pkg::ui::hud
