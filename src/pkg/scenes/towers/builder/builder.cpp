// GoTowerPart's and GoTowerBuilder's registration, the loading of part scenes, the assembly over
// physics frames and the idle and attack animations.
#include "pkg/scenes/towers/builder/builder.h"

#include "classdb/BoxShape3D/BoxShape3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "classdb/SphereShape3D/SphereShape3D.h"
#include "internal/base/abort.h"
#include "pkg/items/items.h"
#include "pkg/scenes/towers/engine.h"

#include <cstdio>
#include <ctime>

namespace pkg::scenes::towers::builder {

namespace {

// Loads up to three part scenes for a tower, stacks them by mounting each on the connector of the
// one below, and turns them while the tower idles or shoots. Init loads the parts and resets the
// per-tower state; PhysicsProcess then retries Assemble until it succeeds and sets initDone, which
// the animations and measured sizes wait for. The methods share the parts array, whose game
// pointers may be used only while their liveness token holds, so they go through Part. A part
// without a parent is the builder's to free; a mounted one goes with its parent.
constexpr gd::Vector3 kUp{0, 1, 0};

// The process-wide log line on standard error: date and time, then the message.
void ReportToStandardError(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The two platform calls take the same arguments in opposite order; both fill the caller's
    // struct instead of a shared one.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    // The precision argument bounds the print, because a string_view need not end in a null
    // character.
    std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

// Frees at once instead of queueing for the end of the frame; the callers here pass nodes that
// have no parent.
void FreeNow(const gd::Node& node) {
    node.Free();
}

// The size of a box shape, or nothing when the shape is no box.
std::optional<gd::Vector3> BoxSize(const gd::Shape3D& shape) {
    auto [box, matched] = gd::Object::As<gd::BoxShape3D>(shape);
    if (!matched) {
        return std::nullopt;
    }
    return box.get_size();
}

gd::Vector3 PartSize(GoTowerPart* part, bool sphere_allowed) {
    if (part == nullptr || part->Collision.is_null()) {
        return kDefaultPartSize;
    }
    const gd::Shape3D shape = part->Collision.get_shape();
    if (std::optional<gd::Vector3> size = BoxSize(shape)) {
        return *size;
    }
    if (sphere_allowed) {
        auto [sphere, matched] = gd::Object::As<gd::SphereShape3D>(shape);
        if (matched) {
            return {kDefaultPartSize.X, sphere.get_radius(), kDefaultPartSize.Z};
        }
    }
    return kDefaultPartSize;
}

// A look along (target - from) is defined only when the two differ and the direction is not
// straight up or down: the engine refuses the others.
bool CanLook(gd::Vector3 from, gd::Vector3 target) noexcept {
    // The cross product with up vanishes for both refused cases. From (0,1,0) to (0,5,0) the
    // direction is (0,4,0) and the product zero, so no look; to (3,1,0) it is (3,0,0) and the
    // product (0,0,3), so the look is allowed.
    const gd::Vector3 direction = target - from;
    return !gd::Vector3::IsApproximatelyZero(gd::Vector3::Cross(direction, kUp));
}

} // namespace

gd::Result<std::string> PartPath(std::string_view model) {
    GD_TRY(items::ValidateModel(model));
    constexpr std::string_view folder = "res://assets/models/towers/parts/";
    std::string path(folder);
    path += model;
    path += ".tscn";
    return path;
}

gd::gdclass::ClassDescription GoTowerPart::describe() {
    gd::gdclass::Describe<GoTowerPart> describe("GoTowerPart", "StaticBody3D");
    return describe.Child("Connector", &GoTowerPart::Connector)
        .Child("Collision", &GoTowerPart::Collision)
        .Done();
}

gd::gdclass::ClassDescription GoTowerBuilder::describe() {
    gd::gdclass::Describe<GoTowerBuilder> describe("GoTowerBuilder", "Node3D");
    describe.Child("Model", &GoTowerBuilder::Model)
        .Child("TowerRadius", &GoTowerBuilder::TowerRadius);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoTowerBuilder::PhysicsProcess);
    // The engine name GetCollisionSize is bound to the base-only form, so an engine caller
    // receives one vector where C++ callers of the same name receive three.
    return describe.Method("AnimateAttack", &GoTowerBuilder::AnimateAttack)
        .Method("AnimateIdle", &GoTowerBuilder::AnimateIdle)
        .Method("Clear", &GoTowerBuilder::Clear)
        .Method("DisableCollisions", &GoTowerBuilder::DisableCollisions)
        .Method("GetCollisionSize", &GoTowerBuilder::GetCollisionSizeBase)
        .Method("GetShootFrom", &GoTowerBuilder::GetShootFrom)
        .Method("Init", &GoTowerBuilder::Init)
        .Method("IsInitDone", &GoTowerBuilder::IsInitDone)
        .Method("IsProcess", &GoTowerBuilder::IsProcess)
        .Done();
}

GoTowerBuilder::~GoTowerBuilder() {
    // An exception must not leave a destructor, so the abort is caught here. Parts that are
    // mounted have a parent and are left to it.
    try {
        ForgetParts();
    } catch (const gd::Abort&) {
        // The engine is going away under the builder: nothing is left to free.
    }
}

// Can be called again for another tower: the old parts go first, then the new ones are loaded but
// not mounted. A missing slot leaves its part empty, and without a head the radius and shooting
// pause stay 0. A null tower is logged, yet assembly still runs and finishes with no parts.
void GoTowerBuilder::Init(std::shared_ptr<pkg::tower::Tower> tower, bool isPreview_,
                          bool showRadius_) {
    initDone = false;
    isPreview = isPreview_;
    showRadius = showRadius_;
    if (loaded) {
        Clear();
    }
    // Clear has already done this when something was loaded; the call also covers the path where
    // it was skipped, so each slot is empty before it is filled.
    ForgetParts();
    radius = 0;
    idleTimeout = 0;
    idleTimeoutShoot = 0;
    headLevel = false;
    if (tower == nullptr) {
        log.Error("Init tower is nil");
    } else {
        if (tower->SlotHead != nullptr) {
            parts[Head] = getPart(tower->SlotHead->Model);
            radius = static_cast<float>(tower->SlotHead->Range);
            idleTimeoutShoot = static_cast<float>(tower->SlotHead->FireRate);
        }
        if (tower->SlotHolder != nullptr) {
            parts[Holder] = getPart(tower->SlotHolder->Model);
        }
        if (tower->SlotBase != nullptr) {
            parts[Base] = getPart(tower->SlotBase->Model);
        }
    }
    // Set last, once the slots are filled, and also after a preview had switched processing off;
    // without it PhysicsProcess would return before assembling.
    process = true;
    loaded = true;
}

GoTowerBuilder::LoadedPart GoTowerBuilder::getPart(std::string_view model) {
    gd::Result<std::string> path = PartPath(model);
    if (!path) {
        log.Err("part model refused", path.error());
        return {};
    }
    gd::PackedScene scene;
    // A resource of another type raises an abort during the typed load, while a file that gives
    // nothing comes back null and is handled below. Both leave the slot empty and let the
    // remaining parts load.
    try {
        scene = gd::classdb::Resource::Load<gd::PackedScene>(path.value());
    } catch (const gd::Abort& abort) {
        log.Err("part scene is not a PackedScene", std::string_view(abort.what()));
        return {};
    }
    if (scene.is_null()) {
        log.Error("part scene not found", {{"path", path.value()}});
        return {};
    }
    const gd::Node root = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    auto [part, matched] = gd::Object::As<GoTowerPart*>(root);
    if (!matched || part == nullptr) {
        // The instantiated root has no parent yet, so dropping the reference alone would leave the
        // node allocated.
        if (!root.is_null()) {
            FreeNow(root);
        }
        ReportToStandardError("baseNode Node not ok");
        const gd::Node3D self = Super();
        // Quitting goes through the builder's own place in the tree, so a builder outside it only
        // reports and returns an empty part.
        if (self.is_inside_tree()) {
            nodes::Exit(self, nodes::ExitCode::Error);
        }
        return {};
    }
    return {gd::StaticBody3D(root.AsObject()), part, part->Liveness()};
}

GoTowerPart* GoTowerBuilder::Part(Slot slot) const {
    const LoadedPart& loadedPart = parts[slot];
    // The token is checked before the pointer is handed out, since the engine may have freed the
    // node and its game value along with it.
    return loadedPart.alive.expired() ? nullptr : loadedPart.part;
}

void GoTowerBuilder::ForgetParts() {
    for (const Slot slot : {Base, Holder, Head}) {
        // A parent means another node will free this part, so only parentless ones are freed here.
        // After Clear that includes a base it has just detached.
        if (Part(slot) != nullptr && parts[slot].node.get_parent().is_null()) {
            FreeNow(parts[slot].node);
        }
        parts[slot] = LoadedPart{};
    }
}

void GoTowerBuilder::Clear() {
    if (!Model.is_null()) {
        const std::int32_t count = Model.get_child_count(false);
        // The children are collected first because removing one shifts the indices of those after
        // it.
        std::vector<gd::Node> children;
        children.reserve(static_cast<std::size_t>(count));
        for (std::int32_t index = 0; index < count; ++index) {
            children.push_back(Model.get_child(index, false));
        }
        for (const gd::Node& child : children) {
            // Detaching at once makes the child count drop immediately, while queue_free acts
            // later. Assemble relies on a count of 0 to know that it may mount the next base.
            Model.remove_child(child);
            child.queue_free();
        }
    }
    // Parts never mounted (no base, or a new Init mid-assembly) have no parent to free them.
    ForgetParts();
    loaded = false;
}

// Walks up from base to holder to head and may run over several frames. A null connector returns
// false, and the next call resumes from the same place. A missing part ends the climb without
// failing: with no base, neither holder nor head is mounted, and the result is still true.
bool GoTowerBuilder::Assemble() {
    if (Model.is_null()) {
        return false;
    }
    GoTowerPart* base = Part(Base);
    if (base != nullptr) {
        // The child count makes the step repeatable: a retry after an early return finds the part
        // in place and does not add it twice. The same check guards the holder and the head.
        if (Model.get_child_count(false) == 0) {
            Model.add_child(parts[Base].node, false,
                            gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        }
        if (base->Connector.is_null()) {
            return false;
        }
        GoTowerPart* holder = Part(Holder);
        if (holder != nullptr) {
            if (base->Connector.get_child_count(false) == 0) {
                base->Connector.add_child(parts[Holder].node, false,
                                          gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
                if (isPreview && !base->Collision.is_null()) {
                    base->Collision.set_disabled(true);
                }
            }
            if (holder->Connector.is_null()) {
                return false;
            }
            GoTowerPart* head = Part(Head);
            if (head != nullptr) {
                if (holder->Connector.get_child_count(false) == 0) {
                    holder->Connector.add_child(parts[Head].node, false,
                                                gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
                    if (isPreview && !holder->Collision.is_null()) {
                        holder->Collision.set_disabled(true);
                    }
                }
                if (head->Connector.is_null()) {
                    return false;
                }
                if (isPreview && !head->Collision.is_null()) {
                    head->Collision.set_disabled(true);
                }
            }
        }
    }
    if (!TowerRadius.is_null()) {
        // The radius is the head's range used directly as a scale, so a range of 8 scales the node
        // by 8 on each axis.
        TowerRadius.set_scale(gd::Vector3{radius, radius, radius});
        TowerRadius.set_visible(showRadius);
    }
    return true;
}

// Moves through three states: switched off, assembling, and animating. The frame that completes
// assembly does not animate yet, and a preview switches itself off there, so it never spins.
void GoTowerBuilder::PhysicsProcess(double delta) {
    if (!process) {
        return;
    }
    if (!initDone) {
        if (Assemble()) {
            initDone = true;
            if (isPreview) {
                process = false;
            }
        }
        return;
    }
    if (!isPreview) {
        AnimateIdle(delta);
    }
}

void GoTowerBuilder::AnimateIdle(double delta) {
    if (!initDone) {
        return;
    }
    if (idleTimeout > 0) {
        // Clamped at 0 so a long frame cannot push the timer negative. The frame that reaches 0
        // still returns; spinning resumes on the next one.
        idleTimeout = std::max(0.0F, idleTimeout - static_cast<float>(delta));
        return;
    }
    if (Part(Holder) != nullptr) {
        const gd::StaticBody3D& node = parts[Holder].node;
        // Scaling by delta keeps the speed independent of the frame rate. At 359 degrees and a
        // delta of 0.05 the step is 2.1, giving 361.1, which wraps to 1.1.
        float yaw = node.get_rotation_degrees().Y + kIdleSpinDegrees * static_cast<float>(delta);
        if (yaw > 360) {
            yaw -= 360;
        }
        node.set_rotation_degrees(gd::Vector3{0, yaw, 0});
    }
    if (!headLevel && Part(Head) != nullptr) {
        parts[Head].node.set_rotation_degrees(gd::Vector3{0, 0, 0});
        headLevel = true;
    }
}

void GoTowerBuilder::AnimateAttack(gd::Vector3 target) {
    // A zero vector counts as no target, and a value that is not finite is kept away from the
    // engine's rotation.
    if (!initDone || target == gd::Vector3::Zero || !Finite(target)) {
        return;
    }
    // Each call restarts the pause: a fire rate value of 3 holds the idle motion for 4 seconds
    // after the latest call.
    idleTimeout = idleTimeoutShoot + 1;
    if (Part(Holder) != nullptr) {
        const gd::StaticBody3D& holder = parts[Holder].node;
        // Global positions and look_at need a node inside the tree, so a detached part is skipped.
        if (holder.is_inside_tree() && CanLook(holder.get_global_position(), target)) {
            holder.look_at(target, kUp, false);
            const gd::Vector3 turned = holder.get_rotation_degrees();
            // The holder keeps only its yaw, so it stays upright when the target is higher or
            // lower.
            holder.set_rotation_degrees(gd::Vector3{0, turned.Y, 0});
        }
    }
    if (Part(Head) != nullptr) {
        const gd::StaticBody3D& head = parts[Head].node;
        if (head.is_inside_tree() && CanLook(head.get_global_position(), target)) {
            head.look_at(target, kUp, false);
            // Tells the next idle step that the head has to be levelled again.
            headLevel = false;
            const gd::Vector3 turned = head.get_rotation_degrees();
            // The head keeps only its pitch because the holder carrying it already supplies the
            // yaw. The holder must therefore turn first.
            head.set_rotation_degrees(gd::Vector3{turned.X, 0, 0});
        }
    }
}

std::array<gd::Vector3, 3> GoTowerBuilder::GetCollisionSize() {
    // Until assembly is done the defaults stand in, so callers get usable sizes at any time.
    if (!initDone) {
        return {kDefaultPartSize, kDefaultPartSize, kDefaultPartSize};
    }
    return {PartSize(Part(Base), false), PartSize(Part(Holder), false), PartSize(Part(Head), true)};
}

gd::Node3D GoTowerBuilder::GetShootFrom() {
    GoTowerPart* head = Part(Head);
    // A reference to a freed node reads as null, never as stale.
    if (head == nullptr || head->Connector.is_null()) {
        return {};
    }
    return head->Connector;
}

void GoTowerBuilder::DisableCollisions() {
    for (const Slot slot : {Head, Holder, Base}) {
        if (Part(slot) != nullptr) {
            // Only the layer is cleared; the shapes remain, so GetCollisionSize still measures
            // them. Parts loaded by a later Init are not affected.
            parts[slot].node.set_collision_layer(0);
        }
    }
}

} // namespace pkg::scenes::towers::builder
