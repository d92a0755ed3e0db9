// Virtuals whose arguments and results are texts, vectors, typed arrays and packed arrays: a game
// override declared with the wrapper's own signature takes the library's values from the engine's
// pointer call and hands the library's values back, converted at the crossing, with nothing left
// behind in the stand-in.
#include "classdb/Camera3D/Camera3D.h"
#include "classdb/Control/Control.h"
#include "classdb/EditorNode3DGizmo/EditorNode3DGizmo.h"
#include "classdb/EditorTranslationParserPlugin/EditorTranslationParserPlugin.h"
#include "classdb/InputEvent/InputEvent.h"
#include "classdb/InputEventKey/InputEventKey.h"
#include "classdb/Logger/Logger.h"
#include "classdb/Node/Node.h"
#include "classdb/OS/OS.h"
#include "classdb/StaticBody3D/StaticBody3D.h"
#include "core/classdb.h"
#include "core/variant_ops.h"
#include "engine_test.h"
#include "variant/Array/objects.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace virtual_values_cases {
namespace {

using gd::gdclass::Describe;

// Each override's wrapper declaration, checked at compile time: a library value where the
// wrapper once gave the engine's raw layout is what the override must take.
class Picker : public gd::gdclass::Extension<Picker, gd::StaticBody3D> {
public:
    // Saves the arguments and asserts nothing, since the engine makes the call; the test compares
    // the saved records once the calls are over. Camera and event arrive as wrapper objects and
    // the two vectors by value, though the pointer call supplies addresses of raw engine values.
    void InputEvent(gd::Camera3D camera, gd::InputEvent event, gd::Vector3 position,
                    gd::Vector3 normal, std::int32_t shape) {
        // As gives a handle together with a flag. With the test's third case the event is null,
        // the flag is false and -1 is recorded, so key is read just when the flag is true.
        const auto [key, is_key] = gd::Object::As<gd::InputEventKey>(event);
        seen.push_back({camera.get_instance_id(),
                        is_key ? static_cast<std::int64_t>(key.get_physical_keycode()) : -1,
                        position, normal, shape});
    }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Picker>("TestPicker", "StaticBody3D")
            .Virtual("InputEvent", &Picker::InputEvent, gd::StaticBody3D::Virtuals::InputEvent)
            .Done();
    }
    // Holds numbers and vectors, with the camera reduced to its instance id, so a record can still
    // be read after the objects of its call are gone.
    struct Seen {
        std::uint64_t camera;
        std::int64_t keycode;
        gd::Vector3 position;
        gd::Vector3 normal;
        std::int32_t shape;
    };
    // Static because the engine creates the instance through Construct and the test gets just the
    // engine's object, with no path to a member of the C++ instance. It outlives a test, hence the
    // clearing in SetUp.
    static inline std::vector<Seen> seen;
};

class Messages : public gd::gdclass::Extension<Messages, gd::Logger> {
public:
    // An error gets the prefix "error: " and a plain message gets none, so an empty message
    // without the flag still adds one line, the empty text.
    void LogMessage(gd::String::Unicode message, bool error) {
        lines.push_back((error ? "error: " : "") + message.String());
    }
    // Flattens the eight arguments into one line that the test can search. Backtraces are reduced
    // to their count.
    void LogError(gd::String::Unicode function, gd::String::Unicode file, std::int32_t line,
                  gd::String::Unicode code, gd::String::Unicode rationale, bool editor_notify,
                  std::int32_t error_type,
                  gd::Array::Objects<gd::ScriptBacktrace> script_backtraces) {
        // The "|" marks where code ends and rationale begins, so an empty rationale stays visible:
        // code "x", empty rationale, no notification, type 0 and no backtraces end the line as "x|
        // quiet 0 0".
        lines.push_back(function.String() + " " + file.String() + ":" + std::to_string(line) + " " +
                        code.String() + "|" + rationale.String() + " " +
                        (editor_notify ? "notify" : "quiet") + " " + std::to_string(error_type) +
                        " " + std::to_string(script_backtraces.Len()));
    }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Messages>("TestMessages", "Logger")
            .Virtual("LogMessage", &Messages::LogMessage, gd::Logger::Virtuals::LogMessage)
            .Virtual("LogError", &Messages::LogError, gd::Logger::Virtuals::LogError)
            .Done();
    }
    // Both virtuals append here, so the order of the lines is the order in which the engine made
    // the calls.
    static inline std::vector<std::string> lines;
};

