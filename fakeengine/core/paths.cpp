// Paths: Curve3D points with their baked polyline (also read from a text scene's `_data`), Path3D
// holding its curve and PathFollow3D placed along it by progress, looping or clamped.
#include "core/engine.h"
#include "core/node3d.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fakeengine {

namespace {

// Stores curve points, turns them into a polyline and moves followers along it. Points come from
// add_point calls or a _data dictionary and live in the world's curves table under the curve's
// instance id. The polyline is computed anew for each length, point list or placement asked for.
// Each follower setter stores its value, then runs place_follower, which reads the settings back,
// finds the parent's curve and writes the local transform.
constexpr std::int64_t rotation_none = 0;
constexpr std::int64_t rotation_y = 1;
// There is no constant for 2: place_follower reports that mode and leaves the rotation as it was.
constexpr std::int64_t rotation_xyz = 3;

World& world_of(Engine& engine) {
    return *engine.world;
}

double bake_interval(Engine& engine, Object& curve) {
    Variant value{};
    double interval = 0.2;
    if (engine.get_by_name(curve, "bake_interval", value) && value.type == Float) {
        interval = value.as<double>();
    }
    variant_destroy(value, "Curve3D");
    return interval;
}

// The first point, then each segment split evenly into ceil(length / interval) pieces, its end
// included: straight segments, as every point here has zero handles.
std::vector<Vec3> baked_points(Engine& engine, Object& curve) {
    const std::vector<Vec3>& points = world_of(engine).curves[curve.id];
    std::vector<Vec3> baked;
    if (points.empty()) {
        return baked;
    }
    // The floor keeps a zero interval out of the division below.
    const double interval = std::max(bake_interval(engine, curve), 1e-6);
    baked.push_back(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec3 from = points[i - 1];
        const Vec3 to = points[i];
        // A segment of length 0.5 at interval 0.2 gives ceil(2.5) = 3 pieces. Two equal points
        // still give one piece, so pieces of length zero can occur.
        const auto pieces = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(std::ceil((to - from).length() / interval)));
        for (std::int64_t piece = 1; piece <= pieces; ++piece) {
            baked.push_back(from + (to - from) * (static_cast<double>(piece) / pieces));
        }
    }
    return baked;
}

double baked_length(const std::vector<Vec3>& baked) {
    double length = 0;
    for (std::size_t i = 1; i < baked.size(); ++i) {
        length += (baked[i] - baked[i - 1]).length();
    }
    return length;
}

void add_point(Engine& engine, Object& curve, const Vec3& position, const Vec3& in, const Vec3& out,
               std::int64_t index) {
    if (!in.is_zero_approx() || !out.is_zero_approx()) {
        fail("Curve3D.add_point", "curve handles other than zero are not modelled");
    }
    std::vector<Vec3>& points = world_of(engine).curves[curve.id];
    // With three points, index 1 makes the new one the second, while -1, 3 or more appends it.
    if (index < 0 || index >= static_cast<std::int64_t>(points.size())) {
        points.push_back(position);
    } else {
        points.insert(points.begin() + index, position);
    }
}

// A text scene's `_data`: "points" holds in, out and position for each point.
bool load_data(Engine& engine, Object& curve, const Variant& value) {
    constexpr std::string_view function = "Curve3D._data";
    if (value.type != DictionaryType) {
        return false;
    }
    DictionaryValue* dictionary = dictionary_value(value.data, function);
    if (dictionary == nullptr) {
        return false;
    }
    // Loading replaces the old points, and they go even when the dictionary holds no usable points
    // entry.
    world_of(engine).curves[curve.id].clear();
    for (const auto& [key, entry] : dictionary->shared->entries) {
        if (key.type != StringType || string_text(key.data, function) != U"points" ||
            entry.type != PackedVector3Array) {
            continue;
        }
        PackedData* data = packed_data(PackedVector3Array, entry.data, function);
        if (data == nullptr) {
            continue;
        }
        const std::size_t count = data->size();
        if (count % 3 != 0) {
            fail(std::string(function),
                 "points hold " + std::to_string(count) + " vectors, not three per point");
        }
        // A remainder is left out: 8 vectors give two points and the last two are ignored.
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            Vec3 triple[3];
            for (std::size_t j = 0; j < 3; ++j) {
                float components[3];
                std::memcpy(components, data->at(i + j), sizeof components);
                triple[j] = {components[0], components[1], components[2]};
            }
            // Each triple is stored as in, out, position, while add_point takes the position
            // first; -1 keeps the stored order.
            add_point(engine, curve, triple[2], triple[0], triple[1], -1);
        }
    }
    return true;
}

