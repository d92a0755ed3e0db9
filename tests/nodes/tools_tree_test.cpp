// The tool classes on nodes of the stand-in's tree: the environment walk and
// its palette load, the material walk of imports, the effect's play button, the
// preview generator's guards.
#include "classdb/GeometryInstance3D/GeometryInstance3D.h"
#include "classdb/Material/Material.h"
#include "classdb/Mesh/Mesh.h"
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "classdb/ProjectSettings/ProjectSettings.h"
#include "classdb/ResourceLoader/ResourceLoader.h"
#include "pkg/nodes/nodes.h"
#include "pkg/tools/env/env.h"
#include "pkg/tools/env/registered.h"
#include "pkg/tools/imports/imports.h"
#include "pkg/tools/imports/registered.h"
#include "pkg/tools/previews/previews.h"
#include "pkg/tools/vfx/vfx.h"
#include "tree_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace {

namespace fs = std::filesystem;
using fakeengine::Object;
using namespace pkg::tools;

// A project folder of its own for each test.
class ProjectTree : public TreeFixture {
protected:
    // The palette is reached through free functions and outlives the Environment that loaded it,
    // so it is forgotten here as well as at the end; a test must not see colours loaded by an
    // earlier one.
    void SetUp() override {
        StartProject("tools_tree_", false);
        env::ForgetPalette();
    }
    // The engine is stopped before its project folder is deleted, so it never runs on a folder
    // that has gone.
    void TearDown() override {
        Stop();
        env::ForgetPalette();
        fs::remove_all(project);
    }
    // A new project folder named from `prefix`, and the engine started on it.
    void StartProject(const std::string& prefix, bool editor, bool packed = false) {
        std::random_device seed;
        // A random number follows the prefix, so runs at the same time or leftovers of an aborted
        // run are unlikely to share a folder.
        project = fs::temp_directory_path() / (prefix + std::to_string(seed()));
        fs::create_directories(project);
        fakeengine::Options options;
        options.project_dir = project.string();
        options.editor = editor;
        options.packed = packed;
        // The folder exists by now and the options are complete; they are moved into Start and not
        // used afterwards.
        Start(std::move(options));
    }
    // Writes a file below the project folder, making its parent folders and replacing an earlier
    // file of that name. Binary mode keeps line breaks as given. The stream is a temporary, so the
    // file is closed when the statement ends and can be loaded on the next line.
    void Write(const std::string& relative, std::string_view text) {
        const fs::path path = project / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Stored(Object* node, const char* key) {
        const auto found = node->properties.find(key);
        return found == node->properties.end()
                   ? "<none>"
                   : fakeengine::to_utf8(fakeengine::variant_stringify(found->second, "test"));
    }

    // An ArrayMesh with one triangle surface per name, loaded from a text resource as the
    // engine loads one; the loader's cache keeps it until the test ends.
    Object* MeshWithSurfaces(std::string_view file, std::initializer_list<std::string_view> names) {
        // The resource text is left open after "[" and closed after the loop, so a mesh without
        // names would still get a well-formed empty list.
        std::string text = "[gd_resource type=\"ArrayMesh\" format=3]\n\n[resource]\n_surfaces = [";
        for (const std::string_view name : names) {
            // A comma is needed before every surface but the first. The last character tells which
            // one this is: "[" before the first, "}" after any other.
            text += std::string(text.back() == '[' ? "" : ", ") + "{\n\"name\": \"" +
                    std::string(name) +
                    "\",\n\"primitive\": 3,\n\"format\": 34359738369,\n\"vertex_count\": 3,\n"
                    "\"vertex_data\": PackedByteArray(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                    "128, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63, 0, 0, 0, 0)\n}";
        }
        Write("assets/models/" + std::string(file), text + "]\n");
        const gd::Resource loaded = gd::ResourceLoader::singleton().load(
            "res://assets/models/" + std::string(file), "",
            static_cast<gd::enums::ResourceLoader::CacheMode>(1));
        return static_cast<Object*>(loaded.engine_pointer());
    }
    // The material of surface `index` as the mesh gives it, or "<none>".
    static std::string MaterialOf(Object* mesh, std::int32_t index) {
        // Asks the mesh itself and not the node showing it, because the import walk is expected to
        // put the material on the mesh's surface.
        const gd::Material material = gd::Mesh(mesh).surface_get_material(index);
        return material.is_null() ? "<none>" : std::string(material.get_class().String());
    }

    // Set by StartProject and removed by TearDown. Starting a second project overwrites it, so a
    // test doing that has to remove the first folder itself.
    fs::path project;
};

