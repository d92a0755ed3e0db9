// Object references: the null reference, ids, class names, text forms and deleted objects.
#include "fixture.h"
#include "variant/Object/Object.h"
#include "variant/as.h"

#include <vector>

namespace {

using gd::Object::ID;
using gd::Object::Instance;
using gd::Object::Nil;

TEST_F(ObjectTest, NilReadsAsNilWithoutAskingTheEngine) {
    EXPECT_TRUE(Nil.AsObject().IsZero());
    EXPECT_EQ(Nil.String(), "<Nil>");
    EXPECT_TRUE(ID{0}.Instance().AsObject().IsZero());
}

TEST_F(ObjectTest, AReferenceGivesItsClassIdAndText) {
    void* node = Make("Node3D");
    ASSERT_NE(node, nullptr);
    const Instance object(gd::gdreference::LetObject(node));
    EXPECT_EQ(object.ClassName(), "Node3D");
    EXPECT_NE(object.ID().value, 0u);
    EXPECT_NE(object.String(), "<Nil>");
    EXPECT_NE(object.String().find("Node3D"), std::string::npos) << object.String();
    EXPECT_TRUE(object.HasMethod("get_class"));
    EXPECT_FALSE(object.HasMethod("no_such_method"));
    Free(node);
}

TEST_F(ObjectTest, AnIdLeadsBackToItsObject) {
    void* node = Make("Node");
    const Instance object(gd::gdreference::LetObject(node));
    const ID id = object.ID();
    const Instance found = id.Instance();
    EXPECT_EQ(gd::gdreference::GetObject(found.AsObject()), node);
    EXPECT_EQ(found.ID(), id);
    Free(node);
    EXPECT_TRUE(id.Instance().AsObject().IsZero());
}

TEST_F(ObjectTest, EmptyAndStaleReferencesAbortWithTheSameMessage) {
    void* node = Make("Node");
    const Instance object(gd::gdreference::LetObject(node));
    Free(node);
    gd::gdreference::Barrier();
    EXPECT_EQ(gd::gdreference::GetObject(object.AsObject()), nullptr);

    struct Case {
        const char* what;
        Instance reference;
    };
    const Case cases[] = {{"empty", Nil}, {"deleted", object}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(AbortOf([&] { (void)each.reference.ClassName(); }),
                  gd::Object::kInvalidReference);
        EXPECT_EQ(AbortOf([&] { (void)each.reference.ID(); }), gd::Object::kInvalidReference);
        EXPECT_EQ(AbortOf([&] { (void)each.reference.HasMethod("free"); }),
                  gd::Object::kInvalidReference);
    }
    EXPECT_EQ(AbortOf([&] { (void)object.String(); }), gd::Object::kInvalidReference);
}

} // namespace

namespace {

std::vector<void*> released;
void ReleaseNode(void* object) {
    released.push_back(object);
    if (object != nullptr) {
        gd::gdextension::Host.Objects.Unsafe.Free(object);
    }
}

TEST_F(ObjectTest, UseKeepsAnOwnedReferenceThroughTheSweep) {
    released.clear();
    void* kept = Make("Node");
    void* idle = Make("Node");
    const Instance kept_ref(gd::gdreference::OwnObject(kept, &ReleaseNode));
    const Instance idle_ref(gd::gdreference::OwnObject(idle, &ReleaseNode));
    gd::gdreference::GC(&ReleaseNode); // the frame they were made in
    for (int frame = 0; frame < 3; ++frame) {
        gd::Object::Use(kept_ref);
        gd::Object::Use(gd::Object::Nil);
        gd::gdreference::GC(&ReleaseNode);
    }
    EXPECT_EQ(released, std::vector<void*>{idle});
    EXPECT_EQ(kept_ref.ClassName(), "Node");
    gd::gdreference::GC(&ReleaseNode);
    gd::gdreference::GC(&ReleaseNode);
    EXPECT_EQ(released, (std::vector<void*>{idle, kept}));
}

} // namespace

namespace {

TEST_F(ObjectTest, MetaDataAndPropertiesCrossAsLibraryValues) {
    void* node = Make("Node");
    const Instance object(gd::gdreference::LetObject(node));
    object.SetMeta("wave", std::int64_t{12});
    EXPECT_EQ(gd::As<std::int64_t>(object.GetMeta("wave")), 12);
    EXPECT_EQ(object.GetMeta("missing").Kind(), gd::Any().Kind());

    gd::Object::Set(object, "name", std::string("Spawner"));
    EXPECT_EQ(gd::As<std::string>(gd::Object::Get(object, "name")), "Spawner");
    Free(node);

    gd::gdreference::Barrier();
    EXPECT_EQ(AbortOf([&] { object.SetMeta("wave", std::int64_t{1}); }),
              gd::Object::kInvalidReference);
    EXPECT_EQ(AbortOf([&] { (void)gd::Object::Get(object, "name"); }),
              gd::Object::kInvalidReference);
}

} // namespace
