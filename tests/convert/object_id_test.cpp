// Object ids in engine variants: an id crosses as the object it names, and an Object or Int
// variant reads back as the id; typed ids refuse objects of another class.
#include "classdb/Node3D/declaration.h"
#include "fixture.h"
#include "internal/convert/convert.h"
#include "internal/gdclass/gdclass.h"

#include <cstdint>
#include <string>

namespace {

using gd::convert::ConvertTo;
using gd::convert::NewVariant;
namespace gdx = gd::gdextension;

class ObjectIdVariants : public NodeTest {
protected:
    // Asks the engine for the id through an out parameter. The object must be alive, which is why
    // the tests that free it read the id first.
    std::uint64_t IdOf(void* object) const {
        gdx::ObjectID id{};
        gdx::Host.Objects.ID.Get(object, &id);
        return static_cast<std::uint64_t>(id);
    }
    // The caller owns the result and must free it, as the fixture only frees node. The StringName
    // is a raw engine value without a destructor to rely on, so it is destroyed by hand once Make
    // has used it.
    void* MakeSpatial() {
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8("Node3D");
        void* made = gdx::Host.Objects.Make(name);
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        return made;
    }
};

TEST_F(ObjectIdVariants, AnIdCrossesAsTheObjectItNames) {
    const gd::ObjectID id{IdOf(node)};
    const auto variant = NewVariant(id);
    EXPECT_EQ(variant.Type(), gd::Type::Object);
    EXPECT_EQ(gd::gdreference::GetObject(gd::convert::VariantAs<gd::gdreference::Object>(variant)),
              node);
    EXPECT_EQ(ConvertTo<gd::ObjectID>(variant).value(), id);

    // Made from a wrapper instead of a number, the typed id still holds the same number the engine
    // reported.
    const gd::ID<gd::Node> typed(gd::Node(gd::gdreference::LetObject(node)));
    EXPECT_EQ(typed.value, id.value);
    const auto typed_variant = NewVariant(typed);
    EXPECT_EQ(typed_variant.Type(), gd::Type::Object);
    EXPECT_EQ(ConvertTo<gd::ID<gd::Node>>(typed_variant).value(), typed);
}

TEST_F(ObjectIdVariants, GoneObjectsAndIdZeroGiveNil) {
    const std::uint64_t id = IdOf(node);
    // An id of zero becomes Nil, not an Object variant holding null.
    EXPECT_EQ(NewVariant(gd::ObjectID{}).Type(), gd::Type::Nil);
    EXPECT_EQ(NewVariant(gd::ID<gd::Node>{}).Type(), gd::Type::Nil);
    // Made while the object is alive, so it stays an Object variant after the free below and tests
    // the reading side; the ids converted after the free test the writing side.
    const auto before = NewVariant(gd::gdreference::LetObject(node));
    gdx::Host.Objects.Unsafe.Free(node);
    // Keeps TearDown from freeing the node a second time.
    node = nullptr;
    EXPECT_EQ(NewVariant(gd::ObjectID{id}).Type(), gd::Type::Nil);
    EXPECT_EQ(NewVariant(gd::ID<gd::Node>(id)).Type(), gd::Type::Nil);
    // A variant whose object was deleted since names no object any more.
    EXPECT_EQ(ConvertTo<gd::ObjectID>(before).value(), gd::ObjectID{});
}

TEST_F(ObjectIdVariants, ReadsByVariantType) {
    const std::uint64_t id = IdOf(node);
    struct Case {
        const char* what;
        gd::internal::Variant variant;
        std::uint64_t id;
    };
    // The -2 row shows that the sign is not checked: in two's complement, -2 has every bit set but
    // the lowest, which as an unsigned number is ~1, or 18446744073709551614.
    const Case cases[] = {
        {"Nil", gd::internal::Variant{}, 0},
        {"Int", NewVariant(static_cast<std::int64_t>(id)), id},
        {"negative Int keeps its bits", NewVariant(std::int64_t{-2}), ~std::uint64_t{1}},
        {"Object", NewVariant(gd::gdreference::LetObject(node)), id},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(ConvertTo<gd::ObjectID>(each.variant).value().value, each.id);
        // A typed id takes an Int as it stands, without looking up an object: the -2 row names no
        // Node here and is still accepted. The class test applies to Object variants.
        EXPECT_EQ(ConvertTo<gd::ID<gd::Node>>(each.variant).value().value, each.id);
    }
    // A String is refused even when its text is a number, and so is a Float. An unsigned 64-bit
    // integer crosses as an RID, so only the signed form can carry an id as Int.
    for (const auto& refused : {NewVariant(std::string("7")), NewVariant(1.0),
                                NewVariant(std::uint64_t{7}) /* an RID is not an object id */}) {
        const auto read = ConvertTo<gd::ObjectID>(refused);
        ASSERT_FALSE(read);
        // rfind with position 0 tests for a prefix. The type name in the middle of the message is
        // left open, since it differs for each refused value.
        EXPECT_EQ(read.error().message().rfind("cannot convert ", 0), 0u) << read.error().message();
        EXPECT_NE(read.error().message().find(" to Object.ID"), std::string::npos);
    }
}

TEST_F(ObjectIdVariants, ATypedIdRefusesAnObjectOfAnotherClass) {
    const auto plain = NewVariant(gd::gdreference::LetObject(node));
    // The message names the object's own class, Node, and not the variant's type.
    const auto refused = ConvertTo<gd::ID<gd::Node3D>>(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "cannot convert Node to ID[Node3D]");

    // Made only after the assertion that can leave the test early, so that exit cannot leak it.
    void* spatial = MakeSpatial();
    const auto derived = NewVariant(gd::gdreference::LetObject(spatial));
    EXPECT_EQ(ConvertTo<gd::ID<gd::Node>>(derived).value().value, IdOf(spatial))
        << "an object of a derived class is one of its base";
    EXPECT_EQ(ConvertTo<gd::ID<gd::Node3D>>(derived).value().value, IdOf(spatial));
    gdx::Host.Objects.Unsafe.Free(spatial);
}

TEST_F(ObjectIdVariants, AGameClassDeclaresIdsAsObjects) {
    // The declared type agrees with the values sent: an Object, of any class.
    const auto plain = gd::gdclass::DescribeType<gd::ObjectID>();
    EXPECT_EQ(plain.type, gdx::variant_type::object);
    EXPECT_EQ(plain.class_name, "Object");
    EXPECT_EQ(gd::gdclass::DescribeType<gd::ID<gd::Node3D>>().type, gdx::variant_type::object);
}

} // namespace
