// The local player's input states (shoot, build) and the small machine that runs the current one,
// written against a narrow view of the player so that they run without an engine.
#pragma once

#include "internal/base/result.h"
#include "pkg/tower/tower.h"
#include "variant/Vector3/Vector3.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::scenes::players::player {

// The actions the states read; the player turns each into its engine name once.
enum class Action : std::uint8_t {
    Shoot,
    Aim,
    TowerPlace1,
    TowerPlace2,
    TowerPlace3,
    TowerPlace4,
    TowerPlace5,
    TowerPlace6,
};
inline constexpr int kBeltSlots = 6;
// The action of belt slot 1 to 6.
constexpr Action SlotAction(int slot) noexcept {
    return static_cast<Action>(static_cast<int>(Action::TowerPlace1) + slot - 1);
}

// Everything of the player, its pawn, camera, HUD, preview and tower store that the states use.
class StateParent {
public:
    virtual ~StateParent() = default;

    virtual bool MouseCaptured() = 0;
    // Input.is_action_pressed and is_action_just_pressed.
    virtual bool ActionHeld(Action action, bool exact) = 0;
    virtual bool ActionJustPressed(Action action, bool exact) = 0;
    virtual bool Online() = 0;

    // The fire cooldown: its time left, and a restart with its own wait time.
    virtual double CooldownLeft() = 0;
    virtual void StartCooldown() = 0;

    // The camera rig's aim ray and marker.
    virtual bool RayIsColliding() = 0;
    virtual gd::Vector3 RayCollisionPoint() = 0;
    virtual gd::Vector3 RayColliderNormal() = 0;
    virtual gd::Vector3 AimGlobalPosition() = 0;
    // The pawn's global rotation about Y, in radians.
    virtual float PawnYaw() = 0;

    // The character model's shot and the RPC "shoot" to the server.
    virtual void ModelShoot(gd::Vector3 target) = 0;
    virtual gd::Result<void> SendShoot(gd::Vector3 target) = 0;

    // The tower store's ready tower on a belt slot.
    virtual gd::Result<std::shared_ptr<pkg::tower::Tower>> BeltTower(std::int64_t slot) = 0;
    // The HUD's belt selection (0 clears it).
    virtual void SelectTower(std::int64_t slot) = 0;

    // The pawn's placement preview.
    virtual void PreviewEnable(std::shared_ptr<pkg::tower::Tower> tower) = 0;
    virtual void PreviewDisable() = 0;
    virtual bool PreviewSetPositions(float yaw, gd::Vector3 aim, gd::Vector3 normal) = 0;
    virtual void PreviewTryPlace() = 0;

    // The player's logger: an error with its operation, and a plain error line with the name it
    // concerns.
    virtual void LogErr(std::string_view operation, const gd::Error& error) = 0;
    virtual void LogError(std::string_view message, std::string_view name) = 0;
};

inline constexpr std::string_view kStateShoot = "shoot";
inline constexpr std::string_view kStateBuild = "build";

class State {
public:
    virtual ~State() = default;
    virtual void Init(StateParent& parent) = 0;
    virtual void Enter() = 0;
    virtual void Exit() = 0;
    // A step outside physics; no state uses it and the machine never calls it.
    virtual void Update(float delta) = 0;
    // The physics step; a name when the state asks to be replaced.
    virtual std::optional<std::string> PhysicsUpdate(float delta) = 0;
    virtual std::string_view Name() const = 0;
};

// Fires at the aim point while "shoot" is held and the cooldown has run out; never leaves.
class StateShoot final : public State {
public:
    void Init(StateParent& parent) override { this->parent = &parent; }
    void Enter() override {}
    void Exit() override {}
    void Update(float) override {}
    std::optional<std::string> PhysicsUpdate(float delta) override;
    std::string_view Name() const override { return kStateShoot; }

private:
    StateParent* parent = nullptr;
};

// A belt slot selected: the preview follows the aim and the shoot key places the tower.
class StateBuild final : public State {
public:
    void Init(StateParent& parent) override { this->parent = &parent; }
    void Enter() override {}
    void Exit() override;
    void Update(float) override {}
    std::optional<std::string> PhysicsUpdate(float delta) override;
    std::string_view Name() const override { return kStateBuild; }

    std::int64_t CurrentTower() const noexcept { return currentTower; }

private:
    // The first slot key just pressed, handed to enable; false without one.
    bool checkInput();
    // Selects the slot's tower; true when the state should fall back to shooting.
    bool enable(std::int64_t slot);

    StateParent* parent = nullptr;
    std::int64_t currentTower = 0;
};

// The tower used offline for every slot: id "teapot" and one part of each kind.
std::shared_ptr<pkg::tower::Tower> OfflineTower(std::int64_t slot);

// Keeps the states by name and runs the current one each physics frame.
class StateMachine {
public:
    // Files a shoot and a build state and makes "shoot" current.
    void Init(StateParent& parent);
    // Files the state under its name, replacing one of the same name.
    void AddState(std::unique_ptr<State> state);
    // The state becomes current and enters; the previous one does not exit. A name that is not
    // filed is logged and changes nothing.
    void SetActiveState(std::string_view name);
    bool IsActiveState(std::string_view name) const;
    // The current state exits and the named one enters, unless it is current already.
    void ChangeState(std::string_view name);
    // Before Init, or with no state current, a step does nothing.
    void PhysicsProcess(float delta);

    const State* Current() const noexcept { return state; }
    State* Find(std::string_view name) const noexcept;

private:
    std::vector<std::unique_ptr<State>> states;
    State* state = nullptr;
    StateParent* parent = nullptr;
};

// The player's own slot-key check, before the machine runs: the first belt key just pressed
// enters "build", whose step then reads the same key.
void CheckInputBuild(StateMachine& machine, StateParent& parent);

} // namespace pkg::scenes::players::player
