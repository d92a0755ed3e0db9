// Just enough of the engine's text scene format for the server: the node tree with types,
// transforms, visibility, spawner settings and the lane curves, with instanced scenes expanded.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakeserver::game {

// A point or a transform in the engine's layout: basis rows, then the origin.
using Vec3 = std::array<double, 3>;
struct Transform {
    std::array<double, 9> basis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 origin = {0, 0, 0};
    Vec3 apply(const Vec3& point) const noexcept;
    Transform then(const Transform& child) const noexcept; // this * child
};

struct SceneNode {
    std::string path; // from the scene's root: "." for the root, "Portal/Waypoints" below it
    std::string type; // the class, empty for an instance whose scene gave none
    Transform transform;
    bool visible = true;
    std::vector<std::string> spawnable_scenes;
    std::string spawn_path;
    // A Path3D's curve: the positions of its points (handles are not kept).
    std::vector<Vec3> curve_points;
    bool has_curve = false;
};

struct SceneFile {
    std::vector<SceneNode> nodes; // in file order, instanced nodes after their instance
    const SceneNode* find(std::string_view path) const;
    // The node's transform relative to the scene root.
    Transform transform_from_root(std::string_view path) const;
};

// Reads "res://..." paths below `project`; false with an error text.
bool read_scene(const std::filesystem::path& project, std::string_view resource_path,
                SceneFile& scene, std::string& error);

} // namespace fakeserver::game
