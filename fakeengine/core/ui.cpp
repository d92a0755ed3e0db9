// Engine methods with behaviour for timers and the records the game's nodes leave on the engine:
// timers counting down with the frames, RPC configurations kept per node and method.
#include "core/engine.h"
#include "core/net.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <string>

namespace fakeengine {

namespace {

double stored_real(const Object& object, const char* key, double otherwise) {
    const auto found = object.properties.find(key);
    if (found == object.properties.end()) {
        return otherwise;
    }
    if (found->second.type == Float) {
        return found->second.as<double>();
    }
    if (found->second.type == Int) {
        return static_cast<double>(found->second.as<std::int64_t>());
    }
    return otherwise;
}

void store_real(Object& object, const char* key, double value) {
    Variant& slot = object.properties[key];
    variant_destroy(slot, "ui");
    variant_set_real(slot, value);
}

// A timer runs from the frame it was started on; each frame takes one fixed delta off.
double time_left(const Engine& engine, const Object& timer) {
    const double duration = stored_real(timer, "timer/duration", 0);
    const double started = stored_real(timer, "timer/started_frame", 0);
    const double elapsed = (static_cast<double>(engine.frame) - started) * engine.frame_delta;
    return std::max(0.0, duration - elapsed);
}

} // namespace

void install_ui_methods(Engine& engine) {
    engine.define("Timer", "start", [](MethodCall& call) {
        // Called through variants the optional time may be left out.
        const double asked = call.arguments.empty() ? -1 : call.real(0);
        const double duration = asked > 0 ? asked : stored_real(*call.self, "wait_time", 1.0);
        store_real(*call.self, "timer/duration", duration);
        store_real(*call.self, "timer/started_frame", static_cast<double>(call.engine.frame));
    });
    engine.define("Timer", "stop",
                  [](MethodCall& call) { store_real(*call.self, "timer/duration", 0); });
    engine.define("Timer", "get_time_left",
                  [](MethodCall& call) { call.return_real(time_left(call.engine, *call.self)); });
    engine.define("Timer", "is_stopped", [](MethodCall& call) {
        call.return_boolean(time_left(call.engine, *call.self) <= 0);
    });
    // Kept as given, so tests read back exactly the Dictionary the library made.
    engine.define("Node", "rpc_config", [](MethodCall& call) {
        Variant& slot = call.self->properties["rpc_config/" + to_utf8(call.text(0))];
        variant_destroy(slot, call.method.qualified());
        variant_copy(slot, call.argument(1), call.method.qualified());
        call.engine.network->forget_rpc_config(call.self);
    });
}

} // namespace fakeengine
