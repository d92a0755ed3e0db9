// ResourceLoader, the resource cache, text scenes and resources, instantiation, packing, the
// main scene, scene changes and the project settings, over the fixture project.
#include "core/pictures.h"
#include "core/resources.h"
#include "fixture.h"

namespace scene_test {
namespace {

using ::testing::ElementsAre;

// Drives resource loading from fixture files to live nodes, calling engine methods by name and
// comparing the results with tree dumps, logged errors and recorded events. The base fixture loads
// the extension and initializes the engine, but the tree runs only after session.start(), so tests
// that need a current scene or frames call that first. Resources are held by Value, which drops
// its reference when it dies. Nodes are bare pointers, so a test either adds them to the tree or
// destroys them itself, because teardown fails on any leak.
fakeengine::Options FixtureProject() {
    fakeengine::Options options;
    options.project_dir = std::string(GD_TEST_DATA_DIR) + "/project";
    return options;
}

// Binds the fixture project to the session before SetUp runs and adds short ways to the loader. It
// doesn't start the tree, so a test can look at resources and detached nodes without the main
// scene being instantiated.
class LoaderTest : public SceneTest {
protected:
    LoaderTest() : SceneTest(FixtureProject()) {}

    fakeengine::Resources& resources() { return *engine().resources; }
    Object* loader() { return engine().singleton("ResourceLoader"); }

    // The returned Value owns the reference. Calling object() on the temporary gives a pointer
    // that outlives the statement only if something else holds the resource. The default mode
    // gives back the cached resource when there is one.
    Value Load(std::u32string path, std::u32string hint = U"", std::int64_t mode = 1) {
        return Call(loader(), "load", Text(std::move(path)), Text(std::move(hint)), Int(mode));
    }

