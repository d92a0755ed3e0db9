// The generator's output for a small description: the lines that carry each feature.
#include "description.h"
#include "emit.h"
#include "helpers.h"
#include "selection.h"

#include <gtest/gtest.h>

namespace {

using bindgen_test::Fixture;
using bindgen_test::ReadText;

class SmallDescription : public ::testing::Test {
protected:
    void SetUp() override {
        description = bindgen::ReadDescription(ReadText(Fixture("small.json")), "small.json");
        files = bindgen::Emit(description, bindgen::AllClasses(description), {});
    }

    const std::string& file(const std::string& name) {
        auto found = files.find(name);
        EXPECT_NE(found, files.end()) << name << " was not generated";
        static const std::string none;
        return found == files.end() ? none : found->second;
    }

    bindgen::Description description;
    bindgen::FileSet files;
};

TEST_F(SmallDescription, WritesEachFamilyAndTheSharedHeaders) {
    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
        names.push_back(name);
    }
    const std::vector<std::string> expected = {
        "api/all_classes.h",
        "api/builtin_methods.h",
        "api/classes.h",
        "api/native_structures.h",
        "api/utility_functions.h",
        "api/values.h",
        "classdb/Gadget/Gadget.h",
        "classdb/Gadget/declaration.h",
        "classdb/Gadget/enums.h",
        "classdb/Lonely/Lonely.h",
        "classdb/Lonely/declaration.h",
        "classdb/Object/Object.h",
        "classdb/Object/declaration.h",
        "classdb/RefCounted/RefCounted.h",
        "classdb/RefCounted/declaration.h",
        "classdb/Widget/Widget.h",
        "classdb/Widget/declaration.h",
        "classdb/Widget/enums.h",
    };
    EXPECT_EQ(names, expected);
}

// Each row: a file and a line it must contain.
struct KeyLine {
    const char* file;
    const char* line;
};

