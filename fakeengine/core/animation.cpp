// Animation and sound: AnimationPlayer plays only what its libraries hold, AnimationTree
// parameters by name (only those its scene lists, each write recorded, requests consumed after the
// process step), and AudioStreamPlayer plays recorded by frame.
#include "core/engine.h"
#include "core/node3d.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <cstring>

namespace fakeengine {

namespace {

constexpr std::string_view parameters_prefix = "parameters/";

std::string node_name(Engine& engine, const Object* node) {
    const NodeState* state = engine.scene->find(node);
    return state != nullptr ? to_utf8(state->name) : node->describe();
}

std::u32string key_text(const Variant& key, std::string_view function) {
    if (key.type == StringType) {
        return string_text(key.data, function);
    }
    if (key.type == StringNameType) {
        return name_text(key.data, function);
    }
    return U"\x1f"; // no animation is named by another kind of key
}

// The animation the player's libraries (its scene's `libraries`, each library's `_data`) hold
// under that name, or null; a library other than the unnamed one prefixes its animations with
// "name/".
const Object* find_animation(Engine& engine, const Object& player, std::u32string_view wanted) {
    constexpr std::string_view function = "AnimationPlayer";
    const auto libraries = player.properties.find("libraries");
    if (libraries == player.properties.end() || libraries->second.type != DictionaryType) {
        return nullptr;
    }
    const DictionaryValue* list = dictionary_value(libraries->second.data, function);
    if (list == nullptr) {
        return nullptr;
    }
    for (const auto& [library_key, library] : list->shared->entries) {
        const std::u32string prefix = key_text(library_key, function);
        const Object* holder = variant_object(library);
        if (holder == nullptr || !engine.objects.alive(holder)) {
            continue;
        }
        const auto data = holder->properties.find("_data");
        if (data == holder->properties.end() || data->second.type != DictionaryType) {
            continue;
        }
        const DictionaryValue* animations = dictionary_value(data->second.data, function);
        if (animations == nullptr) {
            continue;
        }
        for (const auto& [name, animation] : animations->shared->entries) {
            const std::u32string full = prefix.empty() ? key_text(name, function)
                                                       : prefix + U"/" + key_text(name, function);
            if (full == wanted) {
                return variant_object(animation);
            }
        }
    }
    return nullptr;
}

// Whether the node's class, or the node itself, has the property a track writes.
bool has_property(const Object& node, std::string_view name) {
    if (node.properties.contains(name)) {
        return true;
    }
    for (const ClassInfo* cls = node.cls; cls != nullptr; cls = cls->parent) {
        if (cls->api != nullptr) {
            for (const ApiProperty& property : cls->api->properties) {
                if (property.name == name) {
                    return true;
                }
            }
        }
        if (cls->extension != nullptr && cls->extension->find_property(name) != nullptr) {
            return true;
        }
    }
    return false;
}

// Each track of the animation ("tracks/<n>/path", a node path from the player's root node and
// a property after the colon) names a node and a property that are there, or the engine cannot
// resolve it and reports it: an animation that animates nothing is a fault of its scene.
void check_tracks(MethodCall& call, const Object& animation, std::string_view name) {
    constexpr std::string_view function = "AnimationPlayer";
    Scene& scene = *call.engine.scene;
    std::u32string root_path = U"..";
    if (const auto root = call.self->properties.find("root_node");
        root != call.self->properties.end() && root->second.type == NodePathType) {
        root_path = node_path_text(root->second.data, function);
    }
    Object* root = scene.resolve(call.self, root_path);
    for (int track = 0;; ++track) {
        const auto path = animation.properties.find("tracks/" + std::to_string(track) + "/path");
        if (path == animation.properties.end()) {
            break;
        }
        const std::u32string text = path->second.type == NodePathType
                                        ? node_path_text(path->second.data, function)
                                        : std::u32string();
        const std::size_t colon = text.find(U':');
        const std::u32string node_part = text.substr(0, colon);
        const std::string property =
            colon == std::u32string::npos ? std::string() : to_utf8(text.substr(colon + 1));
        Object* target =
            root != nullptr && !node_part.empty() ? scene.resolve(root, node_part) : nullptr;
        if (target == nullptr || (!property.empty() && !has_property(*target, property))) {
            scene.report_error(call.method.qualified(), "Animation '" + std::string(name) +
                                                            "' couldn't resolve track: '" +
                                                            to_utf8(text) + "'.");
        }
    }
}

void play(MethodCall& call, bool backwards) {
    PlayedAnimation played;
    played.player = call.self->id;
    const std::u32string name = call.arguments.empty() ? std::u32string() : call.text(0);
    played.name = to_utf8(name);
    if (!name.empty()) {
        const Object* animation = find_animation(call.engine, *call.self, name);
        if (animation == nullptr) {
            call.engine.scene->report_error(call.method.qualified(),
                                            "Animation not found: " + played.name + ".");
            return;
        }
        check_tracks(call, *animation, played.name);
    }
    played.custom_blend = call.arguments.size() > 1 ? call.real(1) : -1.0;
    played.custom_speed = !backwards && call.arguments.size() > 2 ? call.real(2) : 1.0;
    played.from_end = !backwards && call.arguments.size() > 3 && call.boolean(3);
    played.backwards = backwards;
    AnimationState& state = call.engine.scene->animation_states[call.self->id];
    if (!played.name.empty()) {
        state.current = played.name;
    }
    state.playing = !state.current.empty();
    call.engine.scene->animations.push_back(std::move(played));
}

// A value held inline with nothing to own or release, which a record may copy bit for bit.
bool plain_value(std::uint32_t type) {
    switch (type) {
    case Bool:
    case Int:
    case Float:
    case Vector2:
    case Vector2i:
    case Rect2:
    case Rect2i:
    case Vector3:
    case Vector3i:
    case Vector4:
    case Vector4i:
    case Plane:
    case Quaternion:
    case Color:
        return true;
    default:
        return false;
    }
}

// The name a write record gives its tree. Trees are few and rarely renamed, so the last
// conversion is kept and reused while the node's name reads the same; comparing the name costs
// less than converting it on every write.
const std::string& record_tree_name(Engine& engine, const Object& tree) {
    struct Kept {
        bool made = false;
        std::u32string name;
        std::string utf8;
    };
    thread_local Kept kept;
    thread_local std::string described;
    const NodeState* state = engine.scene->find(&tree);
    if (state == nullptr) {
        described = tree.describe();
        return described;
    }
    // Compared as bytes: one memcmp, where comparing the texts goes letter by letter.
    const bool same =
        kept.made && kept.name.size() == state->name.size() &&
        std::memcmp(kept.name.data(), state->name.data(), kept.name.size() * sizeof(char32_t)) == 0;
    if (!same) {
        kept.name = state->name;
        kept.utf8 = to_utf8(state->name);
        kept.made = true;
    }
    return kept.utf8;
}

// A tree parameter write: its scene lists it (declared while the scene's values are applied),
// or the engine would drop it silently, which is recorded as a failure so a typo cannot pass.
bool set_parameter(Engine& engine, Object& tree, std::string_view name, const Variant& value) {
    if (!name.starts_with(parameters_prefix)) {
        return false;
    }
    World& world = *engine.world;
    auto& values = world.named_values[tree.id];
    auto found = values.find(name);
    if (found == values.end() && !world.loading_scene_values) {
        fail("AnimationTree", node_name(engine, &tree) + " has no parameter \"" +
                                  std::string(name) + "\" in its scene");
        return true;
    }
    if (found == values.end()) {
        found = values.emplace(std::string(name), Variant{}).first;
    }
    const bool plain = plain_value(value.type);
    if (plain && plain_value(found->second.type)) {
        // Neither value owns anything or can be stale, so copying the bits is the whole copy.
        found->second = value;
    } else {
        variant_destroy(found->second, "AnimationTree");
        variant_copy(found->second, value, "AnimationTree");
    }
    if (!world.loading_scene_values) {
        world.animation_parameters.push(engine.frame, record_tree_name(engine, tree), found->first,
                                        value, plain);
    }
    return true;
}

bool get_parameter(Engine& engine, Object& tree, std::string_view name, Variant& result) {
    if (!name.starts_with(parameters_prefix)) {
        return false;
    }
    auto& values = engine.world->named_values[tree.id];
    const auto found = values.find(name);
    if (found != values.end()) {
        variant_copy(result, found->second, "AnimationTree");
    }
    return true;
}

std::string stream_text(const Object* stream) {
    const auto path = stream->properties.find("resource_path");
    if (path != stream->properties.end() && path->second.type == StringType) {
        const std::string text = to_utf8(string_text(path->second.data, "AudioStreamPlayer"));
        if (!text.empty()) {
            return text;
        }
    }
    return stream->cls->name;
}

void install_sound_methods(Engine& engine) {
    define_described(engine, "AudioStreamPlayer", "play", [](MethodCall& call) {
        const NodeState* state = call.engine.scene->find(call.self);
        if (state == nullptr || !state->inside) {
            call.engine.scene->report_error(
                call.method.qualified(),
                "Playback can only happen when a node is inside the scene tree");
            return;
        }
        World& world = *call.engine.world;
        const auto held = call.self->properties.find("stream");
        const Object* stream =
            held != call.self->properties.end() ? variant_object(held->second) : nullptr;
        world.sounds.push_back({call.engine.frame, node_name(call.engine, call.self),
                                stream != nullptr ? stream_text(stream) : std::string(),
                                call.arguments.empty() ? 0.0 : call.real(0)});
        if (stream != nullptr && std::find(world.playing.begin(), world.playing.end(),
                                           call.self->id) == world.playing.end()) {
            world.playing.push_back(call.self->id);
        }
    });
    define_described(engine, "AudioStreamPlayer", "stop", [](MethodCall& call) {
        std::erase(call.engine.world->playing, call.self->id);
    });
    define_described(engine, "AudioStreamPlayer", "is_playing", [](MethodCall& call) {
        const auto& playing = call.engine.world->playing;
        call.return_boolean(std::find(playing.begin(), playing.end(), call.self->id) !=
                            playing.end());
    });
}

} // namespace

void install_animation_methods3d(Engine& engine) {
    define_described(engine, "AnimationPlayer", "play",
                     [](MethodCall& call) { play(call, false); });
    define_described(engine, "AnimationPlayer", "play_backwards",
                     [](MethodCall& call) { play(call, true); });
    engine.named_properties.push_back(
        {"AnimationTree",
         [&engine](Object& tree, std::string_view name, const Variant& value) {
             return set_parameter(engine, tree, name, value);
         },
         [&engine](Object& tree, std::string_view name, Variant& result) {
             return get_parameter(engine, tree, name, result);
         },
         std::string(parameters_prefix)});
    install_sound_methods(engine);
}

} // namespace fakeengine
