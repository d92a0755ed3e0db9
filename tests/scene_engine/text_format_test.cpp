// The text formats: good documents and their values, and malformed ones, each refused with its
// file and line.
#include "core/tscn.h"
#include "fixture.h"

#include <cmath>
#include <cstring>

namespace scene_test {
namespace {

using fakeengine::TextDocument;
using fakeengine::TextValue;

// Reading takes two steps: parse_text_document() turns text into sections of TextValues, and
// text_to_variant() turns one TextValue into an engine value. The document tests stop after the
// first step; the value tests go through both by way of Convert().
class TextFormatTest : public SceneTest {
protected:
    // The engine value of one property line "value = TEXT"; an empty Value and the error when it
    // cannot be made.
    Value Convert(const std::string& text, std::string* error = nullptr) {
        // The text is wrapped as a property with no heading above it; the parser still puts it in
        // a section, so it is found at section 0, property 0.
        TextDocument document;
        std::string problem;
        if (!fakeengine::parse_text_document("value = " + text + "\n", "test.tscn", document,
                                             problem)) {
            // Bad syntax fails the test at once. The error argument is kept for text that parses
            // but cannot be converted.
            ADD_FAILURE() << problem;
            return Value();
        }
        Variant made{};
        if (!fakeengine::text_to_variant(document.sections.at(0).properties.at(0).value, made,
                                         nullptr, problem)) {
            if (error != nullptr) {
                *error = problem;
            }
            // The empty Value has type Nil, just as a converted "null" has, so a caller expecting
            // a refusal must look at the error text too.
            return Value();
        }
        return Value(made);
    }

