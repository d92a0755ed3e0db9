// GoTowerInfo, the hint and panel over a placed tower, and the tower's kill and damage statistics.
#pragma once

#include "classdb/Area3D/Area3D.h"
#include "classdb/BoxContainer/BoxContainer.h"
#include "classdb/Label/Label.h"
#include "classdb/Sprite3D/Sprite3D.h"
#include "classdb/SubViewport/SubViewport.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/tower/tower.h"
#include "variant/Object/Object.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace pkg::scenes::towers::info {

// The panel's texts, apart from the node that shows them.
// "Killed: %d\nDamage Dealt: %.0f".
std::string StatsText(std::uint32_t killed, float damage);
// The figures of `tower` after `upgrades` upgrades; an empty slot reads as 0.
std::string FiguresText(const pkg::tower::Tower* tower, std::int64_t upgrades);

// The tower's kills and damage; the tower adds to them on every attack.
struct towerStats {
    mutable std::shared_mutex lock;
    std::uint32_t Killed = 0;
    float Damage = 0;
};

struct InfoViewport : gd::SubViewport {
    gd::BoxContainer UI;
};
struct InfoSprite : gd::Sprite3D {
    InfoViewport SubViewport;
};

class GoTowerInfo : public nodes::GoNode3D<GoTowerInfo> {
public:
    static constexpr std::string_view class_name = "GoTowerInfo";

    static gd::gdclass::ClassDescription describe();

    // Hides hint and panel, wires the area and finds the five labels; a label missing or of
    // the wrong class quits the game.
    void Ready();
    // Opens the panel on "use" while a body is near and the tower was aimed at lately.
    void ShortcutInput(gd::InputEvent event);
    // Runs the close timer; once it has run out and everything is closed, physics processing
    // stops until the next SetShow.
    void PhysicsProcess(double delta);
    // The camera's ray is on the tower this frame: restarts the close timer.
    void SetShow();
    void Init(std::shared_ptr<pkg::tower::Tower> tower);
    void SetInfo(std::int64_t upgrades);
    std::string GetStats();
    void AddStatKill();
    void AddStatDamage(float damage);

    bool Opened() const noexcept { return opened; }
    bool Entered() const noexcept { return entered; }

    gd::Area3D Area3D;
    gd::Sprite3D TowerHint;
    InfoSprite TowerInfo;
    float HideTimeout = 0;
    gd::Signal::Solo<bool> SignalRadius;

private:
    enum Shown : std::uint8_t { Unknown, Off, On };

    // A label by id, written only while it still exists.
    void Write(const gd::ID<gd::Label>& label, std::string_view text);
    // Hint, panel and ring state, each written only when it changes.
    void ShowHint(bool show);
    void ShowPanel(bool show);
    void Radius(bool show);
    void Leave();

    logger::Logger log = logger::NewNodeLog("GoTowerInfo");
    std::unique_ptr<towerStats> stats = std::make_unique<towerStats>();
    std::shared_ptr<pkg::tower::Tower> tower;
    float showTimer = 0;
    bool entered = false;
    bool opened = false;
    bool asleep = false; // physics processing switched off by the closing step
    Shown hint = Unknown;
    Shown panel = Unknown;
    Shown ring = Unknown;
    gd::ID<gd::Label> nodeLabelName;
    gd::ID<gd::Label> nodeLabelKills;
    gd::ID<gd::Label> nodeLabelStats;
    gd::ID<gd::Label> nodeLabelUpgrade;
    gd::ID<gd::Label> nodeLabelSell;
};

} // namespace pkg::scenes::towers::info
