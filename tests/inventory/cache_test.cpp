// The part-picture cache over frames: the renderer stages one model, captures it the next frame
// and reports it, skips pictures already on disk, survives a removed cache folder and a part
// scene that does not load, and slots take the pictures of their own models as their icons; a
// viewport that gives no image ends the game.
#include "classdb/SubViewport/SubViewport.h"
#include "core/pictures.h"
#include "fixture.h"

namespace inventory_test {
namespace {

using pkg::inventory::grid::GoItemGrid;
using pkg::inventory::grid::GoItemGridSlot;
using pkg::inventory::grid::GoPreviewParts;

std::shared_ptr<pkg::items::ItemHead> Head(std::string id, std::string model) {
    auto head = std::make_shared<pkg::items::ItemHead>();
    head->ID = std::move(id);
    head->Model = std::move(model);
    return head;
}

class PictureCache : public Inventory {
protected:
    void SetUp() override {
        Inventory::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        renderer = Instance("res://scenes/inventory/previewParts.tscn");
        ASSERT_NE(renderer, nullptr);
        session->frame(); // ready turned processing on; this frame finds nothing and stops
        waiting = &Probe("previews_parts");
    }
    GoPreviewParts& Renderer() { return Value<GoPreviewParts>(renderer); }
    bool Idle() {
        Settle();
        GoPreviewParts& value = Renderer();
        return !value.Super().is_processing() && !value.Super().is_visible() &&
               Children(Child(renderer, U"SubViewportContainer/SubViewport/Model")).empty() &&
               value.Current().empty();
    }
    std::string Picture(std::string_view model) const {
        return "user://previews/" + std::string(model) + ".png";
    }
    fs::path File(std::string_view model) const {
        return user / "previews" / (std::string(model) + ".png");
    }
    // What the viewport shows with only that model's scene on the stage.
    std::uint64_t StagedDigest(std::string_view model) {
        Object* holder = Child(renderer, U"SubViewportContainer/SubViewport/Model");
        Object* part =
            Instance("res://assets/models/towers/parts/" + std::string(model) + ".tscn", holder);
        gd::Control(renderer).show();
        Settle();
        session->frame();
        const std::optional<std::uint64_t> digest =
            session->digest_of(Child(renderer, U"SubViewportContainer/SubViewport"));
        gd::Node(holder).remove_child(gd::Node(part));
        gd::Node(part).queue_free();
        gd::Control(renderer).hide();
        session->frame();
        return digest.value_or(0);
    }

