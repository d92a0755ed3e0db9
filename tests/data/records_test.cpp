// The shared records' JSON: keys, omitted empty fields, reading rules, per record.
#include "internal/json/json.h"
#include "pkg/data/data.h"
#include "pkg/items/items.h"
#include "pkg/resources/resources.h"
#include "pkg/tower/tower.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using gd::json::Parse;
using gd::json::Write;
using pkg::data::Auth;
using pkg::data::EnemySpawnData;
using pkg::data::LevelSpawnData;
using pkg::data::PlayerInit;
using pkg::data::Vector3XYZ;

// A failed write is recorded as a test failure and gives an empty string, so the caller's
// comparison still runs instead of reading the value of a failed result.
template <typename T>
std::string Written(const T& value) {
    gd::Result<std::string> text = Write(value);
    EXPECT_TRUE(text.ok());
    return text.ok() ? text.value() : std::string();
}

// A refused text fails the test but still gives a default T, which is why T must be default
// constructible. The value is moved out of the result because the result ends here.
template <typename T>
T Read(std::string_view text) {
    gd::Result<T> value = Parse<T>(text);
    EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().message());
    return value.ok() ? std::move(value).value() : T{};
}

TEST(DataAuth, LeavesOutEmptyFields) {
    const struct {
        Auth auth;
        std::string_view json;
    } cases[] = {
        {{"", "", "", false}, "{}"},
        {{"tok", "", "", false}, R"({"t":"tok"})"},
        {{"", "me", "p<w>&", false}, R"({"l":"me","p":"p\u003cw\u003e\u0026"})"},
        {{"", "me", "pw", true}, R"({"l":"me","p":"pw","u":true})"},
        {{"t", "l", "p", true}, R"({"t":"t","l":"l","p":"p","u":true})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(c.auth), c.json);
        EXPECT_EQ(Read<Auth>(c.json), c.auth) << c.json;
    }
}

// 9007199254740993 is 2^53 + 1, the first whole number a double can't hold. A path through double
// would give ...992, so this shows that the number stays an integer in both directions.
TEST(DataPlayerInit, ReadsAndWritesOneLetterKeys) {
    EXPECT_EQ(Written(PlayerInit{}), "{}");
    EXPECT_EQ(Written(PlayerInit{"PLAYER", 9007199254740993}),
              R"({"p":"PLAYER","e":9007199254740993})");
    // Keys match in either case, unknown keys are skipped whatever they hold, and null leaves a
    // field at its default. The third row is the largest signed 64-bit value.
    const struct {
        std::string_view json;
        PlayerInit expected;
    } cases[] = {
        {R"({"p":"A","e":7})", {"A", 7}},
        {R"({"P":"A","E":-3,"extra":[1]})", {"A", -3}},
        {R"({"e":9223372036854775807})", {"", 9223372036854775807}},
        {R"({"p":null,"e":null})", {}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read<PlayerInit>(c.json), c.expected) << c.json;
    }
    // One past the signed 64-bit maximum is an error, not clamped or wrapped. A number written
    // with a fraction, such as 1.0, is refused too, though its value is whole.
    EXPECT_FALSE(Parse<PlayerInit>(R"({"e":9223372036854775808})").ok());
    EXPECT_FALSE(Parse<PlayerInit>(R"({"e":1.0})").ok());
}

// Letter case in a key is ignored but punctuation is not: "to_load" counts as an unknown key and
// leaves the list empty.
TEST(DataLevelSpawnData, ReadsNameAndPreloadList) {
    const struct {
        std::string_view json;
        LevelSpawnData expected;
    } cases[] = {
        {R"({"name":"level1","to-load":["res://a.tscn","res://b.tscn"]})",
         {"level1", {"res://a.tscn", "res://b.tscn"}}},
        {R"({"Name":"L","TO-LOAD":[]})", {"L", {}}},
        {R"({"name":"L","to-load":null})", {"L", {}}},
        {R"({"to_load":["x"],"name":"L"})", {"L", {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read<LevelSpawnData>(c.json), c.expected) << c.json;
    }
    // An empty preload list is written as [], whereas the lists of Items are left out when empty.
    EXPECT_EQ(Written(LevelSpawnData{"L", {}}), R"({"name":"L","to-load":[]})");
    EXPECT_FALSE(Parse<LevelSpawnData>(R"({"to-load":"x"})").ok());
}

// Components missing from "coords" stay 0, and a null for the whole object leaves all three at 0.
TEST(DataEnemySpawnData, ReadsIdElementAndCoordinates) {
    const struct {
        std::string_view json;
        EnemySpawnData expected;
    } cases[] = {
        {R"({"id":"E1","element-id":2,"coords":{"x":1.5,"y":-2,"z":0.25}})",
         {"E1", 2, {1.5f, -2.0f, 0.25f}}},
        {R"({"ID":"E2","Element-ID":9007199254740993,"COORDS":{"X":1,"Y":2,"Z":3}})",
         {"E2", 9007199254740993, {1, 2, 3}}},
        {R"({"id":"E3","coords":{"y":4}})", {"E3", 0, {0, 4, 0}}},
        {R"({"id":"E4","element-id":null,"coords":null,"hp":100})", {"E4", 0, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read<EnemySpawnData>(c.json), c.expected) << c.json;
    }
    // Floats are written with the shortest digits that give the same float back: 0.1f becomes 0.1,
    // not the longer decimal of its exact value, and 100 gets no fraction.
    EXPECT_EQ(Written(EnemySpawnData{"E<1>", -1, {0.1f, 1e-7f, 100}}),
              R"({"id":"E\u003c1\u003e","element-id":-1,"coords":{"x":0.1,"y":1e-7,"z":100}})");
    // Types are not converted: a number in quotes or an array in place of an object is an error.
    // 1e39 lies beyond the largest float, about 3.4e38, and is refused instead of becoming
    // infinity.
    for (const std::string_view bad :
         {R"({"id":1})", R"({"element-id":"2"})", R"({"coords":[1,2,3]})",
          R"({"coords":{"x":"1"}})", R"({"coords":{"x":1e39}})", R"(["id"])"}) {
        EXPECT_FALSE(Parse<EnemySpawnData>(bad).ok()) << bad;
    }
}

// The comparison is exact, without a tolerance: even the smallest subnormal float counts as
// nonzero. Negative zero equals zero, while NaN equals nothing and so isn't zero.
TEST(DataVector3XYZ, IsZeroComparesEachComponentWithZero) {
    const float nan = std::nanf("");
    EXPECT_TRUE((Vector3XYZ{0, 0, 0}).IsZero());
    EXPECT_TRUE((Vector3XYZ{-0.0f, 0, -0.0f}).IsZero());
    EXPECT_FALSE((Vector3XYZ{nan, 0, 0}).IsZero());
    EXPECT_FALSE((Vector3XYZ{0, 0, 1e-45f}).IsZero());
    EXPECT_FALSE((Vector3XYZ{0, -1, 0}).IsZero());
}

// The values just outside the range are refused. Wrapped into 32 bits, -1 would turn into
// 4294967295 and 4294967296 into 0.
TEST(DataResources, ReadsUnsigned32BitCurrencies) {
    EXPECT_EQ(Read<pkg::resources::Resources>(R"({"credits":4294967295,"GREEN":3})"),
              (pkg::resources::Resources{4294967295u, 3}));
    EXPECT_EQ(Written(pkg::resources::Resources{1, 2}), R"({"credits":1,"green":2})");
    EXPECT_FALSE(Parse<pkg::resources::Resources>(R"({"credits":-1})").ok());
    EXPECT_FALSE(Parse<pkg::resources::Resources>(R"({"green":4294967296})").ok());
}

// Unlike Auth, item records write their empty fields too: an unset "used" comes out as "" and an
// unset quality as 0. The unknown key is dropped on reading and so is absent from the written
// text.
TEST(DataItems, PartRecordsUseTheirKeys) {
    const auto head = Read<pkg::items::ItemHead>(
        R"({"id":"H1","model":"heads/head1","created-at":"2024-05-06T07:08:09.5Z","used":"T1",
            "quality":2,"c":10,"d":12.5,"fr":60,"r":15,"w":3,"s":true,"i":true,"unknown":0})");
    EXPECT_EQ(head.ID, "H1");
    EXPECT_EQ(head.Model, "heads/head1");
    EXPECT_EQ(head.CreatedAt.Format().value(), "2024-05-06T07:08:09.5Z");
    EXPECT_EQ(head.Used, "T1");
    EXPECT_EQ(head.Quality, 2u);
    EXPECT_EQ(head.EnergyCost, 10u);
    EXPECT_EQ(head.Damage, 12.5f);
    EXPECT_EQ(head.FireRate, 60u);
    EXPECT_EQ(head.Range, 15u);
    EXPECT_EQ(head.Weight, 3u);
    EXPECT_TRUE(head.IsShield);
    EXPECT_TRUE(head.IsImmune);
    EXPECT_EQ(Written(head),
              R"({"id":"H1","model":"heads/head1","created-at":"2024-05-06T07:08:09.5Z",)"
              R"("used":"T1","quality":2,"c":10,"d":12.5,"fr":60,"r":15,"w":3,"s":true,"i":true})");

    // The timestamp keeps its +01:00 offset through reading and writing; it is not converted to
    // UTC.
    const auto holder = Read<pkg::items::ItemHolder>(
        R"({"ID":"O1","Model":"holders/h","Created-At":"2024-01-01T00:00:00+01:00","c":1,"R":2,"w":3})");
    EXPECT_EQ(holder.EnergyCost, 1u);
    EXPECT_EQ(holder.Rotation, 2u);
    EXPECT_EQ(holder.Weight, 3u);
    EXPECT_EQ(Written(holder),
              R"({"id":"O1","model":"holders/h","created-at":"2024-01-01T00:00:00+01:00",)"
              R"("used":"","quality":0,"c":1,"r":2,"w":3})");

    // With no "created-at" in the text the time keeps its zero value, which is written as
    // 0001-01-01T00:00:00Z.
    const auto base = Read<pkg::items::ItemBase>(R"({"id":"B1","e":5,"hp":100,"l":7,"w":true})");
    EXPECT_EQ(base.Energy, 5u);
    EXPECT_EQ(base.Health, 100u);
    EXPECT_EQ(base.Lift, 7u);
    EXPECT_TRUE(base.Walled);
    EXPECT_EQ(Written(base), R"({"id":"B1","model":"","created-at":"0001-01-01T00:00:00Z",)"
                             R"("used":"","quality":0,"e":5,"hp":100,"l":7,"w":true})");
    // The base's "w" is a flag, the holder's a number.
    EXPECT_FALSE(Parse<pkg::items::ItemBase>(R"({"w":1})").ok());
    EXPECT_FALSE(Parse<pkg::items::ItemHolder>(R"({"w":true})").ok());
    // A date without a time of day is not a valid timestamp, and the error in that one field fails
    // the whole record.
    EXPECT_FALSE(Parse<pkg::items::ItemHead>(R"({"created-at":"2024-05-06"})").ok());
}

// Reading into an existing value changes only the keys that are present. The text with holders
// alone leaves the head list untouched, down to the same pointer, while an empty "heads" list
// clears it.
TEST(DataItems, ListsAreOmittedWhenEmptyAndReplacedWhenPresent) {
    pkg::items::Items items;
    EXPECT_EQ(Written(items), "{}");
    auto kept = std::make_shared<pkg::items::ItemHead>();
    kept->ID = "kept";
    items.Heads = {kept};
    ASSERT_TRUE(gd::json::Read(R"({"holders":[{"id":"o"}]})", items).ok());
    ASSERT_EQ(items.Heads.size(), 1u);
    EXPECT_EQ(items.Heads[0], kept);
    ASSERT_EQ(items.Holders.size(), 1u);
    ASSERT_TRUE(gd::json::Read(R"({"heads":[]})", items).ok());
    EXPECT_TRUE(items.Heads.empty());
    // The emptied head list is left out again, and the holder from the first read is still there
    // because the second text didn't name it.
    EXPECT_EQ(Written(items),
              R"({"holders":[{"id":"o","model":"","created-at":"0001-01-01T00:00:00Z",)"
              R"("used":"","quality":0,"c":0,"r":0,"w":0}]})");
}

// A tower always writes its "errors" and slot keys, with null for an empty reference, where Items
// drops its empty lists.
TEST(DataTower, AbsentReferencesAreWrittenAsNull) {
    pkg::tower::Tower tower;
    tower.ID = "T1";
    tower.Name = "Tom & <Jerry>";
    tower.Belt = 3;
    EXPECT_EQ(Written(tower), R"({"id":"T1","name":"Tom \u0026 \u003cJerry\u003e","belt":3,)"
                              R"("created-at":"0001-01-01T00:00:00Z","errors":null,)"
                              R"("slot-head":null,"slot-holder":null,"slot-base":null})");
}

// A null tower stays in the table as a key with a null pointer, so the size is 3 and code that
// walks the table must test each pointer before using it.
TEST(DataTower, ReadsNestedRecordsAndTheTowerTable) {
    const auto towers = Read<pkg::tower::TowersData>(R"({
        "B": {"id":"B","belt":1,"created-at":"2024-05-06T07:08:09Z",
              "errors":{"error":true,"head":{"error":false},"holder":{"error":false},
                        "base":{"error":true,"energy":true,"lift":false}},
              "slot-head":{"id":"h","d":1.25},"slot-holder":null,"slot-base":{"id":"b","l":9}},
        "A": {"id":"A","Name":"first"},
        "C": null})");
    ASSERT_EQ(towers.size(), 3u);
    const auto& b = *towers.at("B");
    EXPECT_EQ(b.Belt, 1);
    ASSERT_NE(b.Errors, nullptr);
    EXPECT_EQ(*b.Errors, (pkg::tower::TowerErrors{true, {false}, {false}, {true, true, false}}));
    ASSERT_NE(b.SlotHead, nullptr);
    EXPECT_EQ(b.SlotHead->Damage, 1.25f);
    EXPECT_EQ(b.SlotHolder, nullptr);
    EXPECT_EQ(b.SlotBase->Lift, 9u);
    EXPECT_EQ(towers.at("A")->Name, "first");
    EXPECT_EQ(towers.at("C"), nullptr);
    // Written back with the ids in byte order.
    const std::string text = Written(towers);
    // The input lists B, A, C and the output must run A, B, C. The order comes from the table's
    // keys, so the same table gives the same text.
    EXPECT_LT(text.find(R"("A":)"), text.find(R"("B":)"));
    EXPECT_LT(text.find(R"("B":)"), text.find(R"("C":null)"));
    EXPECT_NE(text.find(R"("errors":{"error":true,"head":{"error":false},"holder":{"error":false},)"
                        R"("base":{"error":true,"energy":true,"lift":false}})"),
              std::string::npos);
}

// A target may leave out fields: the second one gives only its damage and reads as not died, at
// zero coordinates.
TEST(DataAttackResult, ReadsTargets) {
    const auto result = Read<pkg::tower::AttackResult>(
        R"({"fired":true,"targets":[{"died":true,"coordinates":{"x":1,"y":2,"z":3},"damage-dealt":4.5},
            {"Damage-Dealt":0.5}]})");
    EXPECT_TRUE(result.Fired);
    ASSERT_EQ(result.Targets.size(), 2u);
    EXPECT_EQ(result.Targets[0], (pkg::tower::AttackTarget{true, {1, 2, 3}, 4.5f}));
    EXPECT_EQ(result.Targets[1], (pkg::tower::AttackTarget{false, {}, 0.5f}));
    EXPECT_EQ(Written(result.Targets[0]),
              R"({"died":true,"coordinates":{"x":1,"y":2,"z":3},"damage-dealt":4.5})");
    // With no targets the list is still written, as [].
    EXPECT_EQ(Written(pkg::tower::AttackResult{}), R"({"fired":false,"targets":[]})");
}

} // namespace
