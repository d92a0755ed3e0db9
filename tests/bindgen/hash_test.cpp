// The engine's hash rule: every value the engine is known to give comes out of the tool, the
// default-value forms hash as the engine's variants do, and the description rewrite touches
// nothing but hash numbers.
#include "generator.h"
#include "hash.h"
#include "hash_check.h"
#include "helpers.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace hash_cases {
namespace {

using methodhash::Signature;

constexpr unsigned Const = 1;
constexpr unsigned Vararg = 2;
constexpr unsigned Static = 4;
constexpr const char* kNone = nullptr;

struct Row {
    const char* method;
    const char* result;
    std::vector<std::string> arguments;
    std::vector<std::string> defaults;
    unsigned flags;
    std::uint32_t hash;
};

Signature SignatureOf(const Row& row) {
    Signature signature;
    if (row.result != nullptr) {
        signature.return_type = row.result;
    }
    signature.argument_types = row.arguments;
    signature.default_values = row.defaults;
    signature.is_const = (row.flags & Const) != 0;
    signature.is_vararg = (row.flags & Vararg) != 0;
    signature.is_static = (row.flags & Static) != 0;
    return signature;
}

// Class methods with the hash the engine gives them.
const Row kClassMethods[] = {
    {"Object.get_class", "String", {}, {}, Const, 201670096u},
    {"Object.is_class", "bool", {"String"}, {}, Const, 3927539163u},
    {"Object.set", kNone, {"StringName", "Variant"}, {}, 0, 3776071444u},
    {"Object.get", "Variant", {"StringName"}, {}, Const, 2760726917u},
    {"Object.set_indexed", kNone, {"NodePath", "Variant"}, {}, 0, 3500910842u},
    {"Object.get_indexed", "Variant", {"NodePath"}, {}, Const, 4006125091u},
    {"Object.get_property_list", "typedarray::Dictionary", {}, {}, Const, 3995934104u},
    {"Object.get_method_list", "typedarray::Dictionary", {}, {}, Const, 3995934104u},
    {"Object.property_can_revert", "bool", {"StringName"}, {}, Const, 2619796661u},
    {"Object.property_get_revert", "Variant", {"StringName"}, {}, Const, 2760726917u},
    {"Object.notification", kNone, {"int", "bool"}, {"false"}, 0, 4023243586u},
    {"Object.to_string", "String", {}, {}, 0, 2841200299u},
    {"Object.get_instance_id", "int", {}, {}, Const, 3905245786u},
    {"Object.set_script", kNone, {"Variant"}, {}, 0, 1114965689u},
    {"Object.get_script", "Variant", {}, {}, Const, 1214101251u},
    {"Object.set_meta", kNone, {"StringName", "Variant"}, {}, 0, 3776071444u},
    {"Object.remove_meta", kNone, {"StringName"}, {}, 0, 3304788590u},
    {"Object.get_meta", "Variant", {"StringName", "Variant"}, {"null"}, Const, 3990617847u},
    {"Object.has_meta", "bool", {"StringName"}, {}, Const, 2619796661u},
    {"Object.get_meta_list", "typedarray::StringName", {}, {}, Const, 3995934104u},
    {"Object.add_user_signal", kNone, {"String", "Array"}, {"[]"}, 0, 85656714u},
    {"Object.has_user_signal", "bool", {"StringName"}, {}, Const, 2619796661u},
    {"Object.remove_user_signal", kNone, {"StringName"}, {}, 0, 3304788590u},
    {"Object.emit_signal", "enum::Error", {"StringName"}, {}, Vararg, 4047867050u},
    {"Object.call", "Variant", {"StringName"}, {}, Vararg, 3400424181u},
    {"Object.call_deferred", "Variant", {"StringName"}, {}, Vararg, 3400424181u},
    {"Object.set_deferred", kNone, {"StringName", "Variant"}, {}, 0, 3776071444u},
    {"Object.callv", "Variant", {"StringName", "Array"}, {}, 0, 1260104456u},
    {"Object.has_method", "bool", {"StringName"}, {}, Const, 2619796661u},
    {"Object.get_method_argument_count", "int", {"StringName"}, {}, Const, 2458036349u},
    {"Object.has_signal", "bool", {"StringName"}, {}, Const, 2619796661u},
    {"Object.get_signal_list", "typedarray::Dictionary", {}, {}, Const, 3995934104u},
    {"Object.get_signal_connection_list",
     "typedarray::Dictionary",
     {"StringName"},
     {},
     Const,
     3147814860u},
    {"Object.get_incoming_connections", "typedarray::Dictionary", {}, {}, Const, 3995934104u},
    {"Object.connect", "enum::Error", {"StringName", "Callable", "int"}, {"0"}, 0, 1518946055u},
    {"Object.disconnect", kNone, {"StringName", "Callable"}, {}, 0, 1874754934u},
    {"Object.is_connected", "bool", {"StringName", "Callable"}, {}, Const, 768136979u},
    {"Object.has_connections", "bool", {"StringName"}, {}, Const, 2619796661u},
    {"Object.set_block_signals", kNone, {"bool"}, {}, 0, 2586408642u},
    {"Object.is_blocking_signals", "bool", {}, {}, Const, 36873697u},
    {"Object.notify_property_list_changed", kNone, {}, {}, 0, 3218959716u},
    {"Object.set_message_translation", kNone, {"bool"}, {}, 0, 2586408642u},
    {"Object.can_translate_messages", "bool", {}, {}, Const, 36873697u},
    {"Object.tr", "String", {"StringName", "StringName"}, {"&\"\""}, Const, 1195764410u},
    {"Object.tr_n",
     "String",
     {"StringName", "StringName", "int", "StringName"},
     {"&\"\""},
     Const,
     162698058u},
    {"Object.get_translation_domain", "StringName", {}, {}, Const, 2002593661u},
    {"Object.set_translation_domain", kNone, {"StringName"}, {}, 0, 3304788590u},
    {"Object.is_queued_for_deletion", "bool", {}, {}, Const, 36873697u},
    {"Object.cancel_free", kNone, {}, {}, 0, 3218959716u},
    {"RefCounted.init_ref", "bool", {}, {}, 0, 2240911060u},
    {"RefCounted.reference", "bool", {}, {}, 0, 2240911060u},
    {"RefCounted.unreference", "bool", {}, {}, 0, 2240911060u},
    {"RefCounted.get_reference_count", "int", {}, {}, Const, 3905245786u},
    {"GodotInstance.start", "bool", {}, {}, 0, 2240911060u},
    {"GodotInstance.is_started", "bool", {}, {}, 0, 2240911060u},
    {"GodotInstance.iteration", "bool", {}, {}, 0, 2240911060u},
    {"GodotInstance.focus_in", kNone, {}, {}, 0, 3218959716u},
    {"GodotInstance.focus_out", kNone, {}, {}, 0, 3218959716u},
    {"GodotInstance.pause", kNone, {}, {}, 0, 3218959716u},
    {"GodotInstance.resume", kNone, {}, {}, 0, 3218959716u},
    {"OS.get_thread_caller_id", "int", {}, {}, Const, 3905245786u},
    {"OS.get_main_thread_id", "int", {}, {}, Const, 3905245786u},
    {"ResourceLoader.load",
     "Resource",
     {"String", "String", "enum::ResourceLoader.CacheMode"},
     {"\"\"", "1"},
     0,
     3358495409u},
    {"Engine.get_main_loop", "MainLoop", {}, {}, Const, 1016888095u},
    {"SceneTree.get_root", "Window", {}, {}, Const, 1757182445u},
    {"Node.add_child",
     kNone,
     {"Node", "bool", "enum::Node.InternalMode"},
     {"false", "0"},
     0,
     3863233950u},
    {"PackedScene.instantiate",
     "Node",
     {"enum::PackedScene.GenEditState"},
     {"0"},
     Const,
     2628778455u},
    {"PackedScene.pack", "enum::Error", {"Node"}, {}, 0, 2584678054u},
    {"PackedScene.can_instantiate", "bool", {}, {}, Const, 36873697u},
    {"PackedScene.get_state", "SceneState", {}, {}, Const, 3479783971u},
    {"AnimationPlayer.play",
     kNone,
     {"StringName", "float", "float", "bool"},
     {"&\"\"", "-1", "1.0", "false"},
     0,
     3118260607u},
    {"FileAccess.get_path", "String", {}, {}, Const, 201670096u},
    {"FileAccess.get_length", "int", {}, {}, Const, 3905245786u},
    {"FileAccess.get_position", "int", {}, {}, Const, 3905245786u},
    {"FileAccess.seek", kNone, {"int"}, {}, 0, 1286410249u},
    {"FileAccess.get_buffer", "PackedByteArray", {"int"}, {}, Const, 4131300905u},
    {"FileAccess.store_buffer", "bool", {"PackedByteArray"}, {}, 0, 114037665u},
    {"FileAccess.get_error", "enum::Error", {}, {}, Const, 3185525595u},
    {"FileAccess.close", kNone, {}, {}, 0, 3218959716u},
    {"FileAccess.get_modified_time", "int", {"String"}, {}, Static, 1597066294u},
    {"DirAccess.list_dir_begin", "enum::Error", {}, {}, 0, 166280745u},
    {"DirAccess.get_next", "String", {}, {}, 0, 2841200299u},
    {"DirAccess.list_dir_end", kNone, {}, {}, 0, 3218959716u},
    {"Node3D.look_at",
     kNone,
     {"Vector3", "Vector3", "bool"},
     {"Vector3(0, 1, 0)", "false"},
     0,
     2882425029u},
    {"Input.get_vector",
     "Vector2",
     {"StringName", "StringName", "StringName", "StringName", "float"},
     {"-1.0"},
     Const,
     2479607902u},
    {"Node.set_name", kNone, {"String"}, {}, 0, 83702148u},
    {"Node.get_node", "Node", {"NodePath"}, {}, Const, 2734337346u},
    {"FileAccess.open",
     "FileAccess",
     {"String", "enum::FileAccess.ModeFlags"},
     {},
     Static,
     1247358404u},
    {"SceneTree.create_timer",
     "SceneTreeTimer",
     {"float", "bool", "bool", "bool"},
     {"true", "false", "false"},
     0,
     2709170273u},
    {"ENetMultiplayerPeer.create_client",
     "enum::Error",
     {"String", "int", "int", "int", "int", "int"},
     {"0", "0", "0", "0"},
     0,
     2327163476u},
    // Object arguments and results hash their class name, "Object" included.
    {"Engine.get_singleton", "Object", {"StringName"}, {}, Const, 1371597918u},
    {"Engine.register_singleton", kNone, {"StringName", "Object"}, {}, 0, 965313290u},
    // An empty node path has no data and hashes as 0.
    {"SceneTree.get_multiplayer",
     "MultiplayerAPI",
     {"NodePath"},
     {"NodePath(\"\")"},
     Const,
     3453401404u},
    {"SceneTree.set_multiplayer",
     kNone,
     {"MultiplayerAPI", "NodePath"},
     {"NodePath(\"\")"},
     0,
     2385607013u},
    // Virtuals follow the same rule.
    {"Node._process", kNone, {"float"}, {}, 0, 373806689u},
    {"Node._ready", kNone, {}, {}, 0, 3218959716u},
};

TEST(MethodHashRule, ClassMethodsGiveTheEnginesHashes) {
    for (const Row& row : kClassMethods) {
        EXPECT_EQ(methodhash::ClassMethodHash(SignatureOf(row)), row.hash) << row.method;
    }
}

TEST(MethodHashRule, BuiltinMethodsAndUtilityFunctionsGiveTheEnginesHashes) {
    const Row builtin[] = {
        {"Array.size", "int", {}, {}, Const, 3173160232u},
        {"Array.resize", "int", {"int"}, {}, 0, 848867239u},
        {"Array.is_read_only", "bool", {}, {}, Const, 3918633141u},
        {"Array.make_read_only", kNone, {}, {}, 0, 3218959716u},
        {"Callable.get_method", "StringName", {}, {}, Const, 1825232092u},
        {"Callable.get_bound_arguments", "Array", {}, {}, Const, 4144163970u},
        {"Callable.callv", "Variant", {"Array"}, {}, Const, 413578926u},
        {"Callable.bindv", "Callable", {"Array"}, {}, 0, 3564560322u},
        {"Callable.call_deferred", kNone, {}, {}, Const | Vararg, 3286317445u},
        {"Dictionary.keys", "Array", {}, {}, Const, 4144163970u},
        {"Dictionary.has", "bool", {"Variant"}, {}, Const, 3680194679u},
        {"Dictionary.erase", "bool", {"Variant"}, {}, 0, 1776646889u},
        {"Signal.connect", "int", {"Callable", "int"}, {}, 0, 979702392u},
        {"Signal.disconnect", kNone, {"Callable"}, {}, 0, 3470848906u},
        {"Signal.get_object", "Object", {}, {}, Const, 4008621732u},
        {"String.substr", "String", {"int", "int"}, {}, Const, 787537301u},
        {"String.casecmp_to", "int", {"String"}, {}, Const, 2920860731u},
        // Not const in the engine: only so does it give the engine's hash.
        {"PackedByteArray.duplicate", "PackedByteArray", {}, {}, 0, 851781288u},
    };
    for (const Row& row : builtin) {
        EXPECT_EQ(methodhash::BuiltinMethodHash(SignatureOf(row)), row.hash) << row.method;
    }
    Row duplicate_const = builtin[std::size(builtin) - 1];
    duplicate_const.flags = Const;
    EXPECT_NE(methodhash::BuiltinMethodHash(SignatureOf(duplicate_const)), 851781288u);

    for (const char* name :
         {"print", "print_rich", "printerr", "print_verbose", "push_error", "push_warning"}) {
        const Row print = {name, kNone, {"Variant"}, {}, Vararg, 2648703342u};
        EXPECT_EQ(methodhash::UtilityFunctionHash(SignatureOf(print)), print.hash) << name;
    }
}

TEST(MethodHashRule, EverySignatureFactChangesTheHash) {
    const Row base = {"f", "int", {"Node", "enum::Node.ProcessMode"}, {"0"}, Const, 0};
    const std::uint32_t reference = methodhash::ClassMethodHash(SignatureOf(base));
    std::vector<Row> changed(8, base);
    changed[0].result = kNone;
    changed[1].result = "Variant";
    changed[2].arguments[0] = "Node3D";
    changed[3].arguments[1] = "enum::Node.InternalMode";
    changed[4].defaults = {"1"};
    changed[5].defaults = {};
    changed[6].flags = 0;
    changed[7].flags = Const | Vararg;
    for (std::size_t index = 0; index < changed.size(); ++index) {
        EXPECT_NE(methodhash::ClassMethodHash(SignatureOf(changed[index])), reference) << index;
    }
    // The static flag and argument metadata are no part of a class method's hash.
    Row as_static = base;
    as_static.flags = Const | Static;
    EXPECT_EQ(methodhash::ClassMethodHash(SignatureOf(as_static)), reference);
}

TEST(MethodHashRule, TypesReachTheHashAsTheEngineSeesThem) {
    const std::pair<const char*, methodhash::HashedType> cases[] = {
        {"Variant", {0, ""}},
        {"int", {2, ""}},
        {"PackedVector4Array", {38, ""}},
        {"Object", {24, "Object"}},
        {"Node", {24, "Node"}},
        {"enum::Node.ProcessMode", {2, "Node.ProcessMode"}},
        {"bitfield::MethodFlags", {2, "MethodFlags"}},
        {"enum::Error", {2, "Error"}},
        {"typedarray::Node", {28, ""}},
        {"typeddictionary::StringName;Variant", {27, ""}},
        {"const uint8_t*", {2, ""}},
        {"AudioFrame*", {2, ""}},
    };
    for (const auto& [type, expected] : cases) {
        const methodhash::HashedType hashed = methodhash::DescribeType(type);
        EXPECT_EQ(hashed.variant_type, expected.variant_type) << type;
        EXPECT_EQ(hashed.class_name, expected.class_name) << type;
    }
}

TEST(MethodHashRule, DefaultValuesHashAsTheEnginesVariants) {
    using methodhash::DefaultValueHash;
    using methodhash::FinalMix;
    using methodhash::Step;
    EXPECT_EQ(DefaultValueHash("null"), 0u);
    EXPECT_EQ(DefaultValueHash("false"), 0u);
    EXPECT_EQ(DefaultValueHash("true"), 1u);
    EXPECT_EQ(DefaultValueHash("\"\""), 5381u);
    EXPECT_EQ(DefaultValueHash("&\"\""), 5381u);
    EXPECT_EQ(DefaultValueHash("\"ab\""), (5381u * 33 + 'a') * 33 + 'b');
    EXPECT_EQ(DefaultValueHash("&\"ab\""), DefaultValueHash("\"ab\""));
    EXPECT_EQ(DefaultValueHash("\"a\\\"b\""), methodhash::TextHash("a\"b"));
    EXPECT_EQ(DefaultValueHash("NodePath(\"\")"), 0u);
    EXPECT_EQ(DefaultValueHash("NodePath(\"a/b\")"),
              methodhash::TextHash("a") ^ methodhash::TextHash("b"));
    EXPECT_EQ(DefaultValueHash("[]"), FinalMix(Step(28)));
    EXPECT_EQ(DefaultValueHash("Array[StringName]([])"), FinalMix(Step(28)));
    EXPECT_EQ(DefaultValueHash("[1, true]"),
              FinalMix(Step(1, Step(methodhash::IntegerHash(1), Step(28)))));
    EXPECT_EQ(DefaultValueHash("{}"), FinalMix(Step(27)));
    EXPECT_EQ(DefaultValueHash("Dictionary[StringName, int]({})"), FinalMix(Step(27)));
    EXPECT_EQ(DefaultValueHash("PackedStringArray()"), Step(0, Step(0)));
    EXPECT_EQ(DefaultValueHash("RID()"), methodhash::IntegerHash(0));
    EXPECT_EQ(DefaultValueHash("Callable()"), FinalMix(Step(0, Step(0, 0))));
    // An integer literal is an int even where the parameter is a float.
    EXPECT_EQ(DefaultValueHash("-1"), methodhash::IntegerHash(static_cast<std::uint64_t>(-1)));
    EXPECT_NE(DefaultValueHash("-1"), DefaultValueHash("-1.0"));
    EXPECT_EQ(DefaultValueHash("1.0"), methodhash::DoubleHash(1.0));
    EXPECT_EQ(DefaultValueHash("0.0"), DefaultValueHash("-0.0"));
    EXPECT_EQ(methodhash::DoubleHash(std::numeric_limits<double>::quiet_NaN()),
              methodhash::DoubleHash(-std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(DefaultValueHash("nan"), methodhash::DoubleHash(std::nan("1")));
    EXPECT_EQ(DefaultValueHash("inf"),
              methodhash::DoubleHash(std::numeric_limits<double>::infinity()));
    // Vectors hash their components as single-precision floats unless the engine is a
    // double-precision build; integer vectors as 32-bit integers; colours always as floats.
    EXPECT_EQ(DefaultValueHash("Vector3(0, 1, 0)"),
              FinalMix(methodhash::FloatHash(
                  0.0f, methodhash::FloatHash(1.0f, methodhash::FloatHash(0.0f)))));
    EXPECT_EQ(DefaultValueHash("Vector2(0, -0)"), DefaultValueHash("Vector2(0, 0)"));
    EXPECT_NE(DefaultValueHash("Vector2(0.1, 0)"),
              DefaultValueHash("Vector2(0.1, 0)", methodhash::Precision::Double));
    EXPECT_EQ(DefaultValueHash("Color(1, 1, 1, 1)"),
              DefaultValueHash("Color(1, 1, 1, 1)", methodhash::Precision::Double));
    EXPECT_EQ(DefaultValueHash("Vector2i(-1, 2)"), FinalMix(Step(2, Step(0xFFFFFFFFu))));
    EXPECT_EQ(DefaultValueHash("Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)"),
              DefaultValueHash(" Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0) "));
    // A text in UTF-8 hashes its code points.
    EXPECT_EQ(methodhash::TextHash("\xC3\xA9"), 5381u * 33 + 0xE9);

    for (const char* unknown : {"Vector2(1)", "Vector2i(0.5, 1)", "Frob()", "{\"a\": 1}", "\"open",
                                "Signal()", "99999999999999999999", "1.2.3"}) {
        EXPECT_THROW(DefaultValueHash(unknown), methodhash::HashError) << unknown;
    }
}

TEST(DescriptionRewrite, ReplacesOnlyHashNumbersAndAddsMissingOnes) {
    const std::string before = R"json({
	"header": {"precision": "single", "note": "hash 5 stays"},
	"utility_functions": [
		{"name": "print", "is_vararg": true, "hash": 1, "arguments": [{"name": "arg1", "type": "Variant"}]}
	],
	"builtin_classes": [
		{
			"name": "Array",
			"methods": [
				{
					"name": "size",
					"return_type": "int",
					"is_const": true,
					"hash": 3173160232
				}
			]
		}
	],
	"classes": [
		{
			"name": "Node",
			"hash": 7,
			"methods": [
				{
					"name": "set_name",
					"is_const": false,
					"hash":   429208201 ,
					"arguments": [{"name": "name", "type": "String", "hash": 3}]
				},
				{
					"name": "get_node",
					"is_const": true,
					"return_value": {"type": "Node"},
					"arguments": [{"name": "path", "type": "NodePath"}]
				}
			]
		}
	]
})json";
    bindgen::RewriteReport report;
    const std::string after = bindgen::RewriteHashes(before, "test.json", report);
    EXPECT_EQ(report.checked, 4u);
    EXPECT_EQ(report.changed, 2u);
    EXPECT_EQ(report.added, 1u);
    EXPECT_TRUE(report.unhashable.empty());
    std::string expected = before;
    auto replace = [&expected](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("\"hash\": 1,", "\"hash\": 2648703342,");
    replace("\"hash\":   429208201 ,", "\"hash\":   83702148 ,");
    replace("\"name\": \"get_node\",", "\"name\": \"get_node\",\n\t\t\t\t\t\"hash\": 2734337346,");
    EXPECT_EQ(after, expected);

    bindgen::RewriteReport again;
    EXPECT_EQ(bindgen::RewriteHashes(after, "test.json", again), after);
    EXPECT_EQ(again.changed + again.added, 0u);
}

TEST(DescriptionRewrite, LeavesWhatItCannotHashAndRefusesBrokenText) {
    const std::string text = R"json({"classes": [{"name": "A", "methods": [
	{"name": "f", "hash": 5,
	 "arguments": [{"name": "a", "type": "Signal", "default_value": "Signal()"}]}
]}]})json";
    bindgen::RewriteReport report;
    EXPECT_EQ(bindgen::RewriteHashes(text, "test.json", report), text);
    ASSERT_EQ(report.unhashable.size(), 1u);
    EXPECT_NE(report.unhashable[0].find("$.classes[0].methods[0] (f)"), std::string::npos)
        << report.unhashable[0];
    EXPECT_NE(report.unhashable[0].find("Signal()"), std::string::npos) << report.unhashable[0];

    bindgen::RewriteReport ignored;
    EXPECT_THROW(bindgen::RewriteHashes("{\"classes\": [", "broken.json", ignored),
                 bindgen::DescriptionError);
}

