// Operations of the shared records: tooltips, the item search, the tower check, id rules.
#include "pkg/ids/ids.h"
#include "pkg/items/items.h"
#include "pkg/tower/tower.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace {

using pkg::items::ItemBase;
using pkg::items::ItemHead;
using pkg::items::ItemHolder;
using pkg::items::Items;
using pkg::tower::Tower;
using pkg::tower::TowerErrors;

// IsShield is set on the head, yet the expected text has no line for it; of the two flags only
// IsImmune shows. Damage is rounded to two decimals, so 7 reads "7.00".
TEST(ItemTooltips, ListTheFieldsOfEachKind) {
    ItemHead head;
    head.ID = "x1";
    head.Quality = 2;
    head.EnergyCost = 10;
    head.Damage = 12.5f;
    head.FireRate = 60;
    head.Range = 15;
    head.Weight = 3;
    head.IsImmune = true;
    head.IsShield = true;
    EXPECT_EQ(head.GetTooltip(), "ID: x1\nQuality: 2\nCost: 10\nDamage: 12.50\n"
                                 "FireRate (shot/min): 60\nRange: 15\nWeight: 3\nImmune\n");
    head.IsImmune = false;
    head.Damage = 7;
    // The largest 32-bit value would show as -1 if the tooltip formatted it as a signed number.
    head.Quality = 4294967295u;
    EXPECT_EQ(head.GetTooltip(), "ID: x1\nQuality: 4294967295\nCost: 10\nDamage: 7.00\n"
                                 "FireRate (shot/min): 60\nRange: 15\nWeight: 3\n");

    ItemHolder holder;
    // The id holds a format specifier on purpose: it has to come out unchanged, which shows that
    // ids are treated as text and not as part of a format string.
    holder.ID = "h%s";
    holder.Quality = 1;
    holder.EnergyCost = 2;
    holder.Rotation = 3;
    holder.Weight = 4;
    EXPECT_EQ(holder.GetTooltip(), "ID: h%s\nQuality: 1\nCost: 2\nRotation: 3\nWeight: 4\n");

    ItemBase base;
    base.ID = "b";
    base.Health = 100;
    base.Energy = 5;
    base.Lift = 6;
    EXPECT_EQ(base.GetTooltip(), "ID: b\nQuality: 0\nHealth: 100\nEnergy: 5\nLift: 6\n");
    base.Walled = true;
    EXPECT_EQ(base.GetTooltip(), "ID: b\nQuality: 0\nHealth: 100\nEnergy: 5\nLift: 6\nWalled\n");
}

// Head, Holder and Base set only the id and leave the other fields at their defaults. The tests
// below use them for the item lists and for tower slots.
std::shared_ptr<ItemHead> Head(std::string id) {
    auto head = std::make_shared<ItemHead>();
    head->ID = std::move(id);
    return head;
}
std::shared_ptr<ItemHolder> Holder(std::string id) {
    auto holder = std::make_shared<ItemHolder>();
    holder->ID = std::move(id);
    return holder;
}
std::shared_ptr<ItemBase> Base(std::string id) {
    auto base = std::make_shared<ItemBase>();
    base->ID = std::move(id);
    return base;
}

// The empty lists are searched first, which pins the message for an unknown id.
TEST(ItemsGetByID, SearchesHeadsThenHoldersThenBases) {
    Items items;
    EXPECT_EQ(items.GetByID("any").error().message(), "item not found");

    items.Heads = {Head("a"), Head("shared")};
    // "shared" is also a head and "both" is also a base, so these two ids show which list wins:
    // the head for the first, the holder for the second.
    items.Holders = {Holder("b"), Holder("shared"), Holder("both")};
    items.Bases = {Base("c"), Base("both")};
    const struct {
        std::string_view id;
        pkg::items::ItemType type;
    } cases[] = {
        {"a", pkg::items::ItemTypeHead},   {"shared", pkg::items::ItemTypeHead},
        {"b", pkg::items::ItemTypeHolder}, {"both", pkg::items::ItemTypeHolder},
        {"c", pkg::items::ItemTypeBase},
    };
    for (const auto& c : cases) {
        gd::Result<pkg::items::Item> item = items.GetByID(c.id);
        ASSERT_TRUE(item.ok()) << c.id;
        EXPECT_EQ(item.value().GetType(), c.type);
        EXPECT_EQ(item.value().ID(), c.id);
    }
    // Ids match only as a whole and with the same case: a prefix, a trailing space or an empty id
    // finds nothing.
    for (const std::string_view missing : {"", "A", "shared ", "sha"}) {
        EXPECT_FALSE(items.GetByID(missing).ok()) << missing;
    }
}

