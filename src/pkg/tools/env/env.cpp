// The environment tool's engine side: the palette load, the inspector properties and the walk.
#include "pkg/tools/env/env.h"

#include "classdb/GeometryInstance3D/GeometryInstance3D.h"
#include "pkg/tools/files/resources.h"

namespace pkg::tools::env {

namespace {

// Keeps one process-wide palette and writes a chosen colour or fade preset onto a node and its
// subtree. Init fills the palette through LoadPalette, GetPropertyList builds the drop-downs from
// it, and Set stores the chosen text, resolves it with ChooseColor or ChooseFade and hands the
// result to iterate. Without a palette the property list is empty and a colour is stored but not
// applied, while a fade is still applied.
std::optional<colors::ColorData> palette;

// The property list: empty until a palette is loaded.
std::vector<nodes::Property> Properties() {
    if (!palette) {
        return {};
    }
    constexpr std::uint32_t kEnumHint = 2;
    constexpr std::uint32_t kStorageEditor = 6;
    nodes::Property color;
    color.name = "color";
    color.type = gd::gdextension::variant_type::string;
    color.hint = kEnumHint;
    color.hint_string = ColorHint(*palette);
    color.usage = kStorageEditor;
    // Copying keeps type, hint and usage the same for both drop-downs; only the name and the
    // choices differ.
    nodes::Property fade = color;
    fade.name = "fade";
    fade.hint_string = FadeHint();
    return {color, fade};
}

void setColor(const gd::Node& node, const colors::ColorType& color) {
    const colors::Color* const skins[] = {&color.Color1, &color.Color2, &color.Color3};
    for (int index = 0; index < 3; ++index) {
        const colors::Color& skin = *skins[index];
        node.set("instance_shader_parameters/Skin" + std::to_string(index + 1),
                 gd::Any::New(gd::Color{skin.R, skin.G, skin.B, skin.A}));
    }
}

void setFade(const gd::Node& node, const fadeOptsData& fade) {
    const gd::GeometryInstance3D geometry = gd::Object::Cast<gd::GeometryInstance3D>(node);
    if (geometry.is_null()) {
        return;
    }
    using Mode = gd::GeometryInstance3D::VisibilityRangeFadeMode;
    // Only the mode is written here, so the end and margin of an earlier preset stay on the node.
    if (fade.IsDefault) {
        geometry.set_visibility_range_fade_mode(static_cast<Mode>(0));
        return;
    }
    geometry.set_visibility_range_fade_mode(static_cast<Mode>(1));
    geometry.set_visibility_range_end(fade.End);
    geometry.set_visibility_range_end_margin(fade.EndMargin);
}

} // namespace

const colors::ColorData* LoadedPalette() noexcept {
    return palette ? &*palette : nullptr;
}

std::optional<LoadError> LoadPalette(std::string_view path) {
    if (palette) {
        return std::nullopt;
    }
    gd::Result<std::string> text = files::ReadResource(path);
    if (!text) {
        return LoadError{"FileAccess.open", text.error()};
    }
    gd::Result<colors::ColorData> decoded = colors::Decode(text.value());
    if (!decoded) {
        return LoadError{"json.Unmarshal", decoded.error()};
    }
    // Reached only when both the read and the decode succeeded, so a failure leaves the palette
    // unset and a later call reads the file again.
    palette = std::move(decoded).value();
    return std::nullopt;
}

void ForgetPalette() noexcept {
    palette.reset();
}

// A null colour or fade leaves that setting untouched, which lets a colour change keep the fade
// and the other way round. The same pointers go down the whole recursion, so they must stay valid
// until the walk ends.
void iterate(const gd::Node& node, const colors::ColorType* color, const fadeOptsData* fade) {
    if (node.is_null()) {
        return;
    }
    if (color != nullptr) {
        setColor(node, *color);
    }
    if (fade != nullptr) {
        setFade(node, *fade);
    }
    // Internal children are left out; the count and the lookup must pass the same flag for the
    // indices to match.
    const std::int32_t count = node.get_child_count(false);
    for (std::int32_t index = 0; index < count; ++index) {
        iterate(node.get_child(index, false), color, fade);
    }
}

void Environment::Init() {
    // Made before the load so that a failure can be logged. Its presence also tells
    // GetPropertyList and Set that Init has run.
    if (!log_) {
        log_ = logger::NewNodeLog("GoEnv3D");
    }
    if (palette) {
        return;
    }
    if (std::optional<LoadError> failed = LoadPalette(colors::kColorsPath)) {
        log_->Err(failed->operation, failed->error);
    }
}

std::vector<nodes::Property> Environment::GetPropertyList() {
    // The editor may ask before any Init reached this value.
    if (!log_) {
        Init();
    }
    return Properties();
}

std::optional<std::string> Environment::Get(std::string_view name) const {
    if (name == "color") {
        return innerColor;
    }
    if (name == "fade") {
        return innerFade;
    }
    return std::nullopt;
}

bool Environment::Set(std::string_view name, std::string_view value) {
    if (!log_) {
        Init();
    }
    if (name == "color") {
        innerColor = value;
        applyColor();
        return true;
    }
    if (name == "fade") {
        innerFade = value;
        applyFade();
        return true;
    }
    return false;
}

void Environment::applyColor() {
    if (!palette) {
        return;
    }
    const ColorChoice choice = ChooseColor(*palette, innerColor);
    // With a null entry the walk still runs but writes nothing, so a palette without a default
    // leaves the current colours in place.
    if (choice.apply) {
        iterate(node_, choice.entry, nullptr);
    }
}

void Environment::applyFade() {
    iterate(node_, nullptr, &ChooseFade(innerFade));
}

} // namespace pkg::tools::env
