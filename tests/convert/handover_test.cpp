// Objects a library callable returns to the engine are handed over with the result: the engine
// keeps them, so the library's sweep of unused references does not free them a frame later.
#include "../gdclass/engine_test.h"
#include "classdb/Node/Node.h"
#include "internal/convert/callable.h"
#include "internal/convert/convert.h"
#include "internal/threadsafe/threadcheck.h"
#include "variant/Callable/engine.h"

#include <functional>
#include <vector>

namespace {

namespace gdx = gd::gdextension;

std::vector<void*> released;
void Release(void* object) {
    released.push_back(object);
    gdx::Host.Objects.Unsafe.Free(object);
}

class HandOver : public gdclass_test::EngineTest<> {
protected:
    void SetUp() override {
        StartEngine();
        gd::threadsafe::RecordMainThread();
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8("Node");
        node = gdx::Host.Objects.Make(name);
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        released.clear();
        gd::gdreference::GC(&Release); // a frame starts
    }
    void TearDown() override {
        if (node != nullptr && released.empty()) {
            gdx::Host.Objects.Unsafe.Free(node);
        }
        StopEngine();
    }
    // Frames pass with no use of any reference.
    static void Sweep() {
        for (int frame = 0; frame < 3; ++frame) {
            gd::gdreference::GC(&Release);
        }
    }
    template <typename F>
    static gd::internal::Variant CallThroughEngine(const F& function) {
        const gd::internal::Variant callable = gd::convert::NewVariant(function);
        auto [result, error] = callable.Call("call", {});
        EXPECT_TRUE(error) << error.error().message();
        return result;
    }
    void* node = nullptr;
};

TEST_F(HandOver, AnOwnedObjectReturnedByACallableStaysWithTheEngine) {
    const std::function<gd::Node()> make = [this] {
        return gd::Node(gd::gdreference::OwnObject(node, &Release));
    };
    const gd::internal::Variant result = CallThroughEngine(make);
    ASSERT_EQ(result.Type(), gd::Type::Object);
    EXPECT_EQ(gd::gdreference::GetObject(gd::convert::VariantAs<gd::gdreference::Object>(result)),
              node);
    Sweep();
    EXPECT_TRUE(released.empty()) << "the sweep freed the object the engine was given";
}

TEST_F(HandOver, AnOwnedObjectKeptByTheLibraryIsSweptAsBefore) {
    // The contrast: without the hand-over, the same reference goes with the sweep.
    { const gd::Node kept(gd::gdreference::OwnObject(node, &Release)); }
    Sweep();
    EXPECT_EQ(released, std::vector<void*>{node});
}

TEST_F(HandOver, ACutVariantHandsItsObjectOverAndANewOneDoesNot) {
    const gd::Node owned(gd::gdreference::OwnObject(node, &Release));
    const gd::internal::Variant kept = gd::convert::NewVariant(owned);
    EXPECT_EQ(kept.Type(), gd::Type::Object);
    const gd::internal::Variant cut = gd::convert::CutVariant(owned, true);
    EXPECT_EQ(cut.Type(), gd::Type::Object);
    Sweep();
    EXPECT_TRUE(released.empty());
    // The cut variant's raw value is the engine's to destroy; the test stands in for it.
    gd::internal::Variant::Own(gd::convert::Owned::Adopt(cut.Resolve())).Free();
}

// A dynamic value holding an owned object hands it over as the object itself would; without cut
// the same value leaves the object to the sweep.
TEST_F(HandOver, ACutDynamicValueHandsItsObjectOver) {
    const gd::Any owned = gd::Any::New(gd::gdreference::OwnObject(node, &Release));
    const gd::internal::Variant cut = gd::convert::CutVariant(owned, true);
    ASSERT_EQ(cut.Type(), gd::Type::Object);
    EXPECT_EQ(gd::gdreference::GetObject(gd::convert::VariantAs<gd::gdreference::Object>(cut)),
              node);
    Sweep();
    EXPECT_TRUE(released.empty()) << "the sweep freed the object the engine was given";
    gd::internal::Variant::Own(gd::convert::Owned::Adopt(cut.Resolve())).Free();
}

// Game code holds engine-class wrappers more than bare references: one in a dynamic value is
// handed over as the wrapper itself would be.
TEST_F(HandOver, ACutDynamicValueHoldingAWrapperHandsItsObjectOver) {
    const gd::Any owned = gd::Any::New(gd::Node(gd::gdreference::OwnObject(node, &Release)));
    const gd::internal::Variant cut = gd::convert::CutVariant(owned, true);
    ASSERT_EQ(cut.Type(), gd::Type::Object);
    EXPECT_EQ(gd::gdreference::GetObject(gd::convert::VariantAs<gd::gdreference::Object>(cut)),
              node);
    Sweep();
    EXPECT_TRUE(released.empty()) << "the sweep freed the object the engine was given";
    gd::internal::Variant::Own(gd::convert::Owned::Adopt(cut.Resolve())).Free();
}

TEST_F(HandOver, AKeptDynamicValueLeavesItsObjectToTheSweep) {
    {
        const gd::Any owned = gd::Any::New(gd::gdreference::OwnObject(node, &Release));
        const gd::internal::Variant kept = gd::convert::CutVariant(owned, false);
        EXPECT_EQ(kept.Type(), gd::Type::Object);
    }
    Sweep();
    EXPECT_EQ(released, std::vector<void*>{node});
}

} // namespace
