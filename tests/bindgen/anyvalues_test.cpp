// Dynamic values, dictionaries, packed arrays and error results in the generated declarations:
// the library's own types, with the description's defaults, for methods and for virtuals.
#include "description.h"
#include "emit.h"
#include "helpers.h"
#include "selection.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace anyvalues_cases {
namespace {

using bindgen_test::Fixture;
using bindgen_test::ReadText;

bindgen::FileSet GenerateText(const std::string& text, const std::string& name) {
    const bindgen::Description description = bindgen::ReadDescription(text, name);
    return bindgen::Emit(description, bindgen::AllClasses(description), {});
}

struct Row {
    std::string file;
    std::string line;
};

void ExpectLines(const bindgen::FileSet& files, std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        const auto found = files.find(row.file);
        ASSERT_NE(found, files.end()) << row.file << " was not generated";
        EXPECT_NE(found->second.find(row.line), std::string::npos)
            << row.file << " lacks:\n"
            << row.line << "\n--- it holds:\n"
            << found->second;
    }
}

TEST(LibraryValues, TheCommittedDescriptionsMethodsTakeAndGiveThem) {
    const std::filesystem::path engine =
        std::filesystem::path(GD_SOURCE_DIR) / "api/extension_api.json";
    const bindgen::FileSet files = GenerateText(ReadText(engine), "extension_api.json");
    ExpectLines(
        files,
        {
            // A variant parameter is the dynamic value; its "null" default is the Nil value.
            {"classdb/Object/declaration.h",
             "    ::gd::Any get_meta(const ::gd::String::Name& name, const ::gd::Any& default_ = "
             "{}) const;\n"},
            {"classdb/Object/declaration.h",
             "    void set_meta(const ::gd::String::Name& name, const ::gd::Any& value, "
             "std::source_location caller = std::source_location::current()) const;\n"},
            {"classdb/Object/Object.h",
             "    return ::gd::internal::CallMethod<::gd::Any>(methods["},
            // A variadic call's result is read into the dynamic value.
            {"classdb/Object/declaration.h",
             "    ::gd::Result<::gd::Any> call(const ::gd::String::Name& method, const "
             "Variadic&... variadic) const;\n"},
            // A dictionary result is the library's dictionary, read through the engine's.
            {"classdb/Engine/declaration.h",
             "    ::gd::Dictionary::Map<::gd::Any, ::gd::Any> get_version_info() const;\n"},
            {"classdb/Engine/Engine.h", "#include \"internal/classvalues_arrays_bodies.h\"\n"},
            {"classdb/EditorSettings/declaration.h",
             "    void add_property_info(const ::gd::Dictionary::Map<::gd::Any, ::gd::Any>& info"},
            // Packed arrays as the library's packed arrays, taken and given.
            {"classdb/Curve3D/declaration.h",
             "    ::gd::Packed::Array<::gd::Vector3> get_baked_points() const;\n"},
            {"classdb/MultiplayerAPI/declaration.h",
             "    ::gd::Packed::Array<std::int32_t> get_peers() const;\n"},
            {"classdb/SceneMultiplayer/declaration.h",
             "    ::gd::Result<void> send_auth(std::int32_t id, const ::gd::Packed::Bytes& data) "
             "const;\n"},
            {"classdb/OS/declaration.h",
             "    ::gd::Packed::Strings get_cmdline_user_args() const;\n"},
            // A virtual's variant argument and result are dynamic values too.
            {"classdb/AnimationMixer/declaration.h",
             "            using Signature = ::gd::Any(::gd::Animation, std::int32_t, ::gd::Any, "
             "std::uint64_t, std::int32_t);\n"},
        });
}

// The small description with a virtual that reports an error and methods whose variant
// defaults are a flag, an integer and a real.
std::string WithErrorVirtualAndDefaults() {
    nlohmann::json description = nlohmann::json::parse(ReadText(Fixture("small.json")));
    for (nlohmann::json& each : description["classes"]) {
        if (each["name"] != "Widget") {
            continue;
        }
        each["methods"].push_back({
            {"name", "_save"},
            {"is_const", false},
            {"is_vararg", false},
            {"is_static", false},
            {"is_virtual", true},
            {"hash", 1},
            {"arguments", {{{"name", "what"}, {"type", "Variant"}}}},
            {"return_value", {{"type", "enum::Error"}}},
        });
        each["methods"].push_back({
            {"name", "tune"},
            {"is_const", true},
            {"is_vararg", false},
            {"is_static", false},
            {"is_virtual", false},
            {"hash", 2},
            {"arguments",
             {{{"name", "flag"}, {"type", "Variant"}, {"default_value", "true"}},
              {{"name", "count"}, {"type", "Variant"}, {"default_value", "-3"}},
              {{"name", "ratio"}, {"type", "Variant"}, {"default_value", "0.25"}}}},
            {"return_value", {{"type", "bool"}}},
        });
    }
    return description.dump();
}

