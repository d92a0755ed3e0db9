// The palette scene in the stand-in's editor: colors.json saved from the tree and saved again on
// an inspector edit of a name; outside the editor the scene frees itself. Colour entries are
// instances of the registered GoColorType class; without it every child of a category is passed
// over, which is what these trees check.
#include "pkg/nodes/nodes.h"
#include "pkg/tools/colors/colors.h"
#include "tree_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;
using fakeengine::Object;
using namespace pkg::tools;

class PaletteTree : public TreeFixture {
protected:
    void SetUp() override {}
    void Open(bool editor) {
        std::random_device seed;
        project = fs::temp_directory_path() / ("palette_tree_" + std::to_string(seed()));
        fs::create_directories(project / "assets/prefabs/env_scripts/colors");
        fakeengine::Options options;
        options.project_dir = project.string();
        options.editor = editor;
        Start(std::move(options));
    }
    void TearDown() override {
        Stop();
        fs::remove_all(project);
    }
    std::string File() const {
        std::ifstream in(project / "assets/prefabs/env_scripts/colors/colors.json");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Written() const {
        return fs::exists(project / "assets/prefabs/env_scripts/colors/colors.json");
    }

    fs::path project;
};

TEST_F(PaletteTree, SavesCategoriesInOrderAndAgainOnAnInspectorEditOfAName) {
    Open(true);
    Object* root = Add("Node", U"Palette");
    Object* rock = Add("Node", U"Rock", root);
    Add("Node", U"Note", rock);
    Add("Node", U"Wood", root);
    Add("Node", U"Default", root);
    colors::PaletteScene scene;
    scene.Attach(gd::Node(root));
    scene.Ready();
    ASSERT_TRUE(colors::SavePalette(gd::Node(root)));
    EXPECT_EQ(File(), "{\n\t\"categories\": [\n\t\t{\n\t\t\t\"name\": \"Rock\"\n\t\t},\n"
                      "\t\t{\n\t\t\t\"name\": \"Wood\"\n\t\t}\n\t],\n\t\"default\": null\n}\n");

    // A rename in the inspector: the inspector reports the edit and the file follows.
    gd::Node(rock).set_name("Stone");
    Object* inspector =
        fakeengine::variant_object(engine().singleton("EditorInterface")->properties["inspector"]);
    ASSERT_NE(inspector, nullptr);
    EmitText(inspector, "property_edited", U"name");
    EXPECT_NE(File().find("\"name\": \"Stone\""), std::string::npos) << File();
    // An edit of another property leaves the file alone.
    std::ofstream(project / "assets/prefabs/env_scripts/colors/colors.json") << "kept";
    EmitText(inspector, "property_edited", U"position");
    EXPECT_EQ(File(), "kept");
}

TEST_F(PaletteTree, NothingIsWrittenWithoutACategory) {
    Open(true);
    Object* root = Add("Node", U"Palette");
    Add("Node", U"Default", root);
    colors::PaletteScene scene;
    scene.Attach(gd::Node(root));
    scene.Ready();
    scene.save();
    EXPECT_FALSE(Written());
}

TEST_F(PaletteTree, OutsideTheEditorTheSceneFreesItselfAndWritesNothing) {
    Open(false);
    Object* root = Add("Node", U"Palette");
    Add("Node", U"Grey", Add("Node", U"Rock", root));
    colors::PaletteScene scene;
    scene.Attach(gd::Node(root));
    scene.Ready();
    Settle();
    EXPECT_TRUE(engine().scene->find(root)->queued);
    EXPECT_FALSE(Written());
}

} // namespace
