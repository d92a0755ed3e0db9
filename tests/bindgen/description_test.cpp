// The committed API description: the engine's hashes the library links by, the classes it
// casts to with their real parents, the builtin constructors and the utility functions.
#include "description.h"
#include "helpers.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// The description is read at the first call and shared by the tests after that. It lives until the
// program ends, so the pointers into it that the helpers below return stay valid.
const bindgen::Description& Committed() {
    static const bindgen::Description description = bindgen::ReadDescription(
        bindgen_test::ReadText(std::filesystem::path(GD_SOURCE_DIR) / "api/extension_api.json"),
        "extension_api.json");
    return description;
}

// Looks only at the methods the class itself lists, not at those of its parents; FindInherited
// climbs. Null stands for an unknown class as well as for an unknown method.
const bindgen::Method* FindMethod(std::string_view class_name, std::string_view method) {
    const bindgen::Class* found = Committed().find_class(class_name);
    if (found == nullptr) {
        return nullptr;
    }
    for (const bindgen::Method& each : found->methods) {
        if (each.name == method) {
            // The loop variable is a reference, so this is the address of the element inside the
            // shared description and not of a copy.
            return &each;
        }
    }
    return nullptr;
}

TEST(CommittedDescription, HeaderIsVersionFourFive) {
    EXPECT_EQ(Committed().version_major, 4);
    EXPECT_EQ(Committed().version_minor, 5);
    // The size checks sit inside a search. Without this flag, a description that had no float_64
    // configuration would pass them by never reaching one.
    bool float_64 = false;
    for (const auto& configuration : Committed().build_configurations) {
        if (configuration.name == "float_64") {
            float_64 = true;
            for (const auto& [name, size] : configuration.sizes) {
                if (name == "Variant") {
                    EXPECT_EQ(size, 24);
                }
                if (name == "String" || name == "StringName" || name == "Array") {
                    // These types are one pointer wide in a 64-bit build.
                    EXPECT_EQ(size, 8) << name;
                }
                if (name == "Callable" || name == "PackedByteArray") {
                    EXPECT_EQ(size, 16) << name;
                }
            }
        }
    }
    EXPECT_TRUE(float_64);
}

TEST(CommittedDescription, ObjectMethodsInOrderWithTheirHashes) {
    // Expected names and hashes in the order of the description. Several methods share a hash, as
    // set, set_meta and set_deferred do with 3776071444, so a hash means something only together
    // with its name. Values such as 3927539163 exceed a signed 32-bit integer, hence std::int64_t.
    const std::pair<const char*, std::int64_t> expected[] = {
        {"get_class", 201670096},
        {"is_class", 3927539163},
        {"set", 3776071444},
        {"get", 2760726917},
        {"set_indexed", 3500910842},
        {"get_indexed", 4006125091},
        {"get_property_list", 3995934104},
        {"get_method_list", 3995934104},
        {"property_can_revert", 2619796661},
        {"property_get_revert", 2760726917},
        {"notification", 4023243586},
        {"to_string", 2841200299},
        {"get_instance_id", 3905245786},
        {"set_script", 1114965689},
        {"get_script", 1214101251},
        {"set_meta", 3776071444},
        {"remove_meta", 3304788590},
        {"get_meta", 3990617847},
        {"has_meta", 2619796661},
        {"get_meta_list", 3995934104},
        {"add_user_signal", 85656714},
        {"has_user_signal", 2619796661},
        {"remove_user_signal", 3304788590},
        {"emit_signal", 4047867050},
        {"call", 3400424181},
        {"call_deferred", 3400424181},
        {"set_deferred", 3776071444},
        {"callv", 1260104456},
        {"has_method", 2619796661},
        {"get_method_argument_count", 2458036349},
        {"has_signal", 2619796661},
        {"get_signal_list", 3995934104},
        {"get_signal_connection_list", 3147814860},
        {"get_incoming_connections", 3995934104},
        {"connect", 1518946055},
        {"disconnect", 1874754934},
        {"is_connected", 768136979},
        {"has_connections", 2619796661},
        {"set_block_signals", 2586408642},
        {"is_blocking_signals", 36873697},
        {"notify_property_list_changed", 3218959716},
        {"set_message_translation", 2586408642},
        {"can_translate_messages", 36873697},
        {"tr", 1195764410},
        {"tr_n", 162698058},
        {"get_translation_domain", 2002593661},
        {"set_translation_domain", 3304788590},
        {"is_queued_for_deletion", 36873697},
        {"cancel_free", 3218959716},
    };
    const bindgen::Class* object = Committed().find_class("Object");
    ASSERT_NE(object, nullptr);
    std::vector<const bindgen::Method*> methods;
    for (const bindgen::Method& each : object->methods) {
        // Virtual methods are left out before counting, so the positions below are those among the
        // non-virtual methods and not those in the description's own list.
        if (!each.is_virtual) {
            methods.push_back(&each);
        }
    }
    // Must hold before the loop, which uses one index for both lists. A method added to or dropped
    // from the description stops the test here instead of reporting every later position as wrong.
    ASSERT_EQ(methods.size(), std::size(expected));
    for (std::size_t index = 0; index < methods.size(); ++index) {
        // Name and hash are checked separately: two methods that changed places show up as wrong
        // names even when their hashes are equal.
        EXPECT_EQ(methods[index]->name, expected[index].first) << "position " << index;
        EXPECT_EQ(methods[index]->hash, expected[index].second) << expected[index].first;
    }
}

