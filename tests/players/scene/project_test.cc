// The shipped project's own scenes and data: every scene the main menu opens plays without an
// error line, the preview scene renders all thirty part pictures, and in the editor the palette,
// the environment presets and the material table work on the project's own files.
#include "classdb/Material/Material.h"
#include "classdb/Mesh/Mesh.h"
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "core/imports.h"
#include "players/scene/game.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace players_test {
namespace {

namespace fs = std::filesystem;

// Reads the raw bytes. A file that cannot be opened gives an empty string instead of an error, so
// a caller comparing two files must rule out that both are empty.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scenes the main menu's buttons open, besides the online game.
std::vector<std::string> MenuScenes() {
    std::vector<std::string> paths;
    for (int level = 1; level <= 10; ++level) {
        paths.push_back("res://levels/level" + std::to_string(level) + ".tscn");
    }
    for (const char* name : {"starter", "chasm", "cross", "base", "carrier", "backstreet",
                             "storage", "canal", "reactor", "bridge"}) {
        paths.push_back(std::string("res://assets/level_wip/") + name + "_WIP/" + name +
                        "_test.tscn");
    }
    paths.emplace_back("res://levels/lobby.tscn");
    paths.emplace_back("res://levels/test1.tscn");
    paths.emplace_back("res://assets/level_wip/prefab_collection/prefab_collection.tscn");
    return paths;
}

TEST_F(PlayerGame, EverySceneTheMenuOpensPlaysWithItsPlayerAndNoErrorLine) {
    for (const std::string& path : MenuScenes()) {
        SCOPED_TRACE(path);
        // The session's log keeps growing over the loop, so its size before loading marks where
        // this scene's own entries begin.
        const std::size_t logBefore = session->log().size();
        Object* level = nullptr;
        // Loading happens inside the capture together with the thirty frames, so an error line
        // printed while the scene is being built counts too.
        const std::string logged = LoggedBy([&] {
            level = Instance(path);
            session->frames(30);
        });
        // A scene that does not load ends the whole test, because the checks below need the level;
        // the expectations after it only record a failure and let the next scene run.
        ASSERT_NE(level, nullptr);
        EXPECT_NE(LevelPlayer(level), nullptr) << session->tree_dump(level);
        EXPECT_TRUE(ErrorLines(logged).empty()) << logged;
        const std::vector<fakeengine::LogEntry> log = session->log();
        for (std::size_t index = logBefore; index < log.size(); ++index) {
            EXPECT_NE(log[index].kind, "error") << log[index].message;
            EXPECT_NE(log[index].kind, "warning") << log[index].message;
        }
        // queue_free only marks the level for deletion. The frames after it let the deletion
        // happen before the next scene is added.
        gd::Node(level).queue_free();
        session->frames(2);
    }
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(PlayerGame, ThePreviewSceneRendersThePictureOfEveryPart) {
    const std::string logged = LoggedBy([&] {
        // An assertion inside the lambda leaves only the lambda, so the checks below still run
        // after a failed load.
        ASSERT_NE(Instance("res://scenes/inventory/previews.tscn"), nullptr);
        session->frames(300);
    });
    EXPECT_TRUE(ErrorLines(logged).empty()) << logged;
    std::set<std::string> pictures;
    for (const char* kind : {"head", "holder", "base"}) {
        // The folder name is the kind with an "s", such as user/previews/heads, inside the test's
        // project folder.
        const fs::path folder = project / "user/previews" / (std::string(kind) + "s");
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
            // The whole file content is the set's element and the set is shared by the three
            // kinds, so two identical pictures count once, even when they belong to different
            // kinds.
            pictures.insert(ReadAll(entry.path()));
        }
        std::set<std::string> expected;
        for (int number = 1; number <= 10; ++number) {
            expected.insert(kind + std::to_string(number) + ".png");
        }
        // Comparing whole sets catches an unexpected extra file as well as a missing one; for
        // "head" the names must be exactly head1.png to head10.png.
        EXPECT_EQ(names, expected) << kind;
    }
    EXPECT_EQ(pictures.size(), 30u) << "each part has a picture of its own";
}

class EditorProject : public PlayerGame {
protected:
    void SetUp() override {
        // The flag has to be set before the base SetUp runs, so that the setup already sees it.
        editor = true;
        PlayerGame::SetUp();
    }
    std::string Stored(Object* node, const char* key) {
        const auto found = node->properties.find(key);
        return found == node->properties.end()
                   ? "<none>"
                   : fakeengine::to_utf8(fakeengine::variant_stringify(found->second, "test"));
    }
    // The three palette colours every mesh below `root` carries.
    std::vector<std::string> Skins(Object* root) {
        // Each mesh adds three entries in the order Skin1, Skin2, Skin3, so entry 3 is the second
        // mesh's Skin1. The walk does not descend: a mesh nested deeper than root's children adds
        // nothing.
        std::vector<std::string> skins;
        for (Object* child : engine().scene->children(root, false)) {
            if (child->cls->name != "MeshInstance3D") {
                continue;
            }
            for (const char* key :
                 {"instance_shader_parameters/Skin1", "instance_shader_parameters/Skin2",
                  "instance_shader_parameters/Skin3"}) {
                skins.push_back(Stored(child, key));
            }
        }
        return skins;
    }
};

TEST_F(EditorProject, AnInspectorEditOfThePaletteSceneWritesTheShippedColourFile) {
    const fs::path file = project / "assets/prefabs/env_scripts/colors/colors.json";
    const std::string shipped = ReadAll(kGame + "/assets/prefabs/env_scripts/colors/colors.json");
    // Without this check an empty shipped text would equal the empty result of reading a file that
    // was never written.
    ASSERT_FALSE(shipped.empty());
    Object* palette = Instance("res://assets/prefabs/env_scripts/colors/colors.tscn");
    ASSERT_NE(palette, nullptr);
    // Removed after the scene is loaded and before the signal, so whatever is read at the end was
    // written in between.
    fs::remove(file);
    Object* inspector =
        fakeengine::variant_object(engine().singleton("EditorInterface")->properties["inspector"]);
    ASSERT_NE(inspector, nullptr) << "the palette listens to the inspector";
    EmitText(inspector, "property_edited", U"color_1");
    EXPECT_EQ(ReadAll(file), shipped);
}

TEST_F(EditorProject, EachPropPrefabCarriesThePaletteColoursOfItsChoiceAndTakesAnother) {
    struct Prefab {
        const char* path;
        std::u32string other; // another colour of the palette
    };
    const Prefab prefabs[] = {
        {"res://assets/prefabs/env/rock.tscn", U"Metal - Steel"},
        {"res://assets/prefabs/env/dune.tscn", U"Rock - Grey"},
        {"res://assets/prefabs/env/crate.tscn", U"Wood - Oak"},
    };
    for (const Prefab& prefab : prefabs) {
        SCOPED_TRACE(prefab.path);
        Object* root = Instance(prefab.path);
        ASSERT_NE(root, nullptr);
        const std::vector<std::string> stored = Skins(root);
        // An empty list would pass the count below without any colour having been looked at.
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(std::count(stored.begin(), stored.end(), "<none>"), 0);
        // Choosing its own colour again in the inspector changes nothing the scene stores.
        fakeengine::Variant read = GetProperty(root, U"color");
        // The text is copied out before the variant is destroyed, since it is needed again at the
        // end of the round.
        const std::u32string chosen = fakeengine::variant_stringify(read, "test");
        fakeengine::variant_destroy(read, "test");
        ASSERT_NE(chosen, U"");
        SetProperty(root, U"color", Text(chosen));
        EXPECT_EQ(Skins(root), stored);
        // Another colour reaches every mesh; the default entry is the palette's.
        SetProperty(root, U"color", Text(prefab.other));
        const std::vector<std::string> changed = Skins(root);
        EXPECT_NE(changed, stored);
        SetProperty(root, U"color", Text(U"Default"));
        // Steps from one mesh's Skin1 to the next: with two meshes there are six entries, and 0
        // and 3 are compared with white. Skin2 and Skin3 are not checked here.
        for (std::size_t index = 0; index < Skins(root).size(); index += 3) {
            EXPECT_EQ(Skins(root)[index], "(1.0, 1.0, 1.0, 1.0)");
        }
        // Going back to the first choice must restore the full list, so neither the other colour
        // nor the default may leave anything behind.
        SetProperty(root, U"color", Text(chosen));
        EXPECT_EQ(Skins(root), stored);
    }
    EXPECT_FALSE(session->quit_requested());
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

// The surfaces of every mesh below `root`, as "<node path> <surface name> <material path>" (an
// empty material path for the model's own), read through the engine's mesh methods.
std::vector<std::string> SurfaceMaterials(fakeengine::Engine& engine, Object* root,
                                          const std::string& path = "") {
    std::vector<std::string> out;
    for (Object* child : engine.scene->children(root, false)) {
        // The path grows with each level of the recursion, and a node without a mesh still adds
        // its name, as Branches does in "Trunk/Branches/Crown".
        const std::string name = path + fakeengine::to_utf8(engine.scene->node(child)->name);
        if (child->cls->name == "MeshInstance3D") {
            const gd::Mesh mesh = gd::MeshInstance3D(child).get_mesh();
            // The null check comes first in the condition, so a mesh instance without a mesh adds
            // no entry and is never asked for its surface count.
            for (std::int32_t index = 0; !mesh.is_null() && index < mesh.get_surface_count();
                 ++index) {
                const gd::Material material = mesh.surface_get_material(index);
                const gd::Any surface =
                    mesh.get(gd::String::Name("surface_" + std::to_string(index) + "/name"));
                // The space before the material path is always written, so a surface without a
                // material ends in a blank, as in "Stump Moss ".
                out.push_back(name + " " + surface.String() + " " +
                              (material.is_null() ? std::string() : material.get_path().String()));
            }
        }
        // A node's own surfaces come before those of the nodes below it. The tests compare whole
        // vectors, so this order is part of what they expect.
        const std::vector<std::string> below = SurfaceMaterials(engine, child, name + "/");
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// The editor imports the shipped glTF model through its import file, whose post-import script
// hands the scene to the library's ImportGLB: the table's materials reach the named surfaces.
TEST_F(EditorProject, ImportingTheStumpModelReplacesItsMaterialsFromTheTable) {
    testing::internal::CaptureStderr();
    Object* stump = fakeengine::import_scene(engine(), "res://assets/models/env/stump/stump.gltf");
    // The capture is closed before the first assertion, so a failed import cannot leave stderr
    // redirected.
    const std::string reported = testing::internal::GetCapturedStderr();
    ASSERT_NE(stump, nullptr) << session->failures().front();
    EXPECT_EQ(reported, "");
    EXPECT_EQ(
        SurfaceMaterials(engine(), stump),
        (std::vector<std::string>{"Stump Bark res://assets/materials/wood.tres",
                                  "Stump Trunk res://assets/materials/wood.tres", "Stump Moss "}));
    Free(stump);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

// The tree model carries its geometry: each mesh has its named surfaces, which the material walk
// replaces as an import would.
TEST_F(EditorProject, TheTreeModelsSurfacesAreItsOwnGeometryAndTakeTheTablesMaterials) {
    Object* tree = Instance("res://assets/models/env/tree/tree.tscn");
    ASSERT_NE(tree, nullptr);
    // Taken before the walk, this shows that no surface has a material path yet, so the paths
    // found afterwards come from the call.
    EXPECT_EQ(
        SurfaceMaterials(engine(), tree),
        (std::vector<std::string>{"Trunk Trunk ", "Trunk Bark ", "Trunk/Branches/Crown Leaves ",
                                  "Trunk/Branches/Crown Blossom "}));
    Object* importer = Loose("ImportGLB");
    gd::gdextension::CallError error{};
    testing::internal::CaptureStderr();
    fakeengine::Variant done = VariantCall(importer, "iterate", {ObjectOf(tree)}, error);
    fakeengine::variant_destroy(done, "test");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The method is called by name, so a wrong name or argument shows up in this error value and
    // not at compile time.
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    Free(importer);
    // Blossom stays without a path while the other three surfaces change, so the walk must leave
    // alone a surface it has no material for.
    EXPECT_EQ(
        SurfaceMaterials(engine(), tree),
        (std::vector<std::string>{"Trunk Trunk res://assets/materials/wood.tres",
                                  "Trunk Bark res://assets/materials/wood.tres",
                                  "Trunk/Branches/Crown Leaves res://assets/materials/leaf.tres",
                                  "Trunk/Branches/Crown Blossom "}));
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

} // namespace
} // namespace players_test