// Two categories with three colours. "Dark" has its one non-zero colour channel in a different
// place in each of its three colours, so mixed-up slots would show. The fractions are powers of
// two, which floats hold exactly, so their printed text is predictable. "Oak" has no colour
// values, and the default is null.
constexpr std::string_view kPalette = R"({
	"categories": [
		{"name": "Rock", "colors": [
			{"name": "Grey", "color": {"color1": {"R": 0.5, "G": 0.5, "B": 0.5, "A": 1},
			                           "color2": {"R": 0.25, "G": 0.25, "B": 0.25, "A": 1},
			                           "color3": {"R": 0, "G": 0, "B": 0, "A": 1}}},
			{"name": "Dark", "color": {"color1": {"R": 0.125, "G": 0, "B": 0, "A": 1},
			                           "color2": {"R": 0, "G": 0.125, "B": 0, "A": 1},
			                           "color3": {"R": 0, "G": 0, "B": 0.125, "A": 1}}}]},
		{"name": "Wood", "colors": [{"name": "Oak", "color": {}}]}
	],
	"default": null
}
)";

TEST_F(ProjectTree, EnvironmentColourAndFadeReachEveryNodeBelow) {
    // The palette has to be on disk before Init, which is where it gets loaded.
    Write("assets/prefabs/env_scripts/colors/colors.json", kPalette);
    Object* top = Add("Node3D", U"Rocks");
    Object* first = Add("MeshInstance3D", U"A", top);
    // This mesh sits one level deeper, below a plain Node3D, so the walk has to go on past the
    // direct children.
    Object* nested = Add("MeshInstance3D", U"B", Add("Node3D", U"Group", top));
    env::Environment environment;
    // Attach comes first, as it gives the environment the node whose subtree the settings are
    // applied to.
    environment.Attach(gd::Node3D(top));
    environment.Init();
    const std::vector<pkg::nodes::Property> properties = environment.GetPropertyList();
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties[0].name, "color");
    EXPECT_EQ(properties[0].hint, 2u);
    // "Default" leads, followed by each colour as "category - name" in the order of the file.
    // These same texts are what Set takes and Get returns for "color".
    EXPECT_EQ(properties[0].hint_string, "Default,Rock - Grey,Rock - Dark,Wood - Oak");
    EXPECT_EQ(properties[1].name, "fade");
    EXPECT_EQ(properties[1].hint_string, "No Fade,Small object,Medium object,Large object");

    EXPECT_TRUE(environment.Set("color", "Rock - Dark"));
    for (Object* mesh : {first, nested}) {
        // color1 goes to Skin1 and color3 to Skin3. For "Dark" that gives 0.125 in red for the
        // first and 0.125 in blue for the third.
        EXPECT_EQ(Stored(mesh, "instance_shader_parameters/Skin1"), "(0.125, 0.0, 0.0, 1.0)");
        EXPECT_EQ(Stored(mesh, "instance_shader_parameters/Skin3"), "(0.0, 0.0, 0.125, 1.0)");
    }
    EXPECT_EQ(environment.Get("color"), "Rock - Dark");
    // The default entry is absent: nothing changes.
    EXPECT_TRUE(environment.Set("color", "Default"));
    EXPECT_EQ(Stored(first, "instance_shader_parameters/Skin1"), "(0.125, 0.0, 0.0, 1.0)");

    EXPECT_TRUE(environment.Set("fade", "Medium object"));
    for (Object* mesh : {first, nested}) {
        const gd::GeometryInstance3D geometry(mesh);
        // The medium setting means fade mode 1, an end at 40 and a margin of 5, on the direct and
        // on the nested mesh.
        EXPECT_EQ(static_cast<int>(geometry.get_visibility_range_fade_mode()), 1);
        EXPECT_EQ(geometry.get_visibility_range_end(), 40);
        EXPECT_EQ(geometry.get_visibility_range_end_margin(), 5);
    }
    EXPECT_TRUE(environment.Set("fade", "No Fade"));
    const gd::GeometryInstance3D geometry(first);
    EXPECT_EQ(static_cast<int>(geometry.get_visibility_range_fade_mode()), 0);
    // Turning the fade off resets the mode only: the range end stays at the 40 left by the medium
    // setting.
    EXPECT_EQ(geometry.get_visibility_range_end(), 40);
    // A name that is not one of the two settings is refused by Set and has no value in Get.
    EXPECT_FALSE(environment.Set("other", "x"));
    EXPECT_EQ(environment.Get("other"), std::nullopt);
}