TEST(CommittedDescription, ClassMethodHashesTheLibraryLinks) {
    struct Row {
        const char* class_name;
        const char* method;
        std::int64_t hash;
    };
    // Each row has to name the class that itself lists the method, because FindMethod does not
    // climb to parents. get_path of FileAccess carries 201670096, the same hash as get_class of
    // Object: equal hashes in different classes are expected.
    const Row table[] = {
        {"RefCounted", "init_ref", 2240911060},
        {"RefCounted", "reference", 2240911060},
        {"RefCounted", "unreference", 2240911060},
        {"RefCounted", "get_reference_count", 3905245786},
        {"OS", "get_thread_caller_id", 3905245786},
        {"OS", "get_main_thread_id", 3905245786},
        {"ResourceLoader", "load", 3358495409},
        {"Engine", "get_main_loop", 1016888095},
        {"SceneTree", "get_root", 1757182445},
        {"Node", "add_child", 3863233950},
        {"PackedScene", "instantiate", 2628778455},
        {"PackedScene", "pack", 2584678054},
        {"PackedScene", "can_instantiate", 36873697},
        {"PackedScene", "get_state", 3479783971},
        {"AnimationPlayer", "play", 3118260607},
        {"FileAccess", "get_path", 201670096},
        {"FileAccess", "get_length", 3905245786},
        {"FileAccess", "get_position", 3905245786},
        {"FileAccess", "seek", 1286410249},
        {"FileAccess", "get_buffer", 4131300905},
        {"FileAccess", "store_buffer", 114037665},
        {"FileAccess", "get_error", 3185525595},
        {"FileAccess", "close", 3218959716},
        {"FileAccess", "get_modified_time", 1597066294},
        {"DirAccess", "list_dir_begin", 166280745},
        {"DirAccess", "get_next", 2841200299},
        {"DirAccess", "list_dir_end", 3218959716},
        {"GodotInstance", "start", 2240911060},
        {"GodotInstance", "is_started", 2240911060},
        {"GodotInstance", "iteration", 2240911060},
        {"GodotInstance", "focus_in", 3218959716},
        {"GodotInstance", "focus_out", 3218959716},
        {"GodotInstance", "pause", 3218959716},
        {"GodotInstance", "resume", 3218959716},
    };
    for (const Row& row : table) {
        const bindgen::Method* method = FindMethod(row.class_name, row.method);
        // A missing method ends the test, as there is nothing to read a hash from. A differing
        // hash is only recorded, so one run shows every row that changed.
        ASSERT_NE(method, nullptr) << row.class_name << "." << row.method;
        EXPECT_EQ(method->hash, row.hash) << row.class_name << "." << row.method;
    }
    // The pointer can be used without a check because the table above holds this method, and the
    // loop would have ended the test had it been missing.
    EXPECT_TRUE(FindMethod("FileAccess", "get_modified_time")->is_static);
}

