// A stand-in engine running the game's special scenes, with a probe in the groups the stations call
// and a body on the player pawns' layer to walk into their zones.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/nodes/base.h"
#include "pkg/special/godamagenumbers.h"
#include "pkg/special/golocker.h"
#include "pkg/special/gotable.h"
#include "pkg/ui/table/gotablelevelui.h"
#include "pkg/ui/table/gotableui.h"
#include "support/game_world.h"
#include "variant/owned.h"

#include <bit>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace special_test {

using fakeengine::Object;

// Joins the groups the stations call and records each call it is given, by engine method name.
class SpecialProbe : public pkg::nodes::Paired<SpecialProbe, gd::Node> {
public:
    static constexpr std::string_view class_name = "SpecialProbe";
    static gd::gdclass::ClassDescription describe() {
        gd::gdclass::Describe<SpecialProbe> describe("SpecialProbe", "Node");
        return describe.Method("Switch", &SpecialProbe::Switch)
            .Method("Hide", &SpecialProbe::Hide)
            .Method("Show", &SpecialProbe::Show)
            .Done();
    }
    void Switch() { calls.emplace_back("switch"); }
    void Hide() { calls.emplace_back("hide"); }
    void Show() { calls.emplace_back("show"); }

    std::vector<std::string> calls;
};

class SpecialWorld : public support::GameWorld {
protected:
    void SetUp() override {
        // The projectile pool loads its scene at start-up: without it every test logs an error.
        StartGame<SpecialProbe, pkg::ui::table::GoTableUI, pkg::ui::table::GoTableLevelUI,
                  pkg::special::GoDamageNumbers, pkg::special::GoLocker, pkg::special::GoTable>(
            "special_test",
            {support::FromGame("scenes/projectiles"), support::FromGame("scenes/special"),
             support::FromGame("scenes/ui/table"), support::FromTestData("world")});
        if (HasFatalFailure()) {
            return;
        }
        // The game asks for the table's entry scene when its package starts, before the first
        // frame; the classes registered by hand, the fixture asks, and a frame loads it.
        pkg::ui::table::PreloadScenes();
        session->frame();
    }

    // A probe in the groups "inventory" and "go_hud".
    SpecialProbe& MakeProbe() {
        Object* node = Add("SpecialProbe", U"Probe");
        for (std::string_view group : {"inventory", "go_hud"}) {
            gd::Node(node).add_to_group(group, false);
        }
        return ValueOf<SpecialProbe>(node);
    }

    static gd::Vector3 Position(Object* node) {
        return std::bit_cast<gd::Vector3>(gd::Node3D(node).get_global_position());
    }
};

using support::Count;
using support::LoggedBy;

} // namespace special_test
