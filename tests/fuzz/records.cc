// The JSON the server sends, read into the game's records. The first byte picks the record, the
// rest is the text. Whatever the text, the reader returns an error value or a record, and the
// record, read in full or in part, writes as JSON that reads back to a record writing the same.
#include "fuzz/fuzz.h"
#include "fuzz/server_records.h"

#include <array>
#include <string>

namespace {

using namespace pkg;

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

// In the order of fuzz::ServerRecords.
constexpr std::array<void (*)(std::string_view), 10> kRecords = {
    RoundTrip<data::Auth>,           RoundTrip<data::PlayerInit>,  RoundTrip<data::LevelSpawnData>,
    RoundTrip<data::EnemySpawnData>, RoundTrip<level::towerSpawn>, RoundTrip<tower::AttackResult>,
    RoundTrip<items::Items>,         RoundTrip<tower::TowersData>, RoundTrip<resources::Resources>,
    RoundTrip<tower::Tower>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RunPicked(kRecords, {data, size});
    return 0;
}

fuzz::Seeds fuzz::MakeSeeds(std::string_view source_dir) {
    const ServerRecords records = MakeServerRecords();
    const std::array<const std::string*, kRecords.size()> texts = {
        &records.auth,   &records.player, &records.level,  &records.enemy,     &records.towerSpawn,
        &records.attack, &records.items,  &records.towers, &records.resources, &records.tower};
    return SeedsFor(texts, source_dir);
}
