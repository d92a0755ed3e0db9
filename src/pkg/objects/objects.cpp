// Buttons and cached tower pictures over the engine's node, signal, file and image methods.
#include "pkg/objects/objects.h"

#include "classdb/FileAccess/FileAccess.h"
#include "classdb/Image/Image.h"
#include "pkg/nodes/callable.h"
#include "pkg/objects/paths.h"

namespace pkg::objects {

// Lookup and cast are separate steps so that a missing node and a node of another class give
// different errors.
gd::Result<gd::Button> GetButton(const gd::Node& ui, std::string_view name) {
    const gd::Node node = ui.get_node_or_null(name);
    if (node.is_null()) {
        return gd::Error("GetNodeOrNull buttonNode is nil");
    }
    const gd::Button button = gd::Object::Cast<gd::Button>(node);
    if (button.is_null()) {
        return gd::Error("AS Button is not ok");
    }
    return button;
}

gd::Result<void> ButtonOnPressed(const gd::Node& ui, std::string_view name,
                                 std::function<void()> function) {
    // A failed lookup returns here, before the callable is made or anything is connected.
    gd::Button button = GD_TRY(GetButton(ui, name));
    gd::Callable::Function callable =
        nodes::MakeCallable(std::move(function), "ButtonOnPressed " + std::string(name));
    (void)button.connect("pressed", callable, 0);
    return {};
}

// Nothing is kept between calls: each one reads the file again. A bad id, a missing file and an
// unreadable image all give the null texture, and only the bad id is logged.
gd::ImageTexture GetTowerPreview(const ids::TowerID& towerID, logger::Logger& log) {
    const gd::Result<std::string> path = TowerPreviewPath(towerID);
    if (!path) {
        log.Err("GetTowerPreview", path.error());
        return {};
    }
    const gd::String::Unicode text(path.value());
    // A picture not there yet is an ordinary case, so it ends quietly before the loader is asked
    // for it.
    if (!gd::FileAccess::file_exists(text)) {
        return {};
    }
    const gd::Image image = gd::Image::load_from_file(text);
    if (image.is_null()) {
        return {};
    }
    return gd::ImageTexture::create_from_image(image);
}

} // namespace pkg::objects