// Every method of the committed description, walked: a hash that is not the one its signature
// gives would be a null bind in the engine.
TEST(CommittedDescriptionHashes, EveryMethodHasTheHashOfItsSignature) {
    const std::filesystem::path path =
        std::filesystem::path(GD_SOURCE_DIR) / "api/extension_api.json";
    const bindgen::Description description =
        bindgen::ReadDescription(bindgen_test::ReadText(path), path.string());
    std::size_t methods = 0;
    for (const bindgen::Class& each : description.classes) {
        methods += each.methods.size();
    }
    EXPECT_GT(methods, 400u);
    for (const bindgen::HashDisagreement& each : bindgen::CheckHashes(description)) {
        ADD_FAILURE() << bindgen::Describe(each);
    }
    // The engine's signatures where the file once had others.
    const bindgen::BuiltinClass* bytes = description.find_builtin("PackedByteArray");
    ASSERT_NE(bytes, nullptr);
    bool found = false;
    for (const bindgen::BuiltinMethod& method : bytes->methods) {
        if (method.name == "duplicate") {
            found = true;
            EXPECT_FALSE(method.is_const);
            EXPECT_EQ(method.hash, 851781288);
        }
    }
    EXPECT_TRUE(found);
}

// The linking test's own description adds methods the engine lacks under the hash their
// signature gives, so its not-found case fails on the hash it asks with, not on a wrong number
// in the file.
TEST(CommittedDescriptionHashes, TheLinkingTestsDescriptionHasTheHashesOfItsSignatures) {
    const std::filesystem::path path =
        std::filesystem::path(GD_SOURCE_DIR) / "tests/linking/os_ticks_api.json";
    const std::string text = bindgen_test::ReadText(path);
    bindgen::RewriteReport report;
    EXPECT_EQ(bindgen::RewriteHashes(text, path.string(), report), text);
    EXPECT_EQ(report.checked, 2u);
    EXPECT_EQ(report.changed + report.added, 0u);
    EXPECT_TRUE(report.unhashable.empty());
}

