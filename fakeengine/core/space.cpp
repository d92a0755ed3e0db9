// The 3D physics space: members and their world boxes, swept motion with KinematicCollision3D
// results, CharacterBody3D sliding and floor snap, rays, spring arms and Area3D overlaps.
#include "core/space.h"

#include "core/engine.h"
#include "core/scene.h"
#include "core/signals.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace fakeengine {

namespace {

// Radians added to the body's greatest floor angle in is_floor() and is_ceiling(), so a face
// tilted by just that angle still counts when acos rounds upward. With the default of 0.785398 the
// cut lies at 0.795398, about 45.57 degrees.
constexpr double floor_angle_threshold = 0.01;

// A value read by name, destroyed when it goes.
struct Held {
    Variant value{};
    Held() = default;
    // A copy would destroy the same value a second time, so a Held can be neither copied nor
    // assigned.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { variant_destroy(value, "space"); }
};

// Runs `use` on the value Object.get gives for the name: read where the property store keeps it
// when the store serves the name (the physics queries read these for every body they pass),
// otherwise through the getter; `otherwise` when nothing takes the name.
template <typename T, typename Use>
T with_value(Engine& engine, Object& object, std::string_view name, T otherwise, Use use) {
    Space& space = engine.world->space();
    // The pointer leads into the object's own properties or to the getter's cached default, so
    // `use` runs on it at once and must take what it needs by value. Holding the pointer while
    // other code sets properties could leave it dangling.
    if (const Variant* value = space.stored(object, name); value != nullptr) {
        return use(*value);
    }
    // The value read here is destroyed when this function returns, after `use` has produced its
    // result. `use` must therefore not return a reference into the value.
    Held held;
    return space.read(object, name, held.value) ? use(held.value) : otherwise;
}

// An Int is widened, so a whole number stored for a real property still reads: Int 3 gives 3.0.
// layer() and mask() read their integers through here too. A value of another type gives
// `otherwise`, as a missing name does.
double real_of(Engine& engine, Object& object, std::string_view name, double otherwise) {
    return with_value(engine, object, name, otherwise, [otherwise](const Variant& value) {
        if (value.type == Float) {
            return value.as<double>();
        }
        if (value.type == Int) {
            return static_cast<double>(value.as<std::int64_t>());
        }
        return otherwise;
    });
}

bool flag_of(Engine& engine, Object& object, std::string_view name, bool otherwise) {
    return with_value(engine, object, name, otherwise, [otherwise](const Variant& value) {
        // Nothing but a Bool counts as a switch: an Int 1 gives `otherwise`, not true.
        return value.type == Bool ? value.as<bool>() : otherwise;
    });
}

Vec3 vector_of(Engine& engine, Object& object, std::string_view name, Vec3 otherwise) {
    return with_value(engine, object, name, otherwise, [otherwise](const Variant& value) {
        // Starts from the fallback, so a value from which read_vec3 writes nothing leaves the
        // fallback standing.
        Vec3 result = otherwise;
        read_vec3(value, result);
        return result;
    });
}

// The object a property holds; the property store keeps it alive.
Object* object_of(Engine& engine, Object& object, std::string_view name) {
    return with_value(engine, object, name, static_cast<Object*>(nullptr),
                      [](const Variant& value) { return variant_object(value); });
}

void store_vector(Engine& engine, Object& object, std::string_view name, const Vec3& value) {
    Held held;
    make_vec3(held.value, value);
    engine.set_by_name(object, name, held.value);
}

// "(x, y, z)" as "%g" writes each: the log is written on every physics call, so the numbers go
// through the faster formatter, which prints exactly what printf would.
std::string text_of(const Vec3& value) {
    // Six significant digits take at most 13 characters ("-1.23457e+100"), so three numbers, two
    // separators and the brackets need at most 45 of the 96.
    char buffer[96];
    char* at = buffer;
    char* const end = buffer + sizeof buffer;
    *at++ = '(';
    for (int axis = 0; axis < 3; ++axis) {
        if (axis > 0) {
            *at++ = ',';
            *at++ = ' ';
        }
        // `end - 1` keeps one place free for the closing bracket. The precision of 6 matches "%g":
        // (1, 0.5, -2) becomes "(1, 0.5, -2)" with no trailing zeros.
        at = std::to_chars(at, end - 1, value[axis], std::chars_format::general, 6).ptr;
    }
    *at++ = ')';
    return std::string(buffer, at);
}

std::string name_of(Engine& engine, const Object* node) {
    const NodeState* state = engine.scene->find(node);
    return state != nullptr ? to_utf8(state->name) : node->describe();
}

bool contains_id(const std::vector<std::uint64_t>& list, std::uint64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

// ---- boxes -----------------------------------------------------------------------------------

bool Aabb::overlaps(const Aabb& other) const noexcept {
    // One axis with a gap is enough to part the boxes. Touching faces do not overlap: 0..1 and
    // 1..2 are apart. sweep_in() depends on this, because a body resting flush on a floor must be
    // stopped by entry() at fraction 0 rather than be passed over as already inside.
    for (int axis = 0; axis < 3; ++axis) {
        if (high[axis] <= other.low[axis] || other.high[axis] <= low[axis]) {
            return false;
        }
    }
    return true;
}

bool Aabb::contains(const Vec3& point) const noexcept {
    // The faces themselves are outside. A ray that starts on a face and heads inward is therefore
    // not dropped by cast_ray() and hits at fraction 0.
    for (int axis = 0; axis < 3; ++axis) {
        if (point[axis] <= low[axis] || point[axis] >= high[axis]) {
            return false;
        }
    }
    return true;
}

Aabb Aabb::merged(const Aabb& other) const noexcept {
    // The result also takes in the gap between the two boxes: 0..1 merged with 3..4 gives 0..4.
    // Callers start from the first real box, since merging with a default one could pull in a
    // place where nothing lies.
    Aabb result = *this;
    for (int axis = 0; axis < 3; ++axis) {
        result.low[axis] = std::min(low[axis], other.low[axis]);
        result.high[axis] = std::max(high[axis], other.high[axis]);
    }
    return result;
}

namespace {

// The first time in [0, 1] the point `from` moving by `motion` enters `box`, with the axis it
// enters through; nothing when it never does or starts inside.
std::optional<std::pair<double, int>> entry(const Aabb& box, const Vec3& from, const Vec3& motion) {
    // On each axis the point is between the two faces for a span of time, and it is in the box
    // while all three spans overlap: from the latest entering to the earliest leaving. From x = 0
    // with motion 4 towards a box at 2..3, the span is 0.5 to 0.75, so the hit is 0.5 through axis
    // 0, given that the other axes are within their faces.
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    int axis_entered = -1;
    for (int axis = 0; axis < 3; ++axis) {
        // Dividing by a zero motion would give infinities or NaN. Without movement on this axis
        // the point must already lie strictly between the faces, and then the axis sets no limit
        // on the times.
        if (motion[axis] == 0) {
            if (from[axis] <= box.low[axis] || from[axis] >= box.high[axis]) {
                return std::nullopt;
            }
            continue;
        }
        double near = (box.low[axis] - from[axis]) / motion[axis];
        double far = (box.high[axis] - from[axis]) / motion[axis];
        // Moving in the negative direction meets the high face first, so the two times trade
        // places.
        if (near > far) {
            std::swap(near, far);
        }
        // The strict comparison gives a tie to the earlier axis: a point that meets an edge
        // through x and y at one time is said to enter through x.
        if (near > enter) {
            enter = near;
            axis_entered = axis;
        }
        leave = std::min(leave, far);
    }
    // In order: no axis moved; the spans do not overlap, or touch at a single instant as in
    // grazing an edge; the box was entered before the start, so the point is inside or past it;
    // the box lies beyond the end of the motion.
    if (axis_entered < 0 || enter >= leave || enter < 0 || enter > 1) {
        return std::nullopt;
    }
    return std::make_pair(enter, axis_entered);
}

} // namespace

// ---- the space ---------------------------------------------------------------------------------

Space::Space(Engine& engine, World& world)
    : engine_(engine), world_(world),
      collision_object_class_(engine.find_class("CollisionObject3D")),
      area_class_(engine.find_class("Area3D")),
      shape_node_class_(engine.find_class("CollisionShape3D")),
      box_class_(engine.find_class("BoxShape3D")),
      sphere_class_(engine.find_class("SphereShape3D")), ray_class_(engine.find_class("RayCast3D")),
      arm_class_(engine.find_class("SpringArm3D")), viewport_class_(engine.find_class("Viewport")),
      sub_viewport_class_(engine.find_class("SubViewport")) {}

BodyState& Space::body(const Object* object) {
    // Makes a blank state on first use, so callers need no check for a missing one. States are
    // keyed by object id and stay until release() or shutdown(). Code that must not add an entry,
    // such as skipped(), searches bodies_ itself.
    return bodies_[object->id];
}

std::uint64_t Space::rid_of(const Object* object) {
    BodyState& state = body(object);
    // Zero means that no RID has been asked for yet. The number is made on the first request and
    // kept, and skipped() relies on zero to tell that a body cannot be in a list of RIDs.
    if (state.rid == 0) {
        state.rid = engine_.make_rid();
    }
    return state.rid;
}

bool Space::is_area(const Object* object) const noexcept {
    return object != nullptr && area_class_ != nullptr && object->cls->is_a(area_class_);
}

bool Space::has_own_world(const Object* viewport) const {
    if (sub_viewport_class_ == nullptr || !viewport->cls->is_a(sub_viewport_class_)) {
        return false;
    }
    // Looks straight in the property map instead of going through a getter, which also lets this
    // method be const. A property that was never set, or holds something other than a Bool, means
    // the viewport shares the outer world.
    const auto own = viewport->properties.find("own_world_3d");
    return own != viewport->properties.end() && own->second.type == Bool && own->second.as<bool>();
}

std::uint64_t Space::world_of(const Object* node) const {
    // Climbs from the node and asks each parent, never the node itself, so a SubViewport with its
    // own world still belongs to the world around it. The nearest such parent gives its id; 0
    // stands for the shared world, and is also the answer for a node the scene does not know.
    for (const NodeState* state = engine_.scene->find(node); state != nullptr;
         state = engine_.scene->find(state->parent)) {
        if (state->parent == nullptr) {
            break;
        }
        if (has_own_world(state->parent)) {
            return state->parent->id;
        }
    }
    return 0;
}

std::uint64_t Space::world_of(const Member& member) const {
    // The list was stored nearest viewport first, so the first match is the one the climb up the
    // tree would find. The list changes only with the tree, while the own-world switch is read
    // afresh at each measurement.
    for (const Object* viewport : member.viewports) {
        if (has_own_world(viewport)) {
            return viewport->id;
        }
    }
    return 0;
}

const Space::Getter& Space::getter_of(const Object& object, std::string_view name) {
    // Keyed by the native class, so all objects of that class share one entry per name whatever
    // script they carry. A name without a getter is cached too, with an empty bind, and read()
    // then asks the object itself each time.
    const ClassInfo* native = object.cls->native();
    auto& by_name = getters_[native];
    auto found = by_name.find(name);
    if (found == by_name.end()) {
        // The first class up the chain that describes the name decides, as Object.get does.
        Getter getter;
        if (const auto [owner, property] = native->described_property(name);
            property != nullptr && !property->getter.empty()) {
            const ApiMethod* method = engine_.api.find_method(*owner->api, property->getter);
            if (method != nullptr) {
                getter.bind =
                    engine_.method_bind(native->name, property->getter, method->hash, "Object.get");
            }
        }
        // A bind with a behaviour has code of its own to run, so its answer cannot be taken from
        // the property store. `stored` remains null and read() makes the call.
        if (getter.bind != nullptr && !getter.bind->behaviour) {
            // The property the store serves this getter from: the first up the chain whose
            // getter it is, as the engine's own call finds it.
            for (const ClassInfo* cls = native; cls != nullptr && getter.stored == nullptr;
                 cls = cls->parent) {
                if (cls->api == nullptr) {
                    continue;
                }
                for (const ApiProperty& property : cls->api->properties) {
                    // Properties with an index are passed over: several of them can share one
                    // getter, so the getter's name would not say which one is wanted.
                    if (property.index < 0 && property.getter == getter.bind->name) {
                        getter.stored = &property;
                        break;
                    }
                }
            }
            if (getter.stored != nullptr) {
                // The default is looked up once and then owned by this cache entry until
                // shutdown(). A default registered after the first read of the name would not be
                // seen here.
                getter.has_default =
                    engine_.property_default(native, getter.stored->name, getter.fallback);
            }
        }
        found = by_name.emplace(std::string(name), std::move(getter)).first;
    }
    return found->second;
}

const Variant* Space::stored(Object& object, std::string_view name) {
    const Getter& getter = getter_of(object, name);
    // Null tells the caller to go through the getter. Otherwise the result is borrowed: a value
    // set on the object comes first, then the class default, and neither may be destroyed by the
    // caller.
    if (getter.stored == nullptr) {
        return nullptr;
    }
    if (const auto kept = object.properties.find(getter.stored->name);
        kept != object.properties.end()) {
        return &kept->second;
    }
    return getter.has_default ? &getter.fallback : nullptr;
}

bool Space::read(Object& object, std::string_view name, Variant& result) {
    const Getter& getter = getter_of(object, name);
    if (getter.bind == nullptr) {
        // Named properties (tree parameters and the like) answer by the object's own state.
        return engine_.get_by_name(object, name, result);
    }
    if (const Variant* value = stored(object, name); value != nullptr) {
        // Copies, so that `result` is the caller's to destroy in the same way whether it came from
        // the store or from a call.
        variant_copy(result, *value, getter.bind->qualified());
        return true;
    }
    gdx::CallError error{};
    engine_.call(*getter.bind, &object, {}, result, error);
    return true;
}

std::uint32_t Space::layer(Object& object) {
    // The integer passes through a double, which holds any 32-bit value exactly, so no layer bit
    // is lost. A missing or unreadable property puts the object on layer 1.
    return static_cast<std::uint32_t>(real_of(engine_, object, "collision_layer", 1));
}

std::uint32_t Space::mask(Object& object) {
    return static_cast<std::uint32_t>(real_of(engine_, object, "collision_mask", 1));
}

std::optional<Aabb> Space::bounds(Object* object) {
    // Must come before the look-up, as it rebuilds the index after a tree change and brings moved
    // boxes up to date. An object that is not a member is measured on the spot. The result is
    // empty when no enabled box or sphere shape hangs below the object.
    std::vector<Member>& all = current_members();
    if (const auto found = member_index_.find(object->id); found != member_index_.end()) {
        const Member& member = all[found->second];
        // The kept box leaves out shapes the space has no model for. Measuring once more with
        // `report` set makes the failure known at the moment somebody needs the box.
        return member.unmodelled ? measure_bounds(object, true) : member.box;
    }
    return measure_bounds(object, true);
}

namespace {

// The world box of a box shape of half extents `half` placed by `placed`, from its eight corners.
Aabb placed_corners(const Xform& placed, const Vec3& half) {
    Aabb box;
    box.low = box.high = placed.origin;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of `corner` choose the signs: corner 5, binary 101, is (+x, -y, +z).
        // Counting from 0 to 7 meets every corner once, and corner 0 replaces the placeholder box
        // set from the origin.
        const Vec3 local{(corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                         (corner & 4) ? half.z : -half.z};
        const Vec3 point = placed.apply(local);
        box = corner == 0 ? Aabb{point, point} : box.merged(Aabb{point, point});
    }
    return box;
}

// The world box of a box shape of half extents `half` placed by `placed`. On each world axis the
// farthest corners are those whose terms all widen it, and rounding never lets a smaller term make
// a larger sum, so the reach below is exactly what the corners give, summed in the same order.
// Where a reach is zero (the sign of a zero could depend on the corners' order) or anything is not
// finite, the corners are taken one by one.
Aabb placed_box(const Xform& placed, const Vec3& half) {
    Aabb box;
    for (int axis = 0; axis < 3; ++axis) {
        const Vec3& row = placed.basis.rows[axis];
        // Half extents (1, 2, 3) turned a quarter about y have a first row of (0, 0, 1), so the
        // reach on world x is 3: the long side now lies along x.
        const double reach =
            std::abs(row.x * half.x) + std::abs(row.y * half.y) + std::abs(row.z * half.z);
        const double origin = placed.origin[axis];
        // Written as a negation so that NaN is caught as well, since each comparison with NaN is
        // false.
        if (!(reach > 0 && std::isfinite(reach) && std::isfinite(origin))) {
            return placed_corners(placed, half);
        }
        box.low[axis] = -reach + origin;
        box.high[axis] = reach + origin;
    }
    return box;
}

// The world box of a sphere of `radius` placed by `placed`: its largest scale widens it.
Aabb placed_sphere(const Xform& placed, double radius) {
    const Vec3 scale = placed.basis.scale();
    // Uneven scale keeps the sphere round at its widest: radius 0.5 with scale (1, 2, 1) reaches 1
    // on every axis. The absolute values keep a mirrored node from giving a negative reach.
    const double largest = std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
    const double reach_by = radius * largest;
    const Vec3 reach{reach_by, reach_by, reach_by};
    return {placed.origin - reach, placed.origin + reach};
}

} // namespace

// Puts the shapes found by the last measure() at their nodes' present places without reading a
// property again. That is right only while no shape, size or switch has changed, which is why
// bring_up() chooses between the two. A member without pieces gets no box.
std::optional<Aabb> Space::place(const Member& member) {
    std::optional<Aabb> result;
    for (const Piece& piece : member.pieces) {
        const Xform& placed = world_.global_of(piece.node);
        const Aabb box =
            piece.sphere ? placed_sphere(placed, piece.radius) : placed_box(placed, piece.half);
        result = result ? result->merged(box) : box;
    }
    return result;
}

// Joins the world boxes of the object's enabled child shapes. `report` raises a failure for a
// shape that is neither box nor sphere; `unmodelled` just notes it; `index` ties the shapes to a
// member, so later changes to them mark it; `pieces` receives what place() needs. An unmodelled
// shape is left out while its siblings still count, and no usable shape gives an empty result.
std::optional<Aabb> Space::measure_bounds(Object* object, bool report, bool* unmodelled,
                                          std::optional<std::uint32_t> index,
                                          std::vector<Piece>* pieces) {
    std::optional<Aabb> result;
    if (pieces != nullptr) {
        pieces->clear();
    }
    if (unmodelled != nullptr) {
        *unmodelled = false;
    }
    for (Object* child : engine_.scene->children(object, true)) {
        if (shape_node_class_ == nullptr || !child->cls->is_a(shape_node_class_) ||
            flag_of(engine_, *child, "disabled", false)) {
            continue;
        }
        Object* shape = object_of(engine_, *child, "shape");
        if (shape == nullptr) {
            continue;
        }
        if (index) {
            // The shape is a resource and not a node of the tree, so collect_members() cannot tie
            // it to the member. Without this, changing the size of a shape would leave the old box
            // in use. One shape may serve several members, and each of them is then marked.
            depends(shape, *index);
        }
        const Xform placed = world_.global_of(child);
        Aabb box;
        Piece piece;
        piece.node = child;
        if (box_class_ != nullptr && shape->cls->is_a(box_class_)) {
            // Kept in the shape's own space, before any scale, so place() can apply a new
            // transform to it later.
            piece.half = vector_of(engine_, *shape, "size", {1, 1, 1}) * 0.5;
            box = placed_box(placed, piece.half);
        } else if (sphere_class_ != nullptr && shape->cls->is_a(sphere_class_)) {
            piece.sphere = true;
            piece.radius = real_of(engine_, *shape, "radius", 0.5);
            box = placed_sphere(placed, piece.radius);
        } else {
            if (report) {
                fail("Space", "the shape " + shape->cls->name + " of " + name_of(engine_, child) +
                                  " in a live collision object is not modelled");
            }
            if (unmodelled != nullptr) {
                *unmodelled = true;
            }
            continue;
        }
        if (pieces != nullptr) {
            pieces->push_back(piece);
        }
        result = result ? result->merged(box) : box;
    }
    return result;
}

namespace {

// The grid has levels of cells, each eight times as wide as the one below. The finest cells are
// `cell_size` wide on each axis; a box over more than `filed_cells` of one level's cells (a
// tower's reach, a wide trigger zone) is filed under the next level's, so a query meets only
// the wide boxes near it. A box too wide for every level, or too far out to number, is looked at
// by every query instead.
constexpr double cell_size = 2.0;
// 64 cells are, for instance, 4 by 4 by 4. A box from 0 to 10 on each axis spans cells 0..5 at the
// finest level, 216 in all, which is too many; at the next level, with cells 16 wide, it fits in
// one.
constexpr std::int64_t filed_cells = 64;
// Cell numbers run from -2^20 up to 2^20 - 1, so a number shifted by this value fits in the 21
// bits cell_key() gives it. At the finest level that reaches about two million units each way.
constexpr std::int64_t cell_reach = std::int64_t{1} << 20;

// Gives 2, 16, 128 and so on. As each width is a whole multiple of the one below, a cell lies
// entirely within one wider cell, which widened() depends on.
constexpr double level_size(std::uint8_t level) noexcept {
    double size = cell_size;
    for (std::uint8_t step = 0; step < level; ++step) {
        size *= 8;
    }
    return size;
}

bool cells_of(const Aabb& box, double size, std::int64_t (&low)[3], std::int64_t (&high)[3],
              std::int64_t& count) {
    count = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // Rounds down and not towards zero, so the cells on either side of the origin stay
        // distinct: with size 2, a box from -1 to 1 covers cells -1 and 0.
        const double from = std::floor(box.low[axis] / size);
        const double to = std::floor(box.high[axis] / size);
        // Checked while the numbers are still doubles, because converting one that does not fit an
        // integer is undefined. NaN fails the test too. On a false return the outputs may be
        // partly filled and must not be used.
        if (!(from >= -static_cast<double>(cell_reach) && to < static_cast<double>(cell_reach) &&
              from <= to)) {
            return false;
        }
        low[axis] = static_cast<std::int64_t>(from);
        high[axis] = static_cast<std::int64_t>(to);
        count *= high[axis] - low[axis] + 1;
    }
    return true;
}

// The cells a box is filed under, at the finest level that takes it; false when none does.
bool filing_of(const Aabb& box, std::int64_t (&low)[3], std::int64_t (&high)[3],
               std::uint8_t& level) {
    for (level = 0; level < Space::grid_levels; ++level) {
        std::int64_t count = 0;
        if (cells_of(box, level_size(level), low, high, count) && count <= filed_cells) {
            return true;
        }
    }
    // No level took the box, so `level` is only put back to a valid number. The caller must go by
    // the return value and leave `low` and `high` alone.
    level = 0;
    return false;
}

// The cells at `steps` levels wider that hold the cells low..high.
void widened(const std::int64_t (&low)[3], const std::int64_t (&high)[3], int steps,
             std::int64_t (&wide_low)[3], std::int64_t (&wide_high)[3]) noexcept {
    const std::int64_t factor = std::int64_t{1} << (3 * steps);
    // Plain division rounds towards zero and would put cell -1 in wide cell 0. With a factor of 8
    // this gives -1 for cell -1 and -2 for cell -9, in agreement with the floor in cells_of().
    const auto floor_div = [factor](std::int64_t value) {
        return value >= 0 ? value / factor : -((-value + factor - 1) / factor);
    };
    for (int axis = 0; axis < 3; ++axis) {
        wide_low[axis] = floor_div(low[axis]);
        wide_high[axis] = floor_div(high[axis]);
    }
}

std::uint64_t cell_key(std::int64_t x, std::int64_t y, std::int64_t z) noexcept {
    const auto part = [](std::int64_t value) {
        // Adding `cell_reach` makes the number non-negative before it is packed, so the three
        // parts of 21 bits cannot spill into each other and two cells of one level never share a
        // key. The level is not in the key, since each level has its own table.
        return static_cast<std::uint64_t>(value + cell_reach) & ((std::uint64_t{1} << 21) - 1);
    };
    return (part(x) << 42) | (part(y) << 21) | part(z);
}

template <typename Visit>
void each_cell(const std::int64_t (&low)[3], const std::int64_t (&high)[3], Visit visit) {
    // Both ends are included, so equal low and high still visit one cell.
    for (std::int64_t x = low[0]; x <= high[0]; ++x) {
        for (std::int64_t y = low[1]; y <= high[1]; ++y) {
            for (std::int64_t z = low[2]; z <= high[2]; ++z) {
                visit(cell_key(x, y, z));
            }
        }
    }
}

// Every cell a box filed at `level` from `low` to `high` lies under: its own level's and, widened,
// every wider level's, each handed over with its level's table of cells.
template <typename Cells, typename Visit>
void each_filed_cell(Cells (&cells)[Space::grid_levels], const std::int64_t (&low)[3],
                     const std::int64_t (&high)[3], std::uint8_t level, Visit visit) {
    // file() and unfile() both walk the cells through here, so a member is taken out of just those
    // it was put in. For example, cell 9 on an axis at level 0 lies in cell 1 at level 1.
    for (std::uint8_t at = level; at < Space::grid_levels; ++at) {
        std::int64_t wide_low[3] = {};
        std::int64_t wide_high[3] = {};
        widened(low, high, at - level, wide_low, wide_high);
        each_cell(wide_low, wide_high, [&](std::uint64_t key) { visit(cells[at], key); });
    }
}

} // namespace

// Hands out the member list, rebuilding it when the tree has changed since the last build. The
// boxes may still be out of date, so a caller that needs them must use current_members(). Without
// a root or a collision class the list is empty, yet counts as known.
std::vector<Space::Member>& Space::members() {
    const std::uint64_t version = engine_.scene->tree_version;
    if (!members_known_ || version != members_version_) {
        forget_members();
        if (Object* root = engine_.scene->root();
            root != nullptr && collision_object_class_ != nullptr) {
            std::vector<const Object*> viewports;
            std::vector<const Object*> ancestors;
            collect_members(root, viewports, ancestors);
        }
        // Everything that named members by index was thrown away with the old list. Each new
        // member is queued, so that the first query measures it.
        for (std::uint32_t index = 0; index < members_.size(); ++index) {
            dirty_.push_back(index);
        }
        members_version_ = version;
        members_known_ = true;
    }
    return members_;
}

// Gives the members with every pending change worked in. Each query has to pass through here
// before it reads a box or calls near(), since near() files boxes as they stand at that moment.
std::vector<Space::Member>& Space::current_members() {
    std::vector<Member>& all = members();
    for (const std::uint32_t index : dirty_) {
        bring_up(all[index], index);
    }
    dirty_.clear();
    return all;
}

void Space::measure_reshaped() {
    std::vector<Member>& all = members();
    // The entries left pending are moved to the front of the same list. `kept` never runs ahead of
    // the entry being read, so nothing unread is overwritten: with 4, 7, 9 queued and 7 reshaped,
    // 4 and 9 remain.
    std::size_t kept = 0;
    for (const std::uint32_t index : dirty_) {
        Member& member = all[index];
        if (member.reshaped || member.unmodelled) {
            bring_up(member, index);
        } else {
            dirty_[kept++] = index;
        }
    }
    dirty_.resize(kept);
}

void Space::bring_up(Member& member, std::uint32_t index) {
    // An unmodelled member is measured in full even after a mere move, because its pieces do not
    // describe the whole of it.
    if (member.reshaped || member.unmodelled) {
        measure(member, index);
    } else {
        // Moved only: the same pieces at new places.
        member.box = place(member);
    }
    member.dirty = false;
    member.reshaped = false;
    // The flag keeps an index from being queued twice when a member changes again before the next
    // query. The filing itself waits for near(), so many moves between two queries cost one
    // filing.
    if (!member.refile) {
        member.refile = true;
        refile_.push_back(index);
    }
}

// Reads everything the queries need from the member's node in one go, so they can work from plain
// fields. A property added here must also be added to measured_from(), or a change to it will not
// reach the space.
void Space::measure(Member& member, std::uint32_t index) {
    ++measurements_;
    member.area = is_area(member.node);
    member.world = world_of(member);
    member.layer = layer(*member.node);
    member.mask = mask(*member.node);
    // The switch belongs to areas; other members count as monitoring without a property being
    // read.
    member.monitoring = !member.area || flag_of(engine_, *member.node, "monitoring", true);
    // Measures without reporting: a shape that is not modelled is noted in the flag, and reported
    // when a query meets the member or on the next area step.
    member.box = measure_bounds(member.node, false, &member.unmodelled, index, &member.pieces);
}

std::uint32_t Space::query_mask(Object& object) {
    std::vector<Member>& all = current_members();
    // A member's kept mask is as good as its property once current_members() has run. Objects
    // outside the list, such as those not in the tree, have theirs read directly.
    if (const auto found = member_index_.find(object.id); found != member_index_.end()) {
        return all[found->second].mask;
    }
    return mask(object);
}

void Space::depends(const Object* object, std::uint32_t index) {
    std::vector<std::uint32_t>& list = dependents_[object->id];
    // measure() ties the same shape to the same member each time, so without this test the list
    // would grow with every measurement. A shape the member has since given up stays listed until
    // the next rebuild, which costs at most a needless measurement.
    if (std::find(list.begin(), list.end(), index) == list.end()) {
        list.push_back(index);
    }
}

namespace {

// The properties a member's measurement reads through the property store: its layer and mask,
// an area's monitoring switch, its shape nodes' shape and switch, the shapes' sizes and a
// viewport's own world. Anything else set on a body (its velocity, its floor settings) leaves what
// the space keeps as it was.
bool measured_from(std::string_view property) noexcept {
    static constexpr std::string_view names[] = {
        "collision_layer", "collision_mask", "shape",    "disabled",   "size",
        "radius",          "own_world_3d",   "world_3d", "monitoring",
    };
    return std::find(std::begin(names), std::end(names), property) != std::end(names);
}

} // namespace

void Space::changed(const Object* object, std::string_view property) {
    // An empty name passes the filter: it says the object changed without saying how, so a full
    // measurement is due.
    if (!property.empty() && !measured_from(property)) {
        return;
    }
    mark(object, true);
}

// A move leaves shapes and masks as they were, so the member gets new places for its kept pieces
// instead of a measurement.
void Space::moved(const Object* object) {
    mark(object, false);
}

void Space::mark(const Object* object, bool reshaped) {
    // With no list built there is nothing to mark, as the next build queues every member anyway.
    if (!members_known_) {
        return;
    }
    const auto found = dependents_.find(object->id);
    if (found == dependents_.end()) {
        return;
    }
    for (const std::uint32_t index : found->second) {
        Member& member = members_[index];
        // Joined by "or", so a move that follows a change of shape cannot cancel the full
        // measurement still owed. The `dirty` test below keeps the member in the queue once
        // however many changes arrive.
        member.reshaped = member.reshaped || reshaped;
        if (!member.dirty) {
            member.dirty = true;
            dirty_.push_back(index);
        }
    }
}

void Space::refile_changed() {
    for (const std::uint32_t index : refile_) {
        refile(members_[index], index);
    }
    refile_.clear();
}

void Space::refile(Member& member, std::uint32_t index) {
    // Cleared before any return, so the next change can queue the member again.
    member.refile = false;
    // Only what some query may strike is filed: sweeps, rays and areas pass over areas, and a
    // body on no layer is in no mask (a projectile that only looks for what it hits).
    if (!member.box || member.area || member.layer == 0) {
        unfile(member, index);
        return;
    }
    std::int64_t low[3] = {};
    std::int64_t high[3] = {};
    std::uint8_t level = 0;
    // When this is false the cell numbers mean nothing, and two filings are then the same if the
    // member was already in the list every query looks at.
    const bool fits = filing_of(*member.box, low, high, level);
    if (member.filed) {
        // A box still under the same cells keeps its filing; the queries sort what they find,
        // so nothing else sees the difference.
        if (fits ? !member.everywhere && level == member.level &&
                       std::equal(low, low + 3, member.cell_low) &&
                       std::equal(high, high + 3, member.cell_high)
                 : member.everywhere) {
            return;
        }
        unfile(member, index);
    }
    file(member, index, fits, low, high, level);
}

// Expects a member that is not filed at present; refile() takes it out first. The cells are
// remembered in the member because unfile() must find them after the box has moved on.
void Space::file(Member& member, std::uint32_t index, bool fits, const std::int64_t (&low)[3],
                 const std::int64_t (&high)[3], std::uint8_t level) {
    member.filed = true;
    member.everywhere = !fits;
    if (!fits) {
        everywhere_.push_back(index);
        return;
    }
    std::copy(low, low + 3, member.cell_low);
    std::copy(high, high + 3, member.cell_high);
    member.level = level;
    // Lets near() pass over a wider level at which no member is filed.
    ++level_members_[member.level];
    // Filed at its own level and under every wider one, so a query over a wide region can look
    // at the wider cells alone.
    each_filed_cell(cells_, member.cell_low, member.cell_high, member.level,
                    [&](auto& cells, std::uint64_t key) {
                        auto [cell, made] = cells.try_emplace(key);
                        // The cell was emptied earlier but not yet dropped, and is now in use
                        // again, so it no longer counts towards the clean-up in unfile().
                        if (!made && cell->second.empty() && empty_cells_ > 0) {
                            --empty_cells_;
                        }
                        cell->second.push_back(index);
                    });
}

// Works from the cells remembered at filing, not from the present box, which has usually changed
// by now. Calling it for a member that is not filed does nothing.
void Space::unfile(Member& member, std::uint32_t index) {
    if (!member.filed) {
        return;
    }
    member.filed = false;
    if (member.everywhere) {
        std::erase(everywhere_, index);
        return;
    }
    --level_members_[member.level];
    each_filed_cell(cells_, member.cell_low, member.cell_high, member.level,
                    [&](auto& cells, std::uint64_t key) {
                        const auto cell = cells.find(key);
                        if (cell == cells.end()) {
                            return;
                        }
                        std::erase(cell->second, index);
                        if (cell->second.empty()) {
                            ++empty_cells_;
                        }
                    });
    // Bodies fly on: the cells they left behind are dropped together once they outnumber the
    // members, so the grid stays about as large as the bodies' present reach, and a small body
    // crossing back and forth over a cell boundary does not drop and make a cell each time.
    if (empty_cells_ > members_.size() + 64) {
        // With 100 members this happens at the 165th empty cell, counted over all levels together.
        for (auto& level : cells_) {
            std::erase_if(level, [](const auto& cell) { return cell.second.empty(); });
        }
        empty_cells_ = 0;
    }
}

// Gives the indexes of members that may touch the region, which the caller must still test by box,
// world and layer. The list is one shared buffer that the next call overwrites, so a loop over it
// must not call near() again. The members must have been brought up to date first.
const std::vector<std::uint32_t>& Space::near(const Aabb& region) {
    refile_changed();
    near_.clear();
    std::int64_t low[3] = {};
    std::int64_t high[3] = {};
    std::int64_t count = 0;
    // The finest level at which the region covers few cells: no more than there are members,
    // and no more than a box may be filed under, since each costs a table look-up. Its cells
    // hold every member of that level and the finer ones. Where no level does, looking at each
    // member is faster.
    std::uint8_t from = 0;
    // With 10 members a region may cover at most 10 cells; with a thousand, 64. The lower bound of
    // 1 keeps the limit usable when there are no members.
    const auto limit = std::min<std::int64_t>(
        filed_cells, static_cast<std::int64_t>(std::max<std::size_t>(members_.size(), 1)));
    while (from < grid_levels &&
           !(cells_of(region, level_size(from), low, high, count) && count <= limit)) {
        ++from;
    }
    if (from == grid_levels) {
        // These are already in tree order and without repeats. Areas and bodies on no layer are
        // among them here, although they are not filed in the grid, so callers have to test for
        // both.
        for (std::uint32_t index = 0; index < members_.size(); ++index) {
            near_.push_back(index);
        }
        return near_;
    }
    const auto gather = [&](const auto& cells) {
        each_cell(low, high, [&](std::uint64_t key) {
            if (const auto cell = cells.find(key); cell != cells.end()) {
                near_.insert(near_.end(), cell->second.begin(), cell->second.end());
            }
        });
    };
    gather(cells_[from]);
    // Members filed at wider levels are met in their own cells; the region covers fewer of them.
    for (std::uint8_t level = from + 1; level < grid_levels; ++level) {
        // The call refills `low` and `high` for this level, and `gather` reads them by reference.
        // Wider cells also list the members of finer levels, so some are found twice and are
        // sorted out below.
        if (level_members_[level] > 0 && cells_of(region, level_size(level), low, high, count)) {
            gather(cells_[level]);
        }
    }
    near_.insert(near_.end(), everywhere_.begin(), everywhere_.end());
    // Tree order, as a walk over every member meets them: the first of equal contacts wins.
    std::sort(near_.begin(), near_.end());
    // Removes repeats, which the sort has put side by side: a box lying across two cells was
    // gathered from both.
    near_.erase(std::unique(near_.begin(), near_.end()), near_.end());
    return near_;
}

// Reads the kept world without bringing anything up to date, so current_members() must have run
// before.
std::uint64_t Space::query_world(const Object* node) {
    if (const auto found = member_index_.find(node->id); found != member_index_.end()) {
        return members_[found->second].world;
    }
    return world_of(node);
}

// Tells whether a query should pass over `other`. The list holds object ids for collision
// exceptions and a ray's parent, but RIDs for a spring arm's exclusions, and `skip_by_rid` says
// which. Mixing them up would compare unrelated numbers.
bool Space::skipped(const Object* other, const std::vector<std::uint64_t>& skip,
                    bool skip_by_rid) const {
    if (skip.empty()) {
        return false;
    }
    if (!skip_by_rid) {
        return contains_id(skip, other->id);
    }
    // A body whose RID was never asked for cannot be in a list of RIDs.
    const auto found = bodies_.find(other->id);
    return found != bodies_.end() && found->second.rid != 0 && contains_id(skip, found->second.rid);
}

void Space::forget_members() noexcept {
    // Everything here names members by their place in `members_`, so it has to go together. What
    // is kept per object in `bodies_`, such as floor flags, exceptions and overlaps, is keyed by
    // id and outlives a rebuild.
    members_known_ = false;
    members_.clear();
    member_index_.clear();
    dependents_.clear();
    dirty_.clear();
    refile_.clear();
    areas_ = 0;
    for (std::uint8_t level = 0; level < grid_levels; ++level) {
        cells_[level].clear();
        level_members_[level] = 0;
    }
    empty_cells_ = 0;
    everywhere_.clear();
    near_.clear();
}

// Walks the tree from parents to children, so a member's index is its place in tree order; the
// sort in near() relies on that. `viewports` and `ancestors` hold the path from the root to the
// current node and are shared by the whole walk.
void Space::collect_members(Object* node, std::vector<const Object*>& viewports,
                            std::vector<const Object*>& ancestors) {
    const NodeState* state = engine_.scene->find(node);
    if (node->cls->is_a(collision_object_class_)) {
        const auto index = static_cast<std::uint32_t>(members_.size());
        Member member;
        member.node = node;
        // Reversed, so that the nearest viewport comes first for world_of().
        member.viewports.assign(viewports.rbegin(), viewports.rend());
        member.area = is_area(node);
        areas_ += member.area ? 1 : 0;
        members_.push_back(std::move(member));
        member_index_[node->id] = index;
        // Its box moves with any node above it, its own transform and its shape nodes'.
        depends(node, index);
        // SubViewports above the node are among these ancestors, so switching one to its own world
        // also marks the member and has its world read again.
        for (const Object* above : ancestors) {
            depends(above, index);
        }
        // Ties all direct children and not just the enabled shape nodes, so that enabling a
        // disabled one, or giving it a shape, marks the member.
        for (Object* child : engine_.scene->children(node, true)) {
            depends(child, index);
        }
    }
    if (state == nullptr) {
        return;
    }
    const bool viewport = sub_viewport_class_ != nullptr && node->cls->is_a(sub_viewport_class_);
    if (viewport) {
        // Added after the node itself was handled, since a viewport's own world holds what is
        // below it and not the viewport.
        viewports.push_back(node);
    }
    ancestors.push_back(node);
    for (Object* child : state->children) {
        collect_members(child, viewports, ancestors);
    }
    // Undone before returning, so that the node's siblings do not inherit it.
    ancestors.pop_back();
    if (viewport) {
        viewports.pop_back();
    }
}

// Moves `box` by `motion` and gives the first contact. The box comes from the caller and need not
// be the mover's own: a spring arm passes the box of the shape it casts. The members are brought
// up to date here, because sweep_in() takes them as they stand.
std::optional<Contact> Space::sweep(Object* mover, const Aabb& box, const Vec3& motion,
                                    std::uint32_t query_mask,
                                    const std::vector<std::uint64_t>& skip, bool skip_by_rid,
                                    bool* started_inside) {
    current_members();
    return sweep_in(query_world(mover), mover, box, motion, query_mask, skip, skip_by_rid,
                    started_inside);
}

std::optional<Contact> Space::sweep_body(Object* mover, const Vec3& motion) {
    // One look-up of the mover for its box, mask and world, as bounds(), query_mask() and
    // query_world() would each make it.
    const std::vector<Member>& all = current_members();
    const auto found = member_index_.find(mover->id);
    // The mover is not in the member list, so its box, mask and world are read directly. Its
    // exceptions still apply, as they are kept by id.
    if (found == member_index_.end()) {
        const std::optional<Aabb> box = measure_bounds(mover, true);
        if (!box) {
            return std::nullopt;
        }
        const std::uint32_t own_mask = mask(*mover);
        return sweep_in(world_of(mover), mover, *box, motion, own_mask, body(mover).exceptions,
                        false, nullptr);
    }
    const Member& member = all[found->second];
    const std::optional<Aabb> box = member.unmodelled ? measure_bounds(mover, true) : member.box;
    if (!box) {
        return std::nullopt;
    }
    return sweep_in(member.world, mover, *box, motion, member.mask, body(mover).exceptions, false,
                    nullptr);
}

std::optional<Contact> Space::sweep_in(std::uint64_t world, Object* mover, const Aabb& box,
                                       const Vec3& motion, std::uint32_t query_mask,
                                       const std::vector<std::uint64_t>& skip, bool skip_by_rid,
                                       bool* started_inside) {
    std::optional<Contact> best;
    if (started_inside != nullptr) {
        *started_inside = false;
    }
    const std::vector<Member>& all = members_;
    // Covers the start and end boxes and all between them. On a slanted path it also covers
    // corners the mover does not touch, which the exact test below sorts out.
    const Aabb region = box.merged({box.low + motion, box.high + motion});
    for (const std::uint32_t index : near(region)) {
        const Member& member = all[index];
        Object* other = member.node;
        // One direction decides: the mover's mask must share a bit with the other's layer, and the
        // other's own mask is not asked. Mask 2 meets layer 3, for example, but not layer 1.
        if (member.world != world || other == mover || member.area ||
            (query_mask & member.layer) == 0 || skipped(other, skip, skip_by_rid)) {
            continue;
        }
        const std::optional<Aabb> target =
            member.unmodelled ? measure_bounds(other, true) : member.box;
        if (!target) {
            continue;
        }
        // A body that already overlaps the mover does not stop it, so the mover can leave a body
        // it starts in. The caller learns of it through `started_inside`, if it passed one.
        if (box.overlaps(*target)) {
            if (started_inside != nullptr) {
                *started_inside = true;
            }
            continue;
        }
        // Growing the target by the mover's half size turns the sweep into a point against a box.
        // With half 0.5, centre 0, target 2..3 and motion 5 on x, the grown box is 1.5..3.5 and
        // the fraction 0.3: the centre stops at 1.5, where the mover's face touches 2.
        const Vec3 half = box.half();
        const Aabb grown{target->low - half, target->high + half};
        const auto hit = entry(grown, box.center(), motion);
        // At equal fractions the contact found first stays, which is that of the earlier member in
        // tree order.
        if (!hit || (best && hit->first >= best->fraction)) {
            continue;
        }
        const auto [fraction, axis] = *hit;
        Contact contact;
        contact.fraction = fraction;
        contact.collider = other;
        // The normal faces against the motion along the axis of entry, so every contact of a sweep
        // has a normal along a world axis, however the struck shape is turned.
        contact.normal[axis] = motion[axis] > 0 ? -1 : 1;
        const Vec3 moved_center = box.center() + motion * fraction;
        for (int other_axis = 0; other_axis < 3; ++other_axis) {
            if (other_axis == axis) {
                contact.point[axis] = motion[axis] > 0 ? target->low[axis] : target->high[axis];
            } else {
                // On the other two axes the point is the middle of the stretch where the faces
                // touch. A mover at -0.5..0.5 against a target at 0..4 shares 0..0.5 and gives
                // 0.25.
                const double low =
                    std::max(moved_center[other_axis] - half[other_axis], target->low[other_axis]);
                const double high =
                    std::min(moved_center[other_axis] + half[other_axis], target->high[other_axis]);
                contact.point[other_axis] = (low + high) / 2;
            }
        }
        best = contact;
    }
    return best;
}

// The caster is used just to find the world to search; it is not left out of the hits by itself,
// so a caller must put it in `skip` where that matters. Fractions run along `from` to `to`, and
// equal points give no hit, as entry() needs some motion.
std::optional<Contact> Space::cast_ray(Object* caster, const Vec3& from, const Vec3& to,
                                       std::uint32_t query_mask,
                                       const std::vector<std::uint64_t>& skip, bool skip_by_rid) {
    std::optional<Contact> best;
    const Vec3 motion = to - from;
    const std::vector<Member>& all = current_members();
    const std::uint64_t world = query_world(caster);
    const Aabb ends{from, from};
    for (const std::uint32_t index : near(ends.merged({to, to}))) {
        const Member& member = all[index];
        Object* other = member.node;
        if (member.world != world || member.area || (query_mask & member.layer) == 0 ||
            skipped(other, skip, skip_by_rid)) {
            continue;
        }
        const std::optional<Aabb> target =
            member.unmodelled ? measure_bounds(other, true) : member.box;
        // A body around the starting point is passed over, and the ray may go on to hit something
        // behind it.
        if (!target || target->contains(from)) {
            continue;
        }
        const auto hit = entry(*target, from, motion);
        if (!hit || (best && hit->first >= best->fraction)) {
            continue;
        }
        Contact contact;
        contact.fraction = hit->first;
        contact.collider = other;
        contact.normal[hit->second] = motion[hit->second] > 0 ? -1 : 1;
        contact.point = from + motion * hit->first;
        best = contact;
    }
    return best;
}

// ---- rays and spring arms ----------------------------------------------------------------------

bool Space::has_internal_step(const Object* node) const noexcept {
    return (ray_class_ != nullptr && node->cls->is_a(ray_class_)) ||
           (arm_class_ != nullptr && node->cls->is_a(arm_class_));
}

void Space::internal_step(Object* node) {
    // Whatever is not a ray is taken for a spring arm, so callers have to ask has_internal_step()
    // first.
    if (ray_class_ != nullptr && node->cls->is_a(ray_class_)) {
        update_ray(node);
    } else {
        update_arm(node);
    }
}

void Space::update_ray(Object* ray, bool forced) {
    BodyState& state = body(ray);
    // Cleared before the tests below, so a ray that is disabled or outside the tree reports no hit
    // instead of its last one. The old point and normal remain, which is why the getters look at
    // `colliding` first.
    state.colliding = false;
    state.collider = 0;
    const NodeState* node = engine_.scene->find(ray);
    // `forced` overrides the switch alone; a ray outside the tree is not cast either way.
    if (node == nullptr || !node->inside || (!forced && !flag_of(engine_, *ray, "enabled", true))) {
        return;
    }
    std::vector<std::uint64_t> skip;
    if (flag_of(engine_, *ray, "exclude_parent", true) && node->parent != nullptr &&
        node->parent->cls->is_a(collision_object_class_)) {
        skip.push_back(node->parent->id);
    }
    const Xform global = world_.global_of(ray);
    const Vec3 target = vector_of(engine_, *ray, "target_position", {0, -1, 0});
    // The target is given in the ray's own space: with the default (0, -1, 0), an unturned ray at
    // (0, 5, 0) ends at (0, 4, 0).
    const auto hit = cast_ray(ray, global.origin, global.apply(target), mask(*ray), skip, false);
    // Looked up again after the cast, because the property reads in between can run engine calls
    // that might change the table.
    BodyState& after = body(ray);
    if (hit) {
        after.colliding = true;
        after.collider = hit->collider->id;
        after.point = hit->point;
        after.normal = hit->normal;
    }
}

void Space::update_arm(Object* arm) {
    const NodeState* node = engine_.scene->find(arm);
    if (node == nullptr || !node->inside) {
        return;
    }
    const double length = real_of(engine_, *arm, "spring_length", 1);
    const double margin = real_of(engine_, *arm, "margin", 0.01);
    const Xform global = world_.global_of(arm);
    // The basis alone turns the local z direction into a world direction. Applying the whole
    // transform would add the arm's position to it.
    const Vec3 motion = global.basis * Vec3{0, 0, length};
    const std::vector<std::uint64_t> excluded = body(arm).excluded_rids;
    Object* shape = object_of(engine_, *arm, "shape");
    // The full length stands unless something is struck.
    double hit_length = length;
    if (shape == nullptr) {
        const ClassInfo* camera_class = engine_.find_class("Camera3D");
        for (Object* child : engine_.scene->children(arm, true)) {
            if (camera_class != nullptr && child->cls->is_a(camera_class)) {
                fail("SpringArm3D", name_of(engine_, arm) +
                                        " has no shape and a Camera3D child: the engine casts the "
                                        "camera's pyramid, which is not modelled");
            }
        }
        const auto hit =
            cast_ray(arm, global.origin, global.origin + motion, mask(*arm), excluded, true);
        if (hit) {
            // The distance is in world units here, less the margin and not below zero: an unscaled
            // arm of length 4 struck at fraction 0.5 with margin 0.01 gives 1.99.
            hit_length = std::max(0.0, hit->fraction * motion.length() - margin);
        }
    } else {
        Aabb box;
        if (box_class_ != nullptr && shape->cls->is_a(box_class_)) {
            const Vec3 half = vector_of(engine_, *shape, "size", {1, 1, 1}) * 0.5;
            // The shape is cast from the arm's own place as an upright world box around its
            // corners, so a turned box is swept somewhat larger than it is.
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 point =
                    global.apply({(corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                                  (corner & 4) ? half.z : -half.z});
                box = corner == 0 ? Aabb{point, point} : box.merged(Aabb{point, point});
            }
        } else if (sphere_class_ != nullptr && shape->cls->is_a(sphere_class_)) {
            const Vec3 scale = global.basis.scale();
            const double radius =
                real_of(engine_, *shape, "radius", 0.5) *
                std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
            box = {global.origin - Vec3{radius, radius, radius},
                   global.origin + Vec3{radius, radius, radius}};
        } else {
            fail("SpringArm3D", "the shape " + shape->cls->name + " of " + name_of(engine_, arm) +
                                    " is not modelled");
            return;
        }
        bool inside = false;
        const auto hit = sweep(arm, box, motion, mask(*arm), excluded, true, &inside);
        if (inside) {
            // The shape overlaps something before it moves, so the arm is drawn in completely,
            // even if the sweep also found a contact further on.
            hit_length = 0;
        } else if (hit) {
            // Measured along the arm's own length, and the margin is not taken off in this case.
            hit_length = hit->fraction * length;
        }
    }
    body(arm).hit_length = hit_length;
    for (Object* child : engine_.scene->children(arm, false)) {
        if (world_.is_node3d(child)) {
            // Replaces the child's whole local position, so any x or y offset is lost on each
            // step; its rotation and scale are left as they were.
            world_.node3d_to_change(child).local.origin = {0, 0, hit_length};
        }
    }
}

// ---- areas
// ---------------------------------------------------------------------------------------

void Space::emit_body_signal(Object* area, const char32_t* signal, Object* body) {
    // Both the name and the argument are held for the length of the emission and given back
    // afterwards, so each early way out added here would have to do the same.
    NameEntry* name = engine_.names.intern(signal, false);
    Variant argument{};
    variant_set_object(argument, body);
    const Variant* arguments[] = {&argument};
    signal_emit(*area, name, arguments, 1, "Area3D");
    variant_destroy(argument, "Area3D");
    engine_.names.release(name, "Area3D");
}

// Runs in two passes: first it collects the bodies in every area, then it compares each area's
// list with the one kept from the last step and emits the differences. Exits are emitted before
// entries.
void Space::update_areas() {
    // Every overlap is taken at once, from the positions at the step's start: signals emitted
    // below may move bodies and areas, which the next step sees. The bodies each area overlaps
    // now lie in one list, `first` to `last` of it for each area.
    struct Overlaps {
        std::uint64_t area;
        std::size_t first;
        std::size_t last;
    };
    std::vector<Overlaps> overlaps;
    std::vector<std::uint64_t> overlapping;
    // members() has to run first, since `areas_` is counted while the list is built.
    if (members(); areas_ == 0) {
        // No area looks at the boxes: bodies that only moved keep their boxes pending, and
        // only a change of shape is measured now, so a shape the space does not model is
        // still reported on this step.
        measure_reshaped();
        for (const Member& member : members_) {
            if (member.unmodelled) {
                // Measured again just for the failure it reports; the box it returns is not used.
                measure_bounds(member.node, true);
            }
        }
        return;
    }
    const std::vector<Member>& all = current_members();
    overlaps.reserve(areas_);
    for (const Member& member : all) {
        if (!member.area) {
            if (member.unmodelled) {
                measure_bounds(member.node, true);
            }
            continue;
        }
        Object* area = member.node;
        // Positions in the list are stored rather than iterators, because `overlapping` may move
        // its storage as it grows. The end is filled in once this area's bodies are all added.
        Overlaps& found = overlaps.emplace_back(Overlaps{area->id, overlapping.size(), 0});
        // An area that is not monitoring gets no box and so an empty list, which makes every body
        // it held before leave on this step.
        const std::optional<Aabb> own = !member.monitoring  ? std::nullopt
                                        : member.unmodelled ? measure_bounds(area, true)
                                                            : member.box;
        if (own) {
            for (const std::uint32_t index : near(*own)) {
                const Member& other = all[index];
                // The area's mask is held against the body's layer; the body's mask plays no part.
                // Other areas are not gathered.
                if (!other.area && other.box && other.world == member.world &&
                    (member.mask & other.layer) != 0 && own->overlaps(*other.box)) {
                    overlapping.push_back(other.node->id);
                }
            }
        }
        found.last = overlapping.size();
    }
    for (const Overlaps& found : overlaps) {
        const std::uint64_t area_id = found.area;
        // Found again by id, since a handler called for an earlier area may have freed this one.
        Object* area = engine_.objects.find(area_id);
        if (area == nullptr) {
            continue;
        }
        const auto first = overlapping.begin() + static_cast<std::ptrdiff_t>(found.first);
        const auto last = overlapping.begin() + static_cast<std::ptrdiff_t>(found.last);
        // The same bodies in the same order as before: none left and none entered.
        if (const auto kept = bodies_.find(area_id);
            kept != bodies_.end() ? std::equal(first, last, kept->second.overlapping.begin(),
                                               kept->second.overlapping.end())
                                  : first == last) {
            continue;
        }
        const std::vector<std::uint64_t> now(first, last);
        const std::vector<std::uint64_t> before = body(area).overlapping;
        // With 3 and 5 before and 5 and 8 now, 5 is kept, 3 leaves and 8 enters.
        std::vector<std::uint64_t> kept;
        for (std::uint64_t id : before) {
            if (contains_id(now, id)) {
                kept.push_back(id);
            }
        }
        // Stored before any signal, so a handler that asks for the overlapping bodies no longer
        // sees those that left. Each newcomer is added just before its own signal for the same
        // reason.
        body(area).overlapping = kept;
        for (std::uint64_t id : before) {
            Object* gone = engine_.objects.find(id);
            // A body that has been freed gives no signal, as there is no object to hand over. The
            // area is tested each time because the handler before may have freed it.
            if (!contains_id(now, id) && gone != nullptr && engine_.objects.alive(area)) {
                emit_body_signal(area, U"body_exited", gone);
            }
        }
        for (std::uint64_t id : now) {
            Object* entered = engine_.objects.find(id);
            if (contains_id(before, id) || entered == nullptr || !engine_.objects.alive(area)) {
                continue;
            }
            body(area).overlapping.push_back(id);
            emit_body_signal(area, U"body_entered", entered);
        }
    }
}

// Takes a node that leaves the tree out of every area that lists it and emits the exits at once,
// instead of on the next area step.
void Space::exiting_tree(Object* node) {
    for (auto& [area_id, state] : bodies_) {
        if (!contains_id(state.overlapping, node->id)) {
            continue;
        }
        // Taken out before the signal is sent. The fresh walk below would otherwise find the same
        // area again and not come to an end.
        state.overlapping.erase(
            std::find(state.overlapping.begin(), state.overlapping.end(), node->id));
        Object* area = engine_.objects.find(area_id);
        if (area != nullptr) {
            emit_body_signal(area, U"body_exited", node);
            // Emission may have changed the table; the next exit is found on a fresh walk.
            exiting_tree(node);
            return;
        }
    }
}

// Drops what is kept under the object's id, both as a body and as a collision result. An id
// without either is fine.
void Space::release(Object* object) {
    bodies_.erase(object->id);
    collisions.erase(object->id);
}

void Space::shutdown() {
    for (auto& [cls, by_name] : getters_) {
        for (auto& [name, getter] : by_name) {
            // The defaults are owned by the cache and are not destroyed by clearing it, so they
            // have to go before the table does.
            variant_destroy(getter.fallback, "space");
        }
    }
    getters_.clear();
    bodies_.clear();
    collisions.clear();
    forget_members();
}

// ---- behaviours
// ----------------------------------------------------------------------------------

namespace {

Space& space_of(MethodCall& call) {
    return call.engine.world->space();
}

World& world_of(MethodCall& call) {
    return *call.engine.world;
}

// A new record entry for the call's node, its name taken as the call saw it.
PhysicsLog::Record log_record(MethodCall& call, PhysicsLog::Kind kind) {
    // Names are stored as numbers and turned into text when the log is read, which keeps an entry
    // cheap to write. A node unknown to the scene is logged by its description.
    PhysicsLog& log = world_of(call).physics_log;
    PhysicsLog::Record record;
    record.frame = call.engine.frame;
    record.kind = kind;
    const NodeState* state = call.engine.scene->find(call.self);
    record.node = state != nullptr ? log.node_name(call.self->id, state->name)
                                   : log.described(call.self->describe());
    return record;
}

std::string sweep_arguments(const Vec3& motion, bool test_only) {
    return text_of(motion) + (test_only ? " test_only" : "");
}

Vec3 vector_argument(MethodCall& call, std::size_t index) {
    Vec3 value;
    if (call.arguments.size() > index) {
        read_vec3(call.argument(index), value);
    }
    return value;
}

void move_by(World& world, Object* node, const Vec3& travel) {
    // Shifts the world position and leaves rotation and scale alone, so the travel is in world
    // directions even under a turned parent.
    Xform global = world.global_of(node);
    global.origin = global.origin + travel;
    world.set_global_transform(node, global);
}

Vec3 safe_travel(const Vec3& motion, double fraction, double margin) {
    // A zero length would lead to a division by zero below.
    const double length = motion.length();
    if (length == 0) {
        return {};
    }
    // Stops short of the contact by the margin, and stays put rather than backing off when the
    // contact is nearer than that. Motion (0, -2, 0) with fraction 0.5 and margin 0.001 travels
    // 0.999 and gives (0, -0.999, 0).
    return motion * (std::max(0.0, length * fraction - margin) / length);
}

struct Character {
    Vec3 up;
    double max_angle;
    double snap_length;
    double margin;
};

// Read once at the start of a call, so all steps of one move work with the same settings. The up
// direction is normalized because the angle tests take its dot product with a normal for a cosine.
Character character_of(MethodCall& call) {
    Engine& engine = call.engine;
    return {vector_of(engine, *call.self, "up_direction", {0, 1, 0}).normalized(),
            real_of(engine, *call.self, "floor_max_angle", 0.785398),
            real_of(engine, *call.self, "floor_snap_length", 0.1),
            real_of(engine, *call.self, "safe_margin", 0.001)};
}

bool is_floor(const Vec3& normal, const Character& character) {
    // The clamp is needed because rounding can push the product just past 1, for which acos gives
    // NaN. Sweep normals lie along world axes, so with up at (0, 1, 0) the angle is 0, 90 or 180
    // degrees and the default limit accepts upper faces alone.
    return std::acos(std::clamp(normal.dot(character.up), -1.0, 1.0)) <=
           character.max_angle + floor_angle_threshold;
}

bool is_ceiling(const Vec3& normal, const Character& character) {
    // The same test against the reversed up direction, with the same greatest angle.
    return std::acos(std::clamp(normal.dot(-character.up), -1.0, 1.0)) <=
           character.max_angle + floor_angle_threshold;
}

// A test motion against up for the snap length; a floor face puts the body on it.
bool snap_to_floor(MethodCall& call, const Character& character) {
    Space& space = space_of(call);
    const std::optional<Aabb> box = space.bounds(call.self);
    if (!box) {
        return false;
    }
    // Looks as far as the snap length below the body. A miss, or a face too steep to be a floor,
    // leaves the body and its flags untouched, so the caller has to clear old flags itself.
    const Vec3 motion = -character.up * character.snap_length;
    const auto hit = space.sweep(call.self, *box, motion, space.query_mask(*call.self),
                                 space.body(call.self).exceptions, false);
    if (!hit || !is_floor(hit->normal, character)) {
        return false;
    }
    BodyState& state = space.body(call.self);
    state.on_floor = true;
    state.floor_normal = hit->normal;
    move_by(world_of(call), call.self, safe_travel(motion, hit->fraction, character.margin));
    return true;
}

// A typed array of the live objects among `ids` (of `only` or a class derived from it, when
// given) as the call's result.
void return_objects(MethodCall& call, const std::vector<std::uint64_t>& ids,
                    std::u32string_view element_class, const ClassInfo* only) {
    // The element type and class are set before filling, so even an empty result carries its type.
    // Ids whose object is gone are left out without an error.
    call.result.type = ArrayType;
    array_make(call.result.data, call.method.qualified());
    ArrayValue* array = array_value(call.result.data, call.method.qualified());
    array->shared->element_type = ObjectType;
    array->shared->element_class = std::u32string(element_class);
    for (std::uint64_t id : ids) {
        Object* object = call.engine.objects.find(id);
        if (object == nullptr || (only != nullptr && !object->cls->is_a(only))) {
            continue;
        }
        Variant element{};
        variant_set_object(element, object);
        // The array takes over the value, so the local one is not destroyed.
        array->shared->elements.push_back(element);
    }
}

void install_body_methods(Engine& engine) {
    define_described(engine, "PhysicsBody3D", "get_collision_exceptions", [](MethodCall& call) {
        // The exceptions may hold any collision object, areas included; the class given here
        // narrows the result to physics bodies.
        return_objects(call, space_of(call).body(call.self).exceptions, U"PhysicsBody3D",
                       call.engine.find_class("PhysicsBody3D"));
    });
    define_described(engine, "CollisionObject3D", "get_rid", [](MethodCall& call) {
        const std::uint64_t rid = space_of(call).rid_of(call.self);
        variant_from_native(call.result, RID, &rid, call.method.qualified());
    });
    // Registers both methods from one body of code; `add` is captured by value for each.
    for (const bool add : {true, false}) {
        define_described(
            engine, "PhysicsBody3D",
            add ? "add_collision_exception_with" : "remove_collision_exception_with",
            [add](MethodCall& call) {
                Object* other = call.object(0);
                if (other == nullptr || !call.engine.objects.alive(other)) {
                    call.engine.scene->report_error(call.method.qualified(),
                                                    "Parameter \"p_node\" is null.");
                    return;
                }
                if (!other->cls->is_a(call.engine.find_class("CollisionObject3D"))) {
                    call.engine.scene->report_error(
                        call.method.qualified(),
                        "Collision exception only works between two nodes that inherit from "
                        "CollisionObject3D (such as Area3D or PhysicsBody3D).");
                    return;
                }
                auto& list = space_of(call).body(call.self).exceptions;
                // Taken out first in either case, so adding twice keeps a single entry and
                // removing an absent one does nothing. The exception works one way: the other
                // body's own sweeps still meet this one.
                list.erase(std::remove(list.begin(), list.end(), other->id), list.end());
                if (add) {
                    list.push_back(other->id);
                }
            });
    }
    define_described(engine, "PhysicsBody3D", "move_and_collide", [](MethodCall& call) {
        Space& space = space_of(call);
        const Vec3 motion = vector_argument(call, 0);
        const bool test_only = call.arguments.size() > 1 && call.boolean(1);
        const double margin = call.arguments.size() > 2 ? call.real(2) : 0.001;
        // Taken before the move, for the log.
        const Vec3 start = world_of(call).global_of(call.self).origin;
        const std::optional<Contact> hit = space.sweep_body(call.self, motion);
        const Vec3 travel = hit ? safe_travel(motion, hit->fraction, margin) : motion;
        if (!test_only) {
            move_by(world_of(call), call.self, travel);
        }
        PhysicsLog::Record record = log_record(call, PhysicsLog::Kind::collide);
        record.test_only = test_only;
        record.motion = motion;
        record.start = start;
        // Read again after the move, so a test shows the same start and end.
        record.end = world_of(call).global_of(call.self).origin;
        // Without a hit the move is logged and the call's result is left unset.
        if (!hit) {
            world_of(call).physics_log.push(record);
            return;
        }
        Object* result = call.engine.objects.create(call.engine.find_class("KinematicCollision3D"));
        // Kept apart from the object under its id, where the KinematicCollision3D getters find it.
        // Travel and remainder add up to the motion asked for. The struck body is stored by id, so
        // it may be freed before the result is read.
        space.collisions[result->id] = {hit->point, hit->normal, hit->collider->id, travel,
                                        motion - travel};
        record.hit = true;
        record.point = hit->point;
        PhysicsLog& log = world_of(call).physics_log;
        const NodeState* struck = call.engine.scene->find(hit->collider);
        record.collider = struck != nullptr ? log.node_name(hit->collider->id, struck->name)
                                            : log.described(hit->collider->describe());
        log.push(record);
        variant_set_object(call.result, result);
    });
}

void install_character_methods(Engine& engine) {
    define_described(engine, "CharacterBody3D", "move_and_slide", [](MethodCall& call) {
        Space& space = space_of(call);
        World& world = world_of(call);
        const Character character = character_of(call);
        Vec3 velocity = vector_of(call.engine, *call.self, "velocity", {});
        // Read before the flags are reset, because a body that walks off a small step has no floor
        // contact in this move but should still be snapped down.
        const bool was_on_floor = space.body(call.self).on_floor;
        BodyState& reset = space.body(call.self);
        reset.on_floor = reset.on_wall = reset.on_ceiling = false;
        reset.floor_normal = {};
        const double delta = call.engine.frame_delta;
        const Vec3 start = world.global_of(call.self).origin;
        bool collided = false;
        // Moves one axis at a time, y first and then x and z. Each pass uses the velocity left by
        // the passes before it, so landing does not hold up the sideways movement.
        for (const int axis : {1, 0, 2}) {
            Vec3 motion;
            motion[axis] = velocity[axis] * delta;
            if (motion[axis] == 0) {
                continue;
            }
            // Asked for on each axis anew, since the pass before has moved the body.
            const std::optional<Aabb> box = space.bounds(call.self);
            const auto hit =
                box ? space.sweep(call.self, *box, motion, space.query_mask(*call.self),
                                  space.body(call.self).exceptions, false)
                    : std::optional<Contact>{};
            if (!hit) {
                move_by(world, call.self, motion);
                continue;
            }
            collided = true;
            move_by(world, call.self, safe_travel(motion, hit->fraction, character.margin));
            BodyState& state = space.body(call.self);
            if (is_floor(hit->normal, character)) {
                state.on_floor = true;
                state.floor_normal = hit->normal;
            } else if (is_ceiling(hit->normal, character)) {
                state.on_ceiling = true;
            } else {
                state.on_wall = true;
            }
            // Takes away the part of the velocity that runs into the face and keeps the rest: (3,
            // -5, 0) against normal (0, 1, 0) becomes (3, 0, 0).
            velocity = velocity - hit->normal * velocity.dot(hit->normal);
        }
        // A body moving upward is not snapped, or a jump would be pulled straight back to the
        // floor. A body that had no floor before or during this move falls freely.
        if ((was_on_floor || space.body(call.self).on_floor) && velocity.dot(character.up) <= 0) {
            snap_to_floor(call, character);
        }
        store_vector(call.engine, *call.self, "velocity", velocity);
        PhysicsLog::Record record = log_record(call, PhysicsLog::Kind::slide);
        // The log shows the velocity after the slide, not the one the call began with.
        record.motion = velocity;
        record.start = start;
        record.end = world.global_of(call.self).origin;
        const BodyState& after = space.body(call.self);
        record.on_floor = after.on_floor;
        record.on_wall = after.on_wall;
        record.on_ceiling = after.on_ceiling;
        world.physics_log.push(record);
        // Tells of contacts in the three passes; a floor found just by snapping does not count.
        call.return_boolean(collided);
    });
    // Snaps whatever the velocity is, unlike move_and_slide. If no floor is found, the flags from
    // the last move stay.
    define_described(engine, "CharacterBody3D", "apply_floor_snap", [](MethodCall& call) {
        const Vec3 start = world_of(call).global_of(call.self).origin;
        const bool snapped = snap_to_floor(call, character_of(call));
        PhysicsLog::Record record = log_record(call, PhysicsLog::Kind::snap);
        record.hit = snapped;
        record.start = start;
        record.end = world_of(call).global_of(call.self).origin;
        world_of(call).physics_log.push(record);
    });
    define_described(engine, "CharacterBody3D", "is_on_floor", [](MethodCall& call) {
        // This and the getters below answer from the flags of the last slide or snap, without
        // looking at the world again.
        call.return_boolean(space_of(call).body(call.self).on_floor);
    });
    define_described(engine, "CharacterBody3D", "is_on_wall", [](MethodCall& call) {
        call.return_boolean(space_of(call).body(call.self).on_wall);
    });
    define_described(engine, "CharacterBody3D", "is_on_ceiling", [](MethodCall& call) {
        call.return_boolean(space_of(call).body(call.self).on_ceiling);
    });
    define_described(engine, "CharacterBody3D", "get_floor_normal", [](MethodCall& call) {
        make_vec3(call.result, space_of(call).body(call.self).floor_normal);
    });
}

// Null for a collision object that did not come from move_and_collide; the getters then answer
// with zero vectors and no collider.
const CollisionRecord* record_of(MethodCall& call) {
    const auto found = space_of(call).collisions.find(call.self->id);
    return found == space_of(call).collisions.end() ? nullptr : &found->second;
}

void install_collision_methods(Engine& engine) {
    using Field = Vec3 CollisionRecord::*;
    const std::pair<const char*, Field> fields[] = {
        {"get_position", &CollisionRecord::position},
        {"get_normal", &CollisionRecord::normal},
        {"get_travel", &CollisionRecord::travel},
        {"get_remainder", &CollisionRecord::remainder},
    };
    for (const auto& [name, field] : fields) {
        // Each getter captures which member of the record it returns, so one body serves all four.
        define_described(engine, "KinematicCollision3D", name, [field](MethodCall& call) {
            const CollisionRecord* record = record_of(call);
            make_vec3(call.result, record != nullptr ? record->*field : Vec3{});
        });
    }
    define_described(engine, "KinematicCollision3D", "get_collider", [](MethodCall& call) {
        const CollisionRecord* record = record_of(call);
        // Looked up by id when asked, so a collider freed since the move is not handed out as a
        // stale pointer.
        call.return_object(record != nullptr ? call.engine.objects.find(record->collider)
                                             : nullptr);
    });
}

void install_ray_methods(Engine& engine) {
    define_described(engine, "RayCast3D", "is_colliding", [](MethodCall& call) {
        // Answers from the last update_ray(); moving the ray does not change the result until its
        // next step or a forced update.
        call.return_boolean(space_of(call).body(call.self).colliding);
    });
    define_described(engine, "RayCast3D", "get_collider", [](MethodCall& call) {
        const BodyState& state = space_of(call).body(call.self);
        call.return_object(state.colliding ? call.engine.objects.find(state.collider) : nullptr);
    });
    define_described(engine, "RayCast3D", "get_collision_point", [](MethodCall& call) {
        const BodyState& state = space_of(call).body(call.self);
        // Point and normal keep their values from an earlier hit, so they are shown only while
        // `colliding` is set.
        make_vec3(call.result, state.colliding ? state.point : Vec3{});
    });
    define_described(engine, "RayCast3D", "get_collision_normal", [](MethodCall& call) {
        const BodyState& state = space_of(call).body(call.self);
        make_vec3(call.result, state.colliding ? state.normal : Vec3{});
    });
    define_described(engine, "RayCast3D", "force_raycast_update",
                     [](MethodCall& call) { space_of(call).update_ray(call.self, true); });
    define_described(engine, "SpringArm3D", "get_hit_length", [](MethodCall& call) {
        const BodyState& state = space_of(call).body(call.self);
        // A negative stored length gives way to the full spring length.
        call.return_real(state.hit_length >= 0
                             ? state.hit_length
                             : real_of(call.engine, *call.self, "spring_length", 1));
    });
    define_described(engine, "SpringArm3D", "add_excluded_object", [](MethodCall& call) {
        std::uint64_t rid = 0;
        native_from_variant(RID, &rid, call.argument(0), call.method.qualified());
        auto& list = space_of(call).body(call.self).excluded_rids;
        // Kept without repeats, so one removal is enough to take an object off the list.
        if (!contains_id(list, rid)) {
            list.push_back(rid);
        }
    });
    define_described(engine, "SpringArm3D", "remove_excluded_object", [](MethodCall& call) {
        std::uint64_t rid = 0;
        native_from_variant(RID, &rid, call.argument(0), call.method.qualified());
        auto& list = space_of(call).body(call.self).excluded_rids;
        const auto found = std::find(list.begin(), list.end(), rid);
        // The answer is given before the erase, which makes `found` invalid.
        call.return_boolean(found != list.end());
        if (found != list.end()) {
            list.erase(found);
        }
    });
    define_described(engine, "SpringArm3D", "clear_excluded_objects", [](MethodCall& call) {
        space_of(call).body(call.self).excluded_rids.clear();
    });
}

void install_area_methods(Engine& engine) {
    for (const bool listing : {true, false}) {
        define_described(
            engine, "Area3D", listing ? "get_overlapping_bodies" : "has_overlapping_bodies",
            [listing](MethodCall& call) {
                const bool monitoring = flag_of(call.engine, *call.self, "monitoring", true);
                if (!monitoring) {
                    // The error does not end the call: it still answers, with false or an empty
                    // typed array.
                    call.engine.scene->report_error(
                        call.method.qualified(),
                        "Can't find overlapping bodies when monitoring is off.");
                }
                // A copy of the list kept by the last area step, so bodies that moved since are
                // not yet reflected.
                const std::vector<std::uint64_t> ids =
                    monitoring ? space_of(call).body(call.self).overlapping
                               : std::vector<std::uint64_t>{};
                if (!listing) {
                    call.return_boolean(!ids.empty());
                    return;
                }
                return_objects(call, ids, U"Node3D", nullptr);
            });
    }
    define_described(engine, "Area3D", "get_overlapping_areas", [](MethodCall& call) {
        const bool monitoring = flag_of(call.engine, *call.self, "monitoring", true);
        if (!monitoring) {
            call.engine.scene->report_error(call.method.qualified(),
                                            "Can't find overlapping areas when monitoring is off.");
        }
        return_objects(call,
                       monitoring ? space_of(call).body(call.self).overlapping
                                  : std::vector<std::uint64_t>{},
                       U"Area3D", call.engine.find_class("Area3D"));
    });
}

// These values should agree with the fallbacks passed to real_of(), flag_of() and vector_of()
// above, or a query could work with another value than a script reads.
void install_defaults(Engine& engine) {
    const auto vector = [](double x, double y, double z) {
        return PropertyDefault{Vector3, {x, y, z, 0}};
    };
    const auto real = [](double value) { return PropertyDefault{Float, {value, 0, 0, 0}}; };
    // A PropertyDefault holds its value as numbers, so a switch is written as 1 or 0.
    const auto flag = [](bool value) { return PropertyDefault{Bool, {value ? 1.0 : 0.0}}; };
    const auto integer = [](double value) { return PropertyDefault{Int, {value, 0, 0, 0}}; };
    engine.set_default("CollisionObject3D", "collision_layer", integer(1));
    engine.set_default("CollisionObject3D", "collision_mask", integer(1));
    engine.set_default("RayCast3D", "collision_mask", integer(1));
    engine.set_default("SpringArm3D", "collision_mask", integer(1));
    engine.set_default("CollisionShape3D", "disabled", flag(false));
    engine.set_default("BoxShape3D", "size", vector(1, 1, 1));
    engine.set_default("SphereShape3D", "radius", real(0.5));
    engine.set_default("RayCast3D", "enabled", flag(true));
    engine.set_default("RayCast3D", "exclude_parent", flag(true));
    engine.set_default("RayCast3D", "target_position", vector(0, -1, 0));
    engine.set_default("SpringArm3D", "spring_length", real(1));
    engine.set_default("SpringArm3D", "margin", real(0.01));
    engine.set_default("CharacterBody3D", "up_direction", vector(0, 1, 0));
    engine.set_default("CharacterBody3D", "floor_max_angle", real(0.785398));
    engine.set_default("CharacterBody3D", "floor_snap_length", real(0.1));
    engine.set_default("CharacterBody3D", "safe_margin", real(0.001));
    engine.set_default("Area3D", "monitoring", flag(true));
    engine.set_default("PathFollow3D", "loop", flag(true));
    engine.set_default("Curve3D", "bake_interval", real(0.2));
    engine.set_default("AnimationMixer", "active", flag(true));
    engine.set_default("SkeletonModifier3D", "influence", real(1));
    engine.set_default("SkeletonModifier3D", "active", flag(true));
    engine.set_default("BoxMesh", "size", vector(1, 1, 1));
    engine.set_default("BaseMaterial3D", "albedo_color", PropertyDefault{Color, {1, 1, 1, 1}});
}

} // namespace

void install_space_methods(Engine& engine) {
    // Needs to be in place before the first property is read, since getter_of() caches each
    // default it finds.
    install_defaults(engine);
    install_body_methods(engine);
    install_character_methods(engine);
    install_collision_methods(engine);
    install_ray_methods(engine);
    install_area_methods(engine);
}

// ---- the physics record -------------------------------------------------------------------------

std::uint32_t PhysicsLog::name_id(std::u32string_view name) {
    // The number of names so far becomes the new id, so `names_[id]` gives the text back. A name
    // is converted to UTF-8 once, however many entries use it.
    const auto [found, made] =
        name_ids_.try_emplace(std::u32string(name), static_cast<std::uint32_t>(names_.size()));
    if (made) {
        names_.push_back(to_utf8(found->first));
    }
    return found->second;
}

std::uint32_t PhysicsLog::node_name(std::uint64_t node, const std::u32string& name) {
    // The text is compared too, so a renamed node gets a new id while older entries keep the name
    // it had then.
    if (const auto kept = node_names_.find(node);
        kept != node_names_.end() && *kept->second.text == name) {
        return kept->second.id;
    }
    const std::uint32_t id = name_id(name);
    // Points at the key inside `name_ids_` to avoid a second copy of the text. Names must
    // therefore not be removed from that table while nodes are remembered here.
    node_names_[node] = {id, &name_ids_.find(name)->first};
    return id;
}

std::uint32_t PhysicsLog::described(std::string_view description) {
    return name_id(from_utf8(description));
}

void PhysicsLog::push(const Record& record) {
    if (records_.size() >= limit) {
        // The older half goes at once, so the cost of dropping is spread over as many entries.
        const std::size_t gone = records_.size() - limit / 2;
        records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(gone));
        // `text_` may be shorter than the records, as it is written on demand. Cutting the same
        // number from the front, or all there is, keeps each text at the index of its record.
        text_.erase(text_.begin(),
                    text_.begin() + static_cast<std::ptrdiff_t>(std::min(gone, text_.size())));
        dropped_ += gone;
    }
    records_.push_back(record);
}

