// Tower pictures: the generator working off its queue a tower at a time, the open panel's preview
// replacing a tower's picture, and the panel's texts, colours and one handler per button.
#include "towers_fixture.h"
#include "variant/Callable/Callable.h"

namespace inventory_test {
namespace {

using pkg::inventory::GoInventoryTowersPreviewGenerator;
using pkg::inventory::tower::GoInventoryTower;
using pkg::tower::Tower;

// A part that isn't asked for leaves its slot null, and lift and energy count only with a base.
// Head and holder weigh 2 and cost 2 energy each, 4 together: the default 10 covers that, while 3
// falls short.
std::shared_ptr<Tower> MakeTower(std::string id, bool head, bool holder, bool base,
                                 std::int64_t lift = 10, std::int64_t energy = 10) {
    auto record = std::make_shared<Tower>();
    record->ID = std::move(id);
    record->Name = "Tower " + record->ID;
    if (head) {
        record->SlotHead = std::make_shared<pkg::items::ItemHead>();
        record->SlotHead->ID = "H" + record->ID;
        record->SlotHead->Model = "heads/head1";
        record->SlotHead->Weight = 2;
        record->SlotHead->EnergyCost = 2;
    }
    if (holder) {
        record->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
        record->SlotHolder->ID = "O" + record->ID;
        record->SlotHolder->Model = "holders/holder1";
        record->SlotHolder->Weight = 2;
        record->SlotHolder->EnergyCost = 2;
    }
    if (base) {
        record->SlotBase = std::make_shared<pkg::items::ItemBase>();
        record->SlotBase->ID = "B" + record->ID;
        record->SlotBase->Model = "bases/base1";
        // The casts go to unsigned 32-bit fields, so a negative argument would wrap to a huge
        // value and pass as plenty.
        record->SlotBase->Lift = static_cast<std::uint32_t>(lift);
        record->SlotBase->Energy = static_cast<std::uint32_t>(energy);
    }
    // Comes last because the flags are worked out from the slots filled above.
    record->CheckErrors();
    return record;
}

// Keys each record by its own ID and shares it with the caller, not copying it. The ID is read
// from each record, so none may be null.
pkg::tower::TowersData Table(std::initializer_list<std::shared_ptr<Tower>> records) {
    pkg::tower::TowersData table;
    for (const auto& record : records) {
        table.emplace(record->ID, record);
    }
    return table;
}

class Pictures : public TowerSide {
protected:
    void SetUp() override {
        TowerSide::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Set up before a generator exists, so that it can record the first "check_preview" call
        // as well.
        probe = &Probe("previews_towers");
    }
    // Runs one frame before handing out the object, and leaves the node in generatorNode for the
    // checks on processing and visibility.
    GoInventoryTowersPreviewGenerator& OpenGenerator() {
        generatorNode = Instance("res://scenes/inventory/previewTowers.tscn");
        session->frame();
        return Value<GoInventoryTowersPreviewGenerator>(generatorNode);
    }
    bool Processing(Object* node) { return CallText(node, "is_processing") == "true"; }
    // Frames until `count` pictures were saved in all, at most `limit`.
    void FramesUntilSaved(std::size_t count, int limit = 40) {
        // `count` is a total since the start of the test, not a number of further pictures. The
        // limit turns a stall into a failed comparison in the caller instead of an endless loop.
        for (int frame = 0; frame < limit && session->saved_images().size() < count; ++frame) {
            session->frame();
        }
    }