    // T and N come from the braced list: {1.5f, -2.0f} means two floats and {3, -4} two ints. The
    // element type written in a test must therefore be the one the engine stores, or the bytes are
    // read wrongly.
    template <class T, std::size_t N>
    void ExpectNative(const Value& value, std::uint32_t type, const T (&expected)[N]) {
        // Checked before the payload is touched, as the copy below takes N elements on the
        // strength of the type being right.
        ASSERT_EQ(value.get().type, type);
        const void* payload = fakeengine::variant_payload(value.get());
        T actual[N];
        std::memcpy(actual, payload, sizeof actual);
        for (std::size_t i = 0; i < N; ++i) {
            // Exact comparison is fine here: the numbers used, such as 1.5 and 0.25, have exact
            // float forms.
            EXPECT_EQ(actual[i], expected[i]) << "component " << i;
        }
    }
};

TEST_F(TextFormatTest, DocumentHasSectionsAttributesAndProperties) {
    const char* text = "; a comment line\n"
                       "[gd_scene load_steps=2 format=3 uid=\"uid://x\"]\n"
                       "\n"
                       "[node name=\"A\" type=\"Node3D\" groups=[\"a\", &\"b\"]]\n"
                       "theme_override_colors/font_color = Color(1, 1, 1, 1) ; trailing\n"
                       "list = [1,\n"
                       "  2,\n"
                       "]\n"
                       "\"quoted key\" = null\n";
    TextDocument document;
    std::string error;
    ASSERT_TRUE(fakeengine::parse_text_document(text, "doc.tscn", document, error)) << error;
    ASSERT_EQ(document.sections.size(), 2u);
    const auto& head = document.sections[0];
    EXPECT_EQ(head.tag, "gd_scene");
    EXPECT_EQ(head.line, 2);
    ASSERT_NE(head.attribute("format"), nullptr);
    EXPECT_EQ(head.attribute("format")->integer, 3);
    EXPECT_EQ(head.text("uid"), "uid://x");
    const auto& node = document.sections[1];
    EXPECT_EQ(node.text("name"), "A");
    ASSERT_EQ(node.attribute("groups")->items.size(), 2u);
    // The '&' in front of "b" makes it a StringName, and the parser already keeps that apart from
    // a plain string.
    EXPECT_EQ(node.attribute("groups")->items[1].kind, TextValue::Kind::StringName);
    ASSERT_EQ(node.properties.size(), 3u);
    EXPECT_EQ(node.properties[0].name, "theme_override_colors/font_color");
    // The comma after the 2 adds no third item, and the line breaks inside the brackets do not end
    // the value.
    EXPECT_EQ(node.properties[1].value.items.size(), 2u);
    EXPECT_EQ(node.properties[2].name, "quoted key");
    // Shows that the lines inside the list before it were counted.
    EXPECT_EQ(node.properties[2].line, 9);
}

TEST_F(TextFormatTest, MalformedTextNamesFileAndLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"[node name=\"A\"\n", "bad.tscn:1: the heading [node is not closed with ']'"},
        {"[node name=\"A\"] extra\n", "bad.tscn:1: text after the heading [node]"},
        {"[]\n", "bad.tscn:1: a section heading without a name"},
        {"[node name]\n", "bad.tscn:1: the attribute name has no '='"},
        {"[a]\n\nkey value\n", "bad.tscn:3: a property line needs 'name = value'"},
        {"[a]\nkey =\n", "bad.tscn:2: the property key has no value"},
        {"[a]\nkey = \"open\n\n", "bad.tscn:4: a string is not closed"},
        {"[a]\nkey = Vector3(1, 2\n", "bad.tscn:3: a list is not closed with ')'"},
        {"[a]\nkey = @\n", "bad.tscn:2: unexpected '@'"},
        {"[a]\nkey = 1.2.3\n", "bad.tscn:2: a bad number \"1.2.3\""},
        {"[a]\nkey = maybe\n", "bad.tscn:2: unknown word \"maybe\""},
        {"[a]\nkey = \"a\" \"b\"\n", "bad.tscn:2: text after the value of key"},
        {"[a]\nkey = {\"a\" 1}\n", "bad.tscn:2: a dictionary key without ':'"},
        {"[a]\nkey = [1 2]\n", "bad.tscn:2: expected ',' or ']'"},
        {"[a]\nkey = \"\\q\"\n", "bad.tscn:2: an unknown escape \\q"},
        {"[a]\nkey = \"\\u12G4\"\n", "bad.tscn:2: a bad \\u escape"},
        {"[a]\nkey = &name\n", "bad.tscn:2: '&' must be followed by a string"},
        {"[a]\nkey = Array[int](1)\n", "bad.tscn:2: a typed Array holds another kind of value"},
        {"[a]\nkey = " + std::string(100, '[') + std::string(100, ']') + "\n",
         "bad.tscn:2: values nested too deeply"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        TextDocument document;
        std::string error;
        EXPECT_FALSE(fakeengine::parse_text_document(test.text, "bad.tscn", document, error));
        EXPECT_EQ(error, test.error);
        // A refused text hands back no sections, even where the heading [a] before the fault was
        // read without trouble.
        EXPECT_TRUE(document.sections.empty());
    }
}

TEST_F(TextFormatTest, ScalarsAndTexts) {
    EXPECT_TRUE(Convert("true").boolean());
    EXPECT_EQ(Convert("-42").integer(), -42);
    // The largest 64-bit integer has to be read as an integer: a double cannot hold it and would
    // round it up to 9223372036854775808.
    EXPECT_EQ(Convert("9223372036854775807").integer(), INT64_MAX);
    EXPECT_DOUBLE_EQ(Convert("1.5e-3").real(), 0.0015);
    EXPECT_DOUBLE_EQ(Convert("2.0").real(), 2.0);
    EXPECT_TRUE(std::isinf(Convert("inf_neg").real()));
    EXPECT_EQ(Convert("null").get().type, fakeengine::Nil);
    Value text = Convert("\"tab\\there \\\"q\\\" \\u00e9\"");
    EXPECT_EQ(text.get().type, fakeengine::StringType);
    EXPECT_EQ(text.text(), "tab\there \"q\" \xc3\xa9");
    EXPECT_EQ(Convert("&\"name\"").get().type, fakeengine::StringNameType);
    Value path = Convert("NodePath(\"../Enemy:position\")");
    EXPECT_EQ(path.get().type, fakeengine::NodePathType);
    EXPECT_EQ(fakeengine::node_path_text(path.get().data, "test"), U"../Enemy:position");
    // '^' before a string is the short form of NodePath(...), as '&' is for a StringName.
    EXPECT_EQ(Convert("^\"A/B\"").get().type, fakeengine::NodePathType);
}

TEST_F(TextFormatTest, MathValuesKeepTheirComponentsInOrder) {
    ExpectNative(Convert("Vector2(1.5, -2)"), fakeengine::Vector2, {1.5f, -2.0f});
    ExpectNative(Convert("Vector2i(3, -4)"), fakeengine::Vector2i, {3, -4});
    ExpectNative(Convert("Vector3(1, 2, 3)"), fakeengine::Vector3, {1.0f, 2.0f, 3.0f});
    ExpectNative(Convert("Vector3i(1, 2, 3)"), fakeengine::Vector3i, {1, 2, 3});
    ExpectNative(Convert("Vector4(1, 2, 3, 4)"), fakeengine::Vector4, {1.0f, 2.0f, 3.0f, 4.0f});
    ExpectNative(Convert("Color(1, 0.5, 0.25, 1)"), fakeengine::Color, {1.0f, 0.5f, 0.25f, 1.0f});
    // Three numbers are accepted for a colour, and the missing alpha becomes 1.
    ExpectNative(Convert("Color(1, 0, 0)"), fakeengine::Color, {1.0f, 0.0f, 0.0f, 1.0f});
    ExpectNative(Convert("Quaternion(0, 0, 0, 1)"), fakeengine::Quaternion,
                 {0.0f, 0.0f, 0.0f, 1.0f});
    ExpectNative(Convert("Rect2(1, 2, 3, 4)"), fakeengine::Rect2, {1.0f, 2.0f, 3.0f, 4.0f});
    ExpectNative(Convert("Basis(1, 2, 3, 4, 5, 6, 7, 8, 9)"), fakeengine::Basis,
                 {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f});
    // The first nine numbers are the basis and the last three the origin, stored in the order
    // written.
    ExpectNative(Convert("Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6)"),
                 fakeengine::Transform3D,
                 {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4.0f, 5.0f, 6.0f});
    ExpectNative(Convert("Transform2D(1, 0, 0, 1, 7, 8)"), fakeengine::Transform2D,
                 {1.0f, 0.0f, 0.0f, 1.0f, 7.0f, 8.0f});
}

TEST_F(TextFormatTest, ContainersAndPackedArrays) {
    Value array = Convert("[1, \"two\", [3]]");
    ASSERT_EQ(array.get().type, fakeengine::ArrayType);
    auto* elements = fakeengine::array_value(array.get().data, "test");
    ASSERT_EQ(elements->shared->elements.size(), 3u);
    EXPECT_EQ(elements->shared->elements[2].type, fakeengine::ArrayType);

    // The element type is kept on the array itself, apart from the elements. The empty Array[Node]
    // below shows the same for a class name, with no element to take it from.
    Value typed = Convert("Array[StringName]([&\"a\", &\"b\"])");
    auto* typed_elements = fakeengine::array_value(typed.get().data, "test");
    EXPECT_EQ(typed_elements->shared->element_type, fakeengine::StringNameType);
    EXPECT_EQ(typed_elements->shared->elements.size(), 2u);
    Value nodes = Convert("Array[Node]([])");
    EXPECT_EQ(fakeengine::array_value(nodes.get().data, "test")->shared->element_class, U"Node");

    Value dictionary = Convert("{\"a\": 1, 2: [true], \"a\": 3}");
    ASSERT_EQ(dictionary.get().type, fakeengine::DictionaryType);
    auto* entries = fakeengine::dictionary_value(dictionary.get().data, "test");
    ASSERT_EQ(entries->shared->entries.size(), 2u); // a key given twice keeps its last value
    // Entry 0 is still "a": the second "a" replaces the value 1 with 3 but keeps the key's first
    // place.
    EXPECT_EQ(entries->shared->entries[0].second.as<std::int64_t>(), 3);

    struct Packed {
        std::string text;
        std::uint32_t type;
        // Counted in elements, not in written numbers: four numbers make two Vector2 and eight
        // make two Color.
        std::size_t size;
    };
    const Packed packed[] = {
        {"PackedByteArray(1, 2, 255)", fakeengine::PackedByteArray, 3},
        {"PackedInt32Array(-1, 2)", fakeengine::PackedInt32Array, 2},
        {"PackedInt64Array()", fakeengine::PackedInt64Array, 0},
        {"PackedFloat32Array(0.5, 1, 2)", fakeengine::PackedFloat32Array, 3},
        {"PackedFloat64Array(0.25)", fakeengine::PackedFloat64Array, 1},
        {"PackedStringArray(\"a\", \"b\")", fakeengine::PackedStringArray, 2},
        {"PackedVector2Array(1, 2, 3, 4)", fakeengine::PackedVector2Array, 2},
        {"PackedVector3Array(1, 2, 3)", fakeengine::PackedVector3Array, 1},
        {"PackedColorArray(1, 1, 1, 1, 0, 0, 0, 1)", fakeengine::PackedColorArray, 2},
    };
    for (const Packed& test : packed) {
        SCOPED_TRACE(test.text);
        Value value = Convert(test.text);
        ASSERT_EQ(value.get().type, test.type);
        EXPECT_EQ(fakeengine::packed_data(test.type, value.get().data, "test")->size(), test.size);
    }
    // Reading the element at index 1 checks the bytes stored, where the table above checks only
    // types and sizes.
    Value floats = Convert("PackedFloat32Array(0.5, -3)");
    float second = 0;
    std::memcpy(
        &second,
        fakeengine::packed_data(fakeengine::PackedFloat32Array, floats.get().data, "test")->at(1),
        sizeof second);
    EXPECT_EQ(second, -3.0f);
}

TEST_F(TextFormatTest, ObjectValuesAreMadeWithTheirProperties) {
    Value made = Convert("Object(InputEventMouseMotion,\"device\":-1,\"resource_name\":\"jump\")");
    Object* object = made.object();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->cls->name, "InputEventMouseMotion");
    // Asserted before the lookup below, since indexing a map with a missing key would add an empty
    // entry.
    ASSERT_EQ(object->properties.count("device"), 1u);
    EXPECT_EQ(object->properties["device"].as<std::int64_t>(), -1);
}

