// Game-class values behind engine objects: found by the casts through the class registration's
// look-up, never by a blind cast.
#include "classdb/Node3D/declaration.h"
#include "fixture.h"
#include "internal/variant.h"
#include "variant/Object/Object.h"

namespace {

using gd::Node;
using gd::Node3D;
using Instance = gd::Object;

template <typename T, typename V>
auto As(const V& from) {
    return gd::Object::As<T>(from);
}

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

class GameCasts : public ObjectTest {
protected:
    void TearDown() override {
        gd::internal::ExtensionInstanceLookup = nullptr;
        registered = nullptr;
        registered_object = nullptr;
        ObjectTest::TearDown();
    }
};

TEST_F(GameCasts, GameClassesAreFoundBehindTheirEngineObject) {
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

} // namespace
