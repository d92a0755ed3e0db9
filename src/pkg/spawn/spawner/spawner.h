// GoSpawner, the marker node a level keeps its tower spawner under.
#pragma once

#include "pkg/nodes/base.h"

#include <string_view>

namespace pkg::spawn::spawner {

// Adds nothing to the node base: the level finds it by class as its "Spawner" child.
class GoSpawner : public nodes::GoNode3D<GoSpawner> {
public:
    static constexpr std::string_view class_name = "GoSpawner";
    static gd::gdclass::ClassDescription describe() { return DescribeNode("GoSpawner").Done(); }
};

} // namespace pkg::spawn::spawner
