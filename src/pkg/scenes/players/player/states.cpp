// The shoot and build states' physics steps, the offline test tower and the state machine.
#include "pkg/scenes/players/player/states.h"

#include <cstdio>

namespace pkg::scenes::players::player {

std::optional<std::string> StateShoot::PhysicsUpdate(float) {
    if (!parent->MouseCaptured() || !parent->ActionHeld(Action::Shoot, false) ||
        parent->CooldownLeft() > 0) {
        return std::nullopt;
    }
    gd::Vector3 target = parent->RayIsColliding() ? parent->RayCollisionPoint() : gd::Vector3{};
    // A hit exactly at the origin cannot be told from no hit.
    if (target == gd::Vector3::Zero) {
        target = parent->AimGlobalPosition();
    }
    parent->ModelShoot(target);
    parent->StartCooldown();
    if (gd::Result<void> sent = parent->SendShoot(target); !sent) {
        // The shot is shown locally all the same.
        std::fprintf(stderr, "RPC Shoot %s\n", sent.error().message().c_str());
    }
    return std::nullopt;
}

std::optional<std::string> StateBuild::PhysicsUpdate(float) {
    if (parent->ActionJustPressed(Action::Aim, true)) {
        return std::string(kStateShoot);
    }
    if (checkInput()) {
        return std::string(kStateShoot);
    }
    if (!parent->RayIsColliding()) {
        return std::nullopt; // the preview keeps its last position
    }
    const float yaw = parent->PawnYaw();
    const gd::Vector3 aim = parent->AimGlobalPosition();
    const gd::Vector3 normal = parent->RayColliderNormal();
    if (!parent->PreviewSetPositions(yaw, aim, normal)) {
        return std::string(kStateShoot);
    }
    if (parent->ActionJustPressed(Action::Shoot, true)) {
        parent->PreviewTryPlace();
    }
    return std::nullopt;
}

bool StateBuild::checkInput() {
    for (int slot = 1; slot <= kBeltSlots; ++slot) {
        if (parent->ActionJustPressed(SlotAction(slot), true)) {
            return enable(slot);
        }
    }
    return false;
}

bool StateBuild::enable(std::int64_t slot) {
    if (slot == currentTower) {
        return true; // the selected slot's key again leaves build mode
    }
    gd::Result<std::shared_ptr<pkg::tower::Tower>> found = parent->BeltTower(slot);
    std::shared_ptr<pkg::tower::Tower> tower;
    if (found) {
        tower = found.value();
    } else if (parent->Online()) {
        parent->LogErr("TowerGetBeltSlot", found.error());
        return false;
    } else {
        tower = OfflineTower(slot);
    }
    currentTower = slot;
    parent->SelectTower(slot);
    parent->PreviewEnable(std::move(tower));
    return false;
}

void StateBuild::Exit() {
    currentTower = 0;
    parent->PreviewDisable();
    // Offline the belt selection is left as it was.
    if (parent->Online()) {
        parent->SelectTower(0);
    }
}

std::shared_ptr<pkg::tower::Tower> OfflineTower(std::int64_t slot) {
    auto tower = std::make_shared<pkg::tower::Tower>();
    tower->ID = "teapot";
    tower->Belt = slot;
    tower->SlotHead = std::make_shared<items::ItemHead>();
    tower->SlotHead->ID = "teapot1";
    tower->SlotHead->Model = "heads/head1";
    tower->SlotHolder = std::make_shared<items::ItemHolder>();
    tower->SlotHolder->ID = "teapot2";
    tower->SlotHolder->Model = "holders/holder1";
    tower->SlotBase = std::make_shared<items::ItemBase>();
    tower->SlotBase->ID = "teapot3";
    tower->SlotBase->Model = "bases/base1";
    return tower;
}

void StateMachine::Init(StateParent& parent) {
    this->parent = &parent;
    states.clear();
    state = nullptr;
    AddState(std::make_unique<StateShoot>());
    AddState(std::make_unique<StateBuild>());
    SetActiveState(kStateShoot);
}

State* StateMachine::Find(std::string_view name) const noexcept {
    for (const std::unique_ptr<State>& filed : states) {
        if (filed->Name() == name) {
            return filed.get();
        }
    }
    return nullptr;
}

void StateMachine::AddState(std::unique_ptr<State> added) {
    if (added == nullptr || parent == nullptr) {
        return;
    }
    added->Init(*parent);
    for (std::unique_ptr<State>& filed : states) {
        if (filed->Name() == added->Name()) {
            if (state == filed.get()) {
                state = added.get();
            }
            filed = std::move(added);
            return;
        }
    }
    states.push_back(std::move(added));
}

void StateMachine::SetActiveState(std::string_view name) {
    State* next = Find(name);
    if (next == nullptr) {
        if (parent != nullptr) {
            parent->LogError("state not filed", name);
        }
        return;
    }
    state = next;
    state->Enter();
}

bool StateMachine::IsActiveState(std::string_view name) const {
    return state != nullptr && state->Name() == name;
}

void StateMachine::ChangeState(std::string_view name) {
    if (IsActiveState(name)) {
        return;
    }
    if (Find(name) == nullptr) {
        // Leaving the current state for nothing would strand the player without one.
        SetActiveState(name);
        return;
    }
    if (state != nullptr) {
        state->Exit();
    }
    SetActiveState(name);
}

void StateMachine::PhysicsProcess(float delta) {
    if (state == nullptr) {
        return;
    }
    if (std::optional<std::string> next = state->PhysicsUpdate(delta)) {
        ChangeState(*next);
    }
}

void CheckInputBuild(StateMachine& machine, StateParent& parent) {
    for (int slot = 1; slot <= kBeltSlots; ++slot) {
        if (parent.ActionJustPressed(SlotAction(slot), true)) {
            machine.ChangeState(kStateBuild);
            return;
        }
    }
}

} // namespace pkg::scenes::players::player