    // Reads the object's property table directly, without calling the engine's get. A property
    // that was never set gives one shared nil variant. The result is borrowed from the object, so
    // it must not be wrapped in a Value, which would destroy it a second time.
    const Variant& Property(Object* object, const std::string& name) {
        static const Variant nil{};
        auto found = object->properties.find(name);
        return found == object->properties.end() ? nil : found->second;
    }
};

TEST_F(LoaderTest, SamePathGivesTheSameResourceUnlessTheCacheIsIgnored) {
    Value first = Load(U"res://scenes/main.tscn");
    ASSERT_NE(first.object(), nullptr) << resources().last_error;
    EXPECT_EQ(first.object()->cls->name, "PackedScene");
    EXPECT_EQ(Call(first.object(), "get_path").text(), "res://scenes/main.tscn");
    EXPECT_TRUE(Call(loader(), "has_cached", Text(U"res://scenes/main.tscn")).boolean());
    // The hint names the class the cached resource already has, so it must not cause a second
    // read.
    Value again = Load(U"res://scenes/main.tscn", U"PackedScene");
    EXPECT_EQ(again.object(), first.object());
    // Ignoring the cache gives a separate object even though first still keeps the cached one
    // alive.
    Value ignored = Load(U"res://scenes/main.tscn", U"", fakeengine::cache_mode::ignore);
    EXPECT_NE(ignored.object(), first.object());
    // Replacing also reads a new object but puts it in the cache, so the plain load two lines
    // below gives this one and no longer first.
    Value replaced = Load(U"res://scenes/main.tscn", U"", fakeengine::cache_mode::replace);
    EXPECT_NE(replaced.object(), first.object());
    EXPECT_EQ(Load(U"res://scenes/main.tscn").object(), replaced.object());
    // The cache holds no reference: once the last holder lets go, the next load reads anew.
    std::uint64_t id = replaced.object()->id;
    // Move assignment swaps, so the old value goes into the temporary and its reference is dropped
    // at the end of this statement. The id was taken beforehand because the pointer can't be
    // followed afterwards. The older copies in first, again and ignored are still held here, yet
    // the path no longer counts as cached.
    replaced = Value();
    EXPECT_EQ(engine().objects.find(id), nullptr);
    EXPECT_FALSE(Call(loader(), "has_cached", Text(U"res://scenes/main.tscn")).boolean());
    EXPECT_TRUE(Call(loader(), "exists", Text(U"res://scenes/enemy.tscn")).boolean());
    EXPECT_FALSE(Call(loader(), "exists", Text(U"res://scenes/none.tscn")).boolean());
}

TEST_F(LoaderTest, MissingOrRefusedPathsGiveNullWithTheEngineError) {
    struct Case {
        std::u32string path;
        std::u32string hint;
        std::string error;
    };
    // The second path would lead back to the existing main scene if its dots were folded, and it
    // is still reported as not found. The last one names a file that is there but has no loader,
    // so its message differs.
    const Case cases[] = {
        {U"res://missing.tscn", U"PackedScene",
         "Resource file not found: res://missing.tscn (expected type: PackedScene)"},
        {U"res://../project/scenes/main.tscn", U"",
         "Resource file not found: res://../project/scenes/main.tscn (expected type: )"},
        {U"/etc/hostname", U"", "Resource file not found: /etc/hostname (expected type: )"},
        {U"res://scenes\\main.tscn", U"",
         "Resource file not found: res://scenes\\main.tscn (expected type: )"},
        {U"res://project.godot", U"",
         "No loader found for resource: res://project.godot (expected type: )"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.error);
        // The log keeps growing through the session, so the count before the load proves that each
        // case adds exactly one error. It also ensures that back() reads this case's line and not
        // an earlier one.
        std::size_t before = Errors().size();
        EXPECT_EQ(Load(test.path, test.hint).object(), nullptr);
        ASSERT_EQ(Errors().size(), before + 1);
        EXPECT_EQ(Errors().back(), test.error);
    }
}

TEST_F(LoaderTest, MalformedFilesLoadNothing) {
    struct Case {
        std::u32string path;
        std::string error;
    };
    const Case cases[] = {
        {U"res://bad/broken_value.tscn",
         "res://bad/broken_value.tscn:10: a list is not closed with ')'"},
        {U"res://bad/cycle_a.tscn",
         "res://bad/cycle_a.tscn: the resource depends on itself (cyclic loading)."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.error);
        EXPECT_EQ(Load(test.path).object(), nullptr);
        EXPECT_EQ(resources().last_error, test.error);
    }
    // Nothing of the broken files is left behind (the leak check at the end sees the rest).
    EXPECT_FALSE(Call(loader(), "has_cached", Text(U"res://bad/cycle_b.tscn")).boolean());
}

TEST_F(LoaderTest, BadSceneWiringFailsInstantiationCleanly) {
    struct Case {
        std::u32string path;
        std::string error;
    };
    const Case cases[] = {
        {U"res://bad/unknown_type.tscn",
         "res://bad/unknown_type.tscn:5: the type \"NoSuchClass\" is not a Node class."},
        {U"res://bad/missing_parent.tscn",
         "res://bad/missing_parent.tscn:5: the parent \"Nowhere\" of Lost is not in the scene."},
    };
    // These files parse, so loading succeeds and can_instantiate is true. The unknown type or
    // missing parent shows only when the nodes are built. Nodes made before the failure must be
    // gone too, or the leak check at teardown fails.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.error);
        Value packed = Load(test.path);
        ASSERT_NE(packed.object(), nullptr);
        EXPECT_TRUE(Call(packed.object(), "can_instantiate").boolean());
        EXPECT_EQ(Call(packed.object(), "instantiate").object(), nullptr);
        EXPECT_EQ(Errors().back(), test.error);
    }
    // A scene without nodes is refused earlier than the cases above: can_instantiate is already
    // false, and instantiate gives null with its own message.
    Object* empty = Make("PackedScene");
    EXPECT_FALSE(Call(empty, "can_instantiate").boolean());
    EXPECT_EQ(Call(empty, "instantiate").object(), nullptr);
    EXPECT_EQ(Errors().back(), "Failed to instantiate scene state of \"\", node count is 0. Make "
                               "sure the PackedScene resource is valid.");
    // Make returns a bare pointer with no Value around it, so the test must drop the resource's
    // reference itself.
    fakeengine::object_unreference(empty, "test");
}

TEST_F(LoaderTest, InstantiateBuildsTheSceneWithOwnersGroupsAndProperties) {
    Value packed = Load(U"res://scenes/main.tscn");
    ASSERT_NE(packed.object(), nullptr) << resources().last_error;
    Object* main = Call(packed.object(), "instantiate").object();
    ASSERT_NE(main, nullptr) << resources().last_error;
    // The owner shows which scene a node came from. Body and Eye belong to the nested Enemy scene
    // and are owned by its root, while Effects sits under Body but is owned by Main because the
    // outer scene added it there.
    EXPECT_EQ(session.tree_dump(main), "Main (Node3D) groups=levels\n"
                                       "  Player (Probe) owner=Main groups=player,actors\n"
                                       "  HUD (Control) owner=Main unique\n"
                                       "    Label (Label) owner=Main unique\n"
                                       "  Enemy (Node3D) owner=Main groups=enemies\n"
                                       "    Body (Probe) owner=Enemy\n"
                                       "      Eye (Node) owner=Enemy\n"
                                       "      Effects (AnimationPlayer) owner=Main\n");
    // Nodes are not reference counted, so these pointers stay valid after the temporary Value is
    // gone, until main is destroyed.
    Object* player = Call(main, "get_node", Path(U"Player")).object();
    Object* enemy = Call(main, "get_node", Path(U"Enemy")).object();
    // The percent sign looks a node up by its unique name, so Label is found from Main although it
    // lies one level down, under HUD.
    EXPECT_EQ(Call(main, "get_node_or_null", Path(U"%HUD")).object()->cls->name, "Control");
    EXPECT_EQ(Call(main, "get_node_or_null", Path(U"%Label")).object()->cls->name, "Label");

    EXPECT_DOUBLE_EQ(Property(player, "speed").as<double>(), 4.5);
    // The types are checked because text in the scene file must become the engine's own value
    // types, not stay plain strings.
    EXPECT_EQ(Property(player, "label").type, fakeengine::StringNameType);
    EXPECT_EQ(Property(player, "target").type, fakeengine::NodePathType);
    EXPECT_EQ(Property(player, "tint").type, fakeengine::Color);
    EXPECT_EQ(Property(player, "tags").type, fakeengine::PackedStringArray);
    Object* shape = fakeengine::variant_object(Property(player, "shape"));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->cls->name, "BoxShape3D");
    EXPECT_EQ(Property(shape, "size").type, fakeengine::Vector3);
    Object* settings = fakeengine::variant_object(Property(player, "settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(Call(settings, "get_name").text(), "difficulty");
    EXPECT_EQ(Property(enemy, "health").as<std::int64_t>(), 30); // the instance's own value wins
    EXPECT_EQ(main->meta.count("_edit_lock_"), 1u);
    Object* label = Call(main, "get_node", Path(U"HUD/Label")).object();
    EXPECT_EQ(fakeengine::to_utf8(fakeengine::variant_stringify(Property(label, "text"), "test")),
              "Wave \"1\"\nready");

    // The scene's connection: renaming the player calls Body.hit.
    Events().clear();
    Call(player, "set_name", Text(U"Runner"));
    EXPECT_THAT(Events(), ElementsAre("Body:hit()"));

    // A second instance is a tree of its own sharing the sub-resources.
    Object* copy = Call(packed.object(), "instantiate").object();
    Object* copy_player = Call(copy, "get_node", Path(U"Player")).object();
    EXPECT_NE(copy_player, player);
    // Nodes are built anew for each instance, but the shape is the same object in both, so a
    // change made to it through one instance would show in the other.
    EXPECT_EQ(fakeengine::variant_object(Property(copy_player, "shape")), shape);
    // Neither instance was added to the tree, so no teardown step frees them. Destroying a root
    // takes its children with it.
    engine().destroy_object(main, "test");
    engine().destroy_object(copy, "test");
}

TEST_F(LoaderTest, TextResourcesAndPictures) {
    Value settings = Load(U"res://scenes/settings.tres");
    ASSERT_NE(settings.object(), nullptr) << resources().last_error;
    EXPECT_EQ(settings.object()->cls->name, "Resource");
    EXPECT_EQ(Call(settings.object(), "get_name").text(), "difficulty");
    // The outer resource's property keeps inner alive, so the borrowed pointer is good as long as
    // settings is held.
    Object* inner = fakeengine::variant_object(Property(settings.object(), "inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Call(inner, "get_name").text(), "inner");
    // A resource of another type than the hint is given as it is.
    Value picture = Load(U"res://scenes/icon.png", U"PackedScene");
    ASSERT_NE(picture.object(), nullptr);
    EXPECT_EQ(picture.object()->cls->name, "CompressedTexture2D");
}

TEST_F(LoaderTest, ThreadedRequestsFinishAtOnce) {
    // No frame runs in this test, so the status must move from 0 to 3 within the request call
    // itself. A request for a missing file ends at 2 instead.
    EXPECT_EQ(
        Call(loader(), "load_threaded_get_status", Text(U"res://scenes/other.tscn")).integer(), 0);
    EXPECT_EQ(Call(loader(), "load_threaded_request", Text(U"res://scenes/other.tscn")).integer(),
              0);
    EXPECT_EQ(
        Call(loader(), "load_threaded_get_status", Text(U"res://scenes/other.tscn")).integer(), 3);
    Value loaded = Call(loader(), "load_threaded_get", Text(U"res://scenes/other.tscn"));
    ASSERT_NE(loaded.object(), nullptr);
    // A threaded load shares the cache with a plain one: while loaded holds the resource, both
    // give the same object.
    EXPECT_EQ(loaded.object(), Load(U"res://scenes/other.tscn").object());
    Call(loader(), "load_threaded_request", Text(U"res://none.tscn"));
    EXPECT_EQ(Call(loader(), "load_threaded_get_status", Text(U"res://none.tscn")).integer(), 2);
}

TEST_F(LoaderTest, PackKeepsTheOwnedNodesAndPersistentGroups) {
    Object* root = Make("Node3D", U"Built");
    Object* owned = Make("Node", U"Owned");
    Object* loose = Make("Node", U"Loose");
    Call(root, "add_child", Node(owned));
    Call(root, "add_child", Node(loose));
    // The owner must be an ancestor, so this comes after add_child. Loose gets no owner, and that
    // alone keeps it out of the packed scene.
    Call(owned, "set_owner", Node(root));
    // The second argument makes the group persistent. The group added on the next line lacks it
    // and is lost in packing, so the copy's dump lists only kept.
    Call(owned, "add_to_group", Name(U"kept"), Bool(true));
    Call(owned, "add_to_group", Name(U"dropped"));
    Call(owned, "set", Name(U"power"), Int(7));
    Object* packed = Make("PackedScene");
    EXPECT_EQ(Call(packed, "pack", Node(root)).integer(), 0);
    Object* copy = Call(packed, "instantiate").object();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(session.tree_dump(copy), "Built (Node3D)\n"
                                       "  Owned (Node) owner=Built groups=kept\n");
    Object* copy_owned = Call(copy, "get_node", Path(U"Owned")).object();
    EXPECT_EQ(Call(copy_owned, "get", Name(U"power")).integer(), 7);
    Value state = Call(packed, "get_state");
    // Two nodes are stored, the root at index 0 and Owned at index 1; Loose is not counted.
    EXPECT_EQ(Call(state.object(), "get_node_count").integer(), 2);
    EXPECT_EQ(Call(state.object(), "get_node_name", Int(1)).text(), "Owned");
    EXPECT_EQ(Call(state.object(), "get_node_type", Int(0)).text(), "Node3D");
    // Destroying the root also frees Owned and Loose, its children. The packed scene is reference
    // counted, so it is released rather than destroyed.
    engine().destroy_object(root, "test");
    engine().destroy_object(copy, "test");
    fakeengine::object_unreference(packed, "test");
}

TEST_F(LoaderTest, ProjectSettingsAndPaths) {
    Object* settings = engine().singleton("ProjectSettings");
    EXPECT_EQ(Call(settings, "get_setting", Text(U"application/run/main_scene")).text(),
              "res://scenes/main.tscn");
    // integer() gives -1 for a value that isn't an Int, so this also proves that the setting was
    // parsed as a number and not kept as text.
    EXPECT_EQ(Call(settings, "get_setting", Text(U"config_version")).integer(), 5);
    EXPECT_DOUBLE_EQ(Call(settings, "get_setting", Text(U"display/window/stretch/scale")).real(),
                     1.5);
    Value input = Call(settings, "get_setting", Text(U"input/jump"));
    EXPECT_EQ(input.get().type, fakeengine::DictionaryType);
    EXPECT_FALSE(Call(settings, "has_setting", Text(U"game/level")).boolean());
    // The third argument is returned only while the setting is absent: 3 here, then 9 once it has
    // been set.
    EXPECT_EQ(Call(settings, "get_setting", Text(U"game/level"), Int(3)).integer(), 3);
    Call(settings, "set_setting", Text(U"game/level"), Int(9));
    EXPECT_EQ(Call(settings, "get_setting", Text(U"game/level")).integer(), 9);
    EXPECT_EQ(Call(settings, "globalize_path", Text(U"res://scenes/main.tscn")).text(),
              engine().options.project_dir + "/scenes/main.tscn");
    EXPECT_EQ(Call(settings, "globalize_path", Text(U"user://save.json")).text(),
              engine().user_dir + "/save.json");
    // A path with neither the res nor the user prefix comes back unchanged.
    EXPECT_EQ(Call(settings, "globalize_path", Text(U"/tmp/x")).text(), "/tmp/x");
    EXPECT_EQ(Call(settings, "localize_path",
                   Text(fakeengine::from_utf8(engine().options.project_dir + "/a/b.tscn")))
                  .text(),
              "res://a/b.tscn");
}

TEST_F(LoaderTest, MainSceneEntersWithTheTreeAndChangesAtTheEndOfTheFrame) {
    session.start();
    Object* main = session.current_scene();
    ASSERT_NE(main, nullptr) << resources().last_error;
    EXPECT_EQ(session.node_at(U"/root/Main"), main);
    EXPECT_EQ(Call(engine().main_loop, "get_current_scene").object(), main);
    // Only the presence of these two events is required, since the probes record others during
    // start-up and their order is not the point here.
    EXPECT_THAT(Events(), ::testing::IsSupersetOf({"Player:13", "Body:13"}));
    EXPECT_EQ(Call(session.node_at(U"/root/Main/Enemy/Body/Effects"), "get_path").text(),
              "/root/Main/Enemy/Body/Effects");

    // The id is kept because the scene is destroyed in the coming frame and main then dangles. The
    // lookup by id below needs no live pointer.
    std::uint64_t old = main->id;
    EXPECT_EQ(Call(engine().main_loop, "change_scene_to_file", Text(U"res://scenes/other.tscn"))
                  .integer(),
              0);
    EXPECT_EQ(session.current_scene(), main); // until the end of the frame
    session.frame();
    EXPECT_EQ(engine().objects.find(old), nullptr);
    ASSERT_NE(session.current_scene(), nullptr);
    EXPECT_EQ(NameOf(session.current_scene()), "Other");
    EXPECT_EQ(session.tree_dump(), "root (Window)\n  Other (Node)\n");

    // Both failed changes return a nonzero code at once. The frame that follows shows that neither
    // left a change pending, because Other is still current.
    EXPECT_EQ(Call(engine().main_loop, "change_scene_to_file", Text(U"res://none.tscn")).integer(),
              19);
    EXPECT_EQ(Call(engine().main_loop, "change_scene_to_packed", Node(nullptr)).integer(), 31);
    session.frame();
    EXPECT_EQ(NameOf(session.current_scene()), "Other");
}

} // namespace
} // namespace scene_test

namespace scene_test {
namespace {

fakeengine::Options GivenScene() {
    fakeengine::Options options = FixtureProject();
    // The path is relative to the project directory and has no res prefix. The project settings
    // still name main.tscn, so the test can tell which of the two wins.
    options.scene = "scenes/other.tscn";
    return options;
}

// The options go in through the constructor because the session is built from them before SetUp
// loads the extension.
class GivenSceneTest : public SceneTest {
protected:
    GivenSceneTest() : SceneTest(GivenScene()) {}
};

TEST_F(GivenSceneTest, TheSceneOnTheCommandLineReplacesTheProjectsOwn) {
    session.start();
    EXPECT_EQ(session.tree_dump(), "root (Window)\n  Other (Node)\n");
    EXPECT_EQ(NameOf(session.current_scene()), "Other");
}

// A ViewportTexture is always local to its scene: every instance's sprite shows that instance's
// own viewport, found by the texture's path from the instance's root, and the picture it gives
// is what that viewport last drew.
TEST_F(LoaderTest, EachInstanceShowsItsOwnViewport) {
    session.start();
    Value packed = Load(U"res://scenes/two_bars.tscn");
    ASSERT_NE(packed.object(), nullptr) << resources().last_error;
    Object* bars = Call(packed.object(), "instantiate").object();
    ASSERT_NE(bars, nullptr) << resources().last_error;
    // The viewports draw only as part of the running tree. Being in it also means that teardown
    // frees the bars, so the test doesn't destroy them.
    Call(scene().root(), "add_child", Node(bars));
    Object* textures[2] = {};
    Object* viewports[2] = {};
    int at = 0;
    for (const char32_t* side : {U"Left", U"Right"}) {
        // The side is made a string first, since two character pointers can't be joined with a
        // plus.
        Object* sprite = scene().resolve(bars, std::u32string(side) + U"/Sprite3D");
        ASSERT_NE(sprite, nullptr) << session.tree_dump(bars);
        textures[at] = fakeengine::variant_object(Property(sprite, "texture"));
        viewports[at] = scene().resolve(sprite, U"SubViewport");
        ASSERT_NE(textures[at], nullptr);
        EXPECT_EQ(textures[at]->cls->name, "ViewportTexture");
        EXPECT_EQ(engine().pictures->viewport_of_texture(*textures[at]), viewports[at]);
        EXPECT_EQ(Call(textures[at], "get_width").integer(), 40);
        ++at;
    }
    EXPECT_NE(textures[0], textures[1]);
    // What one bar draws reaches its own sprite only.
    session.frame();
    const auto right_before = session.digest_of(textures[1]);
    // Two empty optionals compare equal, so without this check the comparisons below could pass
    // with nothing drawn.
    ASSERT_TRUE(right_before.has_value());
    // Both bars start out alike, so their pictures match. Any later difference must come from the
    // value set on the left one.
    EXPECT_EQ(session.digest_of(textures[0]), right_before);
    // Changes only the left bar. The picture follows after the next frame: the left texture then
    // differs from before and equals its viewport's picture, while the right one keeps its old
    // digest.
    Call(scene().resolve(viewports[0], U"Value"), "set_value", Real(25));
    session.frame();
    EXPECT_NE(session.digest_of(textures[0]), right_before);
    EXPECT_EQ(session.digest_of(textures[0]), session.digest_of(viewports[0]));
    EXPECT_EQ(session.digest_of(textures[1]), right_before);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(LoaderTest, AViewportTextureWhosePathNamesNoViewportIsTheEnginesError) {
    struct Case {
        std::u32string path;
        std::string error;
    };
    const Case cases[] = {
        {U"res://bad/texture_to_nothing.tscn",
         "res://bad/texture_to_nothing.tscn:8: the ViewportTexture's path \"Sprite3D/Missing\" "
         "names no node."},
        {U"res://bad/texture_to_sprite.tscn",
         "res://bad/texture_to_sprite.tscn:8: the ViewportTexture's path \"Sprite3D\" names a "
         "Sprite3D, not a viewport."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.error);
        Value packed = Load(test.path);
        ASSERT_NE(packed.object(), nullptr) << resources().last_error;
        // Unlike a bad parent or type, a bad texture path doesn't stop instantiation. The root is
        // still built and the error is only logged.
        Object* root = Call(packed.object(), "instantiate").object();
        ASSERT_NE(root, nullptr);
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(), test.error);
        Object* texture =
            fakeengine::variant_object(Property(scene().resolve(root, U"Sprite3D"), "texture"));
        ASSERT_NE(texture, nullptr);
        // The sprite keeps its texture, but the texture is tied to no viewport and so has no
        // picture to digest.
        EXPECT_EQ(engine().pictures->viewport_of_texture(*texture), nullptr);
        EXPECT_FALSE(session.digest_of(texture).has_value());
        engine().destroy_object(root, "test");
    }
}

// Playing an animation resolves its tracks from the player's root node, as the engine does: a
// track to a node or property that is not there is reported, a sound one is not.
TEST_F(LoaderTest, PlayingAnAnimationResolvesItsTracks) {
    session.start();
    Value packed = Load(U"res://scenes/flash.tscn");
    ASSERT_NE(packed.object(), nullptr) << resources().last_error;
    Object* flash = Call(packed.object(), "instantiate").object();
    ASSERT_NE(flash, nullptr) << resources().last_error;
    Call(scene().root(), "add_child", Node(flash));
    Object* player = scene().resolve(flash, U"Player");
    Call(player, "play", Name(U"show"));
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
    Call(player, "play", Name(U"broken"));
    // The exact list proves that both bad tracks are reported, in track order, and that nothing
    // else is. One names a missing node, the other an existing node without that property.
    EXPECT_THAT(Errors(), ElementsAre("Animation 'broken' couldn't resolve track: 'Gone:color'.",
                                      "Animation 'broken' couldn't resolve track: "
                                      "'Overlay:no_such_property'."));
    // The broken animation counts as played as well: unresolved tracks are reported but don't
    // cancel the play call.
    ASSERT_EQ(session.animations().size(), 2u);
}

fakeengine::Options InTheEditor() {
    fakeengine::Options options = FixtureProject();
    options.editor = true;
    return options;
}

// Runs the same project as LoaderTest with only the editor option changed, so any difference at
// start comes from that option.
class EditorSceneTest : public SceneTest {
protected:
    EditorSceneTest() : SceneTest(InTheEditor()) {}
};

// The editor opens the project instead of running it: the project's main scene stays unloaded.
TEST_F(EditorSceneTest, TheEditorRunsNoMainScene) {
    session.start();
    EXPECT_EQ(session.tree_dump(), "root (Window)\n");
    EXPECT_EQ(session.current_scene(), nullptr);
}

} // namespace
} // namespace scene_test