    GroupProbe* probe = nullptr;
    Object* generatorNode = nullptr;
};

TEST_F(Pictures, TheGeneratorRendersEachMissingPictureOnceAndThenRests) {
    GoInventoryTowersPreviewGenerator& generator = OpenGenerator();
    EXPECT_FALSE(Processing(generatorNode));
    // Written before Make, which looks for existing files when it fills the queue: of the three
    // towers only T1 and T3 are queued. T3 has no holder and still gets its picture.
    WritePicture("T2");
    generator.Make(Table({MakeTower("T1", true, true, true), MakeTower("T2", true, true, true),
                          MakeTower("T3", true, false, true)}));
    Settle();
    EXPECT_EQ(generator.Queued(), 2u);
    EXPECT_TRUE(Shown(generatorNode));
    FramesUntilSaved(2);
    ASSERT_EQ(Saved(), (std::vector<std::string>{"user://previews/towers/T1.png",
                                                 "user://previews/towers/T3.png"}));
    // The saves fall on different frames, as the generator works on one tower at a time.
    EXPECT_LT(session->saved_images()[0].frame, session->saved_images()[1].frame);
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"check_preview(T1)", "check_preview(T3)"}));
    EXPECT_TRUE(fs::exists(user / "previews" / "towers" / "T1.png"));
    // Gives the generator time to find its queue empty, switch its processing off and hide itself.
    // The count below shows that no picture is made twice.
    session->frames(2);
    EXPECT_FALSE(Processing(generatorNode));
    EXPECT_FALSE(Shown(generatorNode));
    EXPECT_EQ(Saved().size(), 2u);
}

TEST_F(Pictures, AMakeDuringARenderQueuesEachMissingTowerOnce) {
    GoInventoryTowersPreviewGenerator& generator = OpenGenerator();
    const auto table =
        Table({MakeTower("T1", true, true, true), MakeTower("T2", true, true, true)});
    generator.Make(table);
    // One frame moves T1 from the queue into the works and leaves T2 waiting.
    session->frame();
    ASSERT_NE(generator.Current(), nullptr);
    EXPECT_EQ(generator.Current()->ID, "T1");
    generator.Make(table); // the tower in the works has no file yet: queued again
    // T1 is back and T2, still waiting, isn't doubled, which makes 2. With the render under way
    // that gives three saves, and the second T1 comes before T2.
    EXPECT_EQ(generator.Queued(), 2u);
    FramesUntilSaved(3);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"user://previews/towers/T1.png",
                                                 "user://previews/towers/T1.png",
                                                 "user://previews/towers/T2.png"}));
}

TEST_F(Pictures, WithEveryPictureInPlaceTheGeneratorStopsOnTheNextFrame) {
    GoInventoryTowersPreviewGenerator& generator = OpenGenerator();
    WritePicture("T1");
    generator.Make(Table({MakeTower("T1", true, true, true)}));
    Settle();
    // Make switches processing on even when it queues nothing. The next frame finds no work and
    // switches it off again.
    EXPECT_TRUE(Processing(generatorNode));
    EXPECT_TRUE(Shown(generatorNode));
    session->frame();
    EXPECT_FALSE(Processing(generatorNode));
    EXPECT_FALSE(Shown(generatorNode));
    EXPECT_TRUE(Saved().empty());
}

TEST_F(Pictures, AStalledBuilderIsDroppedAtTheBoundAndRefusedIdsAreSkipped) {
    GoInventoryTowersPreviewGenerator& generator = OpenGenerator();
    Object* builder = Child(generatorNode, U"SubViewportContainer/SubViewport/Tower");
    ASSERT_NE(builder, nullptr);
    // A builder that never gets its physics frames never finishes assembling.
    Variant off{};
    fakeengine::variant_set_boolean(off, false);
    fakeengine::Variant result = CallEngine(builder, "Node", "set_physics_process", {off});
    fakeengine::variant_destroy(result, "test");
    // The capture covers only Make, because the bad id is refused there and not during rendering.
    // Used as a file name, "../up" would climb out of the pictures' folder, so it costs one ERROR
    // line and the queue holds T1 alone.
    testing::internal::CaptureStdout();
    generator.Make(
        Table({MakeTower("T1", true, true, true), MakeTower("../up", true, true, true)}));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(generator.Queued(), 1u);
    EXPECT_EQ(Count(output, "ERROR"), 1u) << output;
    // The message about the stalled builder goes to standard error, unlike the refusal above, so
    // it needs a capture of its own.
    testing::internal::CaptureStderr();
    // Runs a little past the bound, so that both the dropping of T1 and the stop on an empty queue
    // happen within these frames.
    session->frames(pkg::inventory::kBuilderFrameBound + 2);
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_NE(standardError.find("builder not done after"), std::string::npos) << standardError;
    EXPECT_EQ(generator.Current(), nullptr);
    EXPECT_FALSE(Processing(generatorNode));
    EXPECT_TRUE(Saved().empty());
}