class Warner : public gd::gdclass::Extension<Warner, gd::Control> {
public:
    // The second text has letters outside ASCII, so a conversion that copied bytes one by one into
    // the engine's 32-bit characters would show up in the comparison.
    gd::Packed::Strings GetConfigurationWarnings() {
        gd::Packed::Strings out;
        out.Append("needs a child");
        out.Append("größer als nötig");
        return out;
    }
    // Both numbers are exact in a 32-bit float, which lets the test compare them for equality;
    // they differ, so swapped axes would be noticed.
    gd::Vector2 GetMinimumSize() { return {3.5f, -4}; }
    // The comparison is strict: a point on either axis counts as outside, and {-1, 2} fails on X
    // alone.
    bool HasPoint(gd::Vector2 point) { return point.X > 0 && point.Y > 0; }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Warner>("TestWarner", "Control")
            .Virtual("GetConfigurationWarnings", &Warner::GetConfigurationWarnings,
                     gd::Control::Virtuals::GetConfigurationWarnings)
            .Virtual("GetMinimumSize", &Warner::GetMinimumSize,
                     gd::Control::Virtuals::GetMinimumSize)
            .Virtual("HasPoint", &Warner::HasPoint, gd::Control::Virtuals::HasPoint)
            .Done();
    }
};

class Gizmo : public gd::gdclass::Extension<Gizmo, gd::EditorNode3DGizmo> {
public:
    // The ids of the planes facing up, with their distance in the next id.
    gd::Packed::Array<std::int32_t>
    SubgizmosIntersectFrustum(gd::Camera3D camera, gd::Array::Contains<gd::Plane> frustum) {
        // The first number tells whether a camera arrived, 1 for yes and -1 for null; after it
        // come pairs of plane index and distance. The test's three planes give 1, then 0 and 5,
        // then 2 and -3.
        gd::Packed::Array<std::int32_t> out;
        out.Append(camera.is_null() ? -1 : 1);
        for (std::int64_t index = 0; index < frustum.Len(); ++index) {
            const gd::Plane plane = frustum.Index(index);
            // Strictly positive, so the test's plane with normal (1, 0, 0) is left out and its
            // index 1 is missing from the result.
            if (plane.Normal.Y > 0) {
                out.Append(static_cast<std::int32_t>(index));
                // The cast drops any fraction toward zero; the distances 5 and -3 in the test are
                // whole and pass unchanged.
                out.Append(static_cast<std::int32_t>(plane.D));
            }
        }
        return out;
    }
    // Writes one line per call: the word for the flag, the ids in order, then the X origin of each
    // transform behind an "@". Ids 1 and 0 with one transform at X = 4 and no cancel give "commit
    // 1 0 @4".
    void CommitSubgizmos(gd::Packed::Array<std::int32_t> ids,
                         gd::Array::Contains<gd::Transform3D> restores, bool cancel) {
        std::string line = cancel ? "cancel" : "commit";
        for (std::int64_t index = 0; index < ids.Len(); ++index) {
            line += " " + std::to_string(ids.Index(index));
        }
        for (std::int64_t index = 0; index < restores.Len(); ++index) {
            // Without the cast to int, to_string would print the float with six decimals,
            // "@4.000000" instead of "@4".
            line += " @" + std::to_string(static_cast<int>(restores.Index(index).Origin.X));
        }
        commits.push_back(line);
    }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Gizmo>("TestGizmo", "EditorNode3DGizmo")
            .Virtual("SubgizmosIntersectFrustum", &Gizmo::SubgizmosIntersectFrustum,
                     gd::EditorNode3DGizmo::Virtuals::SubgizmosIntersectFrustum)
            .Virtual("CommitSubgizmos", &Gizmo::CommitSubgizmos,
                     gd::EditorNode3DGizmo::Virtuals::CommitSubgizmos)
            .Done();
    }
    static inline std::vector<std::string> commits;
};

class Parser : public gd::gdclass::Extension<Parser, gd::EditorTranslationParserPlugin> {
public:
    // One entry per line of the path's text: the line, then its length.
    gd::Array::Contains<gd::Packed::Strings> ParseFile(gd::String::Unicode path) {
        gd::Array::Contains<gd::Packed::Strings> out;
        // The braced list makes copies of both texts that live until the loop ends, so the
        // reference to each part stays valid.
        for (const std::string& part : {path.String(), std::string("second")}) {
            gd::Packed::Strings entry;
            entry.Append(gd::String::Unicode(part));
            entry.Append(gd::String::Unicode(std::to_string(part.size())));
            out.Append(entry);
        }
        return out;
    }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Parser>("TestParser", "EditorTranslationParserPlugin")
            .Virtual("ParseFile", &Parser::ParseFile,
                     gd::EditorTranslationParserPlugin::Virtuals::ParseFile)
            .Done();
    }
};