    Object* renderer = nullptr;
    GroupProbe* waiting = nullptr;
};

TEST_F(PictureCache, ThreeMissingModelsGiveThreeFilesInSixFramesEachOfItsModel) {
    // Taken in name order.
    const std::vector<std::string> models = {"bases/base3", "heads/head1", "holders/holder2"};
    for (const std::string& model : models) {
        Renderer().Make(model);
    }
    Settle(); // the request reaches the engine, as at the end of the frame that made it
    session->frames(5);
    EXPECT_EQ(Saved().size(), 2u);
    session->frame();
    ASSERT_EQ(Saved(), (std::vector<std::string>{Picture(models[0]), Picture(models[1]),
                                                 Picture(models[2])}));
    EXPECT_EQ(waiting->calls,
              (std::vector<std::string>{"check_preview(bases/base3)", "check_preview(heads/head1)",
                                        "check_preview(holders/holder2)"}));
    session->frame();
    EXPECT_TRUE(Idle());

    const std::vector<fakeengine::SavedImage> saved = session->saved_images();
    for (std::size_t index = 0; index < models.size(); ++index) {
        ASSERT_TRUE(fs::exists(File(models[index])));
        EXPECT_EQ(saved[index].digest, StagedDigest(models[index])) << models[index];
    }
    EXPECT_NE(saved[0].digest, saved[1].digest);
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(PictureCache, TwoSlotsOfOneModelShareOneSaveAndBothTakeThePicture) {
    Object* grid = Add("GoItemGrid", U"Grid");
    Settle();
    Value<GoItemGrid>(grid).AddItemsHeads({Head("A", "heads/head4"), Head("B", "heads/head4")});
    session->frames(6);
    ASSERT_EQ(Saved(), (std::vector<std::string>{Picture("heads/head4")}));
    const std::uint64_t picture = session->saved_images()[0].digest;
    const std::vector<Object*> slots = Children(Child(grid, U"Items"));
    ASSERT_EQ(slots.size(), 2u);
    for (Object* slot : slots) {
        EXPECT_EQ(session->digest_of(Child(slot, U"ColorRect/Button")), picture);
        EXPECT_FALSE(gd::Node(slot).is_in_group("previews_parts"));
    }
    EXPECT_TRUE(Idle());
}

TEST_F(PictureCache, APictureOnDiskIsNeverRenderedAgain) {
    Renderer().Make("heads/head5");
    Settle();
    session->frames(3);
    ASSERT_EQ(Saved().size(), 1u);
    ASSERT_TRUE(Idle());
    // Asked again, by name or by a new slot: the file is there, so the renderer only switches off.
    Renderer().Make("heads/head5");
    Settle();
    session->frame();
    EXPECT_TRUE(Idle());
    Object* grid = Add("GoItemGrid", U"Grid");
    Settle();
    Value<GoItemGrid>(grid).AddItemsHeads({Head("C", "heads/head5")});
    session->frames(6);
    EXPECT_EQ(Saved().size(), 1u);
    EXPECT_EQ(session->digest_of(Child(Children(Child(grid, U"Items"))[0], U"ColorRect/Button")),
              session->saved_images()[0].digest);
    EXPECT_TRUE(Idle());
}

TEST_F(PictureCache, TheCacheRemovedMidRunIsMadeAgainBeforeTheNextSave) {
    Renderer().Make("heads/head6");
    Renderer().Make("heads/head7");
    Settle();
    session->frames(2);
    ASSERT_EQ(Saved().size(), 1u);
    fs::remove_all(user / "previews");
    session->frames(3);
    EXPECT_EQ(Saved().size(), 2u);
    // Requests are taken in name order: head6 first, head7 after the removal.
    EXPECT_TRUE(fs::exists(File("heads/head7")));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(PictureCache, ModelsThatCannotBeRenderedAreDroppedAndTheRestGoOn) {
    fs::remove(project / "assets/models/towers/parts/heads/head8.tscn");
    fs::create_directories(project / "assets/models/towers/parts/heads");
    std::ofstream(project / "assets/models/towers/parts/heads/head9.tscn") << "not a scene";
    for (const char* model :
         {"heads/head8", "heads/head9", "", "../secret", "heads/../../x", "holders/holder1"}) {
        Renderer().Make(model);
    }
    session->frames(4);
    EXPECT_EQ(Saved(), (std::vector<std::string>{Picture("holders/holder1")}));
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(session->quit_requested());
    session->clear_failures(); // the stand-in's own report of the unreadable scene file
}

TEST_F(PictureCache, ASlotTakesOnlyThePictureOfItsOwnModel) {
    Renderer().Make("holders/holder1");
    Settle();
    session->frames(3);
    ASSERT_EQ(Saved().size(), 1u);
    const std::uint64_t picture = session->saved_images()[0].digest;
    Object* grid = Add("GoItemGrid", U"Grid");
    Settle();
    Value<GoItemGrid>(grid).AddItemsHeads({Head("A", "heads/head2")});
    Settle();
    Object* slot = Children(Child(grid, U"Items"))[0];
    Object* button = Child(slot, U"ColorRect/Button");
    const auto waitingForPicture = [&] { return gd::Node(slot).is_in_group("previews_parts"); };
    ASSERT_TRUE(waitingForPicture());
    // Its own picture is on disk now, but the news is about another model: it keeps waiting.
    fs::copy_file(File("holders/holder1"), File("heads/head2"));
    Value<GoItemGridSlot>(slot).CheckPreview("holders/holder1");
    Settle();
    EXPECT_FALSE(session->digest_of(button).has_value());
    EXPECT_TRUE(waitingForPicture());
    Value<GoItemGridSlot>(slot).CheckPreview("heads/head2");
    Settle();
    EXPECT_EQ(session->digest_of(button), picture);
    EXPECT_FALSE(waitingForPicture());
    // The renderer finds the file there and renders nothing.
    session->frames(2);
    EXPECT_EQ(Saved().size(), 1u);
    EXPECT_TRUE(Idle());
}

TEST_F(PictureCache, AViewportThatGivesNoImageQuitsTheGameWithoutSaving) {
    gd::SubViewport(Child(renderer, U"SubViewportContainer/SubViewport"))
        .set_update_mode(gd::SubViewport::UpdateMode::UPDATE_DISABLED);
    testing::internal::CaptureStdout();
    Renderer().Make("heads/head3");
    Settle();
    session->frames(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("viewport image is nil"), std::string::npos) << out;
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    EXPECT_TRUE(Saved().empty());
    EXPECT_TRUE(waiting->calls.empty());
    EXPECT_FALSE(Renderer().Super().is_processing()); // no capture again in the frames left
}

} // namespace
} // namespace inventory_test
