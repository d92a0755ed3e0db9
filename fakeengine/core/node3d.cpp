// Node3D as the engine keeps it: one local transform with its rotation and scale cache, the global
// chain through Node3D parents, top level, the global setters, look_at, visibility in the tree.
#include "core/node3d.h"

#include "core/engine.h"
#include "core/scene.h"
#include "core/space.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace fakeengine {

namespace {
constexpr double epsilon = 1e-5;
constexpr double to_degrees = 180.0 / std::numbers::pi;
} // namespace

// ---- math ------------------------------------------------------------------------------------

double Vec3::length() const noexcept {
    return std::sqrt(dot(*this));
}

Vec3 Vec3::normalized() const noexcept {
    const double size = length();
    return size == 0 ? Vec3{} : *this * (1.0 / size);
}

bool Vec3::is_zero_approx() const noexcept {
    return std::abs(x) < epsilon && std::abs(y) < epsilon && std::abs(z) < epsilon;
}

Mat3 Mat3::operator*(const Mat3& other) const noexcept {
    Mat3 result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            result.rows[row][column] = rows[row].dot(other.column(column));
        }
    }
    return result;
}

double Mat3::determinant() const noexcept {
    return rows[0].dot(rows[1].cross(rows[2]));
}

Mat3 Mat3::transposed() const noexcept {
    Mat3 result;
    for (int i = 0; i < 3; ++i) {
        result.rows[i] = column(i);
    }
    return result;
}

Mat3 Mat3::inverse() const noexcept {
    const double det = determinant();
    Mat3 result;
    if (det == 0) {
        // A degenerate basis has no inverse; the zero matrix keeps the arithmetic finite.
        result.rows[0] = result.rows[1] = result.rows[2] = Vec3{};
        return result;
    }
    // Columns of the inverse are the cross products of the rows, over the determinant.
    const Vec3 a = rows[1].cross(rows[2]);
    const Vec3 b = rows[2].cross(rows[0]);
    const Vec3 c = rows[0].cross(rows[1]);
    result.set_column(0, a * (1 / det));
    result.set_column(1, b * (1 / det));
    result.set_column(2, c * (1 / det));
    return result;
}

namespace {

// The cosine and sine of an angle. Most rotations turn about one or two axes only, and a zero angle
// needs neither function: cos(±0) is 1 and sin(±0) is the zero itself, exactly as computed.
void cos_sin(double angle, double& cosine, double& sine) noexcept {
    if (angle == 0) {
        cosine = 1;
        sine = angle;
        return;
    }
    cosine = std::cos(angle);
    sine = std::sin(angle);
}

} // namespace

Mat3 Mat3::from_euler(const Vec3& euler) noexcept {
    double cx, sx, cy, sy, cz, sz;
    cos_sin(euler.x, cx, sx);
    cos_sin(euler.y, cy, sy);
    cos_sin(euler.z, cz, sz);
    Mat3 about_x, about_y, about_z;
    about_x.rows[1] = {0, cx, -sx};
    about_x.rows[2] = {0, sx, cx};
    about_y.rows[0] = {cy, 0, sy};
    about_y.rows[2] = {-sy, 0, cy};
    about_z.rows[0] = {cz, -sz, 0};
    about_z.rows[1] = {sz, cz, 0};
    return about_y * about_x * about_z;
}

Vec3 Mat3::to_euler() const noexcept {
    const double m12 = rows[1][2];
    if (m12 < 1 - epsilon) {
        if (m12 > -(1 - epsilon)) {
            return {std::asin(-m12), std::atan2(rows[0][2], rows[2][2]),
                    std::atan2(rows[1][0], rows[1][1])};
        }
        return {std::numbers::pi / 2, std::atan2(rows[0][1], rows[0][0]), 0};
    }
    return {-std::numbers::pi / 2, -std::atan2(rows[0][1], rows[0][0]), 0};
}

Vec3 Mat3::scale() const noexcept {
    const double sign = determinant() < 0 ? -1.0 : 1.0;
    return Vec3{column(0).length(), column(1).length(), column(2).length()} * sign;
}

Mat3 Mat3::orthonormalized() const noexcept {
    Vec3 x = column(0), y = column(1), z = column(2);
    x = x.normalized();
    y = (y - x * x.dot(y)).normalized();
    z = (z - x * x.dot(z) - y * y.dot(z)).normalized();
    Mat3 result;
    result.set_column(0, x);
    result.set_column(1, y);
    result.set_column(2, z);
    if (determinant() < 0) {
        result = result.scaled_columns({-1, -1, -1});
    }
    return result;
}

