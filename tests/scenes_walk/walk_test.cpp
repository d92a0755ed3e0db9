// Every scene and resource the game ships, read as a real engine reads it: loaded and instanced
// through the stand-in's loader with every game class registered, and each thing the engine would
// show as nothing is a fault: a sprite without a picture, a mesh without a surface, an animation
// that animates nothing, a 3D node drawn under a control outside any viewport, a file whose
// load_steps disagrees with what it holds, an image without its import file.
#include "core/pictures.h"
#include "core/resources.h"
#include "core/tscn.h"
#include "nodes/tree_fixture.h"
#include "pkg/pkg.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fakeengine::Object;
using fakeengine::Variant;

constexpr std::string_view kFunction = "scene walk";
const fs::path kGame = fs::path(GD_SOURCE_DIR) / "game";

std::string ResourcePath(const fs::path& file) {
    return "res://" + fs::relative(file, kGame).generic_string();
}

// The shipped files whose name ends with one of `endings`, in a fixed order.
std::vector<fs::path> GameFiles(std::initializer_list<std::string_view> endings) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kGame)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() &&
            std::any_of(endings.begin(), endings.end(),
                        [&](std::string_view ending) { return name.ends_with(ending); })) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file parsed by the stand-in's own reader of the engine's text formats; empty, with the
