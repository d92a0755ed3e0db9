// The Dictionary forms of the tower and part records: what the engine sees, what comes back, and
// which Dictionaries are refused.
#include "pkg/items/items.h"
#include "pkg/resources/resources.h"
#include "pkg/tower/tower.h"
#include "support/engine_session.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using gd::convert::NewVariant;
using gd::convert::Raw;
using gd::convert::Traits;
using pkg::tower::Tower;

using Forms = support::EngineSession;

// A tower with its three slots filled and mostly non-zero values, so that a member lost or swapped
// on the way through a Dictionary shows up as a difference. Each call builds new records, so a
// test may change or keep parts without touching another tower.
std::shared_ptr<Tower> FullTower() {
    auto tower = std::make_shared<Tower>();
    tower->ID = "T1";
    tower->Name = "Spike";
    tower->Belt = 3;
    // The half second and the +02:00 offset are there to be lost: the round trip below expects the
    // same time back, with the offset still 120 minutes.
    tower->CreatedAt = gd::json::Time::Parse("2024-05-06T07:08:09.5+02:00").value();
    tower->SlotHead = std::make_shared<pkg::items::ItemHead>();
    tower->SlotHead->ID = "H1";
    tower->SlotHead->Model = "heads/head1";
    tower->SlotHead->Damage = 12.5F;
    // The largest uint32, 4294967295. It has to cross as a positive 64-bit Int; squeezed through a
    // signed 32-bit number it would come back as -1.
    tower->SlotHead->FireRate = std::numeric_limits<std::uint32_t>::max();
    tower->SlotHead->Range = 7;
    tower->SlotHead->IsShield = true;
    tower->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
    tower->SlotHolder->Model = "holders/holder1";
    tower->SlotHolder->Rotation = 90;
    tower->SlotBase = std::make_shared<pkg::items::ItemBase>();
    tower->SlotBase->Model = "bases/base1";
    tower->SlotBase->Energy = 40;
    tower->SlotBase->Walled = true;
    // Runs last, when the slots are filled, so that it checks the finished tower. The round trip
    // relies on Errors being set after this call.
    tower->CheckErrors();
    return tower;
}

// The keys of a Dictionary variant, in its order.
std::vector<std::string> KeysOf(Raw dictionary) {
    // release() hands the Array to this function, which destroys it at the end. The texts are
    // copied into std::string first, so the result does not depend on the Array.
    Raw keys = gd::convert::Keys(dictionary).release();
    std::vector<std::string> out;
    for (std::int64_t index = 0; index < gd::convert::SizeOf(gd::Type::Array, keys); ++index) {
        out.push_back(gd::convert::TextOf(gd::convert::ElementAt(keys, index)));
    }
    gd::convert::Destroy(keys);
    return out;
}

// The tower's Dictionary with one entry replaced (or added) by `value`, a variant owned by the
// call.
gd::Result<std::shared_ptr<Tower>> TakeWith(const Tower& tower, std::string_view slot,
                                            std::string_view key, Raw value) {
    // Works on a fresh Dictionary, so the tower passed in is not changed. With slot "SlotHead",
    // key "Range" and value -1, the entry set is dictionary["SlotHead"]["Range"]; with an empty
    // slot the key is set on the tower's own Dictionary.
    Raw dictionary = Traits<Tower>::Put(tower).release();
    Raw target = dictionary;
    Raw inner{};
    if (!slot.empty()) {
        // EntryAt's result belongs to the outer Dictionary, so the slot's entry is held through a
        // copy that this function owns while it is edited.
        inner =
            gd::convert::Copy(gd::convert::EntryAt(dictionary, gd::convert::KeyOf(slot))).release();
        target = inner;
    }
    // The key and the value are owned differently: SetEntry is handed the value through Adopt, so
    // the caller must not destroy it, while the key stays ours and is destroyed after the call.
    Raw name = gd::convert::FromText(gd::Type::String, key).release();
    gd::convert::SetEntry(target, name, gd::convert::Owned::Adopt(value));
    gd::convert::Destroy(name);
    if (!slot.empty()) {
        // Stores the edited entry back under its slot and gives up ownership of inner in the same
        // step, which leaves only the outer Dictionary to destroy. With an empty slot inner was
        // never filled, hence the second check.
        gd::convert::SetEntry(dictionary, gd::convert::KeyOf(slot),
                              gd::convert::Owned::Adopt(inner));
    }
    // Take must come before the Dictionary is destroyed, as it reads from it; the result is a
    // record or an error of its own.
    auto result = Traits<std::shared_ptr<Tower>>::Take(dictionary);
    gd::convert::Destroy(dictionary);
    return result;
}

