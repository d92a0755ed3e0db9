// Pointer arguments in the generated declarations: spans of the caller's elements for methods,
// engine memory views with their length argument for virtuals.
#include "description.h"
#include "emit.h"
#include "helpers.h"
#include "selection.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace pointer_cases {
namespace {

using bindgen_test::Fixture;
using bindgen_test::ReadText;

std::string Generated(const std::filesystem::path& source, const std::string& file) {
    const bindgen::Description description =
        bindgen::ReadDescription(ReadText(source), source.filename().string());
    const bindgen::FileSet files = bindgen::Emit(description, bindgen::AllClasses(description), {});
    const auto found = files.find(file);
    EXPECT_NE(found, files.end()) << file << " was not generated";
    return found == files.end() ? std::string() : found->second;
}

struct Row {
    std::filesystem::path source;
    std::string file;
    std::string line;
};

TEST(PointerArguments, BecomeBoundedMemory) {
    const std::filesystem::path engine =
        std::filesystem::path(GD_SOURCE_DIR) / "api/extension_api.json";
    const Row rows[] = {
        // The audio mix: the frame buffer's length is the "frames" argument, two places on.
        {engine, "classdb/AudioStreamPlayback/declaration.h",
         "            using Signature = std::int32_t(::gd::gdmemory::View<::gd::api::AudioFrame, "
         "2, std::int32_t>, float, std::int32_t);\n"},
        {engine, "classdb/AudioStreamPlayback/declaration.h",
         "            static constexpr bool is_required = true;\n"},
        // A pointer with no count after it is the one value the handler fills in.
        {Fixture("small.json"), "classdb/Widget/declaration.h",
         "            using Signature = ::gd::enums::Widget::Mode(::gd::Gadget, "
         "::gd::gdmemory::View<::gd::api::Frame>, "
         "::gd::Array::Contains<::gd::Array::ObjectElement<::gd::Gadget>>);\n"},
        // A method reads the caller's elements through a span; the element keeps its const.
        {Fixture("small.json"), "classdb/Widget/Widget.h",
         "inline void Widget::mix(std::span<const ::gd::api::Frame> frames, "
         "::gd::enums::Widget::Flags flags, std::source_location caller) const {\n"},
    };
    for (const Row& row : rows) {
        EXPECT_NE(Generated(row.source, row.file).find(row.line), std::string::npos)
            << row.file << " lacks:\n"
            << row.line;
    }
}

// An audio effect's shape: an untyped source buffer beside a typed destination, both counted by
// the frame count, and an engine class added to the small description for it.
TEST(PointerArguments, UntypedMemoryBesideATypedBufferHoldsItsElements) {
    std::string text = ReadText(Fixture("small.json"));
    const std::string classes = "\"classes\": [";
    const std::size_t at = text.find(classes);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + classes.size(),
                R"({"name": "Effect", "is_refcounted": false, "is_instantiable": true,
                    "inherits": "Object", "api_type": "core", "methods": [
                    {"name": "_process", "is_const": false, "is_vararg": false,
                     "is_static": false, "is_virtual": true, "hash": 1649997291,
                     "arguments": [{"name": "src_buffer", "type": "const void*"},
                                   {"name": "dst_buffer", "type": "Frame*"},
                                   {"name": "frame_count", "type": "int"}]}]},)");
    const bindgen::Description description = bindgen::ReadDescription(text, "effect.json");
    const bindgen::FileSet files = bindgen::Emit(description, bindgen::AllClasses(description), {});
    const auto found = files.find("classdb/Effect/declaration.h");
    ASSERT_NE(found, files.end());
    const std::string line =
        "            using Signature = void(::gd::gdmemory::View<::gd::api::Frame, 2, "
        "std::int64_t>, ::gd::gdmemory::View<::gd::api::Frame, 2, std::int64_t>, "
        "std::int64_t);\n";
    EXPECT_NE(found->second.find(line), std::string::npos) << found->second;
}

} // namespace
} // namespace pointer_cases
