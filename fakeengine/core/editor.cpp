// Engine methods with behaviour for the editor's interface: the edited scene's root, which
// tests set on the EditorInterface singleton's "edited_scene_root" entry; the one inspector, whose
// "property_edited" signal tests emit; the editor settings, kept by name.
#include "core/engine.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <map>
#include <string>

namespace fakeengine {

namespace {

constexpr const char* kEditedSceneRoot = "edited_scene_root";
constexpr const char* kInspector = "inspector";
constexpr const char* kSettings = "editor_settings";

Object* stored_object(const Object& object, const char* key) {
    const auto found = object.properties.find(key);
    return found == object.properties.end() ? nullptr : variant_object(found->second);
}

// The settings of each settings object, by its instance id.
std::map<std::string, std::u32string>& settings_of(const Object& settings) {
    static std::map<std::uint64_t, std::map<std::string, std::u32string>> all;
    return all[settings.id];
}

} // namespace

void install_editor_methods(Engine& engine) {
    engine.define("EditorInterface", "get_edited_scene_root", [](MethodCall& call) {
        Object* root = stored_object(*call.self, kEditedSceneRoot);
        if (root != nullptr && !call.engine.objects.alive(root)) {
            root = nullptr;
        }
        call.return_object(root);
    });
    engine.define("EditorInterface", "get_inspector", [](MethodCall& call) {
        Object* inspector = stored_object(*call.self, kInspector);
        if (inspector == nullptr) {
            // The editor's own inspector: made once and owned by the editor.
            inspector = call.engine.construct(*call.engine.find_class("EditorInspector"),
                                              call.method.qualified());
            // The inspector is a node of the editor's own tree, freed with it; hidden from the
            // children the game sees.
            if (call.engine.scene->root() != nullptr) {
                call.engine.scene->add_child(call.engine.scene->root(), inspector, false, 2);
            } else {
                inspector->engine_owned = true;
            }
            Variant& slot = call.self->properties[kInspector];
            variant_destroy(slot, call.method.qualified());
            variant_set_object(slot, inspector);
        }
        call.return_object(inspector);
    });
    engine.define("EditorInterface", "get_editor_settings", [](MethodCall& call) {
        Object* settings = stored_object(*call.self, kSettings);
        if (settings == nullptr) {
            // The editor's own settings, which live as long as the editor.
            settings = call.engine.construct(*call.engine.find_class("EditorSettings"),
                                             call.method.qualified());
            settings->engine_owned = true;
            Variant& slot = call.self->properties[kSettings];
            variant_destroy(slot, call.method.qualified());
            variant_set_object(slot, settings);
        }
        call.return_object(settings);
    });
    // Settings are texts (the editor paths the library fills in), kept outside the engine's
    // tracked values since the settings object lives as long as the editor.
    engine.define("EditorSettings", "set_setting", [](MethodCall& call) {
        settings_of(*call.self)[to_utf8(call.text(0))] =
            variant_stringify(call.argument(1), call.method.qualified());
    });
    engine.define("EditorSettings", "get_setting", [](MethodCall& call) {
        const auto& settings = settings_of(*call.self);
        const auto found = settings.find(to_utf8(call.text(0)));
        if (found != settings.end()) {
            call.return_text(found->second);
        }
    });
    engine.define("EditorSettings", "has_setting", [](MethodCall& call) {
        call.return_boolean(settings_of(*call.self).contains(to_utf8(call.text(0))));
    });
}

} // namespace fakeengine