// Engine values the test hands to a pointer call, each released when the test is done with it.
class VirtualValues : public gdclass_test::EngineTest<> {
protected:
    // The recorders are static and keep what an earlier test in the same process left, so they are
    // emptied before the engine starts and any override can run.
    void SetUp() override {
        Picker::seen.clear();
        Messages::lines.clear();
        Gizmo::commits.clear();
        StartEngine();
    }
    void TearDown() override { StopEngine(); }

    // Returns the engine string's single pointer-sized word. A pointer call wants the address of
    // that word, so callers keep it in a variable and pass &variable; they must also release it
    // with string_destroy.
    static void* Text(std::u32string text) {
        void* out = nullptr;
        fakeengine::string_make(&out, std::move(text), "test");
        return out;
    }
    // An engine Array of the native values of `type`, given as their raw bytes.
    template <typename Native>
    static void MakeArray(void* destination, std::uint32_t type,
                          const std::vector<Native>& elements) {
        // Builds a new array in the destination, which therefore has to be raw storage and not a
        // live array. The caller releases it later with native_destroy.
        fakeengine::array_make(destination, "test");
        fakeengine::ArrayValue* array = fakeengine::array_value(destination, "test");
        for (const Native& element : elements) {
            fakeengine::Variant value{};
            // The element's bytes are read as the engine's own layout for the given type, so
            // Native must match it: four floats for a Plane, twelve for a Transform3D.
            fakeengine::variant_from_native(value, type, &element, "test");
            array->shared->elements.push_back(value);
        }
    }
    // Copies the texts out and releases nothing; the packed array stays the caller's. Without any
    // data the answer is an empty list.
    static std::vector<std::u32string> PackedTexts(const void* packed) {
        fakeengine::PackedData* data =
            fakeengine::packed_data(fakeengine::PackedStringArray, packed, "test");
        std::vector<std::u32string> out;
        for (std::size_t index = 0; data != nullptr && index < data->size(); ++index) {
            out.push_back(fakeengine::string_text(data->at(index), "test"));
        }
        return out;
    }
};

// The arguments are laid out as the engine lays them out for a pointer call, and the override's
// records are then compared with the inputs, case by case.
TEST_F(VirtualValues, AnInputEventOverrideTakesTheLibrarysVectorsAndObjects) {
    ASSERT_TRUE(gd::gdclass::Register(Picker::describe()).ok());
    fakeengine::Object* body = Construct(U"TestPicker");
    fakeengine::Object* camera = Construct(U"Camera3D");
    fakeengine::Object* key = Construct(U"InputEventKey");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(key, nullptr);
    // Set before the first call, because the override reads the keycode during the call.
    gd::InputEventKey(gd::gdreference::LetObject(key)).set_physical_keycode(gd::api::Key(65));

    // The shape is 64 bits wide here although the override takes 32, since the engine passes
    // integers in pointer calls as 64-bit values. The vectors are three plain floats, as in the
    // engine's memory.
    struct Case {
        std::array<float, 3> position;
        std::array<float, 3> normal;
        std::int64_t shape;
        bool with_event;
    };
    // Negative, fractional, very large and very small components show a mixed-up order or a lost
    // digit; the last case has no event.
    const Case cases[] = {
        {{1.5f, -2, 3}, {0, 1, 0}, 0, true},
        {{0, 0, 0}, {-0.5f, 0.25f, 1}, 7, true},
        {{1e6f, 2e-6f, -3}, {0, 0, -1}, 2, false},
    };
    for (const Case& c : cases) {
        fakeengine::Object* event = c.with_event ? key : nullptr;
        // Each entry is the address of a value. An object's value is itself a pointer, so a
        // missing event is passed as the address of a null pointer, not as a null entry.
        const void* arguments[] = {&camera, &event, c.position.data(), c.normal.data(), &c.shape};
        ASSERT_TRUE(fakeengine::call_virtual(*body, "_input_event", arguments, nullptr));
    }
    // Asserted before the loop, which would otherwise index past the end if a call had not reached
    // the override.
    ASSERT_EQ(Picker::seen.size(), std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        const Picker::Seen& seen = Picker::seen[index];
        EXPECT_EQ(seen.camera, camera->id) << index;
        EXPECT_EQ(seen.keycode, c.with_event ? 65 : -1) << index;
        EXPECT_EQ(seen.position, (gd::Vector3{c.position[0], c.position[1], c.position[2]}))
            << index;
        EXPECT_EQ(seen.normal, (gd::Vector3{c.normal[0], c.normal[1], c.normal[2]})) << index;
        EXPECT_EQ(seen.shape, c.shape) << index;
    }
    Destroy(body);
    Destroy(camera);
    // Input events are reference counted, so the key's reference is dropped, while the two scene
    // nodes above are destroyed outright.
    fakeengine::object_unreference(key, "test");
}

