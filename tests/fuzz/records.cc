// The JSON the server sends, read into the game's records and through the game's own readers of
// it. The first byte picks the record, the rest is the text. Whatever the text, the reader returns
// an error value or a record; the record, read in full or in part, writes as JSON that reads back
// to a record writing the same text; and each game reader keeps the promise its header makes.
#include "fuzz/fuzz.h"
#include "internal/json/json.h"
#include "pkg/data/data.h"
#include "pkg/ids/ids.h"
#include "pkg/inventory/items/goinventoryitems.h"
#include "pkg/inventory/towers/goinventorytowers.h"
#include "pkg/items/items.h"
#include "pkg/level/level.h"
#include "pkg/resources/resources.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/spawn/portal/portal.h"
#include "pkg/tower/tower.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace pkg;

// Read, written, read again and written again: the two texts are the same.
template <typename Record>
void RoundTrip(std::string_view text) {
    Record record{};
    const gd::Result<void> read = gd::json::Read(text, record);
    fuzz::Check(read.ok() || !read.error().message().empty(), "an error without a message");
    const gd::Result<std::string> written = gd::json::Write(record);
    fuzz::Check(written.ok(), "a record the reader filled cannot be written");
    Record again{};
    fuzz::Check(gd::json::Read(written.value(), again).ok(), "written JSON does not read back");
    const gd::Result<std::string> rewritten = gd::json::Write(again);
    fuzz::Check(rewritten.ok() && rewritten.value() == written.value(),
                "a record writes other JSON after a round trip");
}

bool Finite(const level::XYZ& vector) {
    return std::isfinite(vector.X) && std::isfinite(vector.Y) && std::isfinite(vector.Z);
}

void TowerSpawn(std::string_view text) {
    RoundTrip<level::towerSpawn>(text);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const gd::Result<level::towerSpawn> spawn = level::ReadTowerSpawn(bytes);
    if (spawn.ok()) {
        const level::TransformXYZ& transform = spawn.value().Transform;
        fuzz::Check(Finite(transform.Basis.X) && Finite(transform.Basis.Y) &&
                        Finite(transform.Basis.Z) && Finite(transform.Origin),
                    "a tower spawn with a transform that is not finite");
        const std::string& owner = spawn.value().PlayerID;
        fuzz::Check(owner.empty() || ids::ValidateID(owner).ok(),
                    "a tower spawn whose owner id is refused");
    }
}

void EnemySpawn(std::string_view text) {
    RoundTrip<data::EnemySpawnData>(text);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    (void)spawn::portal::ReadEnemySpawn(bytes);
}

void Attack(std::string_view text) {
    RoundTrip<tower::AttackResult>(text);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    (void)scenes::towers::tower::DecodeAttack(bytes);
}

void Items(std::string_view text) {
    RoundTrip<items::Items>(text);
    // A reply that does not decode leaves the held lists as they were.
    items::Items held;
    held.Heads.push_back(std::make_shared<items::ItemHead>());
    held.Heads.back()->ID = "HELD";
    const std::string before = gd::json::Write(held).value();
    if (!inventory::items::DecodeItems(text, held).ok()) {
        fuzz::Check(gd::json::Write(held).value() == before,
                    "a part list that failed to decode changed the held lists");
    }
}

void Towers(std::string_view text) {
    RoundTrip<tower::TowersData>(text);
    const gd::Result<inventory::towers::DecodedTowers> decoded =
        inventory::towers::DecodeTowers(text);
    if (decoded.ok()) {
        for (const auto& [key, record] : decoded.value().towers) {
            fuzz::Check(record != nullptr, "a null tower kept in the table");
            fuzz::Check(ids::ValidateID(key).ok(), "a tower kept under a refused id");
            fuzz::Check(record->ID == key, "a tower kept under another id than its own");
            fuzz::Check(record->Errors != nullptr, "a tower kept without its flags");
        }
    }
}

struct Kind {
    std::string_view name;
    void (*run)(std::string_view text);
};

constexpr std::array<Kind, 10> kKinds = {{
    {"Auth", RoundTrip<data::Auth>},
    {"PlayerInit", RoundTrip<data::PlayerInit>},
    {"LevelSpawnData", RoundTrip<data::LevelSpawnData>},
    {"EnemySpawnData", EnemySpawn},
    {"towerSpawn", TowerSpawn},
    {"AttackResult", Attack},
    {"Items", Items},
    {"TowersData", Towers},
    {"Resources", RoundTrip<resources::Resources>},
    {"Tower", RoundTrip<tower::Tower>},
}};

