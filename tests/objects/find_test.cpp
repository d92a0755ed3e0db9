// The game value behind an engine object or id, found by the checked cast: null for every object
// that is not, or no longer, an instance of exactly the wanted class.
#include "fixture.h"
#include "internal/classcall.h"
#include "support/game_classes.h"
#include "variant/Object/Object.h"

#include <gtest/gtest.h>

namespace find_cases {
namespace {

// The library's release, as start-up installs it for the sweep.
void Release(void* object) {
    gd::internal::Free(object);
}

using support::RegisteredTower;
using support::Tower;
using support::Turret;

using GameFind = ObjectTest;

TEST_F(GameFind, TheGameValueIsFoundByItsObjectAndByItsId) {
    void* node = Make("Node");
    Tower tower{gd::gdreference::LetObject(node)};
    const RegisteredTower registration(tower, node);
    const gd::ObjectID id{IdOf(node)};

    EXPECT_EQ(gd::Object::Find<Tower>(&tower), &tower);
    EXPECT_EQ(gd::Object::Find<Tower>(gd::Object(tower.AsObject())), &tower);
    EXPECT_EQ(gd::Object::Find<Tower>(id), &tower);
    // Another game class never matches, by object or by id.
    EXPECT_EQ(gd::Object::Find<Turret>(&tower), nullptr);
    EXPECT_EQ(gd::Object::Find<Turret>(id), nullptr);
    Free(node);
}

TEST_F(GameFind, ObjectsWithoutTheValueFindNothing) {
    void* node = Make("Node");
    Tower tower{gd::gdreference::LetObject(node)};
    const RegisteredTower registration(tower, node);
    void* plain = Make("Node");

    // An engine object no game value stands behind.
    EXPECT_EQ(gd::Object::Find<Tower>(gd::Object(gd::gdreference::LetObject(plain))), nullptr);
    EXPECT_EQ(gd::Object::Find<Tower>(gd::ObjectID{IdOf(plain)}), nullptr);
    // Id 0, the null reference and a null game pointer.
    EXPECT_EQ(gd::Object::Find<Tower>(gd::ObjectID{0}), nullptr);
    EXPECT_EQ(gd::Object::Find<Tower>(gd::Object{}), nullptr);
    EXPECT_EQ(gd::Object::Find<Tower>(static_cast<const Tower*>(nullptr)), nullptr);
    Free(plain);
    Free(node);
}

TEST_F(GameFind, AGoneObjectFindsNothingThoughItsPointerIsStillRegistered) {
    // The registration keeps pointing at the freed object: only the reference's own check or the
    // engine's id look-up can tell that it is gone.
    void* node = Make("Node");
    const gd::ObjectID id{IdOf(node)};
    Tower tower{gd::internal::PointerWithOwnershipTransferredToLibrary(node)};
    const RegisteredTower registration(tower, node);
    ASSERT_EQ(gd::Object::Find<Tower>(&tower), &tower);

    gd::internal::ObjectFree(tower.AsObject());
    gd::gdreference::Barrier();
    EXPECT_EQ(gd::Object::Find<Tower>(&tower), nullptr);
    EXPECT_EQ(gd::Object::Find<Tower>(id), nullptr);
    gd::gdreference::GC(&Release);
}

TEST_F(GameFind, AnInstanceFreedBeforeItsObjectFindsNothing) {
    void* node = Make("Node");
    Tower tower{gd::gdreference::LetObject(node)};
    RegisteredTower registration(tower, node);
    registration.Forget();
    EXPECT_EQ(gd::Object::Find<Tower>(gd::ObjectID{IdOf(node)}), nullptr);
    Free(node);
}

} // namespace
} // namespace find_cases