TEST_F(SmallDescription, KeyLines) {
    const KeyLine table[] = {
        // Parent chain and class facts.
        {"classdb/Widget/declaration.h", "#include \"classdb/Object/declaration.h\"\n"},
        {"classdb/Widget/declaration.h", "class Widget : public ::gd::Object {\n"},
        // Object stands on the hand-written base-object operations; every class is its own
        // reference type with a class test, and names the virtuals of its ancestors.
        {"classdb/Object/declaration.h", "class Object : public ::gd::ObjectBase {\n"},
        {"classdb/Object/declaration.h", "#include \"variant/Object/Object.h\"\n"},
        {"classdb/Widget/declaration.h", "    using Instance = Widget;\n"},
        {"classdb/Widget/declaration.h",
         "    bool SetObject(const ::gd::gdreference::Object& from) { return "
         "::gd::internal::SetObjectOf(*this, from); }\n"},
        {"classdb/Widget/declaration.h", "    struct Virtuals : Parent::Virtuals {\n"},
        {"classdb/Widget/declaration.h",
         "        static constexpr virtual_tick::Signature* Tick = nullptr;\n"},
        {"classdb/Gadget/declaration.h", "class Gadget : public ::gd::RefCounted {\n"},
        {"classdb/Gadget/declaration.h", "    static constexpr bool is_refcounted = true;\n"},
        {"classdb/Gadget/declaration.h", "    static constexpr bool is_editor_only = true;\n"},
        {"classdb/Widget/declaration.h",
         "    static constexpr std::string_view parent_name = \"Object\";\n"},
        // Forward declarations of referenced classes, complete types in the bodies.
        {"classdb/Widget/declaration.h", "class Gadget;\n"},
        {"classdb/Widget/Widget.h", "#include \"classdb/Gadget/declaration.h\"\n"},
        {"classdb/Widget/Widget.h", "#include \"classdb/Object/Object.h\"\n"},
        // Enums outside the class, named inside it; bitfields combine.
        {"classdb/Widget/enums.h", "namespace gd::enums::Widget {\n"},
        {"classdb/Widget/enums.h", "enum class Mode : std::int64_t {\n    MODE_OFF = 0,\n"},
        {"classdb/Widget/enums.h", "constexpr Flags operator|(Flags a, Flags b) noexcept {\n"},
        {"classdb/Widget/declaration.h", "    using Mode = ::gd::enums::Widget::Mode;\n"},
        {"classdb/Gadget/declaration.h", "    using Gadget_ = ::gd::enums::Gadget::Gadget;\n"},
        // Names a Windows header may have taken as macros are shielded while declared.
        {"classdb/Widget/enums.h",
         "#if defined(_WIN32)\n#pragma push_macro(\"FLAG_A\")\n#undef FLAG_A\n"},
        {"classdb/Widget/enums.h", "#pragma pop_macro(\"MODE_ON\")\n#endif\n"},
        {"classdb/Widget/declaration.h", "#pragma push_macro(\"LIMIT\")\n#undef LIMIT\n"},
        {"classdb/Widget/declaration.h",
         "    static constexpr std::int64_t LIMIT = (-9223372036854775807 - 1);\n"},
        // Typed signatures: defaults only where C++ can keep them trailing; keywords escaped. A
        // method without a result takes its caller's place last, where the call is written.
        {"classdb/Widget/declaration.h",
         "    void set_mode(::gd::enums::Widget::Mode mode, float scale = static_cast<float>(0.5), "
         "std::source_location caller = std::source_location::current()) const;\n"},
        {"classdb/Widget/Widget.h",
         "inline void Widget::set_mode(::gd::enums::Widget::Mode mode, float scale, "
         "std::source_location caller) const {\n"},
        // An object's default needs the class complete, so it and the defaults before it come
        // with the body; an error result is the library's error value, made from its number.
        {"classdb/Widget/declaration.h",
         "    ::gd::Result<void> attach(const ::gd::String::Name& name, std::int32_t class_, "
         "const ::gd::Gadget& other, bool force = true) const;\n"},
        {"classdb/Widget/Widget.h",
         "inline ::gd::Result<void> Widget::attach(const ::gd::String::Name& name, std::int32_t "
         "class_ = static_cast<std::int32_t>(3), const ::gd::Gadget& other = {}, bool force) "
         "const {\n    return ::gd::internal::ErrorResult(::gd::internal::CallMethod<std::int64_t>("
         "methods[1], *this, name, class_, other, force));\n}\n"},
        // Texts as the library's text types, math values as the library's where the layout is
        // the engine's, with the description's defaults: a math value from its components, a
        // text from its literal, the empty text as the empty value.
        {"classdb/Widget/declaration.h",
         "    ::gd::String::Unicode aim(const ::gd::Vector3& target, const ::gd::Vector3& up = "
         "::gd::internal::FromComponents<::gd::Vector3, float>(0, 1, 0), const "
         "::gd::String::Unicode& label = \"hi\", const ::gd::String::Name& tag = {}) const;\n"},
        {"classdb/Widget/Widget.h",
         "    return ::gd::internal::CallMethod<::gd::String::Unicode>(methods[6], *this, target, "
         "up, label, tag);\n"},
        {"classdb/Object/declaration.h", "static_assert(sizeof(::gd::Vector3) == 12);\n"},
        {"classdb/Widget/declaration.h", "#include \"internal/classvalues.h\"\n"},
        // A virtual's variant arrives as a dynamic value and goes back as one.
        {"classdb/Widget/declaration.h", "            using Signature = ::gd::Any(::gd::Any);\n"},
        {"classdb/Widget/declaration.h", "    static ::gd::Widget make();\n"},
        // A variadic method returns the engine's refusal of its trailing values as an error.
        {"classdb/Widget/declaration.h",
         "    template <typename... Variadic>\n"
         "    ::gd::Result<void> emit(const ::gd::String::Name& signal, const "
         "Variadic&... variadic) const;\n"},
        // Typed arrays as the library's arrays of references, math values and packed arrays,
        // an untyped one as the array of dynamic values; an empty default is the array
        // without storage. A virtual takes the same arrays.
        {"classdb/Widget/declaration.h",
         "    std::uint32_t select(::gd::api::Vector3_Axis axis, const "
         "::gd::Array::Contains<::gd::Array::ObjectElement<::gd::Gadget>>& items) const;\n"},
        {"classdb/Gadget/declaration.h",
         "    ::gd::Array::Contains<::gd::Array::ObjectElement<::gd::Gadget>> group(const "
         "::gd::Array::Contains<::gd::Array::ObjectElement<::gd::Gadget>>& members = {}) "
         "const;\n"},
        {"classdb/Gadget/declaration.h",
         "    ::gd::Array::Contains<::gd::Vector3> points(const ::gd::Array::Contains<::gd::Any>& "
         "filter = {}) const;\n"},
        {"classdb/Gadget/declaration.h",
         "    ::gd::Array::Contains<::gd::Packed::Strings> chunks(const "
         "::gd::Array::Contains<::gd::Packed::Bytes>& data) const;\n"},
        {"classdb/Gadget/Gadget.h", "#include \"internal/classvalues_arrays_bodies.h\"\n"},
        {"classdb/Gadget/Gadget.h",
         "    return ::gd::internal::CallMethod<::gd::Array::Contains<::gd::Array::ObjectElement<"
         "::gd::Gadget>>>(methods[0], *this, members);\n"},
        {"classdb/Widget/declaration.h",
         "            using Signature = ::gd::enums::Widget::Mode(::gd::Gadget, "
         "::gd::gdmemory::View<::gd::api::Frame>, "
         "::gd::Array::Contains<::gd::Array::ObjectElement<::gd::Gadget>>);\n"},
        {"classdb/Widget/declaration.h",
         "    void mix(std::span<const ::gd::api::Frame> frames, "
         "::gd::enums::Widget::Flags flags = static_cast<::gd::enums::Widget::Flags>(0), "
         "std::source_location caller = std::source_location::current()) const;\n"},
        {"classdb/Widget/declaration.h", "    static ::gd::Widget singleton();\n"},
        // Bodies through the call templates, each with its table entry; a call without a result
        // hands on its caller's place.
        {"classdb/Widget/Widget.h",
         "    return ::gd::internal::CallWithoutResultAt<::gd::internal::RouteOf(\"Widget\", "
         "\"set_mode\")>(caller, methods[0], *this, mode, scale);\n"},
        {"classdb/Widget/Widget.h",
         "    return ::gd::internal::CallStatic<::gd::Widget>(methods[2]);\n"},
        {"classdb/Widget/Widget.h",
         "template <typename... Variadic>\n"
         "inline ::gd::Result<void> Widget::emit(const ::gd::String::Name& signal, const "
         "Variadic&... variadic) const {\n"
         "    return ::gd::internal::CallVararg<void>(methods[3], *this, signal, variadic...);\n"},
        {"classdb/Widget/Widget.h",
         "    return ::gd::internal::Singleton<::gd::Widget>(class_name);\n"},
        // The method table with the engine's names and hashes.
        {"classdb/Widget/declaration.h",
         "    static inline constinit std::array<::gd::internal::MethodEntry, 7> methods = {{\n"
         "        {\"Widget\", \"set_mode\", 701218062, nullptr},\n"},
        // Each table enters the registry once, not once per entry.
        {"classdb/Widget/declaration.h",
         "    }};\n"
         "    static inline const ::gd::internal::MethodTable method_table{methods};\n"},
        {"classdb/Widget/declaration.h", "        {\"Widget\", \"select\", 707280111, nullptr},\n"},
        {"classdb/Object/declaration.h",
         "        {\"Object\", \"get_instance_id\", 3905245786, nullptr},\n"},
        // Virtuals with game-precision reals, chained to the parent's list.
        {"classdb/Widget/declaration.h",
         "        struct virtual_tick {\n"
         "            static constexpr std::string_view name = \"_tick\";\n"
         "            static constexpr std::string_view operation = \"Tick\";\n"
         "            static constexpr std::int64_t hash = 330693286;\n"},
        {"classdb/Widget/declaration.h", "            using Signature = bool(float);\n"},
        // What registration reads of a virtual without completing its classes: variant types
        // (-1 for a raw pointer), the classes of objects, the result's type.
        {"classdb/Widget/declaration.h",
         "            static constexpr std::array<std::int32_t, 1> argument_types = {3};\n"
         "            static constexpr std::array<std::string_view, 1> argument_classes = {\"\"};\n"
         "            static constexpr std::int32_t result_type = 1;\n"
         "            static constexpr std::string_view result_class = \"\";\n"},
        {"classdb/Widget/declaration.h",
         "            static constexpr std::array<std::int32_t, 3> argument_types = {24, -1, 28};\n"
         "            static constexpr std::array<std::string_view, 3> argument_classes = "
         "{\"Gadget\", \"\", \"\"};\n"
         "            static constexpr std::int32_t result_type = 2;\n"},
        {"classdb/Widget/declaration.h",
         "        using All = ::gd::internal::Concat<Own, Parent::Virtuals::All>;\n"},
        {"classdb/Object/declaration.h", "        using All = Own;\n"},
        // Properties and signals.
        {"classdb/Widget/declaration.h", "        {\"mode\", \"int\", \"set_mode\", \"\", -1},\n"},
        {"classdb/Widget/declaration.h", "        {\"changed\", 1, \"by: Gadget\"},\n"},
        // Shared tables.
        {"api/values.h", "struct String {\n    alignas(8) std::byte bytes[8] = {};\n};\n"},
        {"api/values.h", "struct Vector3 {\n    alignas(4) std::byte bytes[12] = {};\n};\n"},
        {"api/values.h", "enum class Vector3_Axis : std::int64_t {\n"},
        {"api/values.h", "enum class Error : std::int64_t {\n    OK = 0,\n    FAILED = 1,\n};\n"},
        {"api/builtin_methods.h",
         "    {\"length\", 3173160232, \"int\", true, false, false, 0},\n"},
        {"api/builtin_methods.h", "    {\"Array\", 1, true, builtin_methods::Array},\n"},
        {"api/utility_functions.h", "    {\"print\", 2648703342, \"general\", \"\", true},\n"},
        {"api/classes.h", "    {\"Gadget\", \"RefCounted\", \"editor\", true, true},\n"},
        // A structure held by value comes before the one that holds it.
        {"api/native_structures.h",
         "struct Pair {\n    std::int32_t first;\n    void* owner;\n    std::uint64_t id;\n"
         "    std::int32_t mode;\n};\n"
         "struct Frame {\n    float left;\n    float right;\n    ::gd::api::Pair pairs[2];\n};\n"},
    };
    for (const KeyLine& row : table) {
        EXPECT_NE(file(row.file).find(row.line), std::string::npos)
            << row.file << " lacks:\n"
            << row.line << "\n--- it holds:\n"
            << file(row.file);
    }
}