// Builtin types are kept apart from classes, so they are found with find_builtin and their methods
// searched here instead of through FindMethod.
TEST(CommittedDescription, BuiltinMethodHashes) {
    struct Row {
        const char* type;
        const char* method;
        std::int64_t hash;
    };
    // A vector, unlike the fixed tables of the other tests, because the rows for the packed types
    // are appended below.
    std::vector<Row> table = {
        {"Array", "size", 3173160232},
        {"Array", "resize", 848867239},
        {"Array", "is_read_only", 3918633141},
        {"Array", "make_read_only", 3218959716},
        {"Callable", "get_method", 1825232092},
        {"Callable", "get_bound_arguments", 4144163970},
        {"Callable", "get_argument_count", 3173160232},
        {"Callable", "callv", 413578926},
        {"Callable", "bindv", 3564560322},
        {"Callable", "call_deferred", 3286317445},
        {"Dictionary", "keys", 4144163970},
        {"Dictionary", "has", 3680194679},
        {"Dictionary", "clear", 3218959716},
        {"Dictionary", "sort", 3218959716},
        {"Dictionary", "erase", 1776646889},
        {"Dictionary", "hash", 3173160232},
        {"Dictionary", "size", 3173160232},
        {"Dictionary", "is_read_only", 3918633141},
        {"Dictionary", "make_read_only", 3218959716},
        {"PackedByteArray", "duplicate", 851781288},
        {"Signal", "emit", 3286317445},
        {"Signal", "connect", 979702392},
        {"Signal", "disconnect", 3470848906},
        {"Signal", "get_name", 1825232092},
        {"Signal", "get_connections", 4144163970},
        {"Signal", "get_object", 4008621732},
        {"String", "length", 3173160232},
        {"String", "substr", 787537301},
        {"String", "casecmp_to", 2920860731},
        {"StringName", "length", 3173160232},
        {"StringName", "substr", 787537301},
        {"StringName", "casecmp_to", 2920860731},
    };
    // Adds resize and size for each of the ten packed types, 20 rows on top of the 32 written out.
    // Their hashes are the ones Array has for the same two methods.
    for (const char* packed :
         {"PackedByteArray", "PackedColorArray", "PackedFloat32Array", "PackedFloat64Array",
          "PackedInt32Array", "PackedStringArray", "PackedVector2Array", "PackedVector3Array",
          "PackedVector4Array", "PackedInt64Array"}) {
        table.push_back({packed, "resize", 848867239});
        table.push_back({packed, "size", 3173160232});
    }
    for (const Row& row : table) {
        const bindgen::BuiltinClass* type = Committed().find_builtin(row.type);
        ASSERT_NE(type, nullptr) << row.type;
        // Declared anew for each row, so a method found for one row cannot stand in for a missing
        // one in the next.
        const bindgen::BuiltinMethod* found = nullptr;
        for (const bindgen::BuiltinMethod& each : type->methods) {
            if (each.name == row.method) {
                found = &each;
            }
        }
        ASSERT_NE(found, nullptr) << row.type << "." << row.method;
        EXPECT_EQ(found->hash, row.hash) << row.type << "." << row.method;
    }
}