const std::vector<PhysicsLogEntry>& PhysicsLog::entries() {
    // Writes texts just for the records added since the last call, so reading the log repeatedly
    // does not format old entries again.
    for (std::size_t index = text_.size(); index < records_.size(); ++index) {
        const Record& record = records_[index];
        PhysicsLogEntry& entry = text_.emplace_back();
        entry.frame = record.frame;
        entry.node = names_[record.node];
        entry.result = text_of(record.start) + " -> " + text_of(record.end);
        switch (record.kind) {
        case Kind::collide:
            entry.call = "move_and_collide";
            entry.arguments = sweep_arguments(record.motion, record.test_only);
            // The collider and the point are set for a hit alone, so they are read only in that
            // case.
            entry.result += record.hit
                                ? " hit " + names_[record.collider] + " at " + text_of(record.point)
                                : std::string(" no hit");
            break;
        case Kind::slide:
            entry.call = "move_and_slide";
            entry.arguments = "velocity=" + text_of(record.motion);
            entry.result += std::string(" floor=") + (record.on_floor ? "1" : "0") +
                            " wall=" + (record.on_wall ? "1" : "0") +
                            " ceiling=" + (record.on_ceiling ? "1" : "0");
            break;
        case Kind::snap:
            entry.call = "apply_floor_snap";
            entry.result += record.hit ? " snapped" : " no floor";
            break;
        }
    }
    return text_;
}

void PhysicsLog::clear() {
    records_.clear();
    // Must be emptied together with the records, or entries() would take old texts for those of
    // new records. The name tables stay, so known names keep their ids.
    text_.clear();
    dropped_ = 0;
}

} // namespace fakeengine