TEST_F(TextFormatTest, ValuesThatCannotBeMadeAreRefused) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The syntax of these is sound, so parsing succeeds and the refusal comes from the conversion;
    // its messages carry no file or line. Three numbers cannot be split into pairs for
    // PackedVector2Array, and a bad value inside an array or dictionary refuses the whole
    // container with the inner message.
    const Case cases[] = {
        {"Vector3(1, 2)", "Vector3( takes 3 numbers, not 2"},
        {"Vector2(1, \"x\")", "Vector2( takes numbers only"},
        {"Frobnicate(1)", "unknown constructor Frobnicate("},
        {"PackedVector2Array(1, 2, 3)", "PackedVector2Array( takes numbers in groups of 2"},
        {"PackedStringArray(1)", "PackedStringArray( takes strings only"},
        {"ExtResource(\"1\")", "ExtResource(\"1\") cannot be used here"},
        {"Object(NoSuchClass)", "Object(NoSuchClass) names no class that can be made"},
        {"[1, Vector2(1)]", "Vector2( takes 2 numbers, not 1"},
        {"{\"a\": Vector2(1)}", "Vector2( takes 2 numbers, not 1"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        std::string error;
        Value value = Convert(test.text, &error);
        EXPECT_EQ(value.get().type, fakeengine::Nil);
        EXPECT_EQ(error, test.error);
    }
}

} // namespace
} // namespace scene_test