// The key list is compared in order, so moving a member in the record's form fails here just as
// renaming one does.
TEST_F(Forms, ATowerCrossesUnderItsMemberNamesAndComesBackEqual) {
    const std::shared_ptr<Tower> tower = FullTower();
    const auto variant = NewVariant(tower);
    ASSERT_EQ(variant.Type(), gd::Type::Dictionary);
    EXPECT_EQ(KeysOf(variant.Resolve()),
              (std::vector<std::string>{"ID", "Name", "Belt", "CreatedAt", "Errors", "SlotHead",
                                        "SlotHolder", "SlotBase"}));
    const auto back = gd::convert::VariantAs<std::shared_ptr<Tower>>(variant);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, tower) << "a record of its own";
    EXPECT_EQ(back->ID, "T1");
    EXPECT_EQ(back->Name, "Spike");
    EXPECT_EQ(back->Belt, 3);
    EXPECT_EQ(back->CreatedAt, tower->CreatedAt);
    EXPECT_EQ(back->CreatedAt.offset_minutes(), 120);
    ASSERT_NE(back->Errors, nullptr);
    // The records are compared through the pointers, by content, because the tower that comes back
    // has parts of its own and the addresses differ.
    EXPECT_EQ(*back->Errors, *tower->Errors);
    ASSERT_NE(back->SlotHead, nullptr);
    EXPECT_EQ(*back->SlotHead, *tower->SlotHead);
    ASSERT_NE(back->SlotHolder, nullptr);
    EXPECT_EQ(*back->SlotHolder, *tower->SlotHolder);
    ASSERT_NE(back->SlotBase, nullptr);
    EXPECT_EQ(*back->SlotBase, *tower->SlotBase);
}

// Tells an empty slot from a slot holding a default record: SlotHolder has no values set but must
// come back as a record, while the null members cross as Nil and come back null.
TEST_F(Forms, EmptySlotsAndNullsStayEmpty) {
    auto tower = std::make_shared<Tower>();
    tower->ID = "T2";
    tower->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
    const auto variant = NewVariant(tower);
    Raw dictionary = variant.Resolve();
    for (const std::string_view key : {"Errors", "SlotHead", "SlotBase"}) {
        EXPECT_EQ(gd::convert::TypeOf(gd::convert::EntryAt(dictionary, gd::convert::KeyOf(key))),
                  gd::Type::Nil)
            << key;
    }
    const auto back = gd::convert::VariantAs<std::shared_ptr<Tower>>(variant);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Errors, nullptr);
    EXPECT_EQ(back->SlotHead, nullptr);
    EXPECT_NE(back->SlotHolder, nullptr);
    EXPECT_EQ(back->SlotBase, nullptr);
    EXPECT_TRUE(back->CreatedAt.IsZero());

    // A null tower is Nil as a whole, and a zeroed Raw is read as Nil. Take then succeeds with a
    // null pointer, so success and value are checked apart: a null tower is not a refusal.
    EXPECT_EQ(NewVariant(std::shared_ptr<Tower>()).Type(), gd::Type::Nil);
    const auto none = Traits<std::shared_ptr<Tower>>::Take(Raw{});
    ASSERT_TRUE(none);
    EXPECT_EQ(none.value(), nullptr);
}