Mat3 Mat3::scaled_columns(const Vec3& factors) const noexcept {
    Mat3 result = *this;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            result.rows[row][column] *= factors[column];
        }
    }
    return result;
}

Mat3 Mat3::looking_at(const Vec3& direction, const Vec3& up, bool model_front) noexcept {
    Vec3 forward = direction.normalized();
    if (!model_front) {
        forward = -forward;
    }
    const Vec3 right = up.cross(forward).normalized();
    const Vec3 upward = forward.cross(right);
    Mat3 result;
    result.set_column(0, right);
    result.set_column(1, upward);
    result.set_column(2, forward);
    return result;
}

// ---- value conversions -----------------------------------------------------------------------

namespace {
constexpr std::string_view conversion = "3D value";

template <std::size_t Count>
bool read_floats(const Variant& value, std::uint32_t type, double (&numbers)[Count]) {
    if (value.type != type) {
        return false;
    }
    float components[Count] = {};
    if (!native_from_variant(type, components, value, conversion)) {
        return false;
    }
    for (std::size_t i = 0; i < Count; ++i) {
        numbers[i] = components[i];
    }
    return true;
}

template <std::size_t Count>
void make_floats(Variant& result, std::uint32_t type, const double (&numbers)[Count]) {
    float components[Count] = {};
    for (std::size_t i = 0; i < Count; ++i) {
        components[i] = static_cast<float>(numbers[i]);
    }
    variant_from_native(result, type, components, conversion);
}
} // namespace

bool read_vec3(const Variant& value, Vec3& result) {
    double numbers[3];
    if (!read_floats(value, Vector3, numbers)) {
        return false;
    }
    result = {numbers[0], numbers[1], numbers[2]};
    return true;
}

void make_vec3(Variant& result, const Vec3& value) {
    const double numbers[3] = {value.x, value.y, value.z};
    make_floats(result, Vector3, numbers);
}

bool read_basis(const Variant& value, Mat3& result) {
    double numbers[9];
    if (!read_floats(value, Basis, numbers)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        result.rows[i] = {numbers[i * 3], numbers[i * 3 + 1], numbers[i * 3 + 2]};
    }
    return true;
}

void make_basis(Variant& result, const Mat3& value) {
    double numbers[9];
    for (int i = 0; i < 9; ++i) {
        numbers[i] = value.rows[i / 3][i % 3];
    }
    make_floats(result, Basis, numbers);
}

bool read_xform(const Variant& value, Xform& result) {
    double numbers[12];
    if (!read_floats(value, Transform3D, numbers)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        result.basis.rows[i] = {numbers[i * 3], numbers[i * 3 + 1], numbers[i * 3 + 2]};
    }
    result.origin = {numbers[9], numbers[10], numbers[11]};
    return true;
}

void make_xform(Variant& result, const Xform& value) {
    double numbers[12];
    for (int i = 0; i < 9; ++i) {
        numbers[i] = value.basis.rows[i / 3][i % 3];
    }
    numbers[9] = value.origin.x;
    numbers[10] = value.origin.y;
    numbers[11] = value.origin.z;
    make_floats(result, Transform3D, numbers);
}

// ---- the tree parameter record ----------------------------------------------------------------

std::uint32_t AnimationLog::name_id(std::string_view name) {
    for (const Recent& recent : recent_) {
        if (recent.name.size() == name.size() && recent.name == name && !name.empty()) {
            return recent.id;
        }
    }
    std::uint32_t id = 0;
    if (const auto found = name_ids_.find(name); found != name_ids_.end()) {
        id = found->second;
    } else {
        id = static_cast<std::uint32_t>(names_.size());
        names_.emplace_back(name);
        name_ids_.emplace(std::string(name), id);
    }
    recent_[next_recent_] = {names_[id], id};
    next_recent_ = (next_recent_ + 1) % recent_.size();
    return id;
}

void AnimationLog::push(std::int64_t frame, std::string_view tree, std::string_view parameter,
                        const Variant& value, bool plain) {
    // A game writes one tree several times in a row: its name is compared, not looked up.
    if (!has_last_tree_ || last_tree_ != tree) {
        last_tree_ = tree;
        last_tree_id_ = name_id(tree);
        has_last_tree_ = true;
    }
    Record& record = records_.emplace_back();
    record.frame = frame;
    record.tree = last_tree_id_;
    record.parameter = name_id(parameter);
    record.plain = plain;
    if (plain) {
        // A plain value owns nothing and cannot go stale: its bits are the whole copy.
        record.value = value;
    } else {
        record.text = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(to_utf8(variant_stringify(value, "AnimationTree")));
    }
}

