// GoProjectile's registration and its flight: set-up, shot, steps, and the effect where it hits.
#include "pkg/scenes/projectile/engine.h"
#include "pkg/scenes/projectile/projectile.h"
#include "variant/record.h"

namespace pkg::scenes::projectile {

gd::Fields<ProjectileSetup> ProjectileSetup::describe() {
    return gd::Fields<ProjectileSetup>()
        .Add("CollEx", &ProjectileSetup::CollEx)
        .Add("Proj", &ProjectileSetup::Proj)
        .Add("ProjScale", &ProjectileSetup::ProjScale)
        .Add("Flash", &ProjectileSetup::Flash)
        .Add("FlashScale", &ProjectileSetup::FlashScale)
        .Add("Impact", &ProjectileSetup::Impact)
        .Add("ImpactScale", &ProjectileSetup::ImpactScale)
        .Add("Speed", &ProjectileSetup::Speed)
        .Add("TTLTotal", &ProjectileSetup::TTLTotal);
}

gd::gdclass::ClassDescription GoProjectile::describe() {
    return DescribeNode("GoProjectile")
        .Child("Projectile", &GoProjectile::Projectile)
        .Method("Move", &GoProjectile::Move)
        .Method("Setup", &GoProjectile::Setup)
        .Method("Shoot", &GoProjectile::Shoot)
        // Held between hits, past the frame the set-up handed it over in.
        .Keep(&GoProjectile::impact)
        .Done();
}

gd::Node3D GoProjectile::MakeEffect(const gd::PackedScene& scene, std::string_view failure) {
    gd::Node3D effect = InstantiateEffect(scene);
    if (effect.is_null()) {
        log.Error(failure);
    }
    return effect;
}

void GoProjectile::Setup(ProjectileSetup options) {
    ttlTotal = OrDefault(options.TTLTotal, kDefaultTTL);
    speed = OrDefault(options.Speed, kDefaultMoveSpeed);
    if (Projectile.is_null()) {
        // Never bound: the projectile was set up outside a tree, and has nothing to fly.
        return;
    }
    // A pool nobody gave a shooter, or whose shooter is gone, has no exception to add.
    if (!options.CollEx.is_null()) {
        Projectile.add_collision_exception_with(options.CollEx);
    }
    if (Instantiable(options.Proj)) {
        gd::Node3D model = MakeEffect(options.Proj, "proj Instance is not ok");
        if (model.is_null()) {
            return;
        }
        AddEffect(Projectile, model, "Model", false);
        if (options.ProjScale != 1) {
            ScaleBy(model, options.ProjScale);
        }
    }
    if (Instantiable(options.Flash)) {
        gd::Node3D flash = MakeEffect(options.Flash, "flashNode Instance is not ok");
        if (flash.is_null()) {
            return;
        }
        // Top level: the flash stays where the shot left, the body flies on.
        AddEffect(Super(), flash, "Flash", true);
        if (options.FlashScale != 1) {
            ScaleBy(flash, options.FlashScale);
        }
        flashNode = flash;
    }
    if (Instantiable(options.Impact)) {
        impact = options.Impact;
        impactScale = {options.ImpactScale, options.ImpactScale, options.ImpactScale};
    }
}

void GoProjectile::Shoot(gd::Vector3 start, gd::Vector3 target) {
    if (moving || start == gd::Vector3::Zero || target == gd::Vector3::Zero) {
        return;
    }
    // A start on the target has no direction, and a non-finite point would poison the body's
    // transform: neither flies.
    if (!Finite(start) || !Finite(target) || FliesNowhere(start, target) || Projectile.is_null()) {
        return;
    }
    const gd::Vector3 up = AimUp(start, target);
    if (!flashNode.is_null()) {
        flashNode.look_at_from_position(start, target, up, false);
        PlayEffect(flashNode);
    }
    Projectile.look_at_from_position(start, target, up, false);
    Projectile.show();
    moving = true;
}

bool GoProjectile::Move(double delta) {
    if (!moving) {
        return true;
    }
    // The time limit comes first: a shot that would hit in the step it times out ends quietly.
    ttl += static_cast<float>(delta);
    if (ttl >= ttlTotal) {
        EndFlight();
        return true;
    }
    // move_and_collide moves in world space, so the direction is the body's global one.
    const gd::Vector3 forward = Forward(FromEngine(Projectile.get_global_transform()));
    const gd::Vector3 motion = forward * (speed * static_cast<float>(delta));
    const gd::KinematicCollision3D collision =
        Projectile.move_and_collide(motion, false, kSafeMargin, false, 1);
    if (collision.is_null()) {
        return false;
    }
    NewImpact(collision);
    const gd::Object collider = collision.get_collider(0);
    if (!collider.is_null() && collider.IsClass("GoShield")) {
        HitShield(collider, collision.get_position(0));
    }
    EndFlight();
    return true;
}

void GoProjectile::EndFlight() {
    moving = false;
    if (!Projectile.is_null()) {
        Projectile.hide();
    }
    ttl = 0;
}

// One impact node per projectile, placed and played again on every later hit: the tree stays
// as large as the pool.
void GoProjectile::NewImpact(const gd::KinematicCollision3D& collision) {
    if (!Instantiable(impact)) {
        return;
    }
    if (impactNode.is_null()) {
        gd::Node3D made = MakeEffect(impact, "impactNode Instance is not ok");
        if (made.is_null()) {
            return;
        }
        AddEffect(Super(), made, "Impact", true);
        made.set_scale(impactScale);
        impactNode = made;
    }
    const gd::Vector3 normal = collision.get_normal(0);
    const gd::Vector3 position = collision.get_position(0);
    impactNode.set_global_position(position);
    if (ImpactLiesFlat(position, normal)) {
        impactNode.set_rotation_degrees(gd::Vector3{90, 0, 0});
    } else {
        impactNode.look_at(position + normal, gd::Vector3::Up, false);
    }
    PlayEffect(impactNode);
}

} // namespace pkg::scenes::projectile
