// Casts between engine classes (up, down, across) and to game classes behind engine objects.
#include "fixture.h"
#include "variant/Object/Object.h"

namespace {

using gd::Object::As;
using gd::Object::Instance;
using gd::Object::Of;
using gd::Object::To;

using Node = Of<"Node">;
using Node3D = Of<"Node3D">;
using RefCounted = Of<"RefCounted">;

struct Tower {
    static constexpr std::string_view class_name = "Tower";
    gd::gdreference::Object self;
    gd::gdreference::Object AsObject() const { return self; }
};
struct Turret {
    static constexpr std::string_view class_name = "Turret";
    gd::gdreference::Object self;
    gd::gdreference::Object AsObject() const { return self; }
};

Tower* registered = nullptr;
void* registered_object = nullptr;

gd::internal::ExtensionInstance FindTower(void* object) {
    if (object == registered_object) {
        return {registered, Tower::class_name};
    }
    return {};
}

class Casts : public ObjectTest {
protected:
    void TearDown() override {
        gd::internal::ExtensionInstanceLookup = nullptr;
        registered = nullptr;
        registered_object = nullptr;
        ObjectTest::TearDown();
    }
};

template <typename T>
bool Matches(const Instance& from) {
    return As<T>(from).second;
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
        {"across to an unrelated class", spatial_ref, &Matches<RefCounted>, false},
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
    EXPECT_FALSE(As<Node>(gd::Object::Nil).second);

    void* node = Make("Node");
    const Instance reference(gd::gdreference::LetObject(node));
    Free(node);
    gd::gdreference::Barrier();
    const auto [result, matched] = As<Node>(reference);
    EXPECT_FALSE(matched);
    EXPECT_TRUE(result.AsObject().IsZero());
}

TEST_F(Casts, GameClassesAreFoundBehindTheirEngineObject) {
    void* node = Make("Node");
    Tower tower{gd::gdreference::LetObject(node)};
    registered = &tower;
    registered_object = node;
    gd::internal::ExtensionInstanceLookup = &FindTower;

    EXPECT_EQ(As<Tower*>(&tower), std::make_pair(&tower, true));
    const Instance engine_side(tower.AsObject());
    EXPECT_EQ(As<Tower*>(engine_side), std::make_pair(&tower, true));
    // Pointer targets have no class test: another game class never matches.
    EXPECT_EQ(As<Turret*>(&tower), std::make_pair(static_cast<Turret*>(nullptr), false));
    // The game value casts to its engine classes by the engine's test.
    EXPECT_TRUE(As<Node>(&tower).second);
    EXPECT_FALSE(As<Node3D>(&tower).second);

    void* other = Make("Node");
    const Instance plain(gd::gdreference::LetObject(other));
    EXPECT_EQ(As<Tower*>(plain), std::make_pair(static_cast<Tower*>(nullptr), false));
    Free(other);
    Free(node);
}

TEST_F(Casts, IdsGiveTypedReferencesOnlyOfTheirClass) {
    void* spatial = Make("Node3D");
    const gd::Object::ID id = Instance(gd::gdreference::LetObject(spatial)).ID();
    EXPECT_EQ(gd::gdreference::GetObject(gd::Object::InstanceOf<Node>(id).AsObject()), spatial);
    EXPECT_TRUE(gd::Object::InstanceOf<RefCounted>(id).AsObject().IsZero());
    Free(spatial);
    EXPECT_TRUE(gd::Object::InstanceOf<Node>(id).AsObject().IsZero());
}

TEST_F(Casts, ToAbortsWhereAsGivesFalse) {
    void* node = Make("Node");
    const Instance reference(gd::gdreference::LetObject(node));
    EXPECT_EQ(AbortOf([&] { (void)To<Node3D>(reference); }), gd::Object::kNotExpectedType);
    EXPECT_EQ(AbortOf([&] { (void)To<Node3D>(gd::Object::Nil); }), gd::Object::kNotExpectedType);
    EXPECT_EQ(gd::gdreference::GetObject(To<Node>(reference).AsObject()), node);
    Free(node);
}

} // namespace