// A parent without a curve property gives null. The pointer is borrowed: the variant that held it
// is destroyed before the return.
Object* curve_of_path(Engine& engine, Object* path) {
    if (path == nullptr) {
        return nullptr;
    }
    Variant value{};
    Object* curve = nullptr;
    if (engine.get_by_name(*path, "curve", value)) {
        curve = variant_object(value);
    }
    variant_destroy(value, "PathFollow3D");
    return curve;
}

std::int64_t integer_property(Engine& engine, Object& object, std::string_view name,
                              std::int64_t otherwise) {
    Variant value{};
    std::int64_t result = otherwise;
    if (engine.get_by_name(object, name, value) && value.type == Int) {
        result = value.as<std::int64_t>();
    }
    variant_destroy(value, "PathFollow3D");
    return result;
}

double real_property(Engine& engine, Object& object, std::string_view name, double otherwise) {
    Variant value{};
    double result = otherwise;
    if (engine.get_by_name(object, name, value) && value.type == Float) {
        result = value.as<double>();
    }
    variant_destroy(value, "PathFollow3D");
    return result;
}

// Writes straight into the property store. Going through set_progress would run place_follower
// again, and that is where this is called from.
void store_real(Object& object, const char* key, double value) {
    Variant& slot = object.properties[key];
    variant_destroy(slot, "PathFollow3D");
    variant_set_real(slot, value);
}

// Places the follower at its progress along the parent path's baked points.
void place_follower(Engine& engine, Object& follower) {
    const NodeState* state = engine.scene->find(&follower);
    Object* curve = curve_of_path(engine, state != nullptr ? state->parent : nullptr);
    // Outside the scene, or under a parent without a curve, the follower keeps its transform, and
    // its progress stays as given, neither wrapped nor clamped.
    if (curve == nullptr) {
        return;
    }
    const std::vector<Vec3> baked = baked_points(engine, *curve);
    if (baked.empty()) {
        return;
    }
    const double length = baked_length(baked);
    double progress = real_property(engine, follower, "progress", 0);
    Variant loop_value{};
    bool loop = true;
    if (engine.get_by_name(follower, "loop", loop_value) && loop_value.type == Bool) {
        loop = loop_value.as<bool>();
    }
    variant_destroy(loop_value, "PathFollow3D");
    if (loop && length > 0) {
        // On a length of 10, progress 12 becomes 2 and 10 becomes 0. fmod keeps the sign, so -3
        // needs the addition below to become 7.
        progress = std::fmod(progress, length);
        if (progress < 0) {
            progress += length;
        }
    } else {
        // A looping follower on a curve of length 0 comes here too, as fmod by 0 would give NaN;
        // its progress becomes 0.
        progress = std::clamp(progress, 0.0, length);
    }
    store_real(follower, "progress", progress);
    // The last point stands when no piece matches, as with a single point or when rounding leaves
    // the summed lengths just short of progress.
    Vec3 position = baked.back();
    Vec3 tangent = baked.size() > 1 ? baked.back() - baked[baked.size() - 2] : Vec3{0, 0, -1};
    double walked = 0;
    for (std::size_t i = 1; i < baked.size(); ++i) {
        const double piece = (baked[i] - baked[i - 1]).length();
        // With pieces of length 1 and progress 1.25, the second piece places the follower 0.25
        // along it. Exactly on a joint, the piece that ends there gives the tangent. Pieces of
        // length zero are skipped, as they would divide by zero.
        if (walked + piece >= progress && piece > 0) {
            position = baked[i - 1] + (baked[i] - baked[i - 1]) * ((progress - walked) / piece);
            tangent = baked[i] - baked[i - 1];
            break;
        }
        walked += piece;
    }
    World& world = world_of(engine);
    Node3DState& placed = world.node3d_to_change(&follower);
    // Baked points are in the path's space and the follower is its child, so they serve as its
    // local origin unchanged.
    placed.local.origin = position;
    const std::int64_t mode = integer_property(engine, follower, "rotation_mode", rotation_xyz);
    if (mode == rotation_none) {
        return;
    }
    if (mode != rotation_y && mode != rotation_xyz) {
        fail("PathFollow3D", "rotation mode " + std::to_string(mode) + " is not modelled");
        return;
    }
    if (mode == rotation_y) {
        // Flattening leaves a turn about the vertical axis alone. A vertical piece then has no
        // direction, and the check below keeps the old rotation.
        tangent.y = 0;
    }
    if (tangent.is_zero_approx()) {
        return;
    }
    // The new basis replaces rotation and scale together, so the old scale is read first, from a
    // fresh cache, and put back on the columns.
    world.refresh_cache(placed);
    const Vec3 scale = placed.scale;
    placed.local.basis = Mat3::looking_at(tangent, {0, 1, 0}, false).scaled_columns(scale);
    placed.cache_stale = true;
}

