// Virtual signatures of the wrappers generated from the committed description: a game override
// takes and gives the library's values, the ones the methods take and give, never the engine's
// raw layouts of texts, containers or math values.
#include "description.h"
#include "emit.h"
#include "helpers.h"
#include "selection.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace virtual_values_cases {
namespace {

using bindgen_test::ReadText;

bindgen::FileSet GenerateEngine() {
    const std::filesystem::path source =
        std::filesystem::path(GD_SOURCE_DIR) / "api/extension_api.json";
    const bindgen::Description description =
        bindgen::ReadDescription(ReadText(source), source.filename().string());
    return bindgen::Emit(description, bindgen::AllClasses(description), {});
}

TEST(VirtualValues, NoSignatureNamesARawLayoutTheMethodsMapToALibraryValue) {
    // The raw layouts a method never takes either: RID, Basis and Transform3D stay raw there too,
    // and engine memory keeps the native structure inside its view.
    const std::regex raw(
        "::gd::api::(String|StringName|NodePath|Array|Dictionary|Callable|Signal|Packed\\w+|"
        "Vector[234]i?|Rect2i?|Transform2D|Plane|Quaternion|AABB|Color|Projection)\\b");
    const bindgen::FileSet files = GenerateEngine();
    std::size_t signatures = 0;
    for (const auto& [name, text] : files) {
        if (name.find("/declaration.h") == std::string::npos) {
            continue;
        }
        std::size_t at = 0;
        while ((at = text.find("using Signature = ", at)) != std::string::npos) {
            const std::string line = text.substr(at, text.find('\n', at) - at);
            ++signatures;
            EXPECT_FALSE(std::regex_search(line, raw)) << name << ": " << line;
            at += line.size();
        }
    }
    EXPECT_GT(signatures, 40u); // the scan saw the virtuals, not an empty tree
}

TEST(VirtualValues, TextsVectorsAndContainersAreTheLibrarys) {
    struct Row {
        std::string file;
        std::string line;
    };
    const Row rows[] = {
        {"classdb/CollisionObject3D/declaration.h",
         "using Signature = void(::gd::Camera3D, ::gd::InputEvent, ::gd::Vector3, ::gd::Vector3, "
         "std::int32_t);"},
        {"classdb/Logger/declaration.h",
         "using Signature = void(::gd::String::Unicode, ::gd::String::Unicode, std::int32_t, "
         "::gd::String::Unicode, ::gd::String::Unicode, bool, std::int32_t, "
         "::gd::Array::Contains<::gd::Array::ObjectElement<::gd::ScriptBacktrace>>);"},
        {"classdb/Logger/declaration.h", "using Signature = void(::gd::String::Unicode, bool);"},
        {"classdb/EditorPlugin/declaration.h", "using Signature = ::gd::String::Unicode();"},
        {"classdb/EditorExportPlugin/declaration.h", "using Signature = ::gd::String::Unicode();"},
        {"classdb/EditorNode3DGizmo/declaration.h",
         "using Signature = ::gd::Packed::Array<std::int32_t>(::gd::Camera3D, "
         "::gd::Array::Contains<::gd::Plane>);"},
        {"classdb/EditorNode3DGizmo/declaration.h",
         "using Signature = void(::gd::Packed::Array<std::int32_t>, "
         "::gd::Array::Contains<::gd::Transform3D>, bool);"},
        {"classdb/EditorTranslationParserPlugin/declaration.h",
         "using Signature = ::gd::Array::Contains<::gd::Packed::Strings>(::gd::String::Unicode);"},
        {"classdb/Control/declaration.h", "using Signature = ::gd::Vector2();"},
        {"classdb/Control/declaration.h", "using Signature = bool(::gd::Vector2);"},
        {"classdb/Node/declaration.h", "using Signature = ::gd::Packed::Strings();"},
        // What the methods keep raw, a virtual keeps raw too.
        {"classdb/Resource/declaration.h", "using Signature = ::gd::api::RID();"},
    };
    const bindgen::FileSet files = GenerateEngine();
    for (const Row& row : rows) {
        const auto found = files.find(row.file);
        ASSERT_NE(found, files.end()) << row.file;
        EXPECT_NE(found->second.find(row.line), std::string::npos) << row.file << " lacks:\n"
                                                                   << row.line;
    }
}

} // namespace
} // namespace virtual_values_cases
