// The off-screen stage on which a tower model is assembled and captured: a viewport container
// holding a viewport that holds a tower builder.
#pragma once

#include "classdb/SubViewport/SubViewport.h"
#include "classdb/SubViewportContainer/SubViewportContainer.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/scenes/towers/builder/builder.h"

#include <string>

namespace pkg::inventory::tower {

struct TowerStage : gd::SubViewport {
    scenes::towers::builder::GoTowerBuilder* Tower = nullptr;
};
struct TowerViewport : gd::SubViewportContainer {
    TowerStage SubViewport;
};

// The declared children of a class with a TowerViewport member named SubViewportContainer.
template <typename T>
void DescribeStage(gd::gdclass::Describe<T>& describe) {
    describe.Child("SubViewportContainer", &T::SubViewportContainer,
                   gd::gdclass::Children<TowerViewport>().Child(
                       "SubViewport", &TowerViewport::SubViewport,
                       gd::gdclass::Children<TowerStage>().Child("Tower", &TowerStage::Tower)));
}

// The image the stage's viewport shows now; the null image when there is none.
gd::Image CaptureStage(const TowerViewport& stage);
// DirAccess.make_dir_absolute of "user://previews" and "user://previews/towers"; results ignored.
void MakeTowerFolders();
} // namespace pkg::inventory::tower