TEST(CommittedDescription, BuiltinConstructorCounts) {
    // The order counts as well as the numbers, since types are compared by position. It is the
    // order of the engine's variant types without Object, which the engine places between RID and
    // Callable; from Callable on, a position here is therefore one less than the engine's type
    // number.
    const std::pair<const char*, std::size_t> expected[] = {
        {"Nil", 2},
        {"bool", 4},
        {"int", 5},
        {"float", 5},
        {"String", 4},
        {"Vector2", 4},
        {"Vector2i", 4},
        {"Rect2", 5},
        {"Rect2i", 5},
        {"Vector3", 4},
        {"Vector3i", 4},
        {"Transform2D", 5},
        {"Vector4", 4},
        {"Vector4i", 4},
        {"Plane", 7},
        {"Quaternion", 6},
        {"AABB", 3},
        {"Basis", 5},
        {"Transform3D", 5},
        {"Projection", 4},
        {"Color", 7},
        {"StringName", 3},
        {"NodePath", 3},
        {"RID", 2},
        {"Callable", 3},
        {"Signal", 3},
        {"Dictionary", 3},
        {"Array", 13},
        {"PackedByteArray", 3},
        {"PackedInt32Array", 3},
        {"PackedInt64Array", 3},
        {"PackedFloat32Array", 3},
        {"PackedFloat64Array", 3},
        {"PackedStringArray", 3},
        {"PackedVector2Array", 3},
        {"PackedVector3Array", 3},
        {"PackedColorArray", 3},
        {"PackedVector4Array", 3},
    };
    std::size_t total = 0;
    // Protects the indexing below: with a different number of types, one of the two lists would be
    // read past its end.
    ASSERT_EQ(Committed().builtin_classes.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const bindgen::BuiltinClass& type = Committed().builtin_classes[index];
        EXPECT_EQ(type.name, expected[index].first);
        EXPECT_EQ(type.constructors.size(), expected[index].second) << type.name;
        total += type.constructors.size();
    }
    // Checks the table as a whole: 126 constructors for the 28 types before the packed ones and
    // three for each of the ten packed types make 156. Whoever changes a row has to change this
    // sum too.
    EXPECT_EQ(total, 156u);
}

// The six functions have the same shape, any number of arguments and no result, and so the same
// hash. If one of them got a result or fixed arguments, code that treats them alike would no
// longer fit it.
TEST(CommittedDescription, PrintFunctionsShareOneHash) {
    for (const char* name :
         {"print", "print_rich", "printerr", "print_verbose", "push_error", "push_warning"}) {
        // The expectations run only for a matching name, so a function missing from the
        // description would go unnoticed without this flag.
        bool found = false;
        for (const bindgen::UtilityFunction& each : Committed().utility_functions) {
            if (each.name == name) {
                found = true;
                EXPECT_EQ(each.hash, 2648703342) << name;
                EXPECT_TRUE(each.is_vararg) << name;
                // An empty return type is how the description reader gives a function without a
                // result.
                EXPECT_TRUE(each.return_type.empty()) << name;
            }
        }
        EXPECT_TRUE(found) << name;
    }
}

