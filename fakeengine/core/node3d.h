// The 3D world of the stand-in engine: its own small vector and transform math, the state behind
// every Node3D's transform and visibility, and the records tests read back.
#pragma once

#include "core/objects.h"
#include "core/values.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fakeengine {

class Engine;
class Space;

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3 operator+(const Vec3& other) const noexcept {
        return {x + other.x, y + other.y, z + other.z};
    }
    Vec3 operator-(const Vec3& other) const noexcept {
        return {x - other.x, y - other.y, z - other.z};
    }
    Vec3 operator*(double factor) const noexcept { return {x * factor, y * factor, z * factor}; }
    Vec3 operator-() const noexcept { return {-x, -y, -z}; }
    double operator[](int axis) const noexcept { return axis == 0 ? x : axis == 1 ? y : z; }
    double& operator[](int axis) noexcept { return axis == 0 ? x : axis == 1 ? y : z; }
    double dot(const Vec3& other) const noexcept { return x * other.x + y * other.y + z * other.z; }
    Vec3 cross(const Vec3& other) const noexcept {
        return {y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x};
    }
    double length() const noexcept;
    Vec3 normalized() const noexcept;
    bool is_zero_approx() const noexcept;
};

// A 3x3 matrix kept by rows, as the engine's Basis is.
struct Mat3 {
    Vec3 rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 column(int index) const noexcept {
        return {rows[0][index], rows[1][index], rows[2][index]};
    }
    void set_column(int index, const Vec3& value) noexcept {
        rows[0][index] = value.x;
        rows[1][index] = value.y;
        rows[2][index] = value.z;
    }
    Mat3 operator*(const Mat3& other) const noexcept;
    Vec3 operator*(const Vec3& vector) const noexcept {
        return {rows[0].dot(vector), rows[1].dot(vector), rows[2].dot(vector)};
    }
    double determinant() const noexcept;
    Mat3 inverse() const noexcept;
    Mat3 transposed() const noexcept;
    // Rotation from Euler angles applied Z, then X, then Y (the engine's YXZ order).
    static Mat3 from_euler(const Vec3& euler) noexcept;
    Vec3 to_euler() const noexcept;
    // Column lengths, negative when the basis mirrors.
    Vec3 scale() const noexcept;
    // The rotation part alone: columns made orthonormal, a mirror taken out.
    Mat3 orthonormalized() const noexcept;
    Mat3 scaled_columns(const Vec3& factors) const noexcept;
    // -Z toward the direction, +Y as near `up` as it can be (+Z toward it with the model front).
    static Mat3 looking_at(const Vec3& direction, const Vec3& up, bool model_front) noexcept;
};

struct Xform {
    Mat3 basis;
    Vec3 origin;
    Xform operator*(const Xform& other) const noexcept {
        return {basis * other.basis, basis * other.origin + origin};
    }
    Vec3 apply(const Vec3& point) const noexcept { return basis * point + origin; }
    Xform affine_inverse() const noexcept {
        Mat3 inverse = basis.inverse();
        return {inverse, -(inverse * origin)};
    }
};

// Conversions with the engine's single-precision value layouts.
bool read_vec3(const Variant& value, Vec3& result);
void make_vec3(Variant& result, const Vec3& value);
bool read_basis(const Variant& value, Mat3& result);
void make_basis(Variant& result, const Mat3& value);
bool read_xform(const Variant& value, Xform& result);
void make_xform(Variant& result, const Xform& value);

// What the engine keeps for one Node3D: the local transform and the rotation and scale it was
// made from, which read back as set until the basis itself is replaced.
struct Node3DState {
    Xform local;
    // Kept from the basis on demand, so reading them back changes nothing else.
    mutable Vec3 rotation;
    mutable Vec3 scale{1, 1, 1};
    mutable bool cache_stale = false; // rotation and scale must be recomputed from the basis
    // The global transform as of tree version `global_version`; 0 when something it is built
    // from changed since. A node kept current has current parents, so a change stops going down
    // at a node already out of date.
    mutable Xform global;
    mutable std::uint64_t global_version = 0;
    // The inverse of `global`, made when a child's global transform is set through this node and
    // kept while `global` is.
    mutable Xform global_inverse;
    mutable std::uint64_t inverse_version = 0;
    bool top_level = false;
    bool visible = true;
};

