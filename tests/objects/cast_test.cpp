// Casts between engine classes (up, down and across) through the generated reference types,
// typed ids, and To.
#include "classdb/Node3D/Node3D.h"
#include "classdb/Resource/Resource.h"
#include "fixture.h"
#include "variant/Object/Object.h"

namespace cast_cases {
namespace {

using gd::Node;
using gd::Node3D;
using Instance = gd::Object;
using Casts = ObjectTest;

template <typename T>
bool As_(const Instance& from) {
    return gd::Object::As<T>(from).second;
}
template <typename T, typename V>
auto As(const V& from) {
    return gd::Object::As<T>(from);
}
template <typename T, typename V>
T To(const V& from) {
    return gd::Object::To<T>(from);
}

template <typename T>
bool Matches(const Instance& from) {
    return As_<T>(from);
}

TEST_F(Casts, EngineClassesCastUpDownAndAcross) {
    void* spatial = Make("Node3D");
    void* plain = Make("Node");
    const Instance spatial_ref(gd::gdreference::LetObject(spatial));
    const Instance plain_ref(gd::gdreference::LetObject(plain));

    struct Case {
        const char* what;
        const Instance& from;
        bool (*cast)(const Instance&);
        bool matched;
    };
    const Case cases[] = {
        {"derived to Object", spatial_ref, &Matches<Instance>, true},
        {"derived to base", spatial_ref, &Matches<Node>, true},
        {"to its own class", spatial_ref, &Matches<Node3D>, true},
        {"base to derived", plain_ref, &Matches<Node3D>, false},
        {"across to an unrelated class", spatial_ref, &Matches<gd::Resource>, false},
        {"across to RefCounted", spatial_ref, &Matches<gd::RefCounted>, false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(each.cast(each.from), each.matched) << each.what;
    }

    // Down again from a base-class reference: the engine class decides, not the static type.
    const Node as_node = As<Node>(spatial_ref).first;
    const auto [back, matched] = As<Node3D>(as_node);
    EXPECT_TRUE(matched);
    EXPECT_EQ(gd::gdreference::GetObject(back.AsObject()), spatial);
    EXPECT_EQ(back.ClassName(), "Node3D");

    const auto [failed, failed_matched] = As<Node3D>(plain_ref);
    EXPECT_FALSE(failed_matched);
    EXPECT_TRUE(failed.AsObject().IsZero());
    Free(spatial);
    Free(plain);
}

TEST_F(Casts, NullMissingAndDeletedObjectsGiveTheZeroValue) {
    const Instance* missing = nullptr;
    EXPECT_FALSE(As<Node>(missing).second);
    EXPECT_FALSE(As<Node>(gd::Object{}).second);

    void* node = Make("Node");
    const Instance reference(gd::gdreference::LetObject(node));
    Free(node);
    gd::gdreference::Barrier();
    const auto [result, matched] = As<Node>(reference);
    EXPECT_FALSE(matched);
    EXPECT_TRUE(result.AsObject().IsZero());
}

TEST_F(Casts, IdsGiveTypedReferencesOnlyOfTheirClass) {
    void* spatial = Make("Node3D");
    const Node3D reference(gd::gdreference::LetObject(spatial));
    const gd::ID<Node> id(reference);
    const auto [node, found] = id.Instance();
    EXPECT_TRUE(found);
    EXPECT_EQ(node.engine_pointer(), spatial);
    EXPECT_FALSE(gd::ID<gd::Resource>(id.value).Instance().second);
    EXPECT_EQ(reference.ID().Instance().engine_pointer(), spatial);
    Free(spatial);
    gd::gdreference::Barrier();
    EXPECT_FALSE(id.Instance().second);
    EXPECT_TRUE(id.Instance().first.AsObject().IsZero());
    // A reference to a deleted object reads as null, and using it aborts.
    EXPECT_EQ(AbortOf([&] { (void)reference.ID(); }), gd::kInvalidReference);
}

TEST_F(Casts, ToAbortsWhereAsGivesFalse) {
    void* node = Make("Node");
    const Instance reference(gd::gdreference::LetObject(node));
    EXPECT_EQ(AbortOf([&] { (void)To<Node3D>(reference); }), gd::kNotExpectedType);
    EXPECT_EQ(AbortOf([&] { (void)To<Node3D>(gd::Object{}); }), gd::kNotExpectedType);
    EXPECT_EQ(gd::gdreference::GetObject(To<Node>(reference).AsObject()), node);
    Free(node);
}

} // namespace
} // namespace cast_cases