TEST_F(Pictures, TheStoresTableMadeThroughTheEngineAsADictionaryIsRendered) {
    OpenGenerator();
    Object* store = Add("GoInventoryTowers", U"Towers");
    Settle();
    WritePicture("T2");
    // T3 is sent without any parts and is still queued, since a missing picture is what counts.
    // T2's picture is on disk before the table arrives.
    LoadTable(store, {TowerJSON("T1", "One", 1, "2024-05-01T08:00:00Z", true),
                      TowerJSON("T2", "Two", 0, "2024-05-01T09:00:00Z", true),
                      TowerJSON("T3", "Three", 0, "2024-05-01T10:00:00Z", false)});
    gd::gdextension::CallError error{};
    Variant table = VariantCall(store, "get_all", {}, error);
    ASSERT_EQ(error.type, gd::gdextension::call_error::ok);
    ASSERT_NE(table.type, fakeengine::Nil);
    // The table goes from the store to the generator as an engine value, so the conversions out of
    // and into the record types are both exercised, unlike in the tests that call Make directly.
    Variant result = VariantCall(generatorNode, "make", {table}, error);
    fakeengine::variant_destroy(result, "test");
    ASSERT_EQ(error.type, gd::gdextension::call_error::ok);
    auto& generator = Value<GoInventoryTowersPreviewGenerator>(generatorNode);
    EXPECT_EQ(generator.Queued(), 2u); // T2 has its picture already
    FramesUntilSaved(2);
    EXPECT_EQ(Saved(), (std::vector<std::string>{"user://previews/towers/T1.png",
                                                 "user://previews/towers/T3.png"}));
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"check_preview(T1)", "check_preview(T3)"}));
    session->frames(2);
    EXPECT_FALSE(Processing(generatorNode));

    // A Dictionary that is not a table is refused as an argument: nothing queued, no abort.
    using Loose = std::map<std::string, std::map<std::string, std::string>>;
    // Has the outer shape of a table, ids leading to fields, but "Belt" holds the text "two" where
    // a number belongs. The conversion must fail on that field.
    const Engine wrong(gd::convert::Traits<Loose>::Put({{"T4", {{"ID", "T4"}, {"Belt", "two"}}}}));
    Variant copy{};
    // The call gets a copy because `wrong` still owns the original and destroys it at the end of
    // the test.
    fakeengine::variant_copy(copy, *wrong.get(), "test");
    result = VariantCall(generatorNode, "make", {copy}, error);
    fakeengine::variant_destroy(result, "test");
    // The refusal is reported through the call error, before Make could touch the queue. The
    // frames that follow show that the generator wasn't woken and saved nothing more.
    EXPECT_NE(error.type, gd::gdextension::call_error::ok);
    EXPECT_EQ(generator.Queued(), 0u);
    session->frames(2);
    EXPECT_FALSE(Processing(generatorNode));
    EXPECT_EQ(Saved().size(), 2u);
    EXPECT_FALSE(session->quit_requested());
}