TEST_F(SmallDescription, NoVirtualInTheMethodTable) {
    EXPECT_EQ(file("classdb/Widget/declaration.h").find("\"_tick\", 330693286"), std::string::npos);
}

TEST_F(SmallDescription, ProfileClosesOverParentsAndReferencedClasses) {
    const bindgen::TypeMapper types(description);
    const auto selected = bindgen::SelectClasses(
        description, types, bindgen::ReadProfile("# games\nWidget\n"), "profile.txt");
    // Gadget is named by Widget's methods and signals, RefCounted is Gadget's parent; Lonely is
    // named by nothing.
    EXPECT_EQ(selected, (std::set<std::string>{"Gadget", "Object", "RefCounted", "Widget"}));

    const bindgen::FileSet subset = bindgen::Emit(description, selected, {});
    EXPECT_EQ(subset.count("classdb/Lonely/Lonely.h"), 0u);
    EXPECT_EQ(subset.at("classdb/Widget/Widget.h"), files.at("classdb/Widget/Widget.h"));
    EXPECT_EQ(subset.at("api/all_classes.h").find("Lonely"), std::string::npos);
}

TEST_F(SmallDescription, SameInputSameOutput) {
    const bindgen::FileSet again =
        bindgen::Emit(bindgen::ReadDescription(ReadText(Fixture("small.json")), "small.json"),
                      bindgen::AllClasses(description), {});
    EXPECT_EQ(again, files);
}

TEST(ProfileText, CommentsBlanksAndLineNumbers) {
    const auto entries = bindgen::ReadProfile("Node\n\n  # the tree\nSceneTree  # main loop\r\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Node");
    EXPECT_EQ(entries[0].line, 1u);
    EXPECT_EQ(entries[1].name, "SceneTree");
    EXPECT_EQ(entries[1].line, 4u);
}

} // namespace