// The classes the library casts to; every one must be described, with its ancestors.
const char* const cast_targets =
    "AcceptDialog Animation AnimationLibrary AnimationMixer AnimationNode AnimationPlayer "
    "AnimationRootNode AnimationTree Area3D ArrayMesh AudioBusLayout AudioEffect "
    "AudioEffectInstance AudioListener2D AudioListener3D AudioSample AudioSamplePlayback "
    "AudioServer AudioStream AudioStreamPlayback AudioStreamPlayer BaseButton BaseMaterial3D "
    "BoxContainer BoxMesh BoxShape3D Button CallbackTweener Camera2D Camera3D CameraAttributes "
    "CanvasItem CanvasLayer CharacterBody3D CheckBox ClassDB CollisionObject3D "
    "CollisionShape3D ColorRect Compositor CompositorEffect CompressedTexture2D "
    "ConcavePolygonShape3D ConfigFile ConfirmationDialog Container Control "
    "ConvexPolygonShape3D CryptoKey Curve3D DirAccess DirectionalLight3D DisplayServer "
    "ENetConnection ENetMultiplayerPeer ENetPacketPeer EditorCommandPalette "
    "EditorContextMenuPlugin EditorDebuggerPlugin EditorDebuggerSession EditorDock "
    "EditorExportPlatform EditorExportPlugin EditorExportPreset EditorFileSystem "
    "EditorFileSystemDirectory EditorImportPlugin EditorInspector EditorInspectorPlugin "
    "EditorInterface EditorNode3DGizmo EditorNode3DGizmoPlugin EditorPaths EditorPlugin "
    "EditorProperty EditorResourceConversionPlugin EditorResourcePreview "
    "EditorResourcePreviewGenerator EditorResourceTooltipPlugin EditorSceneFormatImporter "
    "EditorScenePostImportPlugin EditorSelection EditorSettings EditorSyntaxHighlighter "
    "EditorToaster EditorTranslationParserPlugin EditorUndoRedoManager Engine Environment "
    "FileAccess FileSystemDock Font GeometryInstance3D GridContainer HBoxContainer HScrollBar "
    "HSlider Image ImageTexture Input InputEvent InputEventFromWindow InputEventMouse "
    "InputEventMouseMotion InputEventWithModifiers IntervalTweener KinematicCollision3D Label "
    "Label3D LabelSettings Light3D LineEdit Logger MainLoop MarginContainer Marker3D Material "
    "Mesh MeshConvexDecompositionSettings MeshInstance3D MultiMesh MultiplayerAPI "
    "MultiplayerPeer MultiplayerSpawner MultiplayerSynchronizer NativeMenu Node Node2D Node3D "
    "Node3DGizmo ORMMaterial3D OS OfflineMultiplayerPeer OmniLight3D OptionButton PackedScene "
    "PacketPeer PanelContainer Path3D PathFollow3D PhysicsBody3D PhysicsDirectBodyState3D "
    "PhysicsDirectSpaceState2D PhysicsDirectSpaceState3D PhysicsMaterial "
    "PhysicsPointQueryParameters2D PhysicsPointQueryParameters3D PhysicsRayQueryParameters2D "
    "PhysicsRayQueryParameters3D PhysicsServer3D PhysicsServer3DRenderingServerHandler "
    "PhysicsShapeQueryParameters2D PhysicsShapeQueryParameters3D PhysicsTestMotionParameters3D "
    "PhysicsTestMotionResult3D Popup PopupMenu PrimitiveMesh ProgressBar ProjectSettings "
    "RDAttachmentFormat RDFramebufferPass RDPipelineColorBlendState "
    "RDPipelineColorBlendStateAttachment RDPipelineDepthStencilState "
    "RDPipelineMultisampleState RDPipelineRasterizationState RDPipelineSpecializationConstant "
    "RDSamplerState RDShaderSPIRV RDShaderSource RDTextureFormat RDTextureView RDUniform "
    "RDVertexAttribute Range RayCast3D RenderData RenderSceneBuffers "
    "RenderSceneBuffersConfiguration RenderSceneData RenderingDevice RenderingServer "
    "ResourceFormatLoader ResourceImporter ResourceLoader SceneMultiplayer "
    "SceneReplicationConfig SceneTree SceneTreeTimer Script ScriptBacktrace ScriptCreateDialog "
    "ScriptEditor ScriptEditorBase ScriptLanguage ScrollBar ScrollContainer Shader "
    "ShaderMaterial Shape3D Shortcut Skeleton3D SkeletonModifier3D Skin SkinReference Sky "
    "Slider SphereShape3D SpotLight3D SpringArm3D Sprite3D SpriteBase3D StandardMaterial3D "
    "StaticBody3D StyleBox SubViewport SubViewportContainer SubtweenTweener SyntaxHighlighter "
    "TLSOptions TextEdit TextServer Texture Texture2D TextureRect Theme Timer TriangleMesh "
    "Tween Tweener UndoRedo VBoxContainer VScrollBar Viewport ViewportTexture VisualInstance3D "
    "Window World2D World3D WorldEnvironment X509Certificate "
    "GodotInstance";