// A Dictionary from a script: missing keys are zero, unknown keys ignored, whole floats read as
// numbers; a value of the wrong kind or range refuses the whole Dictionary, naming the key.
TEST_F(Forms, EntriesOfTheWrongKindOrRangeAreRefused) {
    const std::shared_ptr<Tower> tower = FullTower();
    // These helpers return released variants, because TakeWith takes over the value it is given.
    const auto text = [](std::string_view value) {
        return gd::convert::FromText(gd::Type::String, value).release();
    };
    const auto integer = [](std::int64_t value) {
        return Traits<std::int64_t>::Put(value).release();
    };
    const auto real = [](double value) { return Traits<double>::Put(value).release(); };
    struct Case {
        std::string_view slot, key;
        // A function rather than a variant, so that each value is made only when its case runs and
        // is handed over exactly once.
        std::function<Raw()> value;
        bool accepted;
        std::string_view in_error; // part of the refusal's message
    };
    // The cases sit in pairs around the limits. Range takes 4294967295 but not 4294967296 or -1;
    // Quality takes 3.0 but not 2.5 or NaN. An Int may fill the float Damage, yet an Int 1 is no
    // bool, and the text "3" is no number.
    const Case cases[] = {
        {"", "Unknown", [&] { return integer(1); }, true, ""},
        {"SlotHead", "Quality", [&] { return real(3.0); }, true, ""},
        {"SlotHead", "Range", [&] { return integer(4294967295); }, true, ""},
        {"SlotHead", "Damage", [&] { return integer(2); }, true, ""},
        {"", "Name", [&] { return gd::convert::FromText(gd::Type::StringName, "n").release(); },
         true, ""},
        {"SlotHead", "Range", [&] { return integer(-1); }, false, "Range"},
        {"SlotHead", "Range", [&] { return integer(4294967296); }, false, "Range"},
        {"SlotHead", "Quality", [&] { return real(2.5); }, false, "Quality"},
        {"SlotHead", "Quality", [&] { return real(std::nan("")); }, false, "Quality"},
        {"", "Belt", [&] { return text("3"); }, false, "Belt"},
        {"", "ID", [&] { return integer(7); }, false, "ID"},
        {"SlotBase", "Walled", [&] { return integer(1); }, false, "Walled"},
        {"", "SlotHead", [&] { return integer(5); }, false, "SlotHead"},
        {"", "CreatedAt", [&] { return text("yesterday"); }, false, ""},
        {"", "Errors", [&] { return text("none"); }, false, "Errors"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::string(entry.slot) + "/" + std::string(entry.key));
        const auto result = TakeWith(*tower, entry.slot, entry.key, entry.value());
        // EXPECT instead of ASSERT lets the remaining cases run after a mismatch; the error is
        // read only when there is one.
        EXPECT_EQ(static_cast<bool>(result), entry.accepted);
        if (!result) {
            EXPECT_NE(result.error().message().find(entry.in_error), std::string::npos)
                << result.error().message();
        }
    }
    // The key is present here and holds Nil. FullTower gives the head a range of 7, so the 0 read
    // back comes from the Nil and not from an old value.
    const auto missing = TakeWith(*tower, "SlotHead", "Range", Raw{});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing.value()->SlotHead->Range, 0u) << "Nil is the zero value";
    // The temporary made by Put lives to the end of the full expression, so the raw variant is
    // still valid while Take reads it.
    EXPECT_FALSE(Traits<std::shared_ptr<Tower>>::Take(Traits<std::int64_t>::Put(1).raw()))
        << "not a Dictionary at all";
}

// The refusals' exact texts: the record, then the key, then what the entry held and what the
// member wanted.
TEST_F(Forms, RefusalsNameTheRecordTheKeyAndTheKinds) {
    const std::shared_ptr<Tower> tower = FullTower();
    struct Case {
        std::string_view slot, key;
        // Each value stays owned until release() passes it to TakeWith below.
        std::function<gd::convert::Owned()> value;
        std::string_view message;
    };
    // A refusal inside a slot is prefixed once per level: the tower and its slot, then the item
    // and its key. For a plain member a refused Int or Float is shown with its number, as in "Int
    // -1 to uint32"; a String is named by kind alone, as is an Int where a record belongs.
    const Case cases[] = {
        {"SlotHead", "Range", [] { return Traits<std::int64_t>::Put(-1); },
         "pkg::tower::Tower.SlotHead: pkg::items::ItemHead.Range: cannot convert Int -1 to uint32"},
        {"SlotHead", "Quality", [] { return Traits<double>::Put(2.5); },
         "pkg::tower::Tower.SlotHead: pkg::items::ItemHead.Quality: cannot convert Float 2.5 to "
         "uint32"},
        {"SlotHead", "Damage", [] { return gd::convert::FromText(gd::Type::String, "x"); },
         "pkg::tower::Tower.SlotHead: pkg::items::ItemHead.Damage: cannot convert String to float"},
        {"", "Belt", [] { return gd::convert::FromText(gd::Type::String, "3"); },
         "pkg::tower::Tower.Belt: cannot convert String to int64"},
        {"", "ID", [] { return Traits<std::int64_t>::Put(7); },
         "pkg::tower::Tower.ID: cannot convert Int 7 to String"},
        {"SlotBase", "Walled", [] { return Traits<std::int64_t>::Put(1); },
         "pkg::tower::Tower.SlotBase: pkg::items::ItemBase.Walled: cannot convert Int 1 to bool"},
        {"", "SlotHead", [] { return Traits<std::int64_t>::Put(5); },
         "pkg::tower::Tower.SlotHead: cannot convert Int to pkg::items::ItemHead"},
        {"", "Errors", [] { return gd::convert::FromText(gd::Type::String, "none"); },
         "pkg::tower::Tower.Errors: cannot convert String to pkg::tower::TowerErrors"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::string(entry.slot) + "/" + std::string(entry.key));
        const auto result = TakeWith(*tower, entry.slot, entry.key, entry.value().release());
        // Has to be an ASSERT, since the next line reads an error that only a refused result has.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), entry.message);
    }
    // With no record around the value there is no key to name, so the message has no prefix.
    const auto object = Traits<std::shared_ptr<Tower>>::Take(Traits<std::int64_t>::Put(1).raw());
    ASSERT_FALSE(object);
    EXPECT_EQ(object.error().message(), "cannot convert Int to pkg::tower::Tower");
}

