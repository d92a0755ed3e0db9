// The stand-in engine with the library loaded and linked, and Input.is_action_pressed answering
// its `exact` argument: the engine call that the engine-call and wrapper-value benchmarks make
// through the library and with raw layouts.
#pragma once

#include "classdb/Input/Input.h"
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

    InputSession() {
        namespace gdx = gd::gdextension;
        session.engine().define(
            "Input", "is_action_pressed", kHash,
            [](fakeengine::MethodCall& call) { call.return_boolean(call.boolean(1)); });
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
    }
    ~InputSession() {
        gd::gdextension::variant_ptr_destructors[gd::gdextension::variant_type::string_name](
            &action);
    }
};

inline InputSession& Input() {
    static InputSession session;
    return session;
}

} // namespace bench