// Follows the parents by name and writes them down, nearest first: SceneTree gives "SceneTree <
// MainLoop < Object". A class that is not described, or has no parent, gives its bare name.
std::string ChainOf(std::string_view name) {
    std::string chain(name);
    const bindgen::Class* walk = Committed().find_class(name);
    while (walk != nullptr && !walk->inherits.empty()) {
        // The parent's name is added before the parent is looked up. If that parent is not
        // described, its name is still the last one in the chain and the walk stops there.
        chain += " < " + walk->inherits;
        walk = Committed().find_class(walk->inherits);
    }
    return chain;
}

TEST(CommittedDescription, EveryCastTargetIsDescribedDownToObject) {
    // The list is one string joined from many literals and split at spaces. Each literal but the
    // last must end in a space; otherwise two names run together and the lookup below fails for
    // the joined name.
    std::istringstream names(cast_targets);
    std::string name;
    std::size_t count = 0;
    while (names >> name) {
        ++count;
        ASSERT_NE(Committed().find_class(name), nullptr) << name;
        // Takes the last six characters, the length of "Object". This shows that the walk arrived
        // at the root without a gap, but not which classes it passed; RealParents compares whole
        // chains.
        EXPECT_EQ(ChainOf(name).substr(ChainOf(name).size() - 6), "Object") << ChainOf(name);
    }
    // Notices a name that was dropped or added by accident. A deliberate change of the list has to
    // change this number as well.
    EXPECT_EQ(count, 243u);
}

// Whole chains are compared, so a class inserted, removed or renamed anywhere between the first
// name and Object fails, even though the chain would still end in Object.
TEST(CommittedDescription, RealParents) {
    const char* const chains[] = {
        "AnimationPlayer < AnimationMixer < Node < Object",
        "Area3D < CollisionObject3D < Node3D < Node < Object",
        "CharacterBody3D < PhysicsBody3D < CollisionObject3D < Node3D < Node < Object",
        "CheckBox < Button < BaseButton < Control < CanvasItem < Node < Object",
        "CompressedTexture2D < Texture2D < Texture < Resource < RefCounted < Object",
        "ConfirmationDialog < AcceptDialog < Window < Viewport < Node < Object",
        "ENetMultiplayerPeer < MultiplayerPeer < PacketPeer < RefCounted < Object",
        "EditorImportPlugin < ResourceImporter < RefCounted < Object",
        "HSlider < Slider < Range < Control < CanvasItem < Node < Object",
        "InputEventMouseMotion < InputEventMouse < InputEventWithModifiers < "
        "InputEventFromWindow < InputEvent < Resource < RefCounted < Object",
        "ORMMaterial3D < BaseMaterial3D < Material < Resource < RefCounted < Object",
        "PopupMenu < Popup < Window < Viewport < Node < Object",
        "SceneTree < MainLoop < Object",
        "SceneMultiplayer < MultiplayerAPI < RefCounted < Object",
        "Sprite3D < SpriteBase3D < GeometryInstance3D < VisualInstance3D < Node3D < Node < Object",
        "SubtweenTweener < Tweener < RefCounted < Object",
        "VBoxContainer < BoxContainer < Container < Control < CanvasItem < Node < Object",
    };
    for (const char* chain : chains) {
        // The class to look up is the text before the first space, "AnimationPlayer" for the first
        // row, so each row states its class only once.
        const std::string name = std::string(chain).substr(0, std::string(chain).find(' '));
        EXPECT_EQ(ChainOf(name), chain);
    }
    // One class on each side of the flag: FileAccess descends from RefCounted, Node does not.
    EXPECT_TRUE(Committed().find_class("FileAccess")->is_refcounted);
    EXPECT_FALSE(Committed().find_class("Node")->is_refcounted);
    // The engine marks classes that exist only in its editor builds with this type.
    EXPECT_EQ(Committed().find_class("EditorPlugin")->api_type, "editor");
}

