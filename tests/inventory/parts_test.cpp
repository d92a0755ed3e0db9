// The parts panel over the game's scene of its three grids and two resource labels: each list shown
// once per update, the resources as unsigned numbers, one signal per kind of event for all grids,
// and a panel without its grids quitting at ready.
#include "core/timeline.h"
#include "fixture.h"
#include "variant/Callable/Callable.h"

#include <iterator>
#include <optional>

namespace inventory_test {
namespace {

using pkg::inventory::parts::GoInventoryParts;

constexpr std::string_view kPanel = "scenes/inventory/parts.tscn";

// Fits each item kind that has an ID and a Model. The model is a path below the parts folder
// without its extension: "heads/head1" is the scene SetUp wrote as heads/head1.tscn.
template <typename Part>
std::shared_ptr<Part> PartOf(std::string id, std::string model) {
    auto part = std::make_shared<Part>();
    part->ID = std::move(id);
    part->Model = std::move(model);
    return part;
}

class PartsPanel : public Inventory {
protected:
    // The game's panel scene, or that text in its place.
    Object* Open(std::optional<std::string> text = std::nullopt) {
        // The text has to be on disk before Instance loads the scene. Its folder exists already,
        // because SetUp copied the game's own panel there.
        if (text) {
            std::ofstream(project / kPanel) << *text;
        }
        Object* panel = Instance("res://" + std::string(kPanel));
        session->frame();
        return panel;
    }
    std::string PanelText() const {
        std::ifstream file(project / kPanel);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Counts the children of the "Items" node below a grid, which is looked up by its unique name.
    std::size_t Slots(std::u32string_view grid) {
        return Children(Child(session->target(grid), U"Items")).size();
    }
};

TEST_F(PartsPanel, ShowsEachListOnceAndPassesEveryGridsEventsOn) {
    Object* node = Open();
    ASSERT_FALSE(session->quit_requested());
    GoInventoryParts& panel = Value<GoInventoryParts>(node);
    std::vector<std::string> emitted;
    // `name` is copied into the callback because the parameter ends with this call. `emitted` is
    // held by reference, so the signals share one list that keeps the order across them.
    const auto record = [&](gd::Signal::Solo<std::string>& signal, std::string name) {
        signal.Attach(gd::Callable::New(std::function<void(std::string)>(
            [&emitted, name](std::string id) { emitted.push_back(name + "(" + id + ")"); })));
    };
    record(panel.SignalItemToSlot, "to_slot");
    record(panel.SignalDestroy, "destroy");

    pkg::items::Items items;
    items.Heads = {PartOf<pkg::items::ItemHead>("H1", "heads/head1")};
    items.Holders = {PartOf<pkg::items::ItemHolder>("O1", "holders/holder1"),
                     PartOf<pkg::items::ItemHolder>("O2", "holders/holder2")};
    items.Bases = {PartOf<pkg::items::ItemBase>("B1", "bases/base1")};
    // The same list goes in twice before a frame runs. If the second update added to the first,
    // the counts below would be 2, 4 and 2 instead of 1, 2 and 1.
    panel.ItemsUpdated(items);
    panel.ItemsUpdated(items);
    session->frame();
    EXPECT_EQ(Slots(U"%ItemGridHeads"), 1u);
    EXPECT_EQ(Slots(U"%ItemGridHolders"), 2u);
    EXPECT_EQ(Slots(U"%ItemGridBases"), 1u);

    // A press on a free part of any grid reaches the panel's one signal.
    for (const char32_t* grid : {U"%ItemGridHeads", U"%ItemGridBases"}) {
        Object* slot = Children(Child(session->target(grid), U"Items"))[0];
        ASSERT_TRUE(session->press(Child(slot, U"ColorRect/Button")));
    }
    // Index 1 is the second holder, so "destroy(O2)" below also shows that the slots follow the
    // order of the list.
    Object* holder = Children(Child(session->target(U"%ItemGridHolders"), U"Items"))[1];
    ASSERT_TRUE(session->hover(Child(holder, U"ColorRect/Button")));
    fakeengine::Timeline timeline;
    timeline.after(1).key(U"X", true);
    session->play(std::move(timeline));
    session->frames(3);
    EXPECT_EQ(emitted, (std::vector<std::string>{"to_slot(H1)", "to_slot(B1)", "destroy(O2)"}));

    panel.ItemsUpdated({});
    session->frame();
    // The counts are unsigned, so a sum of zero means that each grid is empty.
    EXPECT_EQ(Slots(U"%ItemGridHeads") + Slots(U"%ItemGridHolders") + Slots(U"%ItemGridBases"), 0u);

    // Both ends of the 32-bit range: zero must read "0" and not blank, and 4294967295 would read
    // -1 if it passed through a signed 32-bit number.
    panel.SetResources({0, 4294967295u});
    Settle();
    EXPECT_EQ(CallText(session->target(U"%LabelResCredits"), "get_text"), "0");
    EXPECT_EQ(CallText(session->target(U"%LabelResGreen"), "get_text"), "4294967295");
}

TEST_F(PartsPanel, APanelWithoutItsGridsQuitsAtReady) {
    std::string text = PanelText();
    const std::string node = "[node name=\"ItemGridBases\" type=\"GoItemGrid\" parent=\"Grids\"]\n";
    // The grid stays in the scene and loses just its unique name, which is enough for a lookup by
    // "%ItemGridBases" to find nothing.
    const std::string unique = node + "unique_name_in_owner = true\n";
    // Stops here if the game's scene no longer holds these two lines in this order; replace() at
    // npos would throw instead.
    ASSERT_NE(text.find(unique), std::string::npos);
    text.replace(text.find(unique), unique.size(), node);
    // Capturing starts before the scene opens because the message is printed while it starts. It
    // ends before the checks, so that their own output is not swallowed.
    testing::internal::CaptureStdout();
    Open(text);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GetNodeOrNull is nil"), std::string::npos) << out;
    EXPECT_TRUE(session->quit_requested());
}

} // namespace
} // namespace inventory_test