// An Item shares ownership of the record in the list instead of copying it, so SetUsed through the
// item changes what the list holds. The accessor of another kind returns null, so callers must
// test it or look at GetType() first.
TEST(ItemsGetByID, TheItemRefersToTheStoredRecord) {
    Items items;
    items.Bases = {Base("b1")};
    gd::Result<pkg::items::Item> item = items.GetByID("b1");
    ASSERT_TRUE(item.ok());
    item.value().SetUsed("T9");
    EXPECT_EQ(items.Bases[0]->Used, "T9");
    EXPECT_EQ(item.value().Base(), items.Bases[0]);
    EXPECT_EQ(item.value().Head(), nullptr);
    item.value().SetUsed("");
    EXPECT_EQ(items.Bases[0]->Used, "");
}

// A JSON null in a list becomes a null pointer, so GetByID has to test each entry before it
// compares ids. The nulls stand before the matches here, which also shows that a null doesn't end
// the search.
TEST(ItemsGetByID, NullEntriesFromTheServerArePassedOver) {
    Items items;
    items.Heads = {nullptr, Head("h")};
    items.Holders = {nullptr};
    items.Bases = {nullptr, Base("b")};
    EXPECT_EQ(items.GetByID("h").value().GetType(), pkg::items::ItemTypeHead);
    EXPECT_EQ(items.GetByID("b").value().GetType(), pkg::items::ItemTypeBase);
    EXPECT_FALSE(items.GetByID("x").ok());
}

// Base lift and energy, holder weight and cost, head weight and cost.
struct Parts {
    // The tables below fill this struct by position, so the order of the fields matters: {9, 3, 0,
    // 2, 0, 2} means lift 9, energy 3, holder cost 2 and head cost 2, with both weights 0.
    std::uint32_t lift = 0, energy = 0; // base
    std::uint32_t holder_weight = 0, holder_cost = 0;
    std::uint32_t head_weight = 0, head_cost = 0;
};

// Fills all three slots, because CheckErrors weighs lift and energy only for a complete tower. A
// test that needs a gap clears a slot afterwards.
Tower Assembled(const Parts& parts) {
    Tower tower;
    tower.SlotBase = Base("b");
    tower.SlotBase->Lift = parts.lift;
    tower.SlotBase->Energy = parts.energy;
    tower.SlotHolder = Holder("o");
    tower.SlotHolder->Weight = parts.holder_weight;
    tower.SlotHolder->EnergyCost = parts.holder_cost;
    tower.SlotHead = Head("h");
    tower.SlotHead->Weight = parts.head_weight;
    tower.SlotHead->EnergyCost = parts.head_cost;
    return tower;
}

// TowerErrors is written in the order overall, head, holder, then the base's own flag, energy and
// lift. The base's own flag is raised for an empty base slot as well as for a failed balance.
TEST(TowerCheckErrors, FlagsEmptySlotsWithoutBalances) {
    Tower only_base;
    only_base.SlotBase = Base("b");
    only_base.CheckErrors();
    ASSERT_NE(only_base.Errors, nullptr);
    EXPECT_EQ(*only_base.Errors, (TowerErrors{true, {true}, {true}, {false, false, false}}));

    Tower empty;
    empty.CheckErrors();
    EXPECT_EQ(*empty.Errors, (TowerErrors{true, {true}, {true}, {true, false, false}}));

    // A base that could not lift anything is not judged while a slot is empty.
    Tower no_head = Assembled({0, 0, 5, 0, 0, 0});
    no_head.SlotHead = nullptr;
    no_head.CheckErrors();
    EXPECT_EQ(*no_head.Errors, (TowerErrors{true, {true}, {false}, {false, false, false}}));
}

// The base must carry the holder's and head's summed weight and supply their summed cost. An exact
// match passes: lift 5 carries 2 + 3 but not 2 + 4, and energy 3 doesn't cover 2 + 2 even with
// lift to spare.
TEST(TowerCheckErrors, BalancesLiftAndEnergyIndependently) {
    // In the last two rows a 32-bit sum would wrap to 0 and pass: 4294967295 + 1 and 2147483648 +
    // 2147483648 are both 2^32. The sums therefore need a wider type. Energy 4294967295 against
    // the same cost still balances, so only lift is flagged there.
    const struct {
        Parts parts;
        TowerErrors expected;
    } cases[] = {
        {{5, 0, 2, 0, 3, 0}, {}},
        {{5, 0, 2, 0, 4, 0}, {true, {}, {}, {true, false, true}}},
        {{9, 3, 0, 2, 0, 2}, {true, {}, {}, {true, true, false}}},
        {{0, 0, 1, 1, 0, 0}, {true, {}, {}, {true, true, true}}},
        {{10, 10, 4, 5, 6, 5}, {}},
        // Unsigned fields never wrap: the sums exceed 32 bits.
        {{4294967295u, 4294967295u, 4294967295u, 4294967295u, 1, 0},
         {true, {}, {}, {true, false, true}}},
        {{0, 0, 2147483648u, 0, 2147483648u, 0}, {true, {}, {}, {true, false, true}}},
    };
    for (const auto& c : cases) {
        Tower tower = Assembled(c.parts);
        tower.CheckErrors();
        ASSERT_NE(tower.Errors, nullptr);
        EXPECT_EQ(*tower.Errors, c.expected)
            << "lift " << c.parts.lift << " energy " << c.parts.energy;
    }
}

