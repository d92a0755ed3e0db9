// The palette scene's engine side: reading colours from the tree, watching edits, saving.
#include "pkg/tools/colors/colors.h"

#include "classdb/EditorInspector/EditorInspector.h"
#include "classdb/EditorInterface/EditorInterface.h"
#include "pkg/nodes/callable.h"
#include "pkg/nodes/nodes.h"
#include "pkg/tools/files/files.h"

#include <cstdio>

namespace pkg::tools::colors {

namespace {

// Keeps a palette file in step with a colour scene while it is edited. Attach must come before
// Ready, which connects the inspector and tree signals of the stored root. Edits and reorderings
// lead to SaveOrReport, which watches new children and calls SavePalette; that reads the tree
// through ReadPalette, collects and encodes it, and writes the file. The callables share one State
// and hold it weakly, so a signal arriving after its end does nothing. ReadColor gives a default
// Color when the property holds another type.
Color ReadColor(const gd::Node& node, std::string_view property) {
    const gd::Any value = node.get(property);
    if (value.Type() != gd::Type::Color) {
        return {};
    }
    const gd::Color channels = value.Color();
    return {channels.R, channels.G, channels.B, channels.A};
}

std::string NameOf(const gd::Node& node) {
    return gd::String::Take(node.get_name());
}

void Connect(const gd::Object& object, std::string_view signal,
             const gd::Callable::Function& callable) {
    (void)object.connect(signal, callable, 0);
}

// Declared ahead because the two depend on each other: SaveOrReport watches new children, and
// Watch connects a callable that ends in SaveOrReport.
void Watch(const std::shared_ptr<PaletteScene::State>& state, const gd::Node& node);

void SaveOrReport(const std::weak_ptr<PaletteScene::State>& weak) {
    const std::shared_ptr<PaletteScene::State> state = weak.lock();
    // The exiting flag is set from tree_exiting until tree_entered, so child order changes while
    // the scene is taken out of the tree do not rewrite the file.
    if (!state || state->exiting || state->root.is_null()) {
        return;
    }
    // Categories added after Ready are watched from the next save on.
    const std::int32_t count = state->root.get_child_count(false);
    for (std::int32_t index = 0; index < count; ++index) {
        const gd::Node child = state->root.get_child(index, false);
        if (NameOf(child) != "Default") {
            Watch(state, child);
        }
    }
    if (gd::Result<void> saved = SavePalette(state->root); !saved) {
        // A signal handler has no caller to return the error to, so it is printed; the next edit
        // tries the save again.
        std::fprintf(stderr, "%s\n", saved.error().message().c_str());
    }
}

gd::Callable::Function SaveCallable(const std::shared_ptr<PaletteScene::State>& state) {
    // A shared pointer captured here would keep the State alive for as long as the node's
    // connection exists.
    return nodes::MakeCallable([weak = std::weak_ptr(state)] { SaveOrReport(weak); },
                               "GoColorsScene save");
}

// Saves on every reordering of the node's children; once per node.
void Watch(const std::shared_ptr<PaletteScene::State>& state, const gd::Node& node) {
    // Each save offers the same children again. Without this check every save would add another
    // connection, and one reordering would then save several times.
    const std::uint64_t id = node.get_instance_id();
    for (const std::uint64_t watched : state->watched) {
        if (watched == id) {
            return;
        }
    }
    state->watched.push_back(id);
    gd::Callable::Function callable = SaveCallable(state);
    Connect(node, "child_order_changed", callable);
}

} // namespace

PaletteNode ReadPalette(const gd::Node& root) {
    PaletteNode node;
    node.name = NameOf(root);
    // Other nodes keep an unset color and contribute just their name and children.
    if (root.IsClass("GoColorType")) {
        node.color = ColorType{ReadColor(root, "color_1"), ReadColor(root, "color_2"),
                               ReadColor(root, "color_3")};
    }
    const std::int32_t count = root.get_child_count(false);
    for (std::int32_t index = 0; index < count; ++index) {
        // Depth first in child order, so the result mirrors the tree; internal children are left
        // out of both the count and the indexing.
        node.children.push_back(ReadPalette(root.get_child(index, false)));
    }
    return node;
}

gd::Result<void> SavePalette(const gd::Node& root) {
    const std::optional<ColorData> palette = Collect(ReadPalette(root));
    // No palette to collect counts as success and leaves the existing file untouched.
    if (!palette) {
        return {};
    }
    // An encoding error returns here, before the file is opened for writing.
    const std::string text = GD_TRY(Encode(*palette));
    return files::WriteFileAtomically(nodes::GlobalizePath(kColorsPath), text);
}

void PaletteScene::Attach(const gd::Node& node) {
    state_->root = node;
}

void PaletteScene::Ready() {
    const gd::Node& root = state_->root;
    // Outside the editor the scene frees itself and connects nothing, so a running game never
    // writes the palette.
    if (!nodes::InEditor()) {
        root.queue_free();
        return;
    }
    gd::Callable::Function edited = nodes::MakeTextCallable(
        [weak = std::weak_ptr(state_)](const std::string& property) {
            // The inspector reports edits of whichever object it shows and passes only the
            // property name, so a "name" edited on another node saves too.
            if (property == "color_1" || property == "color_2" || property == "color_3" ||
                property == "name") {
                SaveOrReport(weak);
            }
        },
        "GoColorsScene property_edited");
    Connect(gd::EditorInterface::singleton().get_inspector(), "property_edited", edited);
    gd::Callable::Function leaving = nodes::MakeCallable(
        [weak = std::weak_ptr(state_)] {
            if (auto state = weak.lock()) {
                state->exiting = true;
            }
        },
        "GoColorsScene tree_exiting");
    Connect(root, "tree_exiting", leaving);
    gd::Callable::Function entered = nodes::MakeCallable(
        [weak = std::weak_ptr(state_)] {
            // Putting the scene back into the tree allows saves again; Ready does not have to run
            // a second time for that.
            if (auto state = weak.lock()) {
                state->exiting = false;
            }
        },
        "GoColorsScene tree_entered");
    Connect(root, "tree_entered", entered);
    // The root reports categories added, removed or moved, and its children report the same for
    // the nodes directly inside them; deeper levels are not watched.
    Watch(state_, root);
    const std::int32_t count = root.get_child_count(false);
    for (std::int32_t index = 0; index < count; ++index) {
        Watch(state_, root.get_child(index, false));
    }
}

void PaletteScene::save() {
    // Goes through the same guards as the signals, so a call outside the tree after tree_exiting
    // saves nothing.
    SaveOrReport(state_);
}

} // namespace pkg::tools::colors