void install_curve_methods(Engine& engine) {
    define_described(engine, "Curve3D", "add_point", [](MethodCall& call) {
        Vec3 position, in, out;
        read_vec3(call.argument(0), position);
        // argument does not check its index, so each optional argument is read after a count
        // check. Without a fourth, -1 appends.
        if (call.arguments.size() > 1) {
            read_vec3(call.argument(1), in);
        }
        if (call.arguments.size() > 2) {
            read_vec3(call.argument(2), out);
        }
        const std::int64_t index = call.arguments.size() > 3 ? call.integer(3) : -1;
        add_point(call.engine, *call.self, position, in, out, index);
    });
    define_described(engine, "Curve3D", "clear_points",
                     [](MethodCall& call) { world_of(call.engine).curves[call.self->id].clear(); });
    define_described(engine, "Curve3D", "get_point_count", [](MethodCall& call) {
        call.return_integer(
            static_cast<std::int64_t>(world_of(call.engine).curves[call.self->id].size()));
    });
    define_described(engine, "Curve3D", "get_baked_length", [](MethodCall& call) {
        call.return_real(baked_length(baked_points(call.engine, *call.self)));
    });
    define_described(engine, "Curve3D", "get_baked_points", [](MethodCall& call) {
        const std::vector<Vec3> baked = baked_points(call.engine, *call.self);
        // The result is built in place, so its type is set by hand. Coordinates are then narrowed
        // to float for the packed array.
        call.result.type = PackedVector3Array;
        packed_make(PackedVector3Array, call.result.data, call.method.qualified());
        PackedData* data =
            packed_data(PackedVector3Array, call.result.data, call.method.qualified());
        data->bytes.resize(baked.size() * data->element_size);
        for (std::size_t i = 0; i < baked.size(); ++i) {
            const float components[3] = {static_cast<float>(baked[i].x),
                                         static_cast<float>(baked[i].y),
                                         static_cast<float>(baked[i].z)};
            std::memcpy(data->at(i), components, sizeof components);
        }
    });
    engine.named_properties.push_back(
        {"Curve3D",
         [&engine](Object& curve, std::string_view name, const Variant& value) {
             return name == "_data" && load_data(engine, curve, value);
         },
         {}});
}

void install_follower_methods(Engine& engine) {
    for (const char* setter : {"set_progress", "set_loop", "set_rotation_mode"}) {
        define_described(engine, "PathFollow3D", setter, [setter](MethodCall& call) {
            // Cuts off set_, so set_rotation_mode stores under rotation_mode. setter points to a
            // string literal, which outlives the loop.
            const std::string key = std::string(setter).substr(4);
            Variant& slot = call.self->properties[key];
            variant_destroy(slot, call.method.qualified());
            variant_copy(slot, call.argument(0), call.method.qualified());
            // Must follow the store, since place_follower reads the property back and may replace
            // progress with its wrapped value.
            place_follower(call.engine, *call.self);
        });
    }
}

} // namespace

void install_path_methods(Engine& engine) {
    // The 3 must match rotation_xyz, which place_follower falls back to.
    engine.set_default("PathFollow3D", "rotation_mode", PropertyDefault{Int, {3, 0, 0, 0}});
    install_curve_methods(engine);
    install_follower_methods(engine);
}

} // namespace fakeengine
