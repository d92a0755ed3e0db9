// Video settings in the stand-in: window mode, flags and scale, vsync, the frame cap, viewport
// RIDs with their anti-aliasing, scaling and debug views, the renderer's global calls, project
// settings, environment effects and light shadows; each change logged in order and dumpable.
#include "core/video.h"

#include "core/controls.h"
#include "core/engine.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <cmath>
#include <set>
#include <sstream>

namespace fakeengine {

namespace {

constexpr std::string_view function = "video";

std::string printed(const Variant& value) {
    return to_utf8(variant_stringify(value, function));
}

std::string arguments_text(const MethodCall& call) {
    std::string text;
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        text += (i > 0 ? ", " : "") + printed(call.argument(i));
    }
    return text;
}

void store(Object& object, const std::string& key, const Variant& value) {
    Variant& slot = object.properties[key];
    variant_destroy(slot, function);
    variant_copy(slot, value, function);
}

const Variant* stored(const Object& object, const std::string& key) {
    const auto found = object.properties.find(key);
    return found != object.properties.end() ? &found->second : nullptr;
}

void engine_error(Engine& engine, std::string_view where, std::string message) {
    engine.scene->report_error(where, std::move(message));
}

// The viewport a RenderingServer call names, or null with the engine's error.
Object* viewport_argument(MethodCall& call, std::size_t index) {
    std::uint64_t rid = 0;
    if (call.argument(index).type == RID) {
        native_from_variant(RID, &rid, call.argument(index), call.method.qualified());
    }
    Object* viewport = call.engine.video->viewport_of(rid);
    if (viewport == nullptr) {
        engine_error(call.engine, call.method.qualified(), "Parameter \"viewport\" is null.");
    }
    return viewport;
}

// Enum-typed arguments are checked against their described enum before anything happens.
bool enums_valid(MethodCall& call) {
    if (call.method.description == nullptr) {
        return true;
    }
    const auto& described = call.method.description->arguments;
    for (std::size_t i = 0; i < described.size() && i < call.arguments.size(); ++i) {
        const std::string& type = described[i].type;
        if (type.starts_with("enum::") &&
            !enum_value_described(call.engine, type.substr(6), call.integer(i),
                                  call.method.qualified())) {
            return false;
        }
    }
    return true;
}

std::string group_of(Video& video, Object& viewport) {
    return "viewport " + std::to_string(video.rid_of(viewport));
}

const std::vector<std::string> window_keys = {"mode", "borderless", "content_scale_factor",
                                              "vsync_mode", "max_fps"};
const std::vector<std::string> viewport_keys = {"msaa_3d",
                                                "debug_draw",
                                                "scaling_3d_mode",
                                                "scaling_3d_scale",
                                                "use_taa",
                                                "screen_space_aa",
                                                "positional_shadow_atlas_size",
                                                "anisotropic_filtering_level"};
const std::vector<std::string> renderer_keys = {"default_clear_color",
                                                "positional_soft_shadow_filter_quality",
                                                "directional_soft_shadow_filter_quality",
                                                "directional_shadow_atlas_size",
                                                "gi_use_half_resolution",
                                                "ssao_quality",
                                                "ssil_quality"};

} // namespace

Video::Video(Engine& engine) : engine_(engine) {}

std::uint64_t Video::rid_of(const Object& viewport) {
    const auto found = rids_.find(viewport.id);
    if (found != rids_.end()) {
        return found->second;
    }
    const std::uint64_t rid = engine_.make_rid();
    rids_[viewport.id] = rid;
    viewports_[rid] = viewport.id;
    return rid;
}

Object* Video::viewport_of(std::uint64_t rid) const {
    const auto found = viewports_.find(rid);
    return found != viewports_.end() ? engine_.objects.find(found->second) : nullptr;
}

void Video::record(std::string call, std::string arguments, std::string group, std::string key,
                   std::string value) {
    log.push_back({engine_.frame, std::move(call), std::move(arguments)});
    if (!group.empty()) {
        state_[group][key] = std::move(value);
    }
}