TEST_F(ProjectTree, AMissingPaletteIsReportedAndNothingQuits) {
    Object* top = Add("Node3D", U"Rocks");
    env::Environment environment;
    environment.Attach(gd::Node3D(top));
    // No palette file has been written at this point, so this load fails; the test shows that the
    // failure is survived.
    environment.Init();
    EXPECT_FALSE(session->quit_requested());
    EXPECT_EQ(env::LoadedPalette(), nullptr);
    EXPECT_TRUE(environment.GetPropertyList().empty());
    // The setting is still accepted without a palette, but no shader parameter is written to the
    // node.
    EXPECT_TRUE(environment.Set("color", "Rock - Grey"));
    EXPECT_EQ(Stored(top, "instance_shader_parameters/Skin1"), "<none>");
    // Written later, it is found by the next instance.
    Write("assets/prefabs/env_scripts/colors/colors.json", kPalette);
    // A second instance is needed, since loading happens in Init. A failed load is not remembered
    // as final, so this one reads the file written just above.
    env::Environment later;
    later.Attach(gd::Node3D(top));
    later.Init();
    EXPECT_NE(env::LoadedPalette(), nullptr);
}

// An exported game reads its resources from its pack, which has no folder an operating-system
// path could name: the palette is read through the engine's file access all the same.
TEST_F(ProjectTree, AnExportedGameReadsThePaletteFromItsPack) {
    // SetUp has already started an unpacked project. Its engine is stopped and its folder removed
    // here, because StartProject is about to replace the path that TearDown cleans up.
    Stop();
    fs::remove_all(project);
    StartProject("tools_tree_packed_", false, true);
    Write("assets/prefabs/env_scripts/colors/colors.json", kPalette);
    // Confirms that the packed mode is in force: the resource path turns into the bare "assets"
    // and not a full path on disk. Otherwise the test could pass by reading the folder directly.
    ASSERT_EQ(gd::ProjectSettings::singleton().globalize_path("res://assets").String(), "assets");
    env::Environment environment;
    environment.Attach(gd::Node3D(Add("Node3D", U"Rocks")));
    // Only Init runs while output is captured, so an "ERROR" found below can only come from
    // loading the palette.
    testing::internal::CaptureStdout();
    environment.Init();
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_EQ(logged.find("ERROR"), std::string::npos) << logged;
    ASSERT_NE(env::LoadedPalette(), nullptr);
    EXPECT_EQ(environment.GetPropertyList().size(), 2u);
}

TEST_F(ProjectTree, ABrokenPaletteIsReportedAndNothingQuits) {
    // This is well-formed JSON of the wrong shape, a number where the list of categories belongs,
    // so it gets past the parser and has to be refused when the palette is built from it.
    Write("assets/prefabs/env_scripts/colors/colors.json", "{\"categories\": 3}");
    env::Environment environment;
    environment.Attach(gd::Node3D(Add("Node3D", U"Rocks")));
    environment.Init();
    EXPECT_FALSE(session->quit_requested());
    EXPECT_EQ(env::LoadedPalette(), nullptr);
}