// error in `faults`, when it does not parse.
fakeengine::TextDocument Parsed(const fs::path& file, std::vector<std::string>& faults) {
    fakeengine::TextDocument document;
    std::string error;
    if (!fakeengine::parse_text_document(Contents(file), ResourcePath(file), document, error)) {
        faults.push_back(error);
        document.sections.clear();
    }
    return document;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The game's project with every game class registered, as the shipped library starts.
class ShippedScenes : public TreeFixture {
protected:
    void SetUp() override {
        pkg::Install();
        fakeengine::Options options;
        options.project_dir = kGame.string();
        Start(std::move(options));
    }

    const Variant* Property(const Object& object, std::string_view name) {
        const auto found = object.properties.find(name);
        return found != object.properties.end() ? &found->second : nullptr;
    }
    Object* ObjectProperty(const Object& object, std::string_view name) {
        const Variant* value = Property(object, name);
        return value != nullptr ? fakeengine::variant_object(*value) : nullptr;
    }
    bool Is(const Object* object, std::string_view class_name) {
        const fakeengine::ClassInfo* cls = engine().find_class(class_name);
        return object != nullptr && cls != nullptr && object->cls->is_a(cls);
    }
    std::string Where(const std::string& file, const Object* node) {
        const fakeengine::NodeState* state = engine().scene->find(node);
        return file + " " + (state != nullptr ? fakeengine::to_utf8(state->name) : "?");
    }
    std::vector<std::string> Errors() {
        std::vector<std::string> errors;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "error") {
                errors.push_back(entry.function + ": " + entry.description);
            }
        }
        return errors;
    }

    // The animations of a player's libraries.
    std::vector<std::pair<std::string, Object*>> Animations(const Object& player) {
        std::vector<std::pair<std::string, Object*>> found;
        const Variant* libraries = Property(player, "libraries");
        if (libraries == nullptr || libraries->type != fakeengine::DictionaryType) {
            return found;
        }
        for (const auto& [prefix, library] :
             fakeengine::dictionary_value(libraries->data, kFunction)->shared->entries) {
            const Object* holder = fakeengine::variant_object(library);
            const Variant* data = holder != nullptr ? Property(*holder, "_data") : nullptr;
            if (data == nullptr || data->type != fakeengine::DictionaryType) {
                continue;
            }
            for (const auto& [name, animation] :
                 fakeengine::dictionary_value(data->data, kFunction)->shared->entries) {
                const std::string library_name =
                    fakeengine::to_utf8(fakeengine::variant_stringify(prefix, kFunction));
                const std::string animation_name =
                    fakeengine::to_utf8(fakeengine::variant_stringify(name, kFunction));
                found.emplace_back(library_name.empty() ? animation_name
                                                        : library_name + "/" + animation_name,
                                   fakeengine::variant_object(animation));
            }
        }
        return found;
    }

    // A real engine builds one surface for every primitive mesh; any other mesh has the
    // surfaces its resource holds, as the engine's own get_surface_count gives them.
    std::int64_t Surfaces(Object* mesh) {
        if (Is(mesh, "PrimitiveMesh")) {
            return 1;
        }
        Variant count = session->call(mesh, "get_surface_count");
        const std::int64_t surfaces =
            count.type == fakeengine::Int ? count.as<std::int64_t>() : std::int64_t{0};
        fakeengine::variant_destroy(count, kFunction);
        return surfaces;
    }

    // What the engine would show as nothing in one instanced scene.
    void Inspect(const std::string& file, Object* node, std::vector<std::string>& faults) {
        const Object* parent = nullptr;
        if (const fakeengine::NodeState* state = engine().scene->find(node)) {
            parent = state->parent;
        }
        if (Is(node, "Sprite3D")) {
            Object* texture = ObjectProperty(*node, "texture");
            if (texture == nullptr) {
                faults.push_back(Where(file, node) + ": a Sprite3D without a texture");
            } else if (Is(texture, "ViewportTexture") &&
                       engine().pictures->viewport_of_texture(*texture) == nullptr) {
                faults.push_back(Where(file, node) + ": its ViewportTexture shows no viewport");
            }
        }
        if (Is(node, "MeshInstance3D")) {
            Object* mesh = ObjectProperty(*node, "mesh");
            if (mesh == nullptr) {
                faults.push_back(Where(file, node) + ": a MeshInstance3D without a mesh");
            } else if (Surfaces(mesh) == 0) {
                faults.push_back(Where(file, node) + ": its " + mesh->cls->name +
                                 " has no surface");
            }
        }
        if (Is(node, "AnimationPlayer")) {
            for (const auto& [name, animation] : Animations(*node)) {
                if (animation == nullptr || Property(*animation, "tracks/0/type") == nullptr) {
                    faults.push_back(Where(file, node) + ": the animation " + name +
                                     " has no track");
                }
            }
        }
        if (Is(node, "Node3D")) {
            // Drawn in a world only when the nearest control or viewport above it is a viewport.
            for (const Object* above = parent; above != nullptr;) {
                if (Is(above, "Viewport")) {
                    break;
                }
                if (Is(above, "Control")) {
                    faults.push_back(Where(file, node) + ": a 3D node under the control " +
                                     Where(file, above) + ", outside any viewport");
                    break;
                }
                const fakeengine::NodeState* state = engine().scene->find(above);
                above = state != nullptr ? state->parent : nullptr;
            }
        }
        const fakeengine::NodeState* state = engine().scene->find(node);
        if (state == nullptr) {
            return;
        }
        const std::vector<Object*> children = state->children;
        for (Object* child : children) {
            Inspect(file, child, faults);
        }
    }

    // Plays every animation of every player under `node`, so the engine resolves their tracks.
    void PlayAll(Object* node) {
        if (Is(node, "AnimationPlayer")) {
            for (const auto& [name, animation] : Animations(*node)) {
                Variant text{};
                fakeengine::variant_set_name(text, fakeengine::from_utf8(name));
                Variant ignored = session->call(node, "play", {&text});
                fakeengine::variant_destroy(ignored, kFunction);
                fakeengine::variant_destroy(text, kFunction);
            }
        }
        if (const fakeengine::NodeState* state = engine().scene->find(node)) {
            const std::vector<Object*> children = state->children;
            for (Object* child : children) {
                PlayAll(child);
            }
        }
    }
};

