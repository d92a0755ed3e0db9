// Engine objects made by class name: reference-counted ones owned by the library with their first
// count claimed, others left for the caller to hand to the engine.
#include "classdb/Label/Label.h"
#include "classdb/Node/Node.h"
#include "classdb/OfflineMultiplayerPeer/OfflineMultiplayerPeer.h"
#include "classdb/RefCounted/RefCounted.h"
#include "fixture.h"
#include "internal/classcall.h"
#include "variant/Object/Object.h"

#include <gtest/gtest.h>

namespace make_cases {
namespace {

// The library's release, as start-up installs it for the sweep.
void Release(void* object) {
    gd::internal::Free(object);
}

using EngineMake = ObjectTest;

TEST_F(EngineMake, ACountedObjectIsOwnedWithOneCountAndReleasedByTheSweep) {
    const std::uint64_t id = [] {
        const gd::OfflineMultiplayerPeer peer = gd::Object::Make<gd::OfflineMultiplayerPeer>();
        EXPECT_FALSE(peer.is_null());
        EXPECT_EQ(peer.ClassName(), "OfflineMultiplayerPeer");
        // One count, the library's: the claim was made, and made once.
        EXPECT_EQ(peer.get_reference_count(), 1);
        return peer.ID().value;
    }();
    ASSERT_NE(Lookup(id), nullptr);
    gd::gdreference::GC(&Release); // the frame it was made in
    gd::gdreference::GC(&Release);
    EXPECT_EQ(Lookup(id), nullptr);
}

TEST_F(EngineMake, AnotherObjectIsTheCallersAndOfTheNamedClass) {
    const gd::Node node = gd::Object::Make<gd::Node>("Label");
    ASSERT_FALSE(node.is_null());
    EXPECT_EQ(node.ClassName(), "Label");
    EXPECT_TRUE(gd::Object::As<gd::Label>(node).second);
    const std::uint64_t id = node.ID().value;
    // Not the library's to release: it outlives the sweeps until the caller frees it.
    gd::gdreference::GC(&Release);
    gd::gdreference::GC(&Release);
    void* object = Lookup(id);
    ASSERT_NE(object, nullptr);
    Free(object);

    const gd::Label label = gd::Object::Make<gd::Label>();
    ASSERT_FALSE(label.is_null());
    EXPECT_EQ(label.ClassName(), "Label");
    Free(label.engine_pointer());
}

} // namespace
} // namespace make_cases