class Panel : public TowerSide {
protected:
    void SetUp() override {
        TowerSide::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        probe = &Probe("previews_towers");
        panelNode = Instance("res://scenes/ui/inventory/tower.tscn");
        session->frame();
        // Checked before the panel object is taken from the node, so that a quit during loading
        // ends the set-up here and not in a later test step.
        ASSERT_FALSE(session->quit_requested());
        panel = &Value<GoInventoryTower>(panelNode);
        // Both signals write into one list, so the tests can check order and number of emissions
        // together. Entries read like calls, for example free_slot(1).
        panel->SignalFreeSlot.Attach(
            gd::Callable::New(std::function<void(std::int64_t)>([this](std::int64_t slot) {
                emitted.push_back("free_slot(" + std::to_string(slot) + ")");
            })));
        panel->SignalRename.Attach(gd::Callable::New(std::function<void(std::string)>(
            [this](std::string name) { emitted.push_back("rename(" + name + ")"); })));
    }
    // The percent sign is the engine's lookup by unique name, so a node is found wherever it sits
    // in the scene and moving it in the layout doesn't break the tests.
    Object* Node(std::u32string_view unique) {
        return Child(panelNode, U"UI/%" + std::u32string(unique));
    }
    // Returns the colour as the engine prints it, such as "(1.0, 0.0, 0.0, 1.0)" for red. The text
    // is taken first, as the value is destroyed here.
    std::string FontColour() {
        Variant colour = GetProperty(Node(U"ReadyText"), U"theme_override_colors/font_color");
        std::string text = fakeengine::to_utf8(fakeengine::variant_stringify(colour, "test"));
        fakeengine::variant_destroy(colour, "test");
        return text;
    }

    GroupProbe* probe = nullptr;
    Object* panelNode = nullptr;
    GoInventoryTower* panel = nullptr;
    std::vector<std::string> emitted;
};

TEST_F(Panel, ReadinessTextAndColourFollowTheRecomputedFlags) {
    struct Case {
        std::string_view name;
        std::shared_ptr<Tower> tower;
        std::string text;
        std::string colour;
    };
    const std::string red = "(1.0, 0.0, 0.0, 1.0)";
    const std::string green = "(0.0, 1.0, 0.0, 1.0)";
    // Head and holder need 4 lift and 4 energy. "L" has lift 3 and energy 10, so only "base Lift"
    // follows "base"; "B" has 3 of each and gets both lines, energy first. "N" lacks a holder but
    // its base is sufficient, so "holder" stands alone.
    const Case cases[] = {
        {"ready", MakeTower("R", true, true, true), "READY", green},
        {"no holder", MakeTower("N", true, false, true), "NOT READY\nholder\n", red},
        {"lift short", MakeTower("L", true, true, true, 3, 10), "NOT READY\nbase\nbase Lift\n",
         red},
        {"both short", MakeTower("B", true, true, true, 3, 3),
         "NOT READY\nbase\nbase Energy\nbase Lift\n", red},
    };
    // One panel serves all the cases, so each fill must replace the text and colour of the one
    // before: the first case leaves green, the second has to turn red.
    for (const Case& each : cases) {
        // Flags that claim otherwise are recomputed in place.
        each.tower->Errors = std::make_shared<pkg::tower::TowerErrors>();
        ASSERT_TRUE(panel->Fill(each.tower)) << each.name;
        Settle();
        EXPECT_EQ(Shows(Node(U"ReadyText")), each.text) << each.name;
        EXPECT_EQ(FontColour(), each.colour) << each.name;
        EXPECT_EQ(Shows(Node(U"LabelID")), each.tower->ID) << each.name;
    }
    EXPECT_FALSE(panel->Fill(nullptr));
}