fuzz::Bytes Seed(std::size_t kind, std::string_view text) {
    fuzz::Bytes bytes{static_cast<std::uint8_t>(kind)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

template <typename Record>
std::string Written(const Record& record) {
    gd::Result<std::string> text = gd::json::Write(record);
    fuzz::Check(text.ok(), "a seed record cannot be written");
    return text.value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzz::Guarded([&] { kKinds[data[0] % kKinds.size()].run(fuzz::AsText({data + 1, size - 1})); });
    return 0;
}

fuzz::Seeds fuzz::MakeSeeds(std::string_view source_dir) {
    fuzz::Seeds seeds;
    auto head = std::make_shared<items::ItemHead>();
    head->ID = "HEAD1";
    head->Model = "heads/head1";
    head->CreatedAt = gd::json::Time::FromUnix(1767225600, 5);
    head->Damage = 1.5F;
    head->FireRate = 120;
    auto holder = std::make_shared<items::ItemHolder>();
    holder->ID = "HOLDER1";
    holder->Model = "holders/holder1";
    auto base = std::make_shared<items::ItemBase>();
    base->ID = "BASE1";
    base->Model = "bases/base1";
    items::Items parts;
    parts.Heads = {head};
    parts.Holders = {holder};
    parts.Bases = {base};
    auto built = std::make_shared<tower::Tower>();
    built->ID = "TOWER1";
    built->Name = "first";
    built->Belt = 2;
    built->SlotHead = head;
    built->SlotHolder = holder;
    built->SlotBase = base;
    built->CheckErrors();
    const tower::TowersData table = {{"TOWER1", built}};
    level::towerSpawn placed;
    placed.PlayerID = "PLAYER1";
    placed.TowerData = built;
    placed.Transform.Basis.X.X = 1;
    placed.Transform.Basis.Y.Y = 1;
    placed.Transform.Basis.Z.Z = 1;
    placed.Transform.Origin = {4, 0, -2.5F};
    tower::AttackResult attack;
    attack.Fired = true;
    attack.Targets.resize(2);
    attack.Targets[0].Died = true;
    attack.Targets[1].Coordinates = {1, 2, 3};

    const std::array<std::string, kKinds.size()> texts = {
        Written(data::Auth{"TOKEN", "login", "pass", true}),
        Written(data::PlayerInit{"PLAYER1", 7}),
        Written(data::LevelSpawnData{"level1", {"res://a.tscn", "res://b.tscn"}}),
        Written(data::EnemySpawnData{"ENEMY1", 1, {1, 2, 3}}),
        Written(placed),
        Written(attack),
        Written(parts),
        Written(table),
        Written(resources::Resources{10, 3}),
        Written(*built),
    };
    for (std::size_t kind = 0; kind < texts.size(); ++kind) {
        seeds.inputs.push_back(Seed(kind, texts[kind]));
    }
    // The demo server's scenario holds the part records it hands out, as a person wrote them.
    std::ifstream scenario(std::string(source_dir) + "/game/demo/match.json");
    const std::string shipped{std::istreambuf_iterator<char>(scenario),
                              std::istreambuf_iterator<char>()};
    fuzz::Check(!shipped.empty(), "the demo scenario is missing");
    for (std::size_t kind = 0; kind < kKinds.size(); ++kind) {
        seeds.inputs.push_back(Seed(kind, shipped));
    }
    for (std::string_view token : {"{",
                                   "}",
                                   "[",
                                   "]",
                                   ",",
                                   ":",
                                   "\"",
                                   "null",
                                   "true",
                                   "false",
                                   "0",
                                   "-0",
                                   "1e39",
                                   "-1e400",
                                   "18446744073709551616",
                                   "-9223372036854775809",
                                   "4294967296",
                                   "1.5",
                                   "\"\\u0000\"",
                                   "\"\\ud800\"",
                                   "\"../x\"",
                                   "\"2026-01-01T00:00:00Z\"",
                                   "\"10000-01-01T00:00:00Z\"",
                                   "\"id\"",
                                   "\"heads\"",
                                   "\"errors\"",
                                   "\"tower-data\"",
                                   "\"transform\"",
                                   "\"Basis\"",
                                   "\"coords\"",
                                   "\"targets\"",
                                   "\"created-at\"",
                                   "\"slot-head\""}) {
        seeds.tokens.push_back(FromText(token));
    }
    return seeds;
}