TEST_F(VirtualValues, ALoggerOverrideTakesTheEnginesTextsAsLibraryText) {
    ASSERT_TRUE(gd::gdclass::Register(Messages::describe()).ok());
    fakeengine::Object* logger = Construct(U"TestMessages");
    ASSERT_NE(logger, nullptr);

    // The pairs decay the literals to pointers, giving the three elements one common type; a
    // braced range needs that, and the literals differ in length.
    for (const auto& [text, error] : {std::pair{U"plain line", false},
                                      std::pair{U"Ünïcode ✓ line", true}, std::pair{U"", false}}) {
        void* message = Text(text);
        const std::uint8_t flag = error ? 1 : 0;
        const void* arguments[] = {&message, &flag};
        ASSERT_TRUE(fakeengine::call_virtual(*logger, "_log_message", arguments, nullptr));
        // The test still owns the argument after the call, so the override's own text has to be a
        // separate hold on it.
        fakeengine::string_destroy(&message, "test");
    }

    // The engine's own report path: an error its scene tree raises.
    const gd::Logger journal(gd::gdreference::LetObject(logger));
    // Must come before the faulty add_child below, or the report would not reach this logger.
    gd::OS::singleton().add_logger(journal);
    fakeengine::Object* node = Construct(U"Node");
    session.engine().scene->add_child(node, node, true, 0);
    // Taken off before the node is destroyed and the lines are counted, so that a later report
    // can't add a fifth line.
    gd::OS::singleton().remove_logger(journal);
    Destroy(node);

    ASSERT_EQ(Messages::lines.size(), 4u);
    EXPECT_EQ(Messages::lines[0], "plain line");
    EXPECT_EQ(Messages::lines[1], "error: Ünïcode ✓ line");
    EXPECT_EQ(Messages::lines[2], "");
    // rfind with start 0 tests for a prefix. The check stops after the colon because the line
    // number moves whenever that source file changes.
    EXPECT_EQ(Messages::lines[3].rfind("Node.add_child fakeengine/core/scene.cpp:", 0), 0u)
        << Messages::lines[3];
    // Reads back LogError's layout: the message arrives as code, the rationale is empty, the
    // editor is not notified, the type is 0 and there are no backtraces.
    EXPECT_NE(Messages::lines[3].find(" to itself.| quiet 0 0"), std::string::npos)
        << Messages::lines[3];
    fakeengine::object_unreference(logger, "test");
}

TEST_F(VirtualValues, ControlOverridesGiveTheEngineItsOwnPackedTextsAndVectors) {
    ASSERT_TRUE(gd::gdclass::Register(Warner::describe()).ok());
    fakeengine::Object* control = Construct(U"TestWarner");
    ASSERT_NE(control, nullptr);

    // The engine's result slots hold an empty value of the type, which the result replaces.
    unsigned char warnings[16] = {};
    fakeengine::native_default(fakeengine::PackedStringArray, warnings, "test");
    ASSERT_TRUE(
        fakeengine::call_virtual(*control, "_get_configuration_warnings", nullptr, warnings));
    EXPECT_EQ(PackedTexts(warnings),
              (std::vector<std::u32string>{U"needs a child", U"größer als nötig"}));
    fakeengine::native_destroy(fakeengine::PackedStringArray, warnings, "test");

    // Starts at values the override doesn't return, so a slot left unwritten fails the comparison.
    float size[2] = {-1, -1};
    ASSERT_TRUE(fakeengine::call_virtual(*control, "_get_minimum_size", nullptr, size));
    EXPECT_EQ(size[0], 3.5f);
    EXPECT_EQ(size[1], -4.0f);

    for (const auto& [point, inside] : {std::pair{std::array<float, 2>{1, 2}, true},
                                        std::pair{std::array<float, 2>{-1, 2}, false}}) {
        // 2 is neither false nor true, which tells an unwritten answer from a false one.
        std::uint8_t answer = 2;
        const void* arguments[] = {point.data()};
        ASSERT_TRUE(fakeengine::call_virtual(*control, "_has_point", arguments, &answer));
        EXPECT_EQ(answer, inside ? 1 : 0);
    }
    Destroy(control);
}