TEST_F(Panel, AfterManyFillsEachPressAndFocusExitEmitsOnce) {
    const auto tower = MakeTower("A", true, true, true);
    // Repeated fills are the point: if each one attached its handlers anew, a single press below
    // would emit three times.
    for (int fill = 0; fill < 3; ++fill) {
        ASSERT_TRUE(panel->Fill(tower));
        session->frame();
    }
    ASSERT_TRUE(session->press(Node(U"Slot1Delete")));
    // Looked up after the last fill, so it's the button of the part mounted now. It lies inside
    // the mounted slot scene and reaches the same signal as the Delete buttons, with slot number
    // 3.
    Object* mounted = Child(Node(U"Slot3"), U"InvSlot/ColorRect/Button");
    ASSERT_NE(mounted, nullptr);
    ASSERT_TRUE(session->press(mounted));
    Settle();
    EXPECT_EQ(emitted, (std::vector<std::string>{"free_slot(1)", "free_slot(3)"}));
    emitted.clear();
    // The name goes out when the field loses focus, so focus is moved to another button after
    // typing. One rename with the whole text is expected, not one for each letter.
    ASSERT_TRUE(session->focus(Node(U"TextName")));
    ASSERT_TRUE(session->type_text(Node(U"TextName"), U"Renamed"));
    ASSERT_TRUE(session->focus(Node(U"ButtonReturn")));
    Settle();
    EXPECT_EQ(emitted, (std::vector<std::string>{"rename(Renamed)"}));

    // An empty slot's Delete button is disabled.
    ASSERT_TRUE(panel->Fill(MakeTower("B", true, false, true)));
    Settle();
    EXPECT_EQ(CallText(Node(U"Slot2Delete"), "is_disabled"), "true");
    // The earlier fills used a tower with a holder, so an empty Slot2 shows that its part was
    // taken out again.
    EXPECT_TRUE(Children(Node(U"Slot2")).empty());
}

TEST_F(Panel, ACompleteTowersPictureIsSavedOnTheFrameAfterItsModelIsDrawn) {
    const auto tower = MakeTower("A", true, true, true);
    Object* viewport = Child(Node(U"TowerPreview"), U"SubViewportContainer/SubViewport");
    auto& preview = Value<pkg::inventory::tower::GoInventoryTowerPreview>(Node(U"TowerPreview"));
    // Reached through the preview's own fields, so the test watches the same builder whose
    // completion the preview waits for.
    auto* builder = preview.SubViewportContainer.SubViewport.Tower;
    ASSERT_NE(builder, nullptr);
    session->frame();
    // The viewport before it has a model, kept to show below that the saved picture isn't an empty
    // one. The frame before it lets the viewport draw first.
    const std::optional<std::uint64_t> empty = session->digest_of(viewport);
    ASSERT_TRUE(panel->Fill(tower));
    int frame = 0;
    // -1 stands for not built yet. Only the first frame on which the builder reports done is kept.
    int done = -1;
    // The counter goes up once more after the saving frame, so that frame is `frame - 1`. Built on
    // 4 and saved on 5, for example, the loop ends with 6, and 6 - 1 - 4 gives the expected 1.
    for (; frame < 20 && Saved().empty(); ++frame) {
        session->frame();
        if (done < 0 && builder->IsInitDone()) {
            done = frame;
        }
    }
    ASSERT_EQ(Saved(), (std::vector<std::string>{"user://previews/towers/A.png"}));
    // The frame whose physics step finishes the model spends the preview's one frame of waiting
    // (the viewport draws the model at its end); the next frame captures it.
    EXPECT_EQ(frame - 1 - done, 1) << "saved on frame " << frame - 1 << ", built on " << done;
    // The saved picture must match what the viewport shows, and the next check that it differs
    // from the empty one. Together they rule out a capture taken too early.
    EXPECT_EQ(std::optional<std::uint64_t>(session->saved_images()[0].digest),
              session->digest_of(viewport));
    EXPECT_NE(session->digest_of(viewport), empty);
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"check_preview(A)"}));

    // An incomplete tower clears the model and saves nothing.
    ASSERT_TRUE(panel->Fill(MakeTower("B", true, false, true)));
    // The count stays at the one picture of tower A. With processing off as well, the preview
    // isn't still waiting to capture B on a later frame.
    session->frames(6);
    EXPECT_EQ(Saved().size(), 1u);
    EXPECT_EQ(CallText(Node(U"TowerPreview"), "is_processing"), "false");
}

} // namespace
} // namespace inventory_test
