// Value-handle tables: handle forms, the sweep's schedule, generations, page layout, shutdown.
#include "internal/base/abort.h"
#include "internal/pointers/pointers.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using namespace gd::pointers;

// Empty tags keep the handle types apart. The number beside each tag is the payload length in
// 64-bit words.
struct OneTag {};
struct TwoTag {};
struct ThreeTag {};
using One = Handle<OneTag, 1>;
using Two = Handle<TwoTag, 2>;
using Three = Handle<ThreeTag, 3>;

std::map<std::uint64_t, int> destroyed; // first payload word -> times destroyed

// Counts by first word only, so values in one test need different first words. It is noexcept, so
// an exception from the map would end the program.
void Record(const std::uint64_t* payload) noexcept {
    ++destroyed[payload[0]];
}

class Handles : public ::testing::Test {
protected:
    // Starting from empty tables is what lets tests expect index 0 for the first slot and exact
    // Live counts.
    void SetUp() override {
        ResetForTesting();
        destroyed.clear();
    }
    // One frame's sweep; the extra allocation makes it run, as any frame with new values would.
    static void Frame() {
        // Let registers no destroy function, so this filler never shows up in the destroyed map.
        Let<One>({0xF00D});
        Cycle();
    }
};

TEST_F(Handles, ZeroHandleIsInert) {
    One zero;
    EXPECT_EQ(Get(zero), One::Raw{});
    Set(zero, {7});
    EXPECT_EQ(Get(zero), One::Raw{});
    EXPECT_EQ(Pin(zero), zero);
    EXPECT_EQ(End(zero), std::make_pair(One::Raw{}, false));
    // A zero handle is not bad, although End reports that it ended nothing. Of the calls here,
    // only Cut refuses it.
    EXPECT_FALSE(Bad(zero));
    EXPECT_THROW(Cut(zero, true), gd::Abort);
    EXPECT_EQ(Pack(zero), Packed{});
    EXPECT_EQ(Load<One>(Packed{}), zero);
}

TEST_F(Handles, DetachedHandleCarriesItsValueOnly) {
    const Two detached = Raw<Two>({5, 6});
    EXPECT_EQ(Get(detached), (Two::Raw{5, 6}));
    // There is no slot behind the handle, so the write is dropped and the next read still gives 5
    // and 6.
    Set(detached, {1, 1});
    EXPECT_EQ(Get(detached), (Two::Raw{5, 6}));
    EXPECT_EQ(Pin(detached), detached);
    EXPECT_FALSE(End(detached).second);
    // Bad does not mean unreadable here: Get has just returned the value, while Bad reports that
    // no table entry stands behind it.
    EXPECT_TRUE(Bad(detached));
    // Packing loses a detached value, and loading the result gives the zero handle.
    EXPECT_EQ(Load<Two>(Pack(detached)), Two{});
    EXPECT_EQ(Live(), 0u);
}

TEST_F(Handles, FirstSlotHasIndexZeroAndIsValid) {
    const One first = New<One>({42}, Record);
    EXPECT_EQ(first.sentinal, 0u);
    // Index 0 is a real slot, so only the non-zero revision tells this handle from the zero one.
    EXPECT_NE(first.revision, 0u);
    EXPECT_FALSE(Bad(first));
    EXPECT_EQ(Get(first)[0], 42u);
    const Packed packed = Pack(first);
    EXPECT_EQ(Load<One>(packed), first);
}

TEST_F(Handles, SweepScheduleUnusedReadAndPinned) {
    const One idle = New<One>({1}, Record);
    const One read = New<One>({2}, Record);
    const One pinned = Pin(New<One>({3}, Record));
    Frame(); // the frame they were made in: all survive
    EXPECT_FALSE(Bad(read));
    // Uses count because operator[] would insert an entry for a value that was never destroyed.
    EXPECT_EQ(destroyed.count(1), 0u);
    EXPECT_FALSE(Bad(idle)) << "a value survives the sweep of the frame it was made in";
    Frame(); // idle was used by Bad above, so it survives once more
    for (int frame = 0; frame < 4; ++frame) {
        // Reading marks the value as used, so each of the four sweeps spares it. The idle one gets
        // no such read and goes in the first of them.
        Get(read);
        Frame();
    }
    EXPECT_EQ(destroyed[1], 1) << "an unused value is destroyed once";
    EXPECT_TRUE(Bad(idle));
    EXPECT_THROW(Get(idle), gd::Abort);
    EXPECT_EQ(destroyed.count(2), 0u);
    EXPECT_EQ(Get(read)[0], 2u);
    EXPECT_EQ(destroyed.count(3), 0u);
    EXPECT_EQ(Get(pinned)[0], 3u);
}

TEST_F(Handles, NoSweepWithoutAllocation) {
    const One value = New<One>({9}, Record);
    Cycle(); // active -> idle
    Cycle(); // nothing allocated since the last sweep began: skipped
    Cycle();
    EXPECT_EQ(destroyed.count(9), 0u);
    EXPECT_EQ(Live(), 1u);
    // Any allocation lets the next sweep run; that sweep then destroys 9, which has been idle
    // since the first Cycle.
    Let<One>({0});
    Cycle();
    EXPECT_EQ(destroyed[9], 1);
    EXPECT_TRUE(Bad(value));
}

TEST_F(Handles, EndTwiceAndEndOfPinned) {
    const One value = Pin(New<One>({11}, Record));
    const auto first = End(value);
    EXPECT_TRUE(first.second);
    EXPECT_EQ(first.first[0], 11u);
    EXPECT_EQ(End(value), std::make_pair(One::Raw{}, false));
    Frame();
    // Two frames, because one sweep would at most have made a live value idle and proved nothing.
    Frame();
    EXPECT_EQ(destroyed.count(11), 0u) << "the caller owns an ended value";
}