const std::vector<AnimationParameterEntry>& AnimationLog::entries() {
    for (std::size_t i = text_.size(); i < records_.size(); ++i) {
        const Record& record = records_[i];
        text_.push_back({record.frame, names_[record.tree], names_[record.parameter],
                         record.plain ? to_utf8(variant_stringify(record.value, "AnimationTree"))
                                      : texts_[record.text]});
    }
    return text_;
}

void AnimationLog::clear() {
    records_.clear();
    texts_.clear();
    text_.clear();
}

// ---- the world's Node3D state ----------------------------------------------------------------

World::World(Engine& engine)
    : engine_(engine), node3d_class_(engine.find_class("Node3D")),
      space_(std::make_unique<Space>(engine, *this)) {}

World::~World() = default;

bool World::is_node3d(const Object* object) const noexcept {
    return object != nullptr && node3d_class_ != nullptr && object->cls->is_a(node3d_class_);
}

const Node3DState& World::node3d(const Object* object) {
    return nodes_[object->id];
}

Node3DState& World::node3d_to_change(const Object* object) {
    space_->moved(object);
    Node3DState& state = nodes_[object->id];
    forget_globals(object, state);
    return state;
}

void World::forget_globals(const Object* node, Node3DState& state) {
    if (state.global_version != engine_.scene->tree_version) {
        return;
    }
    state.global_version = 0;
    state.inverse_version = 0;
    if (const NodeState* placed = engine_.scene->find(node); placed != nullptr) {
        for (const Object* child : placed->children) {
            if (const auto found = nodes_.find(child->id); found != nodes_.end()) {
                forget_globals(child, found->second);
            }
        }
    }
}

void World::refresh_cache(const Node3DState& state) const noexcept {
    if (!state.cache_stale) {
        return;
    }
    state.scale = state.local.basis.scale();
    state.rotation = state.local.basis.orthonormalized().to_euler();
    state.cache_stale = false;
}

Object* World::transform_parent(const Object* node) {
    const NodeState* state = engine_.scene->find(node);
    if (state == nullptr || !state->inside || state->parent == nullptr || node3d(node).top_level ||
        !is_node3d(state->parent)) {
        return nullptr;
    }
    return state->parent;
}

const Xform& World::global_of(Object* node) {
    // The engine keeps each node's global transform until it or a parent moves; so does this,
    // built on the parent's kept one along the chain transform_parent walks.
    Node3DState& state = nodes_[node->id];
    const std::uint64_t version = engine_.scene->tree_version;
    if (state.global_version == version) {
        return state.global;
    }
    Object* parent = nullptr;
    if (!state.top_level) {
        const NodeState* placed = engine_.scene->find(node);
        if (placed != nullptr && placed->inside && placed->parent != nullptr &&
            is_node3d(placed->parent)) {
            parent = placed->parent;
        }
    }
    // Elements of the table stay where they are as it grows, so `state` survives the parent's
    // look-up.
    state.global = parent != nullptr ? global_of(parent) * state.local : state.local;
    state.global_version = version;
    state.inverse_version = 0;
    return state.global;
}

Xform World::global_transform(Object* node, std::string_view function) {
    const NodeState* state = engine_.scene->find(node);
    if (state == nullptr || !state->inside) {
        engine_.scene->report_error(function, "Condition \"!is_inside_tree()\" is true.");
        return Xform{};
    }
    return global_of(node);
}

void World::set_local_transform(Object* node, const Xform& local) {
    Node3DState& state = node3d_to_change(node);
    state.local = local;
    state.cache_stale = true;
}

void World::set_global_transform(Object* node, const Xform& global) {
    Object* parent = transform_parent(node);
    if (parent == nullptr) {
        // Nothing above it: the new global transform is the local one, kept at once.
        Node3DState& state = node3d_to_change(node);
        state.local = global;
        state.cache_stale = true;
        state.global = global;
        state.global_version = engine_.scene->tree_version;
        return;
    }
    // A parent whose children are placed in world space is usually placed itself far less
    // often (a pool under its shooter, a level's enemies): its inverse is kept with its global
    // transform instead of made again for every child's move.
    global_of(parent);
    const Node3DState& above = nodes_[parent->id];
    if (above.inverse_version != above.global_version) {
        above.global_inverse = above.global.affine_inverse();
        above.inverse_version = above.global_version;
    }
    Node3DState& state = node3d_to_change(node);
    state.local = above.global_inverse * global;
    state.cache_stale = true;
    // Made as a later read would make it, from the parent's and the new local one.
    state.global = above.global * state.local;
    state.global_version = above.global_version;
}