// CheckErrors builds a new record and swaps the pointer, so whoever still holds the earlier one
// keeps its old flags. Holding it here also keeps its address from being reused, which the pointer
// comparison relies on.
TEST(TowerCheckErrors, ReplacesTheEarlierRecord) {
    Tower tower = Assembled({1, 1, 0, 0, 0, 0});
    auto earlier =
        std::make_shared<TowerErrors>(TowerErrors{true, {true}, {true}, {true, true, true}});
    tower.Errors = earlier;
    tower.CheckErrors();
    EXPECT_NE(tower.Errors, earlier);
    EXPECT_EQ(*tower.Errors, TowerErrors{});
    EXPECT_TRUE(earlier->Error);
}

// Duplicates collapse in the set, so a final size of 200 proves that no id came twice. The
// alphabet is the upper-case base32 one, and ValidateID must accept what GenerateID makes.
TEST(Ids, GenerateIDGivesDistinctBase32Text) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = pkg::ids::GenerateID();
        ASSERT_EQ(id.size(), 26u);
        EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos)
            << id;
        EXPECT_TRUE(pkg::ids::ValidateID(id).ok());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// The accepted names include near misses of Windows device names: CONSOLE, COM0, COM10 and NULL
// pass, while CON, nul and Com1 are refused. The match is on the whole id and ignores case.
TEST(Ids, ValidateIDRefusesWhatCouldLeaveItsFolder) {
    for (const std::string_view good :
         {"A", "01HZX3", "tower_1-b", "abcDEF123", "CONSOLE", "COM0", "COM10", "NULL"}) {
        EXPECT_TRUE(pkg::ids::ValidateID(good).ok()) << good;
    }
    // 64 characters is the longest id allowed; the same text with one more is refused below.
    const std::string longest(64, 'a');
    EXPECT_TRUE(pkg::ids::ValidateID(longest).ok());
    // The entry with a NUL byte needs its explicit length of 3. Built from the bare literal, the
    // view would end at "a", which is a valid id, and the check would fail.
    const std::string_view bad_ids[] = {"",
                                        "..",
                                        ".",
                                        "a/b",
                                        "a\\b",
                                        "../x",
                                        "a.png",
                                        "C:",
                                        "a b",
                                        "\n",
                                        "\xc3\xa9",
                                        "%2e%2e",
                                        std::string_view("a\0b", 3),
                                        "CON",
                                        "nul",
                                        "Com1",
                                        "lpt9",
                                        "aux"};
    for (const std::string_view bad : bad_ids) {
        EXPECT_FALSE(pkg::ids::ValidateID(bad).ok()) << bad;
    }
    EXPECT_FALSE(pkg::ids::ValidateID(longest + "a").ok());
    // The message shows the id without its control characters.
    EXPECT_EQ(pkg::ids::ValidateID("x\ny/").error().message(),
              "invalid id \"x?y/\": character not allowed in ids");
}

// The kind folder may be left out, but no other folder may take its place. A dot is fine inside
// the name, not at its start, and a device name is refused even with a suffix, as in "nul.v2".
TEST(Ids, ModelNamesAllowOnlyTheirKindFolder) {
    for (const std::string_view good :
         {"heads/head1", "holders/holder_2", "bases/base-3", "head1", "heads/head.v2"}) {
        EXPECT_TRUE(pkg::items::ValidateModel(good).ok()) << good;
    }
    for (const std::string_view bad :
         {"", "heads/", "/heads/head1", "heads//head1", "heads/../../x", "../heads/x",
          "heads/.hidden", "heads/a/b", "other/head1", "heads\\head1", "heads/head 1", "..",
          "heads/con", "heads/nul.v2"}) {
        EXPECT_FALSE(pkg::items::ValidateModel(bad).ok()) << bad;
    }
    // The second argument limits the number of path parts: two parts pass with a limit of 2, three
    // don't.
    EXPECT_TRUE(pkg::ids::ValidatePathName("tamsel/player_tamsel.tscn", 2).ok());
    EXPECT_FALSE(pkg::ids::ValidatePathName("a/b/c", 2).ok());
}

} // namespace