TEST_F(Handles, EndReturnsTheCurrentValueNotTheHandlesCopy) {
    const Three value = New<Three>({1, 2, 3}, Record);
    Set(value, {4, 5, 6});
    EXPECT_EQ(Get(value), (Three::Raw{4, 5, 6}));
    // The handle keeps the words it was made with and Set does not touch them, so the current
    // value has to come from the table.
    EXPECT_EQ(value.checksum, (Three::Raw{1, 2, 3}));
    EXPECT_EQ(End(value).first, (Three::Raw{4, 5, 6}));
}

TEST_F(Handles, OldGenerationRefusedEverywhere) {
    const Two old = New<Two>({1, 1}, Record);
    ASSERT_TRUE(End(old).second);
    const Two reused = New<Two>({2, 2}, Record);
    ASSERT_EQ(reused.sentinal, old.sentinal) << "released slots are reused first";
    // Old and new handle share an index, and the higher generation is what tells them apart. The
    // mask leaves the other revision bits out of the comparison.
    EXPECT_GT(reused.revision & kGeneration, old.revision & kGeneration);
    EXPECT_THROW(Get(old), gd::Abort);
    EXPECT_THROW(Set(old, {3, 3}), gd::Abort);
    EXPECT_THROW(Pin(old), gd::Abort);
    EXPECT_THROW(Load<Two>(Pack(old)), gd::Abort);
    EXPECT_THROW(Cut(old, true), gd::Abort);
    // Bad and End answer for a stale handle where the calls above abort, so they can be used when
    // its state is unknown.
    EXPECT_TRUE(Bad(old));
    EXPECT_FALSE(End(old).second);
    EXPECT_EQ(Get(reused), (Two::Raw{2, 2})) << "refusals leave the new value alone";
    try {
        Get(old);
        ADD_FAILURE() << "a stale read must abort";
    } catch (const gd::Abort& abort) {
        EXPECT_TRUE(
            std::string_view(abort.what()).starts_with("use of an invalid reference (please read "))
            << abort.what();
    }
}

TEST_F(Handles, ForgedHandlesAreRefusedNotFollowed) {
    struct Case {
        std::uint64_t index;
        std::uint64_t revision;
    };
    const One live = New<One>({1}, Record);
    const std::vector<Case> cases = {
        {live.sentinal + 1, live.revision}, // not on a slot boundary
        {1200 * 50000, live.revision},      // beyond the pages
        {live.sentinal, 1},                 // the lock value
        {live.sentinal, live.revision + 1}, // another generation
        {~std::uint64_t{0}, 3},
    };
    for (const Case& c : cases) {
        One forged;
        forged.sentinal = c.index;
        forged.revision = c.revision;
        EXPECT_THROW(Get(forged), gd::Abort) << c.index;
        EXPECT_TRUE(Bad(forged)) << c.index;
        EXPECT_FALSE(End(forged).second) << c.index;
    }
    // Revision 0 with a non-zero index is not the zero handle, so Pin aborts instead of handing it
    // back.
    One pinless;
    pinless.sentinal = 3;
    EXPECT_THROW(Pin(pinless), gd::Abort);
    EXPECT_EQ(Get(live)[0], 1u);
}

TEST_F(Handles, AllZeroValueIsReleasedWithoutDestroy) {
    const One empty = New<One>({0}, Record);
    Frame();
    Frame();
    EXPECT_TRUE(Bad(empty));
    // The sweep frees the slot but skips Record, so an all-zero payload counts as nothing to
    // destroy.
    EXPECT_EQ(destroyed.count(0), 0u);
}

TEST_F(Handles, PagesHoldWholeSlots) {
    struct Case {
        std::size_t perPage;
        std::uint64_t (*make)();
    };
    // The counts fit slots two words longer than their payload: 400 x 3, 300 x 4 and 240 x 5 all
    // come to 1200.
    const Case cases[] = {
        {400, [] { return New<One>({1}, nullptr).sentinal; }},
        {300,
         [] {
             return New<Two>({1, 1}, nullptr).sentinal;
         }},
        {240,
         [] {
             return New<Three>({1, 1, 1}, nullptr).sentinal;
         }},
    };
    for (const Case& c : cases) {
        std::uint64_t last = 0;
        // Runs one past a full page: for One, 400 values fill it and the 401st must start at
        // kPageWords. Nothing is reset between cases, so each size needs its own numbering.
        for (std::size_t i = 0; i <= c.perPage; ++i) {
            last = c.make();
        }
        EXPECT_EQ(last, kPageWords) << c.perPage << " slots fill a page, the next opens another";
    }
}

TEST_F(Handles, ReleaseAllTakesPinnedValuesToo) {
    Pin(New<One>({21}, Record));
    New<Two>({22, 0}, Record);
    const Three let = Let<Three>({23, 0, 0});
    // The count covers the pinned, the plain and the Let value, although only the first two reach
    // Record.
    EXPECT_EQ(ReleaseAll(), 3u);
    EXPECT_EQ(destroyed[21], 1);
    EXPECT_EQ(destroyed[22], 1);
    EXPECT_EQ(destroyed.count(23), 0u) << "a Let value is never destroyed by the tables";
    EXPECT_TRUE(Bad(let));
    EXPECT_EQ(Live(), 0u);
}

} // namespace
