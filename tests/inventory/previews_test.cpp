// The preview-test scene end to end: the part folders emptied, every part shown as a reward of
// the game-over menu, and the renderer filling the folders with exactly the thirty pictures.
#include "fixture.h"

#include <algorithm>

namespace inventory_test {
namespace {

using PreviewScene = Inventory;

// Sorted because a directory is listed in no fixed order. A missing folder gives an empty list, so
// it shows up as a plain mismatch and not as an exception.
std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) {
        return names;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sorted as text to match Files, not by number: "head1.png" comes first, then "head10.png", then
// "head2.png". The numbers 1 to 10 are those of the part scenes SetUp writes.
std::vector<std::string> Expected(std::string_view kind) {
    std::vector<std::string> names;
    for (int number = 1; number <= 10; ++number) {
        names.push_back(std::string(kind) + std::to_string(number) + ".png");
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PreviewScene, RendersExactlyEveryPartAndLeavesTheTowerPictures) {
    // The folders for holders and bases are not made here, so the run has to create them itself.
    fs::create_directories(user / "previews" / "heads");
    fs::create_directories(user / "previews" / "towers");
    // No part is called head99, so this file can be missing afterwards only if the folder was
    // emptied. T1.png shows the opposite for the towers folder, which must be left alone.
    std::ofstream(user / "previews" / "heads" / "head99.png") << "stale";
    std::ofstream(user / "previews" / "towers" / "T1.png") << "tower";

    Object* scene = Instance("res://scenes/inventory/previews.tscn");
    ASSERT_NE(scene, nullptr);
    // Seventy frames for thirty pictures leave a little over two frames for each.
    session->frames(70);
    EXPECT_FALSE(session->quit_requested());
    EXPECT_EQ(Files(user / "previews" / "heads"), Expected("head"));
    EXPECT_EQ(Files(user / "previews" / "holders"), Expected("holder"));
    EXPECT_EQ(Files(user / "previews" / "bases"), Expected("base"));
    EXPECT_EQ(Files(user / "previews" / "towers"), (std::vector<std::string>{"T1.png"}));
    // Counts saves, where the listings above count names: a picture saved twice would leave the
    // folders right but push this past 3 x 10.
    EXPECT_EQ(session->saved_images().size(), 30u);
    EXPECT_EQ(CallText(session->target(U"%LabelWin"), "get_text"), "YOU WIN");
    // Every reward slot took its picture and stopped waiting.
    const std::vector<Object*> slots = Children(Child(session->target(U"%Rewards"), U"Items"));
    ASSERT_EQ(slots.size(), 30u);
    for (Object* slot : slots) {
        EXPECT_TRUE(session->digest_of(Child(slot, U"ColorRect/Button")).has_value());
    }
}

TEST_F(PreviewScene, AMissingGridLogsAndQuitsBeforeShowingAnything) {
    fs::path file = project / "scenes/inventory/previews.tscn";
    std::string text;
    {
        // The inner block closes the reading stream before the same file is opened for writing.
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string unique = "[node name=\"ItemGridHolders\" type=\"GoItemGrid\" parent=\".\"]\n"
                               "unique_name_in_owner = true\n";
    ASSERT_NE(text.find(unique), std::string::npos);
    // Drops the unique name and keeps the node, so the lookup of the holders' grid fails while the
    // rest of the scene loads as usual.
    text.replace(text.find(unique), unique.size(),
                 "[node name=\"ItemGridHolders\" type=\"GoItemGrid\" parent=\".\"]\n");
    std::ofstream(file) << text;
    testing::internal::CaptureStdout();
    Instance("res://scenes/inventory/previews.tscn");
    session->frames(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GetNodeOrNull is nil"), std::string::npos);
    EXPECT_TRUE(session->quit_requested());
    // With no picture saved, the quit is known to have come before the renderer's first result.
    EXPECT_TRUE(session->saved_images().empty());
}

} // namespace
} // namespace inventory_test