std::string Video::dump() const {
    std::ostringstream out;
    const auto section = [&](const std::string& group, const std::vector<std::string>& keys) {
        const auto found = state_.find(group);
        std::set<std::string> listed;
        for (const std::string& key : keys) {
            const bool set = found != state_.end() && found->second.contains(key);
            out << group << " " << key << " = " << (set ? found->second.at(key) : "unset") << "\n";
            listed.insert(key);
        }
        if (found != state_.end()) {
            for (const auto& [key, value] : found->second) {
                if (!listed.contains(key)) {
                    out << group << " " << key << " = " << value << "\n";
                }
            }
        }
    };
    section("window 0", window_keys);
    std::set<std::uint64_t> rids;
    for (const auto& [rid, viewport] : viewports_) {
        rids.insert(rid);
    }
    for (std::uint64_t rid : rids) {
        section("viewport " + std::to_string(rid), viewport_keys);
    }
    section("renderer", renderer_keys);
    return out.str();
}

void install_video_methods(Engine& engine) {
    auto video = [](MethodCall& call) -> Video& { return *call.engine.video; };

    // ---- windows ----------------------------------------------------------------------------
    define_described(engine, "Window", "set_mode", [video](MethodCall& call) {
        if (!enums_valid(call)) {
            return;
        }
        store(*call.self, "mode", call.argument(0));
        video(call).record(call.method.qualified(), arguments_text(call), "window 0", "mode",
                           printed(call.argument(0)));
    });
    define_described(engine, "Window", "get_mode", [](MethodCall& call) {
        const Variant* mode = stored(*call.self, "mode");
        call.return_integer(mode != nullptr && mode->type == Int ? mode->as<std::int64_t>() : 0);
    });
    define_described(engine, "Window", "set_flag", [video](MethodCall& call) {
        if (!enums_valid(call)) {
            return;
        }
        const std::int64_t flag = call.integer(0);
        store(*call.self, "flags/" + std::to_string(flag), call.argument(1));
        video(call).record(call.method.qualified(), arguments_text(call), "window 0",
                           flag == 1 ? "borderless" : "flag " + std::to_string(flag),
                           printed(call.argument(1)));
    });
    define_described(engine, "Window", "get_flag", [](MethodCall& call) {
        if (!enums_valid(call)) {
            return;
        }
        const Variant* flag = stored(*call.self, "flags/" + std::to_string(call.integer(0)));
        call.return_boolean(flag != nullptr && flag->type == Bool && flag->as<bool>());
    });
    define_described(engine, "Window", "set_content_scale_factor", [video](MethodCall& call) {
        store(*call.self, "content_scale_factor", call.argument(0));
        video(call).record(call.method.qualified(), arguments_text(call), "window 0",
                           "content_scale_factor", printed(call.argument(0)));
    });
    define_described(engine, "Window", "get_content_scale_factor", [](MethodCall& call) {
        const Variant* factor = stored(*call.self, "content_scale_factor");
        call.return_real(factor != nullptr && factor->type == Float ? factor->as<double>() : 1.0);
    });
    define_described(engine, "DisplayServer", "window_set_vsync_mode", [video](MethodCall& call) {
        if (!enums_valid(call)) {
            return;
        }
        if (call.arguments.size() > 1 && call.integer(1) != 0) {
            engine_error(call.engine, call.method.qualified(),
                         "Condition \"!windows.has(p_window)\" is true.");
            return;
        }
        store(*call.self, "vsync_mode", call.argument(0));
        video(call).record(call.method.qualified(), arguments_text(call), "window 0", "vsync_mode",
                           printed(call.argument(0)));
    });
    define_described(engine, "DisplayServer", "window_get_vsync_mode", [](MethodCall& call) {
        if (!call.arguments.empty() && call.integer(0) != 0) {
            engine_error(call.engine, call.method.qualified(),
                         "Condition \"!windows.has(p_window)\" is true. Returning: "
                         "DisplayServer::VSyncMode::VSYNC_ENABLED");
            call.return_integer(1);
            return;
        }
        const Variant* mode = stored(*call.self, "vsync_mode");
        call.return_integer(mode != nullptr && mode->type == Int ? mode->as<std::int64_t>() : 1);
    });
    define_described(engine, "Engine", "set_max_fps", [video](MethodCall& call) {
        store(*call.self, "max_fps", call.argument(0));
        video(call).record(call.method.qualified(), arguments_text(call), "window 0", "max_fps",
                           printed(call.argument(0)));
    });
    define_described(engine, "Engine", "get_max_fps", [](MethodCall& call) {
        const Variant* fps = stored(*call.self, "max_fps");
        call.return_integer(fps != nullptr && fps->type == Int ? fps->as<std::int64_t>() : 0);
    });
    define_described(engine, "Engine", "get_frames_per_second",
                     [](MethodCall& call) { call.return_real(1.0 / call.engine.frame_delta); });

    // ---- viewports ----------------------------------------------------------------------------
    define_described(engine, "Viewport", "get_viewport_rid", [video](MethodCall& call) {
        const std::uint64_t rid = video(call).rid_of(*call.self);
        variant_from_native(call.result, RID, &rid, call.method.qualified());
    });
    struct ViewportSetting {
        const char* setter;
        const char* getter;
        const char* key;
    };
    for (ViewportSetting setting :
         {ViewportSetting{"set_msaa_3d", "get_msaa_3d", "msaa_3d"},
          ViewportSetting{"set_debug_draw", "get_debug_draw", "debug_draw"}}) {
        define_described(engine, "Viewport", setting.setter, [video, setting](MethodCall& call) {
            if (!enums_valid(call)) {
                return;
            }
            store(*call.self, setting.key, call.argument(0));
            video(call).record(call.method.qualified(), arguments_text(call),
                               group_of(video(call), *call.self), setting.key,
                               printed(call.argument(0)));
        });
        define_described(engine, "Viewport", setting.getter, [setting](MethodCall& call) {
            const Variant* value = stored(*call.self, setting.key);
            call.return_integer(value != nullptr && value->type == Int ? value->as<std::int64_t>()
                                                                       : 0);
        });
    }

    // ---- the renderer -------------------------------------------------------------------------
    struct ViewportCall {
        const char* method;
        const char* key;
    };
    for (ViewportCall one :
         {ViewportCall{"viewport_set_scaling_3d_scale", "scaling_3d_scale"},
          ViewportCall{"viewport_set_scaling_3d_mode", "scaling_3d_mode"},
          ViewportCall{"viewport_set_use_taa", "use_taa"},
          ViewportCall{"viewport_set_msaa_3d", "msaa_3d"},
          ViewportCall{"viewport_set_screen_space_aa", "screen_space_aa"},
          ViewportCall{"viewport_set_positional_shadow_atlas_size", "positional_shadow_atlas_size"},
          ViewportCall{"viewport_set_anisotropic_filtering_level",
                       "anisotropic_filtering_level"}}) {
        define_described(engine, "RenderingServer", one.method, [video, one](MethodCall& call) {
            Object* viewport = viewport_argument(call, 0);
            if (viewport == nullptr || !enums_valid(call)) {
                return;
            }
            std::string value = printed(call.argument(1));
            if (call.arguments.size() > 2) {
                value += ", " + printed(call.argument(2));
            }
            video(call).record(call.method.qualified(), arguments_text(call),
                               group_of(video(call), *viewport), one.key, value);
        });
    }
    for (ViewportCall one :
         {ViewportCall{"set_default_clear_color", "default_clear_color"},
          ViewportCall{"positional_soft_shadow_filter_set_quality",
                       "positional_soft_shadow_filter_quality"},
          ViewportCall{"directional_soft_shadow_filter_set_quality",
                       "directional_soft_shadow_filter_quality"},
          ViewportCall{"directional_shadow_atlas_set_size", "directional_shadow_atlas_size"},
          ViewportCall{"gi_set_use_half_resolution", "gi_use_half_resolution"},
          ViewportCall{"environment_set_ssao_quality", "ssao_quality"},
          ViewportCall{"environment_set_ssil_quality", "ssil_quality"}}) {
        define_described(engine, "RenderingServer", one.method, [video, one](MethodCall& call) {
            if (!enums_valid(call)) {
                return;
            }
            video(call).record(call.method.qualified(), arguments_text(call), "renderer", one.key,
                               arguments_text(call));
        });
    }
    define_described(
        engine, "RenderingServer", "global_shader_parameter_set", [video](MethodCall& call) {
            const std::string name = to_utf8(call.text(0));
            if (call.engine.resources->setting("shader_globals/" + name) == nullptr) {
                engine_error(call.engine, call.method.qualified(),
                             "Global shader parameter '" + name + "' does not exist.");
                return;
            }
            video(call).record(call.method.qualified(), arguments_text(call), "renderer",
                               "global " + name, printed(call.argument(1)));
        });
    // ProjectSettings.set_setting keeps its own behaviour and is logged as well.
    define_described(engine, "ProjectSettings", "set_setting", [video](MethodCall& call) {
        const std::string name = to_utf8(call.text(0));
        call.engine.resources->set_setting(name, call.argument(1));
        video(call).record(call.method.qualified(), arguments_text(call), "renderer",
                           "setting " + name, printed(call.argument(1)));
    });

    // ---- environments and lights: plain properties whose every change is logged -------------
    struct Logged {
        const char* cls;
        const char* setter;
        const char* getter;
        const char* key;
        double otherwise;
    };
    for (Logged one :
         {Logged{"Environment", "set_ssao_enabled", "is_ssao_enabled", "ssao_enabled", 0},
          Logged{"Environment", "set_ssr_enabled", "is_ssr_enabled", "ssr_enabled", 0},
          Logged{"Environment", "set_ssr_max_steps", "get_ssr_max_steps", "ssr_max_steps", 64},
          Logged{"Environment", "set_sdfgi_enabled", "is_sdfgi_enabled", "sdfgi_enabled", 0},
          Logged{"Environment", "set_sdfgi_cascades", "get_sdfgi_cascades", "sdfgi_cascades", 4},
          Logged{"Environment", "set_sdfgi_max_distance", "get_sdfgi_max_distance",
                 "sdfgi_max_distance", 819.2},
          Logged{"Environment", "set_ssil_enabled", "is_ssil_enabled", "ssil_enabled", 0},
          Logged{"Environment", "set_glow_enabled", "is_glow_enabled", "glow_enabled", 0},
          Logged{"Environment", "set_volumetric_fog_enabled", "is_volumetric_fog_enabled",
                 "volumetric_fog_enabled", 0},
          Logged{"Environment", "set_adjustment_enabled", "is_adjustment_enabled",
                 "adjustment_enabled", 0},
          Logged{"Light3D", "set_shadow", "has_shadow", "shadow_enabled", 0}}) {
        define_described(engine, one.cls, one.setter, [video, one](MethodCall& call) {
            store(*call.self, one.key, call.argument(0));
            video(call).record(call.method.qualified(), arguments_text(call), {}, {}, {});
        });
        define_described(engine, one.cls, one.getter, [one](MethodCall& call) {
            if (const Variant* value = stored(*call.self, one.key); value != nullptr) {
                call.return_variant(*value);
                return;
            }
            const std::string_view getter = one.getter;
            if (getter.starts_with("is_") || getter.starts_with("has_")) {
                call.return_boolean(one.otherwise != 0);
            } else if (std::string_view(one.key) == "sdfgi_max_distance") {
                call.return_real(one.otherwise);
            } else {
                call.return_integer(static_cast<std::int64_t>(one.otherwise));
            }
        });
    }
    define_described(engine, "WorldEnvironment", "set_environment", [video](MethodCall& call) {
        store(*call.self, "environment", call.argument(0));
        video(call).record(call.method.qualified(), arguments_text(call), {}, {}, {});
    });
    define_described(engine, "WorldEnvironment", "get_environment", [](MethodCall& call) {
        if (const Variant* value = stored(*call.self, "environment"); value != nullptr) {
            call.return_variant(*value);
        }
    });
    // Light parameters; the angular distance keeps the name a scene file gives it.
    const auto param_key = [](std::int64_t param) {
        return param == 5 ? std::string("light_angular_distance")
                          : "param/" + std::to_string(param);
    };
    define_described(engine, "Light3D", "set_param", [video, param_key](MethodCall& call) {
        if (!enums_valid(call)) {
            return;
        }
        store(*call.self, param_key(call.integer(0)), call.argument(1));
        video(call).record(call.method.qualified(), arguments_text(call), {}, {}, {});
    });
    define_described(engine, "Light3D", "get_param", [param_key](MethodCall& call) {
        if (!enums_valid(call)) {
            return;
        }
        const std::int64_t param = call.integer(0);
        const Variant* value = stored(*call.self, param_key(param));
        if (value != nullptr && (value->type == Float || value->type == Int)) {
            call.return_real(value->type == Float ? value->as<double>()
                                                  : static_cast<double>(value->as<std::int64_t>()));
            return;
        }
        // The documented defaults: energies 1, specular 0.5, the rest 0.
        call.return_real(param <= 2 ? 1.0 : param == 3 ? 0.5 : 0.0);
    });
}

} // namespace fakeengine
