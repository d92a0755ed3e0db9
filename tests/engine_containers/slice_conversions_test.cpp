// Plain lists into fresh engine arrays and back: what each bridge of element types stores in the
// engine, and the aborts of a source element or an engine element that does not convert.
#include "classdb/Node/Node.h"
#include "fixture.h"
#include "internal/gdextension/host.h"
#include "internal/gdmemory/gdmemory.h"
#include "variant/Array/engine.h"
#include "variant/Array/objects.h"
#include "variant/Packed/engine.h"
#include "variant/RID/RID.h"
#include "variant/String/String.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace containers_test {
namespace {

using gd::Array::ArrayFromSlice;
using gd::Array::Contains;

// Seen by nothing but these tests, so no other conversion of it is ever made.
enum class Event : std::int32_t { None = 0, Connect = 1, Receive = 3 };

class SliceConversions : public EngineTest {
protected:
    // The engine's type of element `index`, read through the untyped face of the engine array.
    template <typename T>
    static gd::Type EngineTypeAt(const Contains<T>& array, std::int64_t index) {
        return array.Any().Index(index).Type();
    }
};

// Each source type reaches the engine as the array's element type and reads back as it.
TEST_F(SliceConversions, EachSourceTypeIsStoredAsTheArraysElementType) {
    const std::vector<std::int32_t> small = {1, -2};
    const Contains<std::int64_t> wide = ArrayFromSlice<std::int64_t, std::int32_t>(small);
    ASSERT_EQ(wide.Len(), 2);
    EXPECT_EQ(EngineTypeAt(wide, 1), gd::Type::Int);
    EXPECT_EQ(wide.Index(1), -2);

    // Enumerations cross as their number: resource-id kinds as plain resource ids, the others as
    // integers, whether or not the program converts that type anywhere else.
    const std::vector<Event> events = {Event::Receive, Event::Connect};
    const Contains<std::int64_t> numbers = ArrayFromSlice<std::int64_t, Event>(events);
    EXPECT_EQ(EngineTypeAt(numbers, 0), gd::Type::Int);
    EXPECT_EQ(numbers.Index(0), 3);
    EXPECT_EQ(numbers.Index(1), 1);

    const std::vector<gd::RID::Font> fonts = {gd::RID::Font{7}};
    const Contains<gd::RID::Any> ids = ArrayFromSlice<gd::RID::Any, gd::RID::Font>(fonts);
    EXPECT_EQ(EngineTypeAt(ids, 0), gd::Type::RID);
    EXPECT_EQ(ids.Index(0), gd::RID::Any{7});

    const std::vector<std::string> paths = {"Hud/Score"};
    const Contains<gd::Path::ToNode> nodes = ArrayFromSlice<gd::Path::ToNode, std::string>(paths);
    EXPECT_EQ(EngineTypeAt(nodes, 0), gd::Type::NodePath);
    EXPECT_EQ(nodes.Index(0).String(), "Hud/Score");

    const std::vector<std::vector<std::string>> texts = {{"x", "y"}, {}};
    const Contains<gd::Packed::Strings> lists =
        ArrayFromSlice<gd::Packed::Strings, std::vector<std::string>>(texts);
    EXPECT_EQ(EngineTypeAt(lists, 0), gd::Type::PackedStringArray);
    EXPECT_EQ(lists.Index(0).Len(), 2);
    EXPECT_EQ(lists.Index(0).Index(1).String(), "y");
    EXPECT_EQ(lists.Index(1).Len(), 0);

    const std::vector<std::vector<gd::Any>> rows = {
        {gd::Any::New(std::int64_t{3}), gd::Any::New(std::string("t"))}};
    const Contains<Contains<gd::Any>> nested =
        ArrayFromSlice<Contains<gd::Any>, std::vector<gd::Any>>(rows);
    EXPECT_EQ(EngineTypeAt(nested, 0), gd::Type::Array);
    ASSERT_EQ(nested.Index(0).Len(), 2);
    EXPECT_EQ(nested.Index(0).Index(0), gd::Any::New(std::int64_t{3}));
}

// References of an engine class fill an array of that class's objects; the array neither owns
// nor frees them.
TEST_F(SliceConversions, ReferencesFillAnArrayOfObjects) {
    namespace gdx = gd::gdextension;
    gdx::StringName name = gdx::Host.Strings.Intern.UTF8("Node");
    void* node = gdx::Host.Objects.Make(name);
    gd::Array::engine::Destroy(gd::Type::StringName, &name);
    {
        const std::vector<gd::Node> given = {gd::Node(gd::gdreference::LetObject(node)),
                                             gd::Node{}};
        const Contains<gd::Array::ObjectElement<gd::Node>> objects =
            ArrayFromSlice<gd::Array::ObjectElement<gd::Node>, gd::Node>(given);
        ASSERT_EQ(objects.Len(), 2);
        EXPECT_EQ(EngineTypeAt(objects, 0), gd::Type::Object);
        EXPECT_EQ(objects.Index(0).AsReference().engine_pointer(), node);
        EXPECT_TRUE(objects.Index(1).AsReference().is_null());
    }
    gdx::Host.Objects.Unsafe.Free(node);
}

// A source element with no engine form stops the build; what was made is left to the sweep.
TEST_F(SliceConversions, ASourceElementWithoutAnEngineFormAborts) {
    const std::vector<gd::gdmemory::AudioFrame> frames = {{0.25f, -0.5f}};
    const std::string message =
        AbortOf([&] { (void)ArrayFromSlice<gd::Any, gd::gdmemory::AudioFrame>(frames); });
    EXPECT_NE(message.find("unsupported type"), std::string::npos) << message;
}

// One element that does not read as the wanted type stops the whole read; the engine array is
// untouched and still reads as dynamic values.
TEST_F(SliceConversions, AnEngineElementThatDoesNotConvertAbortsTheWholeRead) {
    const std::vector<gd::Any> mixed = {gd::Any::New(std::int64_t{1}),
                                        gd::Any::New(std::string("two"))};
    const Contains<gd::Any> untyped = gd::Array::EngineArrayFromSlice<gd::Any>(mixed);
    const auto held = gd::Array::InternalArray(untyped);
    const std::string message = AbortOf([&] { (void)gd::Array::ArrayAs<std::int64_t>(held); });
    EXPECT_NE(message.find("variant conversion"), std::string::npos) << message;
    const std::vector<gd::Any> back = gd::Array::ArrayAs<gd::Any>(held);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], gd::Any::New(std::int64_t{1}));
    EXPECT_EQ(back[1].Type(), gd::Type::String);
}

} // namespace
} // namespace containers_test