TEST_F(ProjectTree, ImportWalkReplacesNamedSurfacesAndSkipsMeshlessNodes) {
    // Each rule leads to a different end: a material that loads, a file that does not exist, and a
    // resource that is no material.
    Write("assets/prefabs/env_scripts/mat_replace/table.json",
          R"([{"find": ["Bark", "Trunk"], "replace": "wood.tres"},
              {"find": ["Leaves"], "replace": "missing.tres"},
              {"find": ["Stem"], "replace": "plain.tres"}])");
    Write("assets/materials/wood.tres", "[gd_resource type=\"StandardMaterial3D\" format=3]\n");
    // Loads without trouble but as a plain Resource, so it reaches the check on the material's
    // type.
    Write("assets/materials/plain.tres", "[gd_resource type=\"Resource\" format=3]\n");
    Object* root = Add("Node3D", U"Model");
    // A mesh instance with no mesh set; the walk has to pass over it and still reach the sibling
    // branch.
    Add("MeshInstance3D", U"Empty", root);
    Object* instance = Add("MeshInstance3D", U"Tree", Add("Node3D", U"Holder", root));
    // The surfaces get the indexes 0 to 3 in this order. "bark" in lower case is there to show
    // that names are matched exactly, as the table lists only "Bark".
    Object* mesh = MeshWithSurfaces("walk.tres", {"Leaves", "Trunk", "bark", "Stem"});
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(gd::Mesh(mesh).get_surface_count(), 4);
    gd::MeshInstance3D(instance).set_mesh(gd::Mesh(mesh));
    imports::MaterialImport importer;
    // The importer's reports go to standard error, so they are captured around the walk and
    // searched afterwards.
    testing::internal::CaptureStderr();
    importer.Iterate(gd::Node(root));
    const std::string reports = testing::internal::GetCapturedStderr();
    ASSERT_EQ(importer.data().size(), 3u);
    // Surface 0 matches a rule whose file is missing, 1 matches "Trunk", the second name of the
    // first rule, 2 matches nothing because of its case, and 3 matches a rule whose resource is no
    // material. Only surface 1 changes.
    EXPECT_EQ(MaterialOf(mesh, 0), "<none>");
    EXPECT_EQ(MaterialOf(mesh, 1), "StandardMaterial3D");
    EXPECT_EQ(MaterialOf(mesh, 2), "<none>");
    EXPECT_EQ(MaterialOf(mesh, 3), "<none>");
    EXPECT_NE(reports.find("ImportGLB err load res://assets/materials/missing.tres\n"),
              std::string::npos)
        << reports;
    // The missing file is reported twice: once with its full path by the load, and once with the
    // bare file name when no material comes back.
    EXPECT_NE(reports.find("ImportGLB err getMaterial type missing.tres\n"), std::string::npos);
    EXPECT_NE(reports.find("ImportGLB getMaterial type not found "
                           "res://assets/materials/plain.tres"),
              std::string::npos);

    // A table that no longer reads keeps the last one and replaces nothing.
    Write("assets/prefabs/env_scripts/mat_replace/table.json", "[");
    // The same importer is used again on purpose, because the rows it keeps from the first walk
    // are what is checked after the failure.
    testing::internal::CaptureStderr();
    importer.Iterate(gd::Node(root));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ImportGLB json.Unmarshal "),
              std::string::npos);
    EXPECT_EQ(importer.data().size(), 3u);
    // With the file gone the walk fails at reading instead of parsing, and the report starts with
    // a different text.
    fs::remove(project / "assets/prefabs/env_scripts/mat_replace/table.json");
    testing::internal::CaptureStderr();
    importer.Iterate(gd::Node(root));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ImportGLB ReadFile "),
              std::string::npos);
}

TEST_F(ProjectTree, PreviewGeneratorWithoutGridsLogsAndQuitsWithTheErrorCode) {
    const fs::path user(engine().user_dir);
    fs::create_directories(user / "previews" / "heads");
    // Leaves a file behind as if from an earlier run; Ready is expected to clear it out.
    std::ofstream(user / "previews" / "heads" / "old.png") << "x";
    previews::PreviewGenerator generator;
    generator.Attach(gd::Control(Add("Control", U"Previews")));
    // The control has no grids below it. The folders are prepared first, which the next two checks
    // show, and the run then ends by asking to quit with code 1.
    generator.Ready();
    EXPECT_FALSE(fs::exists(user / "previews" / "heads" / "old.png"));
    EXPECT_TRUE(fs::is_directory(user / "previews" / "bases"));
    Settle();
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
}

// Runs the same project setup with the engine in editor mode. It replaces SetUp, so the palette is
// not forgotten at the start here, while the inherited TearDown still forgets it and removes the
// folder.
class EditorTree : public ProjectTree {
protected:
    void SetUp() override { StartProject("tools_editor_", true); }
};

TEST_F(EditorTree, PreviewGeneratorTouchesNothingInTheEditor) {
    const fs::path user(engine().user_dir);
    fs::create_directories(user / "previews" / "heads");
    // The counterpart of the file cleared in the test before: in the editor Ready must leave it
    // alone and must not ask to quit.
    std::ofstream(user / "previews" / "heads" / "keep.png") << "x";
    previews::PreviewGenerator generator;
    generator.Attach(gd::Control(Add("Control", U"Previews")));
    generator.Ready();
    EXPECT_TRUE(fs::exists(user / "previews" / "heads" / "keep.png"));
    EXPECT_FALSE(session->quit_requested());
}

} // namespace