// The item lists and the resources cross under their member names; a null part is Nil both ways.
TEST_F(Forms, ItemListsAndResourcesCrossUnderTheirMemberNames) {
    // The null sits in the list on purpose, and Holders is left empty: the first must keep its
    // place, the second must still cross as a key and come back as an empty list. The parts
    // outlive the temporary towers because the list shares their ownership.
    pkg::items::Items items;
    items.Heads.push_back(FullTower()->SlotHead);
    items.Heads.push_back(nullptr);
    items.Bases.push_back(FullTower()->SlotBase);
    const auto variant = NewVariant(items);
    ASSERT_EQ(variant.Type(), gd::Type::Dictionary);
    EXPECT_EQ(KeysOf(variant.Resolve()), (std::vector<std::string>{"Heads", "Holders", "Bases"}));
    Raw dictionary = variant.Resolve();
    // Borrowed from the variant, which stays alive to the end of the test, so nothing is destroyed
    // here.
    Raw heads = gd::convert::EntryAt(dictionary, gd::convert::KeyOf("Heads"));
    ASSERT_EQ(gd::convert::TypeOf(heads), gd::Type::Array);
    ASSERT_EQ(gd::convert::SizeOf(gd::Type::Array, heads), 2);
    EXPECT_EQ(KeysOf(gd::convert::ElementAt(heads, 0)),
              (std::vector<std::string>{"ID", "Model", "CreatedAt", "Used", "Quality", "EnergyCost",
                                        "Damage", "FireRate", "Range", "Weight", "IsShield",
                                        "IsImmune"}));
    EXPECT_EQ(gd::convert::TypeOf(gd::convert::ElementAt(heads, 1)), gd::Type::Nil);
    const auto back = gd::convert::VariantAs<pkg::items::Items>(variant);
    ASSERT_EQ(back.Heads.size(), 2u);
    ASSERT_NE(back.Heads[0], nullptr);
    EXPECT_EQ(*back.Heads[0], *items.Heads[0]);
    EXPECT_EQ(back.Heads[1], nullptr);
    EXPECT_TRUE(back.Holders.empty());
    ASSERT_EQ(back.Bases.size(), 1u);
    EXPECT_EQ(*back.Bases[0], *items.Bases[0]);

    const pkg::resources::Resources resources{.Credits = 120, .Green = 7};
    const auto crossed = NewVariant(resources);
    EXPECT_EQ(KeysOf(crossed.Resolve()), (std::vector<std::string>{"Credits", "Green"}));
    EXPECT_EQ(gd::convert::VariantAs<pkg::resources::Resources>(crossed), resources);
}

// The sign-in record crosses under its member names too, and refuses what does not fit.
TEST_F(Forms, TheSignInRecordCrossesUnderItsMemberNames) {
    const pkg::data::Auth auth{.Token = "", .Login = "demo", .Pass = "secret", .IsSignUp = true};
    const auto variant = NewVariant(auth);
    EXPECT_EQ(KeysOf(variant.Resolve()),
              (std::vector<std::string>{"Token", "Login", "Pass", "IsSignUp"}));
    EXPECT_EQ(gd::convert::VariantAs<pkg::data::Auth>(variant), auth);

    // Put gives a Dictionary that can be edited in place, and Owned destroys it at the end of the
    // test. TakeWith is no help here, as it works on towers only.
    gd::convert::Owned dictionary = Traits<pkg::data::Auth>::Put(auth);
    gd::convert::SetEntry(dictionary.raw(), gd::convert::KeyOf("IsSignUp"),
                          Traits<std::int64_t>::Put(1));
    const auto refused = Traits<pkg::data::Auth>::Take(dictionary.raw());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "pkg::data::Auth.IsSignUp: cannot convert Int 1 to bool");
}

} // namespace