TEST_F(ShippedScenes, EveryInstancedSceneShowsWhatItHolds) {
    std::vector<std::string> faults;
    int walked = 0;
    for (const fs::path& file : GameFiles({".tscn"})) {
        const std::string path = ResourcePath(file);
        Variant loaded{};
        engine().resources->load(path, "", fakeengine::cache_mode::reuse, loaded);
        Object* packed = fakeengine::variant_object(loaded);
        if (packed == nullptr || !engine().resources->can_instantiate(packed)) {
            faults.push_back(path + ": does not load: " + engine().resources->last_error);
            fakeengine::variant_destroy(loaded, kFunction);
            continue;
        }
        const std::size_t errors_before = Errors().size();
        Object* root = engine().resources->instantiate(packed);
        if (root == nullptr) {
            faults.push_back(path + ": does not instance: " + engine().resources->last_error);
        } else {
            Inspect(path, root, faults);
            PlayAll(root);
            engine().destroy_object(root, kFunction);
            ++walked;
        }
        const std::vector<std::string> errors = Errors();
        for (std::size_t at = errors_before; at < errors.size(); ++at) {
            faults.push_back(path + ": the engine reports " + errors[at]);
        }
        fakeengine::variant_destroy(loaded, kFunction);
    }
    EXPECT_GT(walked, 100) << "the game's scenes were not found under " << kGame;
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// The file head's load_steps is what its resources give: one for each external and internal
// resource and one for the file itself, and no load_steps at all when it holds none.
TEST_F(ShippedScenes, EveryFilesLoadStepsCountsItsResources) {
    std::vector<std::string> faults;
    const std::vector<fs::path> files = GameFiles({".tscn", ".tres"});
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const fakeengine::TextDocument document = Parsed(file, faults);
        if (document.sections.empty()) {
            continue;
        }
        const std::size_t resources = static_cast<std::size_t>(
            std::count_if(document.sections.begin(), document.sections.end(),
                          [](const fakeengine::TextSection& section) {
                              return section.tag == "ext_resource" || section.tag == "sub_resource";
                          }));
        const fakeengine::TextValue* steps = document.sections.front().attribute("load_steps");
        const std::string written = steps == nullptr ? "none"
                                    : steps->kind == fakeengine::TextValue::Kind::Int
                                        ? std::to_string(steps->integer)
                                        : "not a number";
        const std::string wanted = resources == 0 ? "none" : std::to_string(resources + 1);
        if (written != wanted) {
            faults.push_back(ResourcePath(file) + ": load_steps " + written + ", its " +
                             std::to_string(resources) + " resources give " + wanted);
        }
    }
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// An image is a resource only through its import file: the importer, the type it gives, where
// the imported file goes, and the source it was made from.
TEST_F(ShippedScenes, EveryImageHasItsImportFile) {
    std::vector<std::string> faults;
    const std::vector<fs::path> images = GameFiles({".png", ".jpg", ".svg", ".webp"});
    ASSERT_FALSE(images.empty());
    for (const fs::path& image : images) {
        const std::string path = ResourcePath(image);
        fs::path import = image;
        import += ".import";
        if (!fs::exists(import)) {
            faults.push_back(path + ": no import file");
            continue;
        }
        const fakeengine::TextDocument document = Parsed(import, faults);
        const auto section = [&](std::string_view tag) -> const fakeengine::TextSection* {
            for (const fakeengine::TextSection& each : document.sections) {
                if (each.tag == tag) {
                    return &each;
                }
            }
            return nullptr;
        };
        const auto value = [&](const fakeengine::TextSection* in, std::string_view name) {
            if (in != nullptr) {
                for (const fakeengine::TextProperty& property : in->properties) {
                    if (property.name == name &&
                        property.value.kind == fakeengine::TextValue::Kind::String) {
                        return property.value.text;
                    }
                }
            }
            return std::string();
        };
        const fakeengine::TextSection* remap = section("remap");
        const fakeengine::TextSection* deps = section("deps");
        const std::string imported = value(remap, "path");
        if (value(remap, "importer") != "texture" ||
            value(remap, "type") != "CompressedTexture2D") {
            faults.push_back(path + ": the import names no texture importer and type");
        }
        if (!imported.starts_with("res://.godot/imported/" + image.filename().string() + "-") ||
            !imported.ends_with(".ctex")) {
            faults.push_back(path + ": the import's path \"" + imported +
                             "\" is not where the editor puts it");
        }
        if (value(deps, "source_file") != path) {
            faults.push_back(path + ": the import's source_file is \"" +
                             value(deps, "source_file") + "\"");
        }
    }
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

} // namespace
