// The physics space of a 3D world: collision objects in the tree with their box and sphere
// shapes taken as world boxes, swept motion, rays, spring arms and area overlaps.
#pragma once

#include "core/node3d.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace fakeengine {

// An axis-aligned box in world space; boxes that only touch do not overlap.
struct Aabb {
    Vec3 low;
    Vec3 high;
    bool overlaps(const Aabb& other) const noexcept;
    bool contains(const Vec3& point) const noexcept;
    Aabb merged(const Aabb& other) const noexcept;
    Vec3 center() const noexcept { return (low + high) * 0.5; }
    Vec3 half() const noexcept { return (high - low) * 0.5; }
};

// The first contact of a sweep: the safe fraction of the motion, the face normal, the point on
// the struck face and what was struck.
struct Contact {
    double fraction = 0;
    Vec3 normal;
    Vec3 point;
    Object* collider = nullptr;
};

// What the space keeps for one collision object, ray, spring arm or collision result.
struct BodyState {
    std::uint64_t rid = 0;
    std::vector<std::uint64_t> exceptions; // object ids the body's own queries skip
    bool on_floor = false;
    bool on_wall = false;
    bool on_ceiling = false;
    Vec3 floor_normal;
    std::vector<std::uint64_t> overlapping; // an area's bodies, in entering order
    bool colliding = false;                 // a ray's last result
    std::uint64_t collider = 0;
    Vec3 point;
    Vec3 normal;
    double hit_length = -1;                   // a spring arm's last length, -1 before any
    std::vector<std::uint64_t> excluded_rids; // a spring arm's
};

// One KinematicCollision3D's answers.
struct CollisionRecord {
    Vec3 position;
    Vec3 normal;
    std::uint64_t collider = 0;
    Vec3 travel;
    Vec3 remainder;
};

class Space {
public:
    Space(Engine& engine, World& world);

    BodyState& body(const Object* object);
    std::uint64_t rid_of(const Object* object);
    // The world a node's queries run in: the id of the SubViewport with its own world above it,
    // 0 for the root's.
    std::uint64_t world_of(const Object* node) const;
    // The union of the object's enabled shapes in world space; nothing without shapes.
    std::optional<Aabb> bounds(Object* object);
    // Collision objects in the tree of that world (or of every world), in tree order.
    static constexpr std::uint64_t any_world = ~std::uint64_t{0};
    // The tree is walked once per physics step and again only when its shape changes.
    std::vector<Object*> members(std::uint64_t world);
    std::uint32_t layer(Object& object);
    std::uint32_t mask(Object& object);
    bool is_area(const Object* object) const noexcept;

    // The earliest contact of `box` moved by `motion` against the bodies `mover` sees; bodies
    // overlapping the box at the start are never struck.
    std::optional<Contact> sweep(Object* mover, const Aabb& box, const Vec3& motion,
                                 std::uint32_t query_mask, const std::vector<std::uint64_t>& skip,
                                 bool skip_by_rid, bool* started_inside = nullptr);
    std::optional<Contact> cast_ray(Object* caster, const Vec3& from, const Vec3& to,
                                    std::uint32_t query_mask,
                                    const std::vector<std::uint64_t>& skip, bool skip_by_rid);

    // The internal physics step of rays and spring arms, right before their own callback.
    bool has_internal_step(const Object* node) const noexcept;
    void internal_step(Object* node);
    void update_ray(Object* ray);
    void update_arm(Object* arm);
    // Area overlaps recomputed from the current positions, with their signals.
    void update_areas();
    // A node leaving the tree leaves every area it was in at once.
    void exiting_tree(Object* node);

    std::unordered_map<std::uint64_t, CollisionRecord> collisions; // by KinematicCollision3D id

    void release(Object* object);
    void shutdown();

private:
    void emit_body_signal(Object* area, const char32_t* signal, Object* body);
    std::vector<Object*> collect_members();
    void forget_members() noexcept;

    Engine& engine_;
    World& world_;
    std::unordered_map<std::uint64_t, BodyState> bodies_;
    // Every collision object in the tree, in tree order, as of tree version members_version_.
    std::vector<Object*> members_;
    std::uint64_t members_version_ = 0;
    bool members_known_ = false;
    const ClassInfo* collision_object_class_ = nullptr;
    const ClassInfo* area_class_ = nullptr;
    const ClassInfo* shape_node_class_ = nullptr;
    const ClassInfo* box_class_ = nullptr;
    const ClassInfo* sphere_class_ = nullptr;
    const ClassInfo* ray_class_ = nullptr;
    const ClassInfo* arm_class_ = nullptr;
    const ClassInfo* viewport_class_ = nullptr;
    const ClassInfo* sub_viewport_class_ = nullptr;
};

} // namespace fakeengine
