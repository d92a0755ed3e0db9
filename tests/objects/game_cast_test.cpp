// Game-class values behind engine objects: found by the casts through the class registration's
// look-up, never by a blind cast.
#include "classdb/Node3D/declaration.h"
#include "fixture.h"
#include "internal/variant.h"
#include "support/game_classes.h"
#include "variant/Object/Object.h"

namespace game_cast_cases {
namespace {

using gd::Node;
using gd::Node3D;
using support::RegisteredTower;
using support::Tower;
using support::Turret;
using Instance = gd::Object;

template <typename T, typename V>
auto As(const V& from) {
    return gd::Object::As<T>(from);
}

using GameCasts = ObjectTest;

TEST_F(GameCasts, GameClassesAreFoundBehindTheirEngineObject) {
    void* node = Make("Node");
    Tower tower{gd::gdreference::LetObject(node)};
    const RegisteredTower registration(tower, node);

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
} // namespace game_cast_cases