void World::begin_physics_step() {
    space_->update_areas();
}

void World::end_process_step() {
    // Requests are consumed once the process step has seen them.
    for (auto& [id, values] : named_values) {
        for (auto& [name, value] : values) {
            if (name.ends_with("/transition_request")) {
                variant_destroy(value, "AnimationTree");
                variant_set_text(value, U"", "AnimationTree");
            } else if (name.ends_with("/request")) {
                variant_destroy(value, "AnimationTree");
                variant_set_integer(value, 0);
            }
        }
    }
}

void World::drop_named_values(std::uint64_t id) {
    const auto found = named_values.find(id);
    if (found == named_values.end()) {
        return;
    }
    for (auto& [name, value] : found->second) {
        variant_destroy(value, "World");
    }
    named_values.erase(found);
}

bool World::has_internal_physics(const Object* node) const noexcept {
    return space_->has_internal_step(node);
}

void World::internal_physics(Object* node) {
    space_->internal_step(node);
}

namespace {

bool is_camera(Engine& engine, const Object* node) {
    const ClassInfo* camera = engine.find_class("Camera3D");
    return node != nullptr && camera != nullptr && node->cls->is_a(camera);
}

Object* viewport_node(Engine& engine, std::uint64_t viewport) {
    return viewport == 0 ? engine.scene->root() : engine.objects.find(viewport);
}

// The cameras inside the tree rendering in that viewport, in tree order.
std::vector<Object*> cameras_in(Engine& engine, std::uint64_t viewport, const Object* except) {
    std::vector<Object*> found;
    Object* start = viewport_node(engine, viewport);
    const ClassInfo* viewport_class = engine.find_class("Viewport");
    if (start == nullptr) {
        return found;
    }
    std::vector<Object*> pending = engine.scene->children(start, true);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        Object* node = pending.back();
        pending.pop_back();
        if (viewport_class != nullptr && node->cls->is_a(viewport_class)) {
            continue;
        }
        if (node != except && is_camera(engine, node)) {
            found.push_back(node);
        }
        std::vector<Object*> children = engine.scene->children(node, true);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return found;
}

// The current camera leaves its viewport: the next one there takes over, if any.
void hand_over(Engine& engine, World& world, Object* camera) {
    const std::uint64_t viewport = viewport_of(engine, camera);
    const auto found = world.current_cameras.find(viewport);
    if (found == world.current_cameras.end() || found->second != camera->id) {
        return;
    }
    const std::vector<Object*> others = cameras_in(engine, viewport, camera);
    if (others.empty()) {
        world.current_cameras.erase(found);
    } else {
        found->second = others.front()->id;
    }
}

// The six planes bounding what a camera with the engine's default lens sees (75 degrees of
// vertical field, near 0.05, far 4000, the default window's 16:9 aspect), in the engine's order
// near, far, left, top, right, bottom, each with its normal pointing out and in world space.
void return_frustum(MethodCall& call) {
    constexpr double near = 0.05;
    constexpr double far = 4000;
    constexpr double aspect = 1152.0 / 648.0;
    const double tangent_y = std::tan(75.0 / 2 / to_degrees);
    const double tangent_x = tangent_y * aspect;
    struct LocalPlane {
        Vec3 normal;
        double distance;
    };
    const LocalPlane local[6] = {
        {{0, 0, 1}, -near},
        {{0, 0, -1}, far},
        {Vec3{-1, 0, tangent_x}.normalized(), 0},
        {Vec3{0, 1, tangent_y}.normalized(), 0},
        {Vec3{1, 0, tangent_x}.normalized(), 0},
        {Vec3{0, -1, tangent_y}.normalized(), 0},
    };
    const Xform global = call.engine.world->global_transform(call.self, call.method.qualified());
    call.result.type = ArrayType;
    array_make(call.result.data, call.method.qualified());
    ArrayValue* array = array_value(call.result.data, call.method.qualified());
    array->shared->element_type = Plane;
    for (const LocalPlane& plane : local) {
        const Vec3 normal = (global.basis * plane.normal).normalized();
        const double distance = plane.distance + normal.dot(global.origin);
        const float native[4] = {static_cast<float>(normal.x), static_cast<float>(normal.y),
                                 static_cast<float>(normal.z), static_cast<float>(distance)};
        Variant element{};
        variant_from_native(element, Plane, native, call.method.qualified());
        array->shared->elements.push_back(element);
    }
}

} // namespace

