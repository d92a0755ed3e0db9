// Object references: the null reference, ids, class names, text forms and deleted objects.
#include "classdb/Object/Object.h"
#include "fixture.h"
#include "variant/Object/values.h"
#include "variant/as.h"

#include <vector>

namespace {

using ID = gd::ObjectID;
using Instance = gd::Object;
// The null case shared by the tests below: a default-constructed reference to no object, so it
// reads as zero and has a text of its own.
const Instance Nil{};

TEST_F(ObjectTest, NilReadsAsNilWithoutAskingTheEngine) {
    EXPECT_TRUE(Nil.AsObject().IsZero());
    EXPECT_EQ(Nil.String(), "<Nil>");
    // Id 0 belongs to no object, so looking it up gives a zero reference instead of aborting.
    EXPECT_TRUE(ID{0}.Instance().AsObject().IsZero());
}

TEST_F(ObjectTest, AReferenceGivesItsClassIdAndText) {
    void* node = Make("Node3D");
    ASSERT_NE(node, nullptr);
    // LetObject is given no release function, unlike OwnObject further down, so the test frees the
    // node itself.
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
    // The raw pointers are compared because found is a second reference, made from the id alone.
    EXPECT_EQ(gd::gdreference::GetObject(found.AsObject()), node);
    EXPECT_EQ(found.ID(), id);
    Free(node);
    // A stale id is answered with a zero reference, while a stale reference aborts when it is
    // used, as the next test shows.
    EXPECT_TRUE(id.Instance().AsObject().IsZero());
}

TEST_F(ObjectTest, EmptyAndStaleReferencesAbortWithTheSameMessage) {
    void* node = Make("Node");
    const Instance object(gd::gdreference::LetObject(node));
    Free(node);
    // Barrier runs after Free and before the stale reference is used; the null pointer expected
    // next is checked only from this point on.
    gd::gdreference::Barrier();
    EXPECT_EQ(gd::gdreference::GetObject(object.AsObject()), nullptr);

    struct Case {
        const char* what;
        Instance reference;
    };
    // One reference never had an object and the other outlived its object. Callers must get the
    // same message for both.
    const Case cases[] = {{"empty", Nil}, {"deleted", object}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(AbortOf([&] { (void)each.reference.ClassName(); }), gd::kInvalidReference);
        EXPECT_EQ(AbortOf([&] { (void)each.reference.ID(); }), gd::kInvalidReference);
        EXPECT_EQ(AbortOf([&] { (void)each.reference.HasMethod("free"); }), gd::kInvalidReference);
    }
    // String is checked outside the loop because the two cases differ here: the empty reference
    // gives its Nil text, and only the deleted one aborts.
    EXPECT_EQ(AbortOf([&] { (void)object.String(); }), gd::kInvalidReference);
}

} // namespace

namespace {

// Pointers in the order they were released. It lives outside the test because the release function
// is a plain function pointer and cannot capture, so a test must clear it before use.
std::vector<void*> released;
void ReleaseNode(void* object) {
    released.push_back(object);
    // A null pointer would still be recorded, so it would show up in the comparisons, but it is
    // not passed on to be freed.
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
        // Use has to be repeated before each sweep. The idle reference gets none and is released
        // somewhere within these three rounds.
        gd::Object::Use(kept_ref);
        // Using the null reference must neither abort nor add an entry to the released list.
        gd::Object::Use(Nil);
        gd::gdreference::GC(&ReleaseNode);
    }
    // Exactly one entry shows that idle was released once and not again by later sweeps, and that
    // kept survived all four sweeps so far.
    EXPECT_EQ(released, std::vector<void*>{idle});
    EXPECT_EQ(kept_ref.ClassName(), "Node");
    // Without a further Use, two sweeps are enough to release the kept node, which therefore comes
    // after idle in the list.
    gd::gdreference::GC(&ReleaseNode);
    gd::gdreference::GC(&ReleaseNode);
    EXPECT_EQ(released, (std::vector<void*>{idle, kept}));
}

} // namespace

namespace {

TEST_F(ObjectTest, MetaDataAndPropertiesCrossAsLibraryValues) {
    void* node = Make("Node");
    const Instance object(gd::gdreference::LetObject(node));
    gd::object::SetMeta(object, "wave", std::int64_t{12});
    EXPECT_EQ(gd::As<std::int64_t>(gd::object::GetMeta(object, "wave")), 12);
    // A missing key is no failure: the result has the same kind as an empty Any.
    EXPECT_EQ(gd::object::GetMeta(object, "missing").Kind(), gd::Any().Kind());

    gd::object::Set(object, "name", std::string("Spawner"));
    EXPECT_EQ(gd::As<std::string>(gd::object::Get(object, "name")), "Spawner");
    Free(node);

    gd::gdreference::Barrier();
    // The reference is stale now, so writing and reading both abort instead of returning an empty
    // value.
    EXPECT_EQ(AbortOf([&] { gd::object::SetMeta(object, "wave", std::int64_t{1}); }),
              gd::kInvalidReference);
    EXPECT_EQ(AbortOf([&] { (void)gd::object::Get(object, "name"); }), gd::kInvalidReference);
}

} // namespace

namespace {

TEST_F(ObjectTest, ConnectHandsALibraryFunctionToTheEngine) {
    void* node = Make("Node");
    const Instance object(gd::gdreference::LetObject(node));
    int calls = 0;
    // The lambda holds calls by reference, so calls is declared first and outlives the function.
    const gd::Callable::Function entered = gd::Callable::New([&calls] { ++calls; }, "entered");
    EXPECT_FALSE(gd::object::IsConnected(object, "tree_entered", entered));
    // An empty optional means the connection was made; an error would be returned as a value.
    EXPECT_EQ(gd::object::Connect(object, "tree_entered", entered, {1, 4}), std::nullopt);
    EXPECT_TRUE(gd::object::IsConnected(object, "tree_entered", entered));
    const gd::Callable::Function other = gd::Callable::New([] {}, "other");
    // A connection is found by signal and function together, so another function on the same
    // signal does not count as connected.
    EXPECT_FALSE(gd::object::IsConnected(object, "tree_entered", other));
    Free(node);
    gd::gdreference::Barrier();
    EXPECT_EQ(AbortOf([&] { (void)gd::object::Connect(object, "tree_entered", entered); }),
              gd::kInvalidReference);
}

} // namespace
