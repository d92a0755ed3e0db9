// Structural equality over engine storage: engine dictionaries and arrays compare by contents with
// library ones, and one that holds itself ends the comparison with an abort instead of
// overflowing the stack (each read of it is a new handle, so the walk cannot see the loop).
#include "fixture.h"
#include "internal/convert/containers.h"
#include "variant/Array/engine.h"
#include "variant/Dictionary/engine.h"

#include <string>

namespace engine_equality_test_cases {
namespace {

using gd::Any;
using AnyMap = gd::Dictionary::Map<Any, Any>;
using AnyList = gd::Array::Contains<Any>;

Any Text(const char* text) {
    return Any::New(std::string(text));
}

using EngineEquality = EngineTest;

TEST_F(EngineEquality, AnEngineDictionaryComparesByContentsWithALocalTwin) {
    AnyMap engine = gd::Dictionary::NewEngineMap<Any, Any>();
    engine.SetIndex(Text("wave"), Any::New(std::int64_t{3}));
    engine.SetIndex(Text("lanes"), Any::New(gd::Array::New<Any>({Text("north")})));
    AnyMap local = gd::Dictionary::New<Any, Any>();
    local.SetIndex(Text("wave"), Any::New(std::int64_t{3}));
    local.SetIndex(Text("lanes"), Any::New(gd::Array::New<Any>({Text("north")})));
    EXPECT_TRUE(engine.RecursivelyEqualTo(local));
    EXPECT_TRUE(local.RecursivelyEqualTo(engine));
    local.SetIndex(Text("lanes"), Any::New(gd::Array::New<Any>({Text("south")})));
    EXPECT_FALSE(engine.RecursivelyEqualTo(local));
    EXPECT_FALSE(local.RecursivelyEqualTo(engine));
}

TEST_F(EngineEquality, EngineContainersThatHoldThemselvesAbortInsteadOfOverflowing) {
    AnyMap map = gd::Dictionary::NewEngineMap<Any, Any>();
    map.SetIndex(Text("mark"), Any::New(std::int64_t{1}));
    map.SetIndex(Text("self"), Any::New(map));
    EXPECT_EQ(AbortOf([&] { (void)map.RecursivelyEqualTo(map); }),
              "variant comparison: containers nested too deeply to compare");

    AnyMap holder = gd::Dictionary::NewEngineMap<Any, Any>();
    AnyList list = gd::Array::NewEngineArray<Any>({Any::New(std::int64_t{1})});
    list.Append(Any::New(list));
    holder.SetIndex(Text("list"), Any::New(list));
    EXPECT_EQ(AbortOf([&] { (void)holder.RecursivelyEqualTo(holder); }),
              "variant comparison: containers nested too deeply to compare");

    // The comparison left nothing half done: the engine values are whole and still usable.
    EXPECT_EQ(map.Len(), 2);
    EXPECT_EQ(list.Len(), 2);
    // Break the loops so the stand-in sees every value freed.
    map.Clear();
    list.Resize(0);
    holder.Clear();
}

} // namespace
} // namespace engine_equality_test_cases