std::uint64_t viewport_of(Engine& engine, const Object* node) {
    const ClassInfo* viewport_class = engine.find_class("Viewport");
    for (const NodeState* state = engine.scene->find(node); state != nullptr;
         state = engine.scene->find(state->parent)) {
        const Object* parent = state->parent;
        if (parent == nullptr) {
            break;
        }
        if (viewport_class != nullptr && parent->cls->is_a(viewport_class)) {
            return parent == engine.scene->root() ? 0 : parent->id;
        }
    }
    return 0;
}

void World::exiting_tree(Object* node) {
    space_->exiting_tree(node);
    if (is_camera(engine_, node)) {
        hand_over(engine_, *this, node);
    }
}

void World::entered_tree(Object* node) {
    if (!is_camera(engine_, node)) {
        return;
    }
    const std::uint64_t viewport = viewport_of(engine_, node);
    const bool wanted = std::erase(wanting_current, node->id) != 0;
    if (wanted || current_cameras.count(viewport) == 0) {
        current_cameras[viewport] = node->id;
    }
}

void install_camera_methods(Engine& engine) {
    const auto make_current = [](MethodCall& call) {
        World& world = *call.engine.world;
        const NodeState* state = call.engine.scene->find(call.self);
        if (state == nullptr || !state->inside) {
            if (std::find(world.wanting_current.begin(), world.wanting_current.end(),
                          call.self->id) == world.wanting_current.end()) {
                world.wanting_current.push_back(call.self->id);
            }
            return;
        }
        world.current_cameras[viewport_of(call.engine, call.self)] = call.self->id;
    };
    define_described(engine, "Camera3D", "make_current", make_current);
    define_described(engine, "Camera3D", "get_frustum", return_frustum);
    define_described(engine, "Camera3D", "set_current", [make_current](MethodCall& call) {
        if (call.boolean(0)) {
            make_current(call);
            return;
        }
        World& world = *call.engine.world;
        std::erase(world.wanting_current, call.self->id);
        const NodeState* state = call.engine.scene->find(call.self);
        if (state != nullptr && state->inside) {
            hand_over(call.engine, world, call.self);
        }
    });
    define_described(engine, "Camera3D", "is_current", [](MethodCall& call) {
        World& world = *call.engine.world;
        const NodeState* state = call.engine.scene->find(call.self);
        if (state == nullptr || !state->inside) {
            call.return_boolean(std::find(world.wanting_current.begin(),
                                          world.wanting_current.end(),
                                          call.self->id) != world.wanting_current.end());
            return;
        }
        const auto found = world.current_cameras.find(viewport_of(call.engine, call.self));
        call.return_boolean(found != world.current_cameras.end() && found->second == call.self->id);
    });
    define_described(engine, "Viewport", "get_camera_3d", [](MethodCall& call) {
        World& world = *call.engine.world;
        const std::uint64_t viewport = call.self == call.engine.scene->root() ? 0 : call.self->id;
        const auto found = world.current_cameras.find(viewport);
        call.return_object(found != world.current_cameras.end()
                               ? call.engine.objects.find(found->second)
                               : nullptr);
    });
}

void World::release(Object* object) {
    nodes_.erase(object->id);
    curves.erase(object->id);
    drop_named_values(object->id);
    physics_log.forget_node(object->id);
    std::erase(playing, object->id);
    std::erase(wanting_current, object->id);
    for (auto it = current_cameras.begin(); it != current_cameras.end();) {
        it = it->second == object->id || it->first == object->id ? current_cameras.erase(it)
                                                                 : std::next(it);
    }
    space_->release(object);
}

void World::shutdown() {
    space_->shutdown();
    physics_log.clear();
    curves.clear();
    while (!named_values.empty()) {
        drop_named_values(named_values.begin()->first);
    }
    animation_parameters.clear();
    sounds.clear();
    playing.clear();
    current_cameras.clear();
    wanting_current.clear();
}

// ---- behaviours --------------------------------------------------------------------------------

