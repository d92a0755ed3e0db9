// The physics space of a 3D world: collision objects in the tree with their box and sphere
// shapes taken as world boxes, swept motion, rays, spring arms and area overlaps.
#pragma once

#include "core/node3d.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
    // The grid's levels of cells, each eight times as wide as the one below.
    static constexpr std::uint8_t grid_levels = 3;

    Space(Engine& engine, World& world);

    BodyState& body(const Object* object);
    std::uint64_t rid_of(const Object* object);
    // The world a node's queries run in: the id of the SubViewport with its own world above it,
    // 0 for the root's.
    std::uint64_t world_of(const Object* node) const;
    // The union of the object's enabled shapes in world space; nothing without shapes.
    std::optional<Aabb> bounds(Object* object);
    std::uint32_t layer(Object& object);
    std::uint32_t mask(Object& object);
    bool is_area(const Object* object) const noexcept;
    // Object.get by name, as Engine::get_by_name answers it, with the described getter of the
    // object's engine class found once per class and name: the description and the method binds
    // stay as they are while the engine runs.
    bool read(Object& object, std::string_view name, Variant& result);
    // Where the generic property store keeps the value Object.get gives for the name (the
    // object's own or its class default); null when the getter has behaviour of its own or
    // nothing is kept, and read() answers.
    const Variant* stored(Object& object, std::string_view name);

    // The earliest contact of `box` moved by `motion` against the bodies `mover` sees; bodies
    // overlapping the box at the start are never struck.
    std::optional<Contact> sweep(Object* mover, const Aabb& box, const Vec3& motion,
                                 std::uint32_t query_mask, const std::vector<std::uint64_t>& skip,
                                 bool skip_by_rid, bool* started_inside = nullptr);
    // move_and_collide's sweep: the body's own box moved by `motion` against what its mask sees,
    // its exceptions skipped; nothing when it has no box.
    std::optional<Contact> sweep_body(Object* mover, const Vec3& motion);
    std::optional<Contact> cast_ray(Object* caster, const Vec3& from, const Vec3& to,
                                    std::uint32_t query_mask,
                                    const std::vector<std::uint64_t>& skip, bool skip_by_rid);

    // The internal physics step of rays and spring arms, right before their own callback.
    bool has_internal_step(const Object* node) const noexcept;
    void internal_step(Object* node);
    // `forced` is force_raycast_update, which casts a disabled ray too.
    void update_ray(Object* ray, bool forced = false);
    void update_arm(Object* arm);
    // Area overlaps recomputed from the current positions, with their signals.
    void update_areas();
    // A node leaving the tree leaves every area it was in at once.
    void exiting_tree(Object* node);

    std::unordered_map<std::uint64_t, CollisionRecord> collisions; // by KinematicCollision3D id

    // Something a body's box, layer or world is read from may have changed: the node's transform
    // (a body, a shape node or anything above a body) or a property of a body, a shape node, a
    // shape or a viewport. The bodies that depend on it are measured again before the next query.
    // With the property's name, a property no measurement reads (a body's velocity, say) changes
    // nothing the space keeps; without it, anything may have changed.
    void changed(const Object* object, std::string_view property = {});
    // Only the node's transform (or its visibility) changed: the bodies that depend on it keep
    // their shapes, layers and worlds, and only their boxes are placed again.
    void moved(const Object* object);
    // The body's collision mask, as its member keeps it when it is one.
    std::uint32_t query_mask(Object& object);
    // How many times a member was measured in full (shapes, layers and world read again), for
    // the tests of what a change costs.
    std::uint64_t measurements() const noexcept { return measurements_; }

    void release(Object* object);
    void shutdown();

