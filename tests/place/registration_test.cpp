// What the towers package shows the engine of the placement ghost: its order, methods, signal and
// the children it binds by path.
#include "classdb/PackedScene/PackedScene.h"
#include "nodes/tree_fixture.h"
#include "pkg/scenes/towers/place/place.h"
#include "pkg/scenes/towers/towers.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pkg::scenes::towers::place::GoTowerPlace;

// The base set-up runs before Init, whose result is checked at once. A fatal failure here makes
// gtest skip the test body, so no test reads a class list or builds a ghost from a package that
// did not register.
class Registration : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        const auto registered = pkg::scenes::towers::Init();
        ASSERT_TRUE(registered) << registered.error().message();
    }
};

TEST_F(Registration, ComesFirstWithItsMethodsAndThreeArgumentSignal) {
    const std::vector<std::string> classes = session->registered_classes();
    const auto at = std::find(classes.begin(), classes.end(), "GoTowerPlace");
    ASSERT_NE(at, classes.end());
    // The next entry is read through at + 1, so the ghost must not be the last class in the list.
    // GoTower directly after it pins the registration order.
    ASSERT_NE(at + 1, classes.end());
    EXPECT_EQ(*(at + 1), "GoTower") << "first of the towers package";
    const fakeengine::ExtensionClass* place = session->registered_class("GoTowerPlace");
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->parent, "Node3D");
    std::vector<std::string> methods;
    for (const auto& method : place->methods) {
        methods.push_back(method.name);
    }
    // The whole vector is compared, so an added, dropped or reordered method fails as well.
    EXPECT_EQ(methods, (std::vector<std::string>{"disable", "enable", "physics_process", "ready",
                                                 "set_positions", "try_place"}));
    EXPECT_TRUE(place->properties.empty());
    ASSERT_EQ(place->signals.size(), 1u);
    EXPECT_EQ(place->signals[0].name, "signal_place");
    EXPECT_EQ(place->signals[0].argument_names, (std::vector<std::string>{"arg1", "arg2", "arg3"}));
    EXPECT_EQ(place->signals[0].argument_types, (std::vector<std::uint32_t>{4, 18, 3}));
}

// A ray left directly under the ghost body is not the box's ray: the box gets one of its own.
TEST_F(Registration, ARayUnderTheBodyIsNotBoundAndTheMeshGetsItsOwn) {
    fakeengine::Object* root = Loose("GoTowerPlace");
    engine().scene->set_name(root, U"TowerPlace");
    fakeengine::Object* preview = Add("CharacterBody3D", U"Preview", root);
    fakeengine::Object* stray = Add("RayCast3D", U"RayCast3D1", preview);
    // The ray is already in the subtree when the root enters the tree, so the ghost has the stray
    // within reach while it binds its children.
    engine().scene->add_child(session->root(), root, false, 0);
    session->frame();
    Settle();
    auto* value = static_cast<GoTowerPlace*>(gd::internal::ExtensionInstanceLookup(root).instance);
    ASSERT_NE(value, nullptr);
    ASSERT_FALSE(value->Preview.Mesh.RayCast3D1.is_null());
    EXPECT_NE(value->Preview.Mesh.RayCast3D1.engine_pointer(), static_cast<void*>(stray));
    // Resolving the path proves that the bound ray really is a child of Mesh, not merely some ray
    // other than the stray.
    EXPECT_EQ(engine().scene->resolve(root, U"Preview/Mesh/RayCast3D1"),
              value->Preview.Mesh.RayCast3D1.engine_pointer());
}

} // namespace