class GeneratorHashCheck : public ::testing::Test {
protected:
    // The small fixture with one method's hash changed by hand.
    std::filesystem::path WithOneWrongHash() {
        std::string text = bindgen_test::ReadText(bindgen_test::Fixture("small.json"));
        const std::string stated = "\"hash\": 701218062";
        const std::size_t at = text.find(stated);
        EXPECT_NE(at, std::string::npos);
        text.replace(at, stated.size(), "\"hash\": 701218063");
        const std::filesystem::path path = folder_.path() / "edited.json";
        bindgen_test::WriteText(path, text);
        return path;
    }
    bindgen::Options OptionsFor(const std::filesystem::path& description) {
        bindgen::Options options;
        options.description = description;
        options.output = folder_.path() / "out";
        return options;
    }
    bindgen_test::ScratchFolder folder_;
};

TEST_F(GeneratorHashCheck, ADescriptionWithOneWrongHashIsRefusedNamingIt) {
    const bindgen::Options options = OptionsFor(WithOneWrongHash());
    try {
        bindgen::Generate(options);
        ADD_FAILURE() << "generated from a description with a wrong hash";
    } catch (const bindgen::DescriptionError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("1 method hash disagree"), std::string::npos) << message;
        EXPECT_NE(message.find("$.classes[0].methods[2]: Widget.set_mode: the description has "
                               "hash 701218063, its signature gives 701218062"),
                  std::string::npos)
            << message;
    }
    EXPECT_FALSE(std::filesystem::exists(options.output / "classdb"));
}

TEST_F(GeneratorHashCheck, TheSwitchTurnsTheRefusalIntoAWarning) {
    bindgen::Options options = OptionsFor(WithOneWrongHash());
    options.warn_on_hash_mismatch = true;
    const bindgen::Outcome outcome = bindgen::Generate(options);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_NE(outcome.warnings[0].find("warning: "), std::string::npos);
    EXPECT_NE(outcome.warnings[0].find("Widget.set_mode"), std::string::npos);
    EXPECT_GT(outcome.files.written, 0u);
    // The program prints it and still succeeds.
    const std::string command =
        std::string(GD_BINDGEN_PATH) + " --api " + options.description.string() + " --output " +
        (folder_.path() / "cli").string() + " --warn-hash-mismatch --quiet 2>" +
        (folder_.path() / "stderr.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(bindgen_test::ReadText(folder_.path() / "stderr.txt").find("Widget.set_mode"),
              std::string::npos);
    const std::string strict = std::string(GD_BINDGEN_PATH) + " --api " +
                               options.description.string() + " --output " +
                               (folder_.path() / "cli2").string() + " --quiet 2>/dev/null";
    EXPECT_NE(std::system(strict.c_str()), 0);
}

} // namespace
} // namespace hash_cases
