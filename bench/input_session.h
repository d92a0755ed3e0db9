// The stand-in engine with the library loaded and linked, and Input.is_action_pressed answering
// its `exact` argument: the engine call that the engine-call and wrapper-value benchmarks make
// through the library and with raw layouts. Beside it, PackedScene.pack answering whether it was
// given a node: a call with an object argument.
#pragma once

#include "classdb/Input/Input.h"
#include "classdb/Node/Node.h"
#include "classdb/PackedScene/PackedScene.h"
#include "internal/classcall.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

struct InputSession {
    // Input.is_action_pressed (StringName action, bool exact) -> bool: two arguments and a
    // result. The hash is the generated Input table's, which the stand-in checks against the
    // signature.
    static inline const gd::gdextension::Int kHash =
        gd::internal::HashIn(gd::Input::methods, "is_action_pressed");

    fakeengine::testing::Session session;
    gd::Input input;
    // What a raw caller holds: the singleton's pointer, the method bind under the hash, and the
    // action's name made once.
    gd::gdextension::ObjectPtr object = nullptr;
    gd::gdextension::MethodBindPtr bind = nullptr;
    gd::gdextension::StringName action{};

    // PackedScene.pack (Node node) -> Error: an object argument and a result; 0 for a node.
    static inline const gd::gdextension::Int kPackHash =
        gd::internal::HashIn(gd::PackedScene::methods, "pack");
    // A scene and a node the library holds as it holds declared children: by pointer and id, so
    // every use looks the id up once. A raw caller holds the same pointers and the bind.
    gd::PackedScene scene;
    gd::Node node;
    gd::gdextension::ObjectPtr scene_object = nullptr;
    gd::gdextension::ObjectPtr node_object = nullptr;
    gd::gdextension::MethodBindPtr pack_bind = nullptr;

    InputSession() {
        namespace gdx = gd::gdextension;
        session.engine().define(
            "Input", "is_action_pressed", kHash,
            [](fakeengine::MethodCall& call) { call.return_boolean(call.boolean(1)); });
        session.engine().define("PackedScene", "pack", kPackHash, [](fakeengine::MethodCall& call) {
            call.return_integer(call.object(0) != nullptr ? 0 : 31);
        });
        if (!session.load(&gdx::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        gd::threadsafe::RecordMainThread();
        gd::linking::Init(0);
        gd::linking::Init(2);
        input = gd::Input::singleton();
        gdx::StringName input_name = gdx::Host.Strings.Intern.UTF8("Input");
        gdx::StringName method_name = gdx::Host.Strings.Intern.UTF8("is_action_pressed");
        object = gdx::Host.Objects.Global(input_name);
        bind = gdx::Host.Objects.Method.Lookup(input_name, method_name, kHash);
        action = gdx::Host.Strings.Intern.UTF8("jump");
        gdx::variant_ptr_destructors[gdx::variant_type::string_name](&input_name);
        gdx::variant_ptr_destructors[gdx::variant_type::string_name](&method_name);
        if (input.is_null() || object == nullptr || bind == nullptr) {
            std::fprintf(stderr, "Input.is_action_pressed is not available\n");
            std::exit(1);
        }
        gdx::StringName scene_name = gdx::Host.Strings.Intern.UTF8("PackedScene");
        gdx::StringName node_name = gdx::Host.Strings.Intern.UTF8("Node");
        gdx::StringName pack_name = gdx::Host.Strings.Intern.UTF8("pack");
        scene_object = gdx::Host.Objects.Make(scene_name);
        node_object = gdx::Host.Objects.Make(node_name);
        pack_bind = gdx::Host.Objects.Method.Lookup(scene_name, pack_name, kPackHash);
        for (gdx::StringName* name : {&scene_name, &node_name, &pack_name}) {
            gdx::variant_ptr_destructors[gdx::variant_type::string_name](name);
        }
        scene = gd::PackedScene(scene_object);
        node = gd::Node(node_object);
        if (scene.is_null() || node.is_null() || pack_bind == nullptr) {
            std::fprintf(stderr, "PackedScene.pack is not available\n");
            std::exit(1);
        }
    }
    ~InputSession() {
        gd::gdextension::Host.Objects.Unsafe.Free(node_object);
        gd::gdextension::Host.Objects.Unsafe.Free(scene_object);
        gd::gdextension::variant_ptr_destructors[gd::gdextension::variant_type::string_name](
            &action);
    }
};

inline InputSession& Input() {
    static InputSession session;
    return session;
}

} // namespace bench