// One write of an AnimationTree parameter, as the tests read it back.
struct AnimationParameterEntry {
    std::int64_t frame = 0;
    std::string tree;
    std::string parameter;
    std::string value;
};

// The record of tree parameter writes. A game writes its trees every frame and most of the record
// is never read, so an entry keeps the ids of names met before and a plain value (a flag, a
// number, a vector) as written; the text is made when the record is read.
class AnimationLog {
public:
    // A write of `value`: kept as written when `plain`, else put into text now, while it lives.
    void push(std::int64_t frame, std::string_view tree, std::string_view parameter,
              const Variant& value, bool plain);
    std::size_t size() const noexcept { return records_.size(); }
    bool empty() const noexcept { return records_.empty(); }
    // Every entry in text, in write order.
    const std::vector<AnimationParameterEntry>& entries();
    void clear();

private:
    struct Record {
        std::int64_t frame = 0;
        std::uint32_t tree = 0; // name ids
        std::uint32_t parameter = 0;
        std::uint32_t text = 0; // the value's index in texts_ when not plain
        bool plain = false;
        Variant value{};
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::uint32_t name_id(std::string_view name);

    std::vector<Record> records_;
    std::vector<std::string> texts_;
    std::vector<AnimationParameterEntry> text_; // the first entries of records_, in text
    std::deque<std::string> names_; // a deque keeps the texts where they are as it grows
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> name_ids_;
    // The parameters written last, compared before any look-up: a game writes the same few
    // every frame.
    struct Recent {
        std::string_view name; // one of names_
        std::uint32_t id = 0;
    };
    std::array<Recent, 8> recent_{};
    std::size_t next_recent_ = 0;
    // The last tree written: its name's id while the name reads the same.
    std::string last_tree_;
    std::uint32_t last_tree_id_ = 0;
    bool has_last_tree_ = false;
};

// One AudioStreamPlayer.play.
struct SoundEntry {
    std::int64_t frame = 0;
    std::string player;
    std::string stream; // its resource path, or its class when it has none
    double from_position = 0;
};

// One physics call or step event as the tests read it back.
struct PhysicsLogEntry {
    std::int64_t frame = 0;
    std::string node;
    std::string call;
    std::string arguments;
    std::string result;
};

// The record of physics calls. A game sweeps each of its shots every step and most of the record
// is never read, so an entry keeps numbers and the id of a name met before; its text is made when
// the record is read, from what the call saw.
// The record is bounded: once it holds `limit` entries the older half goes, so it always keeps at
// least the last limit / 2 entries and `dropped()` says how many went. No test comes near the
// default; a test that means to go past it can set a smaller one and read `dropped()`.
class PhysicsLog {
public:
    enum class Kind : std::uint8_t { collide, slide, snap };
    struct Record {
        std::int64_t frame = 0;
        std::uint32_t node = 0;     // name ids
        std::uint32_t collider = 0; // a sweep's, when `hit`
        Kind kind = Kind::collide;
        bool hit = false;       // collide: struck something; snap: found a floor
        bool test_only = false; // collide
        bool on_floor = false;  // slide: the contact flags after it
        bool on_wall = false;
        bool on_ceiling = false;
        Vec3 motion; // collide: the motion; slide: the velocity left
        Vec3 start;
        Vec3 end;
        Vec3 point; // collide: the contact point
    };
    static constexpr std::size_t default_limit = std::size_t{1} << 18;
    std::size_t limit = default_limit;

    // The id of a name text, the same for the same text.
    std::uint32_t name_id(std::u32string_view name);
    // The id a node's name had when last asked, while it is still its name.
    std::uint32_t node_name(std::uint64_t node, const std::u32string& name);
    // A node outside the tree, named by its description.
    std::uint32_t described(std::string_view description);
    void forget_node(std::uint64_t node) { node_names_.erase(node); }