namespace {

World& world_of(MethodCall& call) {
    return *call.engine.world;
}

Vec3 vector_argument(MethodCall& call, std::size_t index, Vec3 otherwise = {}) {
    Vec3 value = otherwise;
    if (call.arguments.size() > index && !read_vec3(call.argument(index), value)) {
        call.engine.scene->report_error(call.method.qualified(), "Invalid type in argument " +
                                                                     std::to_string(index) +
                                                                     ", expected Vector3.");
    }
    return value;
}

// The rotation a setter is given. A Vector3, as every pointer call passes it, is read in place
// from the call's own argument; any other kind goes through the conversion, which reports it.
Vec3 rotation_argument(MethodCall& call) {
    if (call.arguments.empty() || call.argument(0).type != Vector3) {
        return vector_argument(call, 0);
    }
    float components[3];
    std::memcpy(components, call.argument(0).data, sizeof components);
    return {components[0], components[1], components[2]};
}

Vec3 degrees(const Vec3& radians) {
    return radians * to_degrees;
}

Vec3 radians(const Vec3& degrees) {
    return degrees * (1 / to_degrees);
}

// Local transform from the cached rotation and scale, as the engine rebuilds it.
void rebuild_basis(Node3DState& state) {
    state.local.basis = Mat3::from_euler(state.rotation).scaled_columns(state.scale);
}

void set_rotation(World& world, Object* node, const Vec3& rotation) {
    Node3DState& state = world.node3d_to_change(node);
    world.refresh_cache(state);
    state.rotation = rotation;
    rebuild_basis(state);
}

void set_scale(World& world, Object* node, const Vec3& scale) {
    Node3DState& state = world.node3d_to_change(node);
    world.refresh_cache(state);
    state.scale = scale;
    rebuild_basis(state);
}

bool inside_tree(MethodCall& call) {
    const NodeState* state = call.engine.scene->find(call.self);
    return state != nullptr && state->inside;
}

// Points the node from `position` toward `target`, keeping its scale; the engine's checks first.
void look_at_from(MethodCall& call, const Vec3& position, const Vec3& target, const Vec3& up,
                  bool model_front) {
    const std::string& function = call.method.qualified();
    if ((target - position).is_zero_approx()) {
        call.engine.scene->report_error(
            function, "Node origin and target are in the same position, look_at() failed.");
        return;
    }
    if (up.is_zero_approx()) {
        call.engine.scene->report_error(function, "The up vector can't be zero, look_at() failed.");
        return;
    }
    if (up.cross(target - position).is_zero_approx()) {
        call.engine.scene->report_error(function, "Up vector and direction between node origin "
                                                  "and target are aligned, look_at() failed.");
        return;
    }
    World& world = world_of(call);
    const Node3DState& state = world.node3d(call.self);
    world.refresh_cache(state);
    const Vec3 kept_scale = state.scale;
    world.set_global_transform(
        call.self, Xform{Mat3::looking_at(target - position, up, model_front), position});
    set_scale(world, call.self, kept_scale);
}

// A node moved in world space, its basis kept: only the local origin is solved, against the
// parent's kept inverse, and the node's global transform is made as a later read would make it.
void set_global_origin(Engine& engine, World& world, Object* node, const Vec3& position) {
    Object* parent = world.transform_parent(node);
    if (parent == nullptr) {
        Node3DState& state = world.node3d_to_change(node);
        state.local.origin = position;
        state.global = state.local;
        state.global_version = engine.scene->tree_version;
        return;
    }
    world.global_of(parent);
    const Node3DState& above = world.node3d(parent);
    if (above.inverse_version != above.global_version) {
        above.global_inverse = above.global.affine_inverse();
        above.inverse_version = above.global_version;
    }
    // The local basis, and the rotation and scale read back from it, stay as they were.
    Node3DState& state = world.node3d_to_change(node);
    state.local.origin = above.global_inverse.apply(position);
    state.global = above.global * state.local;
    state.global_version = above.global_version;
}

void install_local_accessors(Engine& engine) {
    define_described(engine, "Node3D", "set_position", [](MethodCall& call) {
        // A Vector3 argument, as every pointer call passes it, is read in place; any other is
        // reported by the engine's conversion and moves nothing.
        if (call.arguments.empty() || call.argument(0).type != Vector3) {
            (void)vector_argument(call, 0);
            return;
        }
        float components[3];
        std::memcpy(components, call.argument(0).data, sizeof components);
        world_of(call).node3d_to_change(call.self).local.origin = {components[0], components[1],
                                                                   components[2]};
    });
    define_described(engine, "Node3D", "get_position", [](MethodCall& call) {
        make_vec3(call.result, world_of(call).node3d(call.self).local.origin);
    });
    for (const bool in_degrees : {false, true}) {
        define_described(engine, "Node3D", in_degrees ? "set_rotation_degrees" : "set_rotation",
                         [in_degrees](MethodCall& call) {
                             const Vec3 given = rotation_argument(call);
                             set_rotation(world_of(call), call.self,
                                          in_degrees ? radians(given) : given);
                         });
        define_described(engine, "Node3D", in_degrees ? "get_rotation_degrees" : "get_rotation",
                         [in_degrees](MethodCall& call) {
                             const Node3DState& state = world_of(call).node3d(call.self);
                             world_of(call).refresh_cache(state);
                             make_vec3(call.result,
                                       in_degrees ? degrees(state.rotation) : state.rotation);
                         });
    }
    define_described(engine, "Node3D", "set_scale", [](MethodCall& call) {
        set_scale(world_of(call), call.self, vector_argument(call, 0, {1, 1, 1}));
    });
    define_described(engine, "Node3D", "get_scale", [](MethodCall& call) {
        const Node3DState& state = world_of(call).node3d(call.self);
        world_of(call).refresh_cache(state);
        make_vec3(call.result, state.scale);
    });
    define_described(engine, "Node3D", "set_basis", [](MethodCall& call) {
        Mat3 basis;
        if (!read_basis(call.argument(0), basis)) {
            return;
        }
        Xform local = world_of(call).node3d(call.self).local;
        local.basis = basis;
        world_of(call).set_local_transform(call.self, local);
    });
    define_described(engine, "Node3D", "get_basis", [](MethodCall& call) {
        make_basis(call.result, world_of(call).node3d(call.self).local.basis);
    });
    define_described(engine, "Node3D", "set_transform", [](MethodCall& call) {
        Xform local;
        if (read_xform(call.argument(0), local)) {
            world_of(call).set_local_transform(call.self, local);
        }
    });
    define_described(engine, "Node3D", "get_transform", [](MethodCall& call) {
        make_xform(call.result, world_of(call).node3d(call.self).local);
    });
}

void install_global_accessors(Engine& engine) {
    define_described(engine, "Node3D", "get_global_transform", [](MethodCall& call) {
        make_xform(call.result,
                   world_of(call).global_transform(call.self, call.method.qualified()));
    });
    define_described(engine, "Node3D", "set_global_transform", [](MethodCall& call) {
        Xform global;
        if (read_xform(call.argument(0), global)) {
            world_of(call).set_global_transform(call.self, global);
        }
    });
    define_described(engine, "Node3D", "get_global_position", [](MethodCall& call) {
        make_vec3(call.result,
                  world_of(call).global_transform(call.self, call.method.qualified()).origin);
    });
    define_described(engine, "Node3D", "set_global_position", [](MethodCall& call) {
        const Vec3 position = vector_argument(call, 0);
        World& world = world_of(call);
        if (!inside_tree(call)) {
            // The engine's error, then the position taken as the whole transform's origin.
            Xform global = world.global_transform(call.self, call.method.qualified());
            global.origin = position;
            world.set_global_transform(call.self, global);
            return;
        }
        set_global_origin(call.engine, world, call.self, position);
    });
    define_described(engine, "Node3D", "get_global_basis", [](MethodCall& call) {
        make_basis(call.result,
                   world_of(call).global_transform(call.self, call.method.qualified()).basis);
    });
    define_described(engine, "Node3D", "set_global_basis", [](MethodCall& call) {
        Mat3 basis;
        if (!read_basis(call.argument(0), basis)) {
            return;
        }
        Xform global = world_of(call).global_transform(call.self, call.method.qualified());
        global.basis = basis;
        world_of(call).set_global_transform(call.self, global);
    });
    for (const bool in_degrees : {false, true}) {
        define_described(
            engine, "Node3D", in_degrees ? "get_global_rotation_degrees" : "get_global_rotation",
            [in_degrees](MethodCall& call) {
                const Vec3 euler = world_of(call)
                                       .global_transform(call.self, call.method.qualified())
                                       .basis.orthonormalized()
                                       .to_euler();
                make_vec3(call.result, in_degrees ? degrees(euler) : euler);
            });
        define_described(
            engine, "Node3D", in_degrees ? "set_global_rotation_degrees" : "set_global_rotation",
            [in_degrees](MethodCall& call) {
                const Vec3 given = vector_argument(call, 0);
                Xform global = world_of(call).global_transform(call.self, call.method.qualified());
                global.basis = Mat3::from_euler(in_degrees ? radians(given) : given);
                world_of(call).set_global_transform(call.self, global);
            });
    }
    define_described(engine, "Node3D", "set_as_top_level", [](MethodCall& call) {
        World& world = world_of(call);
        Node3DState& state = world.node3d_to_change(call.self);
        const bool enable = call.boolean(0);
        if (state.top_level == enable) {
            return;
        }
        // Inside the tree the node stays where it is on screen: its local transform changes.
        if (inside_tree(call)) {
            const Xform global = world.global_of(call.self);
            state.top_level = enable;
            world.set_global_transform(call.self, global);
        } else {
            state.top_level = enable;
        }
    });
    define_described(engine, "Node3D", "is_set_as_top_level", [](MethodCall& call) {
        call.return_boolean(world_of(call).node3d(call.self).top_level);
    });
    define_described(engine, "Node3D", "to_local", [](MethodCall& call) {
        const Vec3 point = vector_argument(call, 0);
        make_vec3(call.result, world_of(call)
                                   .global_transform(call.self, call.method.qualified())
                                   .affine_inverse()
                                   .apply(point));
    });
    define_described(engine, "Node3D", "to_global", [](MethodCall& call) {
        const Vec3 point = vector_argument(call, 0);
        make_vec3(call.result,
                  world_of(call).global_transform(call.self, call.method.qualified()).apply(point));
    });
    define_described(engine, "Node3D", "look_at", [](MethodCall& call) {
        if (!inside_tree(call)) {
            call.engine.scene->report_error(
                call.method.qualified(),
                "Node not inside tree. Use look_at_from_position() instead.");
            return;
        }
        const Vec3 target = vector_argument(call, 0);
        const Vec3 up = vector_argument(call, 1, {0, 1, 0});
        const bool model_front = call.arguments.size() > 2 && call.boolean(2);
        look_at_from(call, world_of(call).global_of(call.self).origin, target, up, model_front);
    });
    define_described(engine, "Node3D", "look_at_from_position", [](MethodCall& call) {
        const Vec3 position = vector_argument(call, 0);
        const Vec3 target = vector_argument(call, 1);
        const Vec3 up = vector_argument(call, 2, {0, 1, 0});
        const bool model_front = call.arguments.size() > 3 && call.boolean(3);
        look_at_from(call, position, target, up, model_front);
    });
    define_described(engine, "Node3D", "get_parent_node_3d", [](MethodCall& call) {
        const NodeState* state = call.engine.scene->find(call.self);
        Object* parent = state != nullptr ? state->parent : nullptr;
        call.return_object(world_of(call).is_node3d(parent) ? parent : nullptr);
    });
}

void install_visibility(Engine& engine) {
    define_described(engine, "Node3D", "is_visible", [](MethodCall& call) {
        call.return_boolean(world_of(call).node3d(call.self).visible);
    });
    define_described(engine, "Node3D", "set_visible", [](MethodCall& call) {
        world_of(call).node3d_to_change(call.self).visible = call.boolean(0);
    });
    for (const bool shown : {false, true}) {
        define_described(engine, "Node3D", shown ? "show" : "hide", [shown](MethodCall& call) {
            world_of(call).node3d_to_change(call.self).visible = shown;
        });
    }
    // Hidden anywhere up the chain of Node3D parents hides the node; a node outside the tree
    // has no such chain.
    define_described(engine, "Node3D", "is_visible_in_tree", [](MethodCall& call) {
        World& world = world_of(call);
        bool visible = world.node3d(call.self).visible;
        const NodeState* state = call.engine.scene->find(call.self);
        if (state != nullptr && state->inside) {
            for (Object* parent = state->parent; visible && world.is_node3d(parent);
                 parent = call.engine.scene->find(parent)->parent) {
                visible = world.node3d(parent).visible;
            }
        }
        call.return_boolean(visible);
    });
}

} // namespace

void install_node3d_methods(Engine& engine) {
    install_local_accessors(engine);
    install_global_accessors(engine);
    install_visibility(engine);
}

void install_world_methods(Engine& engine) {
    install_node3d_methods(engine);
    install_space_methods(engine);
    install_path_methods(engine);
    install_animation_methods3d(engine);
    install_camera_methods(engine);
    install_material_methods(engine);
}

} // namespace fakeengine
