// The engine variant handle: release once, copies of their own, hashing, keyed access, calls,
// iteration and builtin type names.
#include "fixture.h"
#include "internal/convert/convert.h"
#include "internal/pointers/pointers.h"

namespace {

using gd::convert::NewVariant;
using gd::internal::Variant;

class Handle : public EngineTest {};

// Plain assignment copies the handle, not the engine value: variant and copy name the same String,
// so the first Free ends it for both. The later Free calls find it gone and do nothing, while
// reading a freed handle aborts with kInvalidReference.
TEST_F(Handle, FreeTwiceDestroysOnce) {
    const Variant variant = NewVariant(std::string("once"));
    const Variant copy = variant;
    variant.Free();
    variant.Free();
    copy.Free();
    EXPECT_EQ(AbortOf([&] { (void)variant.Type(); }), gd::pointers::kInvalidReference);
    Variant{}.Free();
}

TEST_F(Handle, CopyOutlivesItsSource) {
    const Variant variant = NewVariant(std::vector<std::int64_t>{4, 5});
    // Unlike the assignment in the test above, Copy makes a second engine value with its own
    // lifetime, so freeing the source leaves 4 and 5 readable.
    const Variant copy = variant.Copy();
    variant.Free();
    EXPECT_EQ(gd::convert::VariantAs<std::vector<std::int64_t>>(copy),
              (std::vector<std::int64_t>{4, 5}));
}

TEST_F(Handle, TemporariesAreSweptUnlessPinned) {
    const Variant temporary = NewVariant(std::string("short"));
    const Variant pinned = gd::pointers::Pin(NewVariant(std::string("long")));
    // One cycle is not relied on to end an unused handle: it takes a second one with no use in
    // between. Neither variant is read until both have run.
    gd::pointers::Cycle();
    (void)NewVariant(std::int64_t{1}); // the next cycle runs only after an allocation
    gd::pointers::Cycle();
    EXPECT_EQ(AbortOf([&] { (void)temporary.Type(); }), gd::pointers::kInvalidReference);
    EXPECT_EQ(gd::convert::VariantAs<std::string>(pinned), "long");
}

TEST_F(Handle, EqualValuesHashAlike) {
    EXPECT_EQ(NewVariant(std::string("a")).Hash(), NewVariant(std::string("a")).Hash());
    EXPECT_NE(NewVariant(std::int64_t{1}).Hash(), NewVariant(std::int64_t{2}).Hash());
    // A plain integer gives the same hash by the recursive route, here with 4 as the argument.
    EXPECT_EQ(NewVariant(std::int64_t{1}).RecursiveHash(4), NewVariant(std::int64_t{1}).Hash());
}

TEST_F(Handle, KeyedAccessRegistersTheResult) {
    const Variant dictionary = NewVariant(std::map<std::string, std::int64_t>{{"hp", 3}});
    const Variant key = NewVariant(std::string("hp"));
    auto [found, ok] = dictionary.Get(key);
    EXPECT_TRUE(ok);
    EXPECT_EQ(found.Int(), 3);
    // Set writes through a const handle: the constness covers the handle, not the dictionary it
    // names. The next Get therefore reads 8 where the first read 3.
    EXPECT_TRUE(dictionary.Set(key, NewVariant(std::int64_t{8})));
    EXPECT_EQ(dictionary.Get(key).first.Int(), 8);
    // A missing key is no abort: the flag is false and the result is a Nil variant that can still
    // be read.
    auto [missing, present] = dictionary.Get(NewVariant(std::string("mp")));
    EXPECT_FALSE(present);
    EXPECT_EQ(missing.Type(), gd::Type::Nil);
}

TEST_F(Handle, CallErrorsComeBackWithAResult) {
    auto [result, error] = NewVariant(std::int64_t{1}).Call("no_such_method", {});
    EXPECT_FALSE(error.ok());
    EXPECT_EQ(error.error().message(), "Call Invalid Method");
    EXPECT_EQ(result.Type(), gd::Type::Nil);
    session.clear_failures(); // the stand-in reports the unknown method as well
}

TEST_F(Handle, IterationVisitsEveryElement) {
    const Variant list = NewVariant(std::vector<std::int16_t>{3, 1, 4});
    gd::internal::Iterator iterator = list.Iterate();
    std::vector<std::int64_t> seen;
    // Started tells whether there is a first element and Next whether another follows, so Value is
    // read only after one of them returned true.
    for (bool more = iterator.Started(); more; more = iterator.Next()) {
        seen.push_back(iterator.Value().Int());
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{3, 1, 4}));
    // The iteration state is itself a variant handle, and the same rule holds for it: a second
    // Free does nothing.
    iterator.State().Free();
    iterator.State().Free();
}

TEST_F(Handle, IteratingANumberFails) {
    const Variant number = NewVariant(gd::Vector2{});
    // The abort comes from Iterate itself, before any element is asked for.
    EXPECT_EQ(AbortOf([&] { (void)number.Iterate(); }), "failed to initialize iterator");
    session.clear_failures();
}

TEST(TypeNames, TableLookups) {
    struct Case {
        std::string_view name;
        gd::Type type;
    };
    const Case cases[] = {{"Int", gd::Type::Int},
                          {"int", gd::Type::Int},
                          {"bool", gd::Type::Bool},
                          {"float", gd::Type::Float},
                          {"Nil", gd::Type::Nil},
                          {"Transform3D", gd::Type::Transform3D},
                          {"PackedVector4Array", gd::Type::PackedVector4Array}};
    for (const Case& row : cases) {
        EXPECT_EQ(gd::internal::VariantTypeFromName(row.name).type, row.type) << row.name;
    }
    EXPECT_EQ(gd::internal::VariantTypeFromName("int").library, "int64");
    // The lookup is exact: "Nil" is found but "Nil " with a trailing space is not, and "INT" fails
    // although "Int" and "int" both pass. The abort message repeats the name as it was given.
    for (std::string_view bad : {"string", "Nil ", "", "INT"}) {
        EXPECT_EQ(AbortOf([&] { (void)gd::internal::VariantTypeFromName(bad); }),
                  "gdextension.variantTypeFromName: unknown type " + std::string(bad));
    }
}

} // namespace
