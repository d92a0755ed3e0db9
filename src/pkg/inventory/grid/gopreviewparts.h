// GoPreviewParts, the off-screen renderer that fills the part-picture cache one model at a time.
#pragma once

#include "classdb/Control/Control.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/SubViewport/SubViewport.h"
#include "classdb/SubViewportContainer/SubViewportContainer.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"

#include <map>
#include <string>
#include <string_view>

namespace pkg::inventory::grid {

struct PreviewStage : gd::SubViewport {
    gd::Node3D Model; // the part being rendered is its only child
};
struct PreviewViewport : gd::SubViewportContainer {
    PreviewStage SubViewport;
};

// Idle (processing off, hidden, stage empty) until a slot asks for a picture; then each picture
// takes two frames, staging and capture, and one more frame finds the next request or switches
// the renderer off. A picture whose file exists is never rendered again. Extends Control
// directly: no node-base operations.
class GoPreviewParts : public nodes::Paired<GoPreviewParts, gd::Control> {
public:
    static constexpr std::string_view class_name = "GoPreviewParts";
    static gd::gdclass::ClassDescription describe();

    PreviewViewport SubViewportContainer;

    void Ready();
    // Requests the picture of `model`; an empty or refused name is never rendered.
    void Make(std::string model);
    void Process(double delta);

    const std::string& Current() const noexcept { return current; }

private:
    // Puts the model's part scene on the stage; false, logged, when the scene does not give a
    // node (the request is dropped).
    bool stage(const std::string& model);
    void clearStage();
    void disable();
    void capture();

    logger::Logger log_ = logger::NewNodeLog("GoPreviewParts");
    std::map<std::string, bool> models; // requested models; true while pending
    std::string current;
    bool timeout = false;
};

} // namespace pkg::inventory::grid