    void push(const Record& record);
    std::size_t size() const noexcept { return records_.size(); }
    std::size_t dropped() const noexcept { return dropped_; }
    // Every entry in text, in call order.
    const std::vector<PhysicsLogEntry>& entries();
    void clear();

private:
    std::vector<Record> records_;
    std::vector<PhysicsLogEntry> text_; // the first entries of records_, in text
    std::size_t dropped_ = 0;
    std::vector<std::string> names_;
    std::unordered_map<std::u32string, std::uint32_t> name_ids_;
    struct NodeName {
        std::uint32_t id;
        const std::u32string* text; // the key in name_ids_ it was given by
    };
    std::unordered_map<std::uint64_t, NodeName> node_names_;
};

class World {
public:
    explicit World(Engine& engine);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool is_node3d(const Object* object) const noexcept;
    const Node3DState& node3d(const Object* object);
    // The state to change: the physics space learns that the node may have moved, so the boxes
    // it keeps of the bodies at or below the node are measured again before the next query.
    Node3DState& node3d_to_change(const Object* object);
    // Rotation and scale brought up to date with the basis when it was replaced.
    void refresh_cache(const Node3DState& state) const noexcept;
    // The nearest Node3D the transform builds on: the direct parent when it is one, inside the
    // tree, and the node is not top level.
    Object* transform_parent(const Object* node);
    // The global transform; outside the tree the engine's error and the identity.
    Xform global_transform(Object* node, std::string_view function);
    // The global transform without the tree check, for the world's own queries; kept until the
    // node, a Node3D above it or the tree changes.
    const Xform& global_of(Object* node);
    void set_global_transform(Object* node, const Xform& global);
    void set_local_transform(Object* node, const Xform& local);

    // The frame's hooks: the physics step opens with the area overlaps; requests made for one
    // process step are consumed after it.
    void begin_physics_step();
    void end_process_step();
    // The tree's hooks: a node's internal physics step right before its own callback, and a node
    // leaving the tree.
    bool has_internal_physics(const Object* node) const noexcept;
    void internal_physics(Object* node);
    void exiting_tree(Object* node);
    void entered_tree(Object* node);

    // Called by the engine while it destroys `object`.
    void release(Object* object);
    void shutdown();

    Space& space() noexcept { return *space_; }

    PhysicsLog physics_log;
    // The record with every entry in text.
    const std::vector<PhysicsLogEntry>& physics_records() { return physics_log.entries(); }
    std::unordered_map<std::uint64_t, std::vector<Vec3>> curves; // Curve3D points by id
    // Values set by name on objects (tree parameters, shader parameters), owned here.
    std::unordered_map<std::uint64_t, std::map<std::string, Variant, std::less<>>> named_values;
    AnimationLog animation_parameters;
    // The record with every value in text.
    const std::vector<AnimationParameterEntry>& animation_writes() {
        return animation_parameters.entries();
    }
    std::vector<SoundEntry> sounds;
    std::vector<std::uint64_t> playing; // players playing a stream
    // The current Camera3D of each viewport (0 for the root window), and cameras asked to be
    // current while outside the tree.
    std::unordered_map<std::uint64_t, std::uint64_t> current_cameras;
    std::vector<std::uint64_t> wanting_current;
    // Set while a text scene's values are applied, so tree parameters listed there are declared.
    bool loading_scene_values = false;
    void drop_named_values(std::uint64_t id);

private:
    // The kept global transforms of the node and the Node3D nodes below it are out of date.
    void forget_globals(const Object* node, Node3DState& state);

    Engine& engine_;
    const ClassInfo* node3d_class_ = nullptr;
    std::unordered_map<std::uint64_t, Node3DState> nodes_;
    std::unique_ptr<Space> space_;
};

void install_node3d_methods(Engine& engine);
void install_space_methods(Engine& engine);
void install_path_methods(Engine& engine);
void install_animation_methods3d(Engine& engine);
void install_camera_methods(Engine& engine);
// Materials and meshes (render.cpp).
void install_material_methods(Engine& engine);
// The viewport a node renders in: its nearest Viewport ancestor's id, 0 for the root window.
std::uint64_t viewport_of(Engine& engine, const Object* node);

} // namespace fakeengine