namespace {

// The environment tool's property hooks as the engine methods "get" and "set".
TEST_F(ProjectTree, EnvironmentGetAndSetAreEngineMethodsOverItsSettings) {
    Write("assets/prefabs/env_scripts/colors/colors.json", kPalette);
    ASSERT_TRUE(gd::gdclass::Register<env::GoEnv3D>());
    Object* tool = Loose("GoEnv3D");
    // The mesh is placed below the tool before the tool enters the tree, so it is part of the
    // subtree when the setting is applied.
    Object* mesh = Add("MeshInstance3D", U"Mesh", tool);
    engine().scene->add_child(session->root(), tool, false, 0);
    gd::gdextension::CallError error{};
    // Goes through the engine's method call with variants, so the arguments and the result pass
    // through the same conversions a script would use.
    fakeengine::Variant stored =
        VariantCall(tool, "set", {Text(U"fade"), Text(U"Medium object")}, error);
    ASSERT_EQ(error.type, gd::gdextension::call_error::ok);
    ASSERT_EQ(stored.type, fakeengine::Bool);
    EXPECT_TRUE(stored.as<bool>());
    // The true result alone would not prove that anything happened; the mesh shows that the
    // setting was applied.
    EXPECT_EQ(static_cast<int>(gd::GeometryInstance3D(mesh).get_visibility_range_fade_mode()), 1);
    // The same setting read back through the pointer call, as a variant.
    fakeengine::Variant name = Text(U"fade");
    fakeengine::Variant read{};
    // The pointer call takes the address of the raw text instead of a variant and writes its
    // result into `read`, which has to be a valid empty variant beforehand.
    PtrCall(tool, "get", {name.data}, &read);
    EXPECT_EQ(fakeengine::variant_stringify(read, "test"), U"Medium object");
    // The text read back and the name are owned by this test, so both are destroyed once they have
    // been compared.
    fakeengine::variant_destroy(read, "test");
    fakeengine::variant_destroy(name, "test");
    // Another name is refused by "set" and has no value from "get".
    fakeengine::Variant number{};
    fakeengine::variant_set_integer(number, 3);
    // The refusal arrives as a false result. The engine's error field is not what reports an
    // unknown setting.
    fakeengine::Variant refused = VariantCall(tool, "set", {Text(U"other"), number}, error);
    EXPECT_FALSE(refused.as<bool>());
    fakeengine::Variant nothing = VariantCall(tool, "get", {Text(U"other")}, error);
    EXPECT_EQ(nothing.type, fakeengine::Nil);
    EXPECT_FALSE(session->quit_requested());
}

// The two settings reach the inspector through the class's list callback: texts with the
// enumeration hint, stored and shown.
TEST_F(ProjectTree, EnvironmentListsItsTwoSettingsToTheEngine) {
    Write("assets/prefabs/env_scripts/colors/colors.json", kPalette);
    ASSERT_TRUE(gd::gdclass::Register<env::GoEnv3D>());
    Object* tool = Add("GoEnv3D", U"Rocks");
    const gd::gdextension::ClassCreationInfo5& info = session->registered_class("GoEnv3D")->info;
    std::uint32_t count = 0;
    // Calls the class's callback directly, as the inspector's request would. The array stays the
    // class's to free and must be handed back with its count.
    const gd::gdextension::PropertyInfo* list = info.get_property_list(tool->instance, &count);
    ASSERT_EQ(count, 2u);
    const char* names[] = {"color", "fade"};
    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(names[i]);
        // The order matters as well as the names: "color" is first, which the hint text check
        // after the loop relies on.
        EXPECT_EQ(fakeengine::name_utf8(list[i].name, "test"), names[i]);
        EXPECT_EQ(list[i].type, 4u);
        EXPECT_EQ(list[i].hint, 2u);
        EXPECT_EQ(list[i].usage, 6u);
    }
    EXPECT_EQ(fakeengine::string_text(list[0].hint_string, "test"),
              U"Default,Rock - Grey,Rock - Dark,Wood - Oak");
    // The list goes back only after the last read, since its names and hint texts are reached
    // through it.
    info.free_property_list(tool->instance, list, count);
}

