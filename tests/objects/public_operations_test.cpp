// The base-object operations game code reaches through any reference: the null-on-mismatch cast,
// class tests by name, freeing, the recorded id, the per-frame id look-up, trusted and borrowed
// references, and calls through variants by method name.
#include "classdb/Node3D/Node3D.h"
#include "classdb/Object/Object.h"
#include "classdb/Resource/Resource.h"
#include "fixture.h"
#include "internal/classcall.h"
#include "internal/convert/convert.h"
#include "variant/Object/Object.h"
#include "variant/Object/values.h"
#include "variant/String/String.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace public_operations_cases {
namespace {

using Operations = ObjectTest;

void Release(void* object) {
    gd::internal::Free(object);
}

TEST_F(Operations, CastGivesTheWantedClassOrTheNullReference) {
    void* spatial = Make("Node3D");
    void* plain = Make("Node");
    const gd::Object spatial_ref(gd::gdreference::LetObject(spatial));
    const gd::Object plain_ref(gd::gdreference::LetObject(plain));

    struct Case {
        const char* what;
        bool matched;
        bool expected;
    };
    const Case cases[] = {
        {"to its own class", !gd::Object::Cast<gd::Node3D>(spatial_ref).is_null(), true},
        {"derived to base", !gd::Object::Cast<gd::Node>(spatial_ref).is_null(), true},
        {"base to derived", !gd::Object::Cast<gd::Node3D>(plain_ref).is_null(), false},
        {"across", !gd::Object::Cast<gd::Resource>(spatial_ref).is_null(), false},
        {"from the null reference", !gd::Object::Cast<gd::Node>(gd::Object{}).is_null(), false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(each.matched, each.expected) << each.what;
    }
    EXPECT_EQ(gd::Object::Cast<gd::Node3D>(spatial_ref).engine_pointer(), spatial);

    Free(spatial);
    gd::gdreference::Barrier(); // the borrowed reference now asks after its object
    // A reference whose object has gone casts to null rather than aborting.
    EXPECT_TRUE(gd::Object::Cast<gd::Node>(spatial_ref).is_null());
    Free(plain);
}

TEST_F(Operations, ACastOwnedReferenceStaysOwnedAndSharesItsRecord) {
    void* object = Make("Node3D");
    const std::uint64_t id = IdOf(object);
    const gd::Node owned(gd::internal::PointerWithOwnershipTransferredToLibrary(object, false));
    const gd::Node3D cast = gd::Object::Cast<gd::Node3D>(owned);
    ASSERT_FALSE(cast.is_null());
    EXPECT_EQ(cast.AsObject().sentinel, owned.AsObject().sentinel);
    EXPECT_EQ(cast.AsObject().revision, owned.AsObject().revision);
    // Freeing through the cast ends the original too: they are one reference.
    cast.Free();
    EXPECT_TRUE(owned.is_null());
    EXPECT_EQ(Lookup(id), nullptr);
    gd::gdreference::GC(&Release);
}

TEST_F(Operations, ClassTestsByNameAnswerForDerivedClassesAndNeverForNull) {
    void* spatial = Make("Node3D");
    const gd::Node node(gd::gdreference::LetObject(spatial));

    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"Node3D", true},
        {"Node", true},
        {"Object", true},
        {"Resource", false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(node.IsInstanceOf(each.name), each.expected) << each.name;
        EXPECT_EQ(node.IsClass(std::string_view(each.name)), each.expected) << each.name;
    }
    EXPECT_FALSE(gd::Node{}.IsInstanceOf("Node"));
    EXPECT_FALSE(gd::Node{}.IsClass("Node"));
    Free(spatial);
    gd::gdreference::Barrier();
    EXPECT_FALSE(node.IsInstanceOf("Node"));
    EXPECT_FALSE(node.IsClass("Node"));
}

TEST_F(Operations, FreeEndsAnOwnedObjectAndLeavesABorrowedOneAlone) {
    void* owned_object = Make("Node");
    const std::uint64_t owned_id = IdOf(owned_object);
    const gd::Node owned(
        gd::internal::PointerWithOwnershipTransferredToLibrary(owned_object, false));
    const gd::Node copy = owned;
    owned.Free();
    EXPECT_EQ(Lookup(owned_id), nullptr);
    // Copies share the record: none of them reaches the freed object.
    EXPECT_TRUE(copy.is_null());
    EXPECT_EQ(AbortOf([&] { (void)copy.get_child_count(false); }), gd::kInvalidReference);

    void* engine_object = Make("Node");
    const std::uint64_t engine_id = IdOf(engine_object);
    const gd::Node borrowed(gd::gdreference::LetObject(engine_object));
    borrowed.Free();
    EXPECT_EQ(Lookup(engine_id), engine_object);
    EXPECT_FALSE(borrowed.is_null());

    gd::Node{}.Free(); // the null reference frees nothing
    Free(engine_object);
    gd::gdreference::GC(&Release);
}

TEST_F(Operations, TheRecordedIdOutlivesTheObjectAndEmptinessIsNotNullness) {
    void* object = Make("Node");
    const std::uint64_t id = IdOf(object);
    const gd::Node node(gd::gdreference::LetObject(object));
    EXPECT_EQ(node.RecordedID().value, id);
    EXPECT_EQ(node.RecordedID(), node.ID());
    EXPECT_FALSE(node.IsEmpty());

    Free(object);
    gd::gdreference::Barrier();
    // Gone: the engine cannot be asked, the recorded id is still there to compare.
    EXPECT_TRUE(node.is_null());
    EXPECT_FALSE(node.IsEmpty());
    EXPECT_EQ(node.RecordedID().value, id);
    EXPECT_EQ(AbortOf([&] { (void)node.ID(); }), gd::kInvalidReference);

    EXPECT_TRUE(gd::Node{}.IsEmpty());
    EXPECT_EQ(gd::Node{}.RecordedID().value, 0U);
}

TEST_F(Operations, RefreshKeepsTheReferenceWhileTheEngineAnswersTheSameObject) {
    void* object = Make("Node3D");
    const gd::ID<gd::Node3D> id{IdOf(object)};
    gd::Node3D found;
    ASSERT_TRUE(id.Refresh(found));
    EXPECT_EQ(found.engine_pointer(), object);
    const std::uint64_t first_revision = found.AsObject().revision;

    gd::gdreference::Barrier();
    ASSERT_TRUE(id.Refresh(found));
    // Not made again: the reference of the first look-up, from the epoch before the barrier.
    EXPECT_EQ(found.AsObject().revision, first_revision);
    EXPECT_EQ(found.engine_pointer(), object);

    Free(object);
    EXPECT_FALSE(id.Refresh(found));
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_FALSE(gd::ID<gd::Node3D>{}.Refresh(found));
}

TEST_F(Operations, RefreshRefusesAnObjectOfAnotherClass) {
    void* object = Make("Node");
    const gd::ID<gd::Node3D> id{IdOf(object)};
    gd::Node3D found;
    EXPECT_FALSE(id.Refresh(found));
    EXPECT_TRUE(found.is_null());
    Free(object);
}

TEST_F(Operations, TrustedAndBorrowedReferencesClaimNothing) {
    void* object = Make("Node");
    const std::uint64_t id = IdOf(object);
    const gd::Node owned(gd::internal::PointerWithOwnershipTransferredToLibrary(object, false));

    const gd::Node trusted = gd::TrustForThisFrame(owned);
    const gd::Node borrowed = gd::Borrow(owned);
    EXPECT_EQ(trusted.engine_pointer(), object);
    EXPECT_EQ(borrowed.engine_pointer(), object);
    EXPECT_EQ(trusted.AsObject().sentinel, nullptr);
    EXPECT_NE(borrowed.AsObject().sentinel, owned.AsObject().sentinel);

    // Neither keeps the object: once the owner lets it go unused for a frame, both read as null.
    gd::gdreference::GC(&Release); // the frame it was made in
    gd::gdreference::GC(&Release);
    EXPECT_EQ(Lookup(id), nullptr);
    gd::gdreference::Barrier();
    EXPECT_TRUE(trusted.is_null());
    EXPECT_TRUE(borrowed.is_null());

    EXPECT_TRUE(gd::TrustForThisFrame(gd::Node{}).IsEmpty());
    EXPECT_TRUE(gd::Borrow(owned).IsEmpty());
}

TEST_F(Operations, ABorrowedReferenceFindsItsObjectAgainAfterTheFrame) {
    void* object = Make("Node");
    const gd::Node borrowed = gd::Borrow(gd::Node(gd::gdreference::RawObject(object)));
    gd::gdreference::Barrier();
    EXPECT_EQ(borrowed.engine_pointer(), object);
    Free(object);
    EXPECT_TRUE(borrowed.is_null());
}

TEST_F(Operations, CallsThroughVariantsByMethodName) {
    void* object = Make("Node");
    const gd::Object self(gd::gdreference::LetObject(object));
    const gd::convert::Owned name = gd::convert::FromText(gd::Type::StringName, "get_instance_id");
    const std::array<gd::convert::Raw, 1> arguments{name.raw()};

    const gd::convert::Owned result = gd::object::CallThroughVariants(self, "has_method", arguments);
    EXPECT_EQ(gd::convert::TypeOf(result.raw()), gd::Type::Bool);
    EXPECT_TRUE(gd::convert::ToNative<bool>(gd::Type::Bool, result.raw()));

    EXPECT_EQ(AbortOf([&] { (void)gd::object::CallThroughVariants(self, "no_such", arguments); }),
              "no engine method no_such in the wrapper table");
    EXPECT_EQ(AbortOf([&] {
                  (void)gd::object::CallThroughVariants(gd::Object{}, "has_method", arguments);
              }),
              gd::kInvalidReference);
    Free(object);
}

TEST_F(Operations, CallByNameReachesTheObjectThroughAVariantOfIt) {
    void* object = Make("Node");
    const gd::Node node(gd::gdreference::LetObject(object));
    const gd::Result<void> named = gd::object::CallByName(node, "set_name", std::string("Named"));
    EXPECT_TRUE(named.ok());
    EXPECT_EQ(gd::String::Take(node.get_name()), "Named");
    Free(object);
}

TEST_F(Operations, DynamicValuesOverNewOrOwnedVariants) {
    EXPECT_TRUE(gd::convert::OwnAny(gd::convert::Owned{}).IsNil());

    const gd::Any number = gd::convert::NewAny(std::int64_t{7});
    ASSERT_NE(number.Engine(), nullptr);
    const gd::convert::Owned back = gd::convert::PutAny(number);
    EXPECT_EQ(gd::convert::ToNative<std::int64_t>(gd::Type::Int, back.raw()), 7);

    const gd::Any text = gd::convert::OwnAny(gd::convert::FromText(gd::Type::String, "kept"));
    ASSERT_NE(text.Engine(), nullptr);
    const gd::convert::Owned again = gd::convert::PutAny(text);
    EXPECT_EQ(gd::convert::TextOf(again.raw()), "kept");

    // A dynamic value is handed back as it is, not copied into the engine.
    EXPECT_EQ(gd::convert::NewAny(gd::Any::New(std::int64_t{3})).Engine(), nullptr);
}

} // namespace
} // namespace public_operations_cases