private:
    // A collision object in the tree with the SubViewports above it, nearest first. Its world is
    // the first of them that has one of its own, asked on every query, since a viewport may take
    // a world of its own at any time.
    // What the queries read of it is kept until something it depends on changes: its world, its
    // layer and its box, with the grid cells the box is filed under.
    // One enabled shape of a member: the shape node it is placed by and the shape's measure.
    struct Piece {
        Object* node = nullptr;
        bool sphere = false;
        Vec3 half;
        double radius = 0;
    };
    // Laid out for the walks each step makes over every member: what they test first (kind,
    // layers, world, box) shares the struct's first cache lines, the lists come last.
    struct Member {
        Object* node = nullptr;
        bool area = false;
        bool unmodelled = false; // a shape in it fails every query that reaches it
        bool dirty = true;
        // Something other than a transform changed: shapes, layers and world are read again.
        bool reshaped = true;
        bool monitoring = true; // an area's
        bool filed = false;
        // The box cannot be filed (too large or not finite): every query looks at it.
        bool everywhere = false;
        // The box changed since it was filed; the grid is brought up to date by the next look-up.
        bool refile = false;
        std::uint8_t level = 0;
        std::uint32_t mask = 0;
        std::uint32_t layer = 0;
        std::uint64_t world = 0;
        std::optional<Aabb> box;
        // The cells the box covers, inclusive, at grid `level`.
        std::int64_t cell_low[3] = {};
        std::int64_t cell_high[3] = {};
        std::vector<Piece> pieces;
        std::vector<const Object*> viewports;
    };
    // sweep() over members already brought up to date, from the world `world`.
    std::optional<Contact> sweep_in(std::uint64_t world, Object* mover, const Aabb& box,
                                    const Vec3& motion, std::uint32_t query_mask,
                                    const std::vector<std::uint64_t>& skip, bool skip_by_rid,
                                    bool* started_inside);
    bool has_own_world(const Object* viewport) const;
    std::uint64_t world_of(const Member& member) const;
    // Every collision object in the tree, in tree order; walked again only when the tree changed.
    std::vector<Member>& members();
    // The members brought up to date: each dirty one measured again or placed anew. The grid
    // follows at the next look-up (near), so bodies that move while nothing looks them up are
    // not filed on every step.
    std::vector<Member>& current_members();
    // The dirty members whose shapes, layers or world may have changed measured again; those
    // only moved stay dirty until a query needs their boxes.
    void measure_reshaped();
    void bring_up(Member& member, std::uint32_t index);
    void measure(Member& member, std::uint32_t index);
    // The box from the kept pieces at their present places, as measuring anew would give it.
    std::optional<Aabb> place(const Member& member);
    void mark(const Object* object, bool reshaped);
    // The grid brought up to date with every box changed since it was filed.
    void refile_changed();
    void refile(Member& member, std::uint32_t index);
    void file(Member& member, std::uint32_t index, bool fits, const std::int64_t (&low)[3],
              const std::int64_t (&high)[3], std::uint8_t level);
    void unfile(Member& member, std::uint32_t index);
    void depends(const Object* object, std::uint32_t index);
    // The indices of the members whose boxes may overlap `region`, in tree order; every member
    // when the region is too large or not finite to look up by cells.
    const std::vector<std::uint32_t>& near(const Aabb& region);
    // The box measured from scratch. A shape the space does not model is a failure when
    // `report` is set (a query that reaches the body), and is otherwise noted in `unmodelled`;
    // with a member `index`, the shapes read are recorded as what the member depends on.
    std::optional<Aabb> measure_bounds(Object* object, bool report, bool* unmodelled = nullptr,
                                       std::optional<std::uint32_t> index = std::nullopt,
                                       std::vector<Piece>* pieces = nullptr);
    // The world a query from `node` runs in, kept for members.
    std::uint64_t query_world(const Object* node);
    bool skipped(const Object* other, const std::vector<std::uint64_t>& skip,
                 bool skip_by_rid) const;
    void emit_body_signal(Object* area, const char32_t* signal, Object* body);
    void collect_members(Object* node, std::vector<const Object*>& viewports,
                         std::vector<const Object*>& ancestors);
    void forget_members() noexcept;

    Engine& engine_;
    World& world_;
    // How Object.get answers a name on an engine class: the described getter's bind (null where
    // none is) and, where the generic property store serves that getter, the property it reads and
    // the class default it falls back on.
    struct Getter {
        const MethodBind* bind = nullptr;
        const ApiProperty* stored = nullptr;
        bool has_default = false;
        Variant fallback{};
    };
    std::unordered_map<const ClassInfo*, std::map<std::string, Getter, std::less<>>> getters_;
    const Getter& getter_of(const Object& object, std::string_view name);
    std::unordered_map<std::uint64_t, BodyState> bodies_;
    // Every collision object in the tree, in tree order, as of tree version members_version_.
    std::vector<Member> members_;
    std::uint64_t members_version_ = 0;
    bool members_known_ = false;
    // A member's index by object id, and the members each object's changes reach.
    std::unordered_map<std::uint64_t, std::uint32_t> member_index_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> dependents_;
    std::vector<std::uint32_t> dirty_;
    std::vector<std::uint32_t> refile_; // members whose box changed since they were filed
    std::size_t areas_ = 0;             // Area3D members in the tree
    // The grid of both levels: the members filed under each cell, and those filed under none.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_[grid_levels];
    std::size_t level_members_[grid_levels] = {}; // members filed at each level
    std::size_t empty_cells_ = 0;                 // cells left with no member, dropped in one go
    std::vector<std::uint32_t> everywhere_;
    std::vector<std::uint32_t> near_;
    std::uint64_t measurements_ = 0;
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