TEST(LibraryValues, VirtualErrorResultsAndVariantDefaults) {
    const bindgen::FileSet files = GenerateText(WithErrorVirtualAndDefaults(), "small.json");
    ExpectLines(
        files,
        {
            // A game implementation reports an error as the library's error value; the engine
            // gets its number, an integer, and the variant argument is a dynamic value.
            {"classdb/Widget/declaration.h",
             "            using Signature = ::gd::Result<void>(::gd::Any);\n"},
            {"classdb/Widget/declaration.h",
             "            static constexpr std::array<std::int32_t, 1> argument_types = {0};\n"
             "            static constexpr std::array<std::string_view, 1> argument_classes = "
             "{\"\"};\n"
             "            static constexpr std::int32_t result_type = 2;\n"},
            // Defaults that are a value become that dynamic value.
            {"classdb/Widget/declaration.h",
             "    bool tune(const ::gd::Any& flag = "
             "::gd::Any::New(true), const ::gd::Any& count = ::gd::Any::New(std::int64_t{-3}), "
             "const ::gd::Any& ratio = ::gd::Any::New(double{0.25})) const;\n"},
        });
}

// The committed description with Object methods taking and giving a signal and a transform with
// a default, as no engine method of the selection does.
std::string WithSignalMethod() {
    const std::filesystem::path engine =
        std::filesystem::path(GD_SOURCE_DIR) / "api/extension_api.json";
    nlohmann::json description = nlohmann::json::parse(ReadText(engine));
    for (nlohmann::json& each : description["classes"]) {
        if (each["name"] != "Object") {
            continue;
        }
        each["methods"].push_back({
            {"name", "place"},
            {"is_const", true},
            {"is_vararg", false},
            {"is_static", false},
            {"is_virtual", false},
            {"hash", 4},
            {"arguments",
             {{{"name", "at"},
               {"type", "Transform3D"},
               {"default_value", "Transform3D(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)"}}}},
            {"return_value", {{"type", "Basis"}}},
        });
        each["methods"].push_back({
            {"name", "relay"},
            {"is_const", true},
            {"is_vararg", false},
            {"is_static", false},
            {"is_virtual", false},
            {"hash", 3},
            {"arguments", {{{"name", "from"}, {"type", "Signal"}}}},
            {"return_value", {{"type", "Signal"}}},
        });
    }
    return description.dump();
}

TEST(LibraryValues, CallablesAndSignalsAreTheLibrarys) {
    const bindgen::FileSet files = GenerateText(WithSignalMethod(), "extension_api.json");
    ExpectLines(
        files,
        {
            {"classdb/Object/declaration.h",
             "    ::gd::Result<void> connect(const ::gd::String::Name& signal, const "
             "::gd::Callable::Function& callable, std::uint32_t flags = "
             "static_cast<std::uint32_t>(0)) const;\n"},
            {"classdb/Object/declaration.h",
             "    bool is_connected(const ::gd::String::Name& signal, const "
             "::gd::Callable::Function& callable) const;\n"},
            {"classdb/MultiplayerSpawner/declaration.h",
             "    ::gd::Callable::Function get_spawn_function() const;\n"},
            {"classdb/Object/declaration.h",
             "    ::gd::Signal::Any relay(const ::gd::Signal::Any& from) const;\n"},
            // A basis and a transform are the library's, their default read by the engine's rows.
            {"classdb/Object/declaration.h",
             "    ::gd::Basis place(const ::gd::Transform3D& at = "
             "::gd::internal::FromEngineComponents<::gd::Transform3D, float>(1, 2, 3, 4, 5, 6, 7, "
             "8, 9, 10, 11, 12)) const;\n"},
        });
}

} // namespace
} // namespace anyvalues_cases