// A method of the class or of the nearest of its parents that has it.
const bindgen::Method* FindInherited(std::string_view class_name, std::string_view method) {
    // Starts at the class itself, so its own method wins over one of the same name in a parent.
    // The walk ends at a class without a parent, or at a parent that is not described, and the
    // result is then null.
    for (const bindgen::Class* walk = Committed().find_class(class_name); walk != nullptr;
         walk = walk->inherits.empty() ? nullptr : Committed().find_class(walk->inherits)) {
        if (const bindgen::Method* found = FindMethod(walk->name, method)) {
            return found;
        }
    }
    return nullptr;
}

// A property's setter takes a value of the width its getter gives. The engine's own types may
// differ (Node.name is set from a String and read as a StringName); the widths of one type may
// not.
TEST(CommittedDescription, PropertySettersTakeWhatTheirGettersGive) {
    // Counts the pairs that were really compared, since the loop leaves out many properties for
    // different reasons.
    std::size_t compared = 0;
    // Disagreements are collected instead of failing one by one, so a single run names all of
    // them.
    std::vector<std::string> disagreeing;
    for (const bindgen::Class& each : Committed().classes) {
        for (const bindgen::Property& property : each.properties) {
            // An empty name means that the property has no such accessor, so there is no pair to
            // compare.
            if (property.setter.empty() || property.getter.empty()) {
                continue;
            }
            // A property may be listed on one class while its accessors belong to a parent, so the
            // lookup has to climb.
            const bindgen::Method* setter = FindInherited(each.name, property.setter);
            const bindgen::Method* getter = FindInherited(each.name, property.getter);
            // Properties whose accessors cannot be compared are passed over: one is not described,
            // the setter takes nothing or the getter gives nothing. These checks come before
            // back() and the dereference below, which need an argument and a result.
            if (setter == nullptr || getter == nullptr || setter->arguments.empty() ||
                !getter->return_value) {
                continue;
            }
            // The value is the last argument, not the first: setters shared by several properties
            // take an index before it.
            const bindgen::TypeRef& taken = setter->arguments.back().type;
            const bindgen::TypeRef& given = *getter->return_value;
            if (taken.type != given.type) {
                continue;
            }
            ++compared;
            // With the type equal, meta tells the width, such as int32 against int64 for an int. A
            // difference here would give a property whose setter and getter use different C++
            // types.
            if (taken.meta != given.meta) {
                // Gives the class, the property and both sides, in the form "Class.property:
                // int/int32 against int/int64".
                disagreeing.push_back(each.name + "." + property.name + ": " + taken.type + "/" +
                                      taken.meta + " against " + given.type + "/" + given.meta);
            }
        }
    }
    // Keeps the test from passing on nothing: if the conditions above left out every property, the
    // list of disagreements would be empty too.
    EXPECT_GT(compared, 100u);
    // Comparing with an empty vector makes a failure print the entries, which a bare check for
    // emptiness would not.
    EXPECT_EQ(disagreeing, std::vector<std::string>{});
}

// The description lists only what the engine has, as its class reference gives it.
TEST(CommittedDescription, MethodsAsTheEngineHasThem) {
    // In the engine these two belong to Time. FindMethod would also give null if OS itself were
    // missing, but ClassMethodHashesTheLibraryLinks looks up two OS methods and would fail in that
    // case.
    EXPECT_EQ(FindMethod("OS", "get_ticks_msec"), nullptr);
    EXPECT_EQ(FindMethod("OS", "get_ticks_usec"), nullptr);
    const bindgen::Method* text = FindMethod("FileAccess", "get_as_text");
    ASSERT_NE(text, nullptr);
    // Exactly one argument, checked before the first one is read.
    ASSERT_EQ(text->arguments.size(), 1u);
    EXPECT_EQ(text->arguments[0].name, "skip_cr");
    EXPECT_EQ(text->arguments[0].type.type, "bool");
    // Defaults are kept as the text the description gives, so this is the word "false" and not a
    // flag.
    EXPECT_EQ(text->arguments[0].default_value, "false");
    EXPECT_EQ(text->hash, 1162154673);
}

} // namespace
