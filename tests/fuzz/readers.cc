// The game's own readers of the server's JSON: spawn data, attack results, part lists and tower
// tables. The first byte picks the reader, the rest is the text. Each returns an error value or
// a record, and keeps the promise its header makes about what it lets through.
#include "fuzz/fuzz.h"
#include "fuzz/server_records.h"
#include "pkg/ids/ids.h"
#include "pkg/inventory/items/goinventoryitems.h"
#include "pkg/inventory/towers/goinventorytowers.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/spawn/portal/portal.h"

#include <array>
#include <cmath>
#include <string>

namespace {

using namespace pkg;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool Finite(const level::XYZ& vector) {
    return std::isfinite(vector.X) && std::isfinite(vector.Y) && std::isfinite(vector.Z);
}

void TowerSpawn(std::string_view text) {
    const gd::Result<level::towerSpawn> spawn = level::ReadTowerSpawn(Bytes(text));
    if (!spawn.ok()) {
        return;
    }
    const level::TransformXYZ& transform = spawn.value().Transform;
    fuzz::Check(Finite(transform.Basis.X) && Finite(transform.Basis.Y) &&
                    Finite(transform.Basis.Z) && Finite(transform.Origin),
                "a tower spawn with a transform that is not finite");
    const std::string& owner = spawn.value().PlayerID;
    fuzz::Check(owner.empty() || ids::ValidateID(owner).ok(),
                "a tower spawn whose owner id is refused");
}

void EnemySpawn(std::string_view text) {
    (void)spawn::portal::ReadEnemySpawn(Bytes(text));
}

void Attack(std::string_view text) {
    (void)scenes::towers::tower::DecodeAttack(Bytes(text));
}

// A reply that does not decode leaves the held lists as they were.
void Items(std::string_view text) {
    items::Items held;
    held.Heads.push_back(std::make_shared<items::ItemHead>());
    held.Heads.back()->ID = "HELD";
    const std::string before = fuzz::Written(held);
    if (!inventory::items::DecodeItems(text, held).ok()) {
        fuzz::Check(fuzz::Written(held) == before,
                    "a part list that failed to decode changed the held lists");
    }
}

void Towers(std::string_view text) {
    const gd::Result<inventory::towers::DecodedTowers> decoded =
        inventory::towers::DecodeTowers(text);
    if (!decoded.ok()) {
        return;
    }
    for (const auto& [key, record] : decoded.value().towers) {
        fuzz::Check(record != nullptr, "a null tower kept in the table");
        fuzz::Check(ids::ValidateID(key).ok(), "a tower kept under a refused id");
        fuzz::Check(record->ID == key, "a tower kept under another id than its own");
        fuzz::Check(record->Errors != nullptr, "a tower kept without its flags");
    }
}

constexpr std::array<void (*)(std::string_view), 5> kReaders = {TowerSpawn, EnemySpawn, Attack,
                                                                Items, Towers};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RunPicked(kReaders, {data, size});
    return 0;
}

fuzz::Seeds fuzz::MakeSeeds(std::string_view source_dir) {
    const ServerRecords records = MakeServerRecords();
    const std::array<const std::string*, kReaders.size()> texts = {
        &records.towerSpawn, &records.enemy, &records.attack, &records.items, &records.towers};
    return SeedsFor(texts, source_dir);
}