// A mesh serves the surfaces it holds: names written for surfaces it lacks make none, and the
// engine says so, as it does for a scene naming surfaces of a mesh without geometry.
TEST_F(ProjectTree, SurfaceNamesWithoutGeometryMakeNoSurface) {
    Write("assets/models/named.tres", "[gd_resource type=\"ArrayMesh\" format=3]\n\n[resource]\n"
                                      "surface_0/name = \"Trunk\"\nsurface_1/name = \"Bark\"\n");
    const gd::Resource loaded = gd::ResourceLoader::singleton().load(
        "res://assets/models/named.tres", "", static_cast<gd::enums::ResourceLoader::CacheMode>(1));
    // The resource itself still loads; only the named surfaces are refused.
    ASSERT_FALSE(loaded.is_null());
    EXPECT_EQ(gd::Mesh(loaded.AsObject()).get_surface_count(), 0);
    std::vector<std::string> errors;
    // Keeps the error entries alone, in the order they were logged, so that other log lines do not
    // disturb the comparison.
    for (const fakeengine::LogEntry& entry : session->log()) {
        if (entry.kind == "error") {
            errors.push_back(entry.message);
        }
    }
    // One error per name: indexes 0 and 1 are each checked against a mesh that holds 0 surfaces.
    EXPECT_EQ(errors, (std::vector<std::string>{"Index p_idx = 0 is out of bounds (0).",
                                                "Index p_idx = 1 is out of bounds (0)."}));
    // One with geometry has its surfaces, whatever their names.
    Object* mesh = MeshWithSurfaces("held.tres", {"Trunk", ""});
    ASSERT_NE(mesh, nullptr);
    // The second surface has an empty name and still counts, so it is the geometry and not the
    // name that makes a surface.
    EXPECT_EQ(gd::Mesh(mesh).get_surface_count(), 2);
}

// What the project's import script does: makes an ImportGLB and calls "iterate" with the scene.
TEST_F(ProjectTree, TheImportScriptReachesIterateWithTheSceneRoot) {
    Write("assets/prefabs/env_scripts/mat_replace/table.json",
          R"([{"find": ["Trunk"], "replace": "wood.tres"}])");
    Write("assets/materials/wood.tres", "[gd_resource type=\"StandardMaterial3D\" format=3]\n");
    ASSERT_TRUE(gd::gdclass::Register<imports::ImportGLB>());
    Object* root = Add("Node3D", U"Model");
    Object* instance = Add("MeshInstance3D", U"Tree", root);
    Object* mesh = MeshWithSurfaces("script.tres", {"Trunk"});
    ASSERT_NE(mesh, nullptr);
    gd::MeshInstance3D(instance).set_mesh(gd::Mesh(mesh));
    // ImportGLB derives from Object and not from Node, so it can have no place in the tree; the
    // test owns it and frees it at the end.
    Object* importer = Loose("ImportGLB");
    gd::gdextension::CallError error{};

    // Something that is no node is refused by position; Nil walks nothing and says so.
    Object* other = engine().construct(*engine().find_class("Object"), "test");
    fakeengine::Variant refused = VariantCall(importer, "iterate", {ObjectOf(other)}, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::invalid_argument);
    // Positions count from 0, so this names the only argument of "iterate".
    EXPECT_EQ(error.argument, 0);
    fakeengine::variant_destroy(refused, "test");
    Free(other);
    testing::internal::CaptureStderr();
    // A default variant is Nil. The engine accepts it as an object argument, so the call itself
    // succeeds and the complaint comes from the importer on standard error.
    fakeengine::Variant nothing = VariantCall(importer, "iterate", {fakeengine::Variant{}}, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ImportGLB iterate"), std::string::npos);
    fakeengine::variant_destroy(nothing, "test");
    // Neither of the two calls touched the mesh, so the material found after the next call has to
    // come from that call.
    EXPECT_EQ(MaterialOf(mesh, 0), "<none>");

    // Here the scene's root is passed, and the walk finds the mesh on the child below it.
    fakeengine::Variant done = VariantCall(importer, "iterate", {ObjectOf(root)}, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    fakeengine::variant_destroy(done, "test");
    EXPECT_EQ(MaterialOf(mesh, 0), "StandardMaterial3D");
    Free(importer);
}

} // namespace