TEST_F(VirtualValues, GizmoOverridesReadTypedArraysAndGiveAPackedIntegerArray) {
    ASSERT_TRUE(gd::gdclass::Register(Gizmo::describe()).ok());
    fakeengine::Object* gizmo = Construct(U"TestGizmo");
    fakeengine::Object* camera = Construct(U"Camera3D");
    ASSERT_NE(gizmo, nullptr);
    ASSERT_NE(camera, nullptr);

    unsigned char frustum[8] = {};
    // Each plane is its normal followed by its distance. The first and third face up, the second
    // doesn't, and the third has a negative distance to check the sign.
    MakeArray<std::array<float, 4>>(frustum, fakeengine::Plane,
                                    {{0, 1, 0, 5}, {1, 0, 0, 2}, {0, 0.5f, 0.5f, -3}});
    unsigned char ids[16] = {};
    fakeengine::native_default(fakeengine::PackedInt32Array, ids, "test");
    // The camera goes in as the address of its pointer, while frustum already is the storage of
    // the array value and is passed directly.
    const void* intersect[] = {&camera, frustum};
    ASSERT_TRUE(fakeengine::call_virtual(*gizmo, "_subgizmos_intersect_frustum", intersect, ids));
    fakeengine::PackedData* given =
        fakeengine::packed_data(fakeengine::PackedInt32Array, ids, "test");
    ASSERT_NE(given, nullptr);
    std::vector<std::int32_t> numbers(given->size());
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        numbers[index] = *static_cast<const std::int32_t*>(given->at(index));
    }
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 0, 5, 2, -3}));

    // The ids go back in as the engine's packed array, the restores as an Array of transforms.
    unsigned char restores[8] = {};
    // Nine floats of basis come first, then the origin; the 4 in the tenth place is the X that the
    // override prints as "@4".
    std::array<float, 12> moved{1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0};
    MakeArray<std::array<float, 12>>(restores, fakeengine::Transform3D, {moved});
    // Both rounds use the same ids and restores, so the second one also shows that the first call
    // left the caller's arrays intact.
    for (const bool cancel : {false, true}) {
        const std::uint8_t flag = cancel ? 1 : 0;
        const void* commit[] = {ids, restores, &flag};
        ASSERT_TRUE(fakeengine::call_virtual(*gizmo, "_commit_subgizmos", commit, nullptr));
    }
    EXPECT_EQ(Gizmo::commits,
              (std::vector<std::string>{"commit 1 0 5 2 -3 @4", "cancel 1 0 5 2 -3 @4"}));

    fakeengine::native_destroy(fakeengine::ArrayType, restores, "test");
    fakeengine::native_destroy(fakeengine::PackedInt32Array, ids, "test");
    fakeengine::native_destroy(fakeengine::ArrayType, frustum, "test");
    Destroy(camera);
    fakeengine::object_unreference(gizmo, "test");
}

// The result nests packed arrays inside an Array, so both the outer array and each element have to
// arrive in the engine's own form.
TEST_F(VirtualValues, AParserOverrideGivesAnArrayOfPackedTexts) {
    ASSERT_TRUE(gd::gdclass::Register(Parser::describe()).ok());
    fakeengine::Object* parser = Construct(U"TestParser");
    ASSERT_NE(parser, nullptr);

    void* path = Text(U"res://tëxt.csv");
    unsigned char result[8] = {};
    fakeengine::native_default(fakeengine::ArrayType, result, "test");
    const void* arguments[] = {&path};
    ASSERT_TRUE(fakeengine::call_virtual(*parser, "_parse_file", arguments, result));
    fakeengine::ArrayValue* array = fakeengine::array_value(result, "test");
    ASSERT_NE(array, nullptr);
    std::vector<std::vector<std::u32string>> entries;
    for (const fakeengine::Variant& element : array->shared->elements) {
        // Checked before the payload is read, because PackedTexts would misread the bytes of any
        // other type.
        ASSERT_EQ(element.type, fakeengine::PackedStringArray);
        entries.push_back(PackedTexts(fakeengine::variant_payload(element)));
    }
    EXPECT_EQ(entries, (std::vector<std::vector<std::u32string>>{{U"res://tëxt.csv", U"15"},
                                                                 {U"second", U"6"}}));
    fakeengine::native_destroy(fakeengine::ArrayType, result, "test");
    fakeengine::string_destroy(&path, "test");
    fakeengine::object_unreference(parser, "test");
}

} // namespace
} // namespace virtual_values_cases
