// A stand-in engine running the library through its own start-up, with a scene tree: nodes are
// made by the engine, put under the root window and reached through the generated wrappers.
#pragma once

#include "core/scene.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/ring/ring.h"
#include "startup/startup.h"
#include "support/engine_session.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TreeFixture : public testing::Test {
protected:
    void SetUp() override { Start(fakeengine::Options{}); }
    void TearDown() override { Stop(); }

    void Start(fakeengine::Options options) {
        session = std::make_unique<fakeengine::testing::Session>(std::move(options));
        BeforeLoad();
        // Each test is a fresh load of the library: what an earlier session in this process
        // started or finished is forgotten; the hooks in place (the library's own and any the
        // test set) stay. The wrappers link at the levels as at load, so classes register once
        // the engine classes are linked.
        const gd::startup::Hooks hooks = gd::startup::GetHooks();
        gd::startup::ResetForTesting();
        gd::startup::GetHooks() = hooks;
        gd::linking::Install();
        ASSERT_TRUE(session->load(&gd::gdextension::gd_extension_init));
        session->initialize();
        session->start();
    }
    // Runs between the engine's making and the library's load: the library links its methods at
    // load, so a behaviour a test gives the engine must be in place by then.
    virtual void BeforeLoad() {}
    void Stop() {
        if (!session) {
            return;
        }
        session->finish();
        session->deinitialize();
        session->unload();
        EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
        EXPECT_TRUE(session->leaks().empty()) << testing::PrintToString(session->leaks());
        session.reset();
    }

    fakeengine::Engine& engine() { return session->engine(); }

    // Calls without a result wait in the deferred-call ring until the frame ends; a test reading
    // the engine's state right after the game acted runs them first, as the frame would.
    static void Settle() { gd::ring::FlushBeforeCall(); }

    // A new engine object of the class, named, under `parent` (the root window when null).
    fakeengine::Object* Add(std::string_view class_name, std::u32string_view name,
                            fakeengine::Object* parent = nullptr) {
        fakeengine::ClassInfo* cls = engine().find_class(class_name);
        EXPECT_NE(cls, nullptr) << class_name;
        fakeengine::Object* node = engine().construct(*cls, "tree test");
        engine().scene->set_name(node, name);
        engine().scene->add_child(parent != nullptr ? parent : session->root(), node, false, 0);
        return node;
    }
    // A node not in any tree; the test frees it.
    fakeengine::Object* Loose(std::string_view class_name) {
        return engine().construct(*engine().find_class(class_name), "tree test");
    }
    void Free(fakeengine::Object* object) { engine().destroy_object(object, "tree test"); }

    // Emits an engine signal on the object, as the engine does, with no argument or one text.
    void Emit(fakeengine::Object* object, std::string_view signal) { EmitText(object, signal, {}); }
    void EmitText(fakeengine::Object* object, std::string_view signal,
                  std::optional<std::u32string> text) {
        const fakeengine::ClassInfo* object_class = engine().find_class("Object");
        const fakeengine::ApiMethod* description =
            engine().api.find_method(*object_class->api, "emit_signal");
        const fakeengine::MethodBind* bind =
            engine().method_bind("Object", "emit_signal", description->hash, "tree test");
        fakeengine::Variant name{};
        fakeengine::variant_set_name(name, fakeengine::from_utf8(signal));
        fakeengine::Variant argument{};
        std::vector<const fakeengine::Variant*> arguments = {&name};
        if (text) {
            fakeengine::variant_set_text(argument, *text, "tree test");
            arguments.push_back(&argument);
        }
        fakeengine::Variant result{};
        gd::gdextension::CallError error{};
        engine().call(*bind, object, arguments, result, error);
        fakeengine::variant_destroy(result, "tree test");
        fakeengine::variant_destroy(argument, "tree test");
        fakeengine::variant_destroy(name, "tree test");
    }
    // An engine method of `object` through its method bind, as the engine's own callers make it;
    // the arguments are destroyed after the call and the result is the caller's.
    fakeengine::Variant CallEngine(fakeengine::Object* object, std::string_view class_name,
                                   std::string_view method,
                                   std::vector<fakeengine::Variant> arguments = {}) {
        const fakeengine::ClassInfo* owner = engine().find_class(class_name);
        const fakeengine::ApiMethod* description = engine().api.find_method(*owner->api, method);
        EXPECT_NE(description, nullptr) << method;
        const fakeengine::MethodBind* bind =
            engine().method_bind(class_name, method, description->hash, "tree test");
        std::vector<const fakeengine::Variant*> pointers;
        for (const fakeengine::Variant& argument : arguments) {
            pointers.push_back(&argument);
        }
        fakeengine::Variant result{};
        gd::gdextension::CallError error{};
        engine().call(*bind, object, pointers, result, error);
        EXPECT_EQ(error.type, gd::gdextension::call_error::ok) << method;
        for (fakeengine::Variant& argument : arguments) {
            fakeengine::variant_destroy(argument, "tree test");
        }
        return result;
    }
    // The method `name` the library registered for the class of `object`.
    const fakeengine::ExtensionMethod& Registered(const fakeengine::Object* object,
                                                  std::string_view name) {
        const fakeengine::ExtensionMethod* method =
            session->registered_class(object->instance_class->name)->find_method(name);
        EXPECT_NE(method, nullptr) << name;
        static const fakeengine::ExtensionMethod none{};
        return method != nullptr ? *method : none;
    }
    // A registered method through its variant call; the arguments are destroyed after it.
    fakeengine::Variant VariantCall(fakeengine::Object* object, std::string_view method,
                                    std::vector<fakeengine::Variant> arguments,
                                    gd::gdextension::CallError& error) {
        const fakeengine::ExtensionMethod& registered = Registered(object, method);
        std::vector<gd::gdextension::ConstVariantPtr> pointers;
        for (const fakeengine::Variant& argument : arguments) {
            pointers.push_back(&argument);
        }
        fakeengine::Variant result{};
        error = {};
        if (registered.call != nullptr) {
            registered.call(registered.user_data, object->instance, pointers.data(),
                            static_cast<gd::gdextension::Int>(pointers.size()), &result, &error);
        }
        for (fakeengine::Variant& argument : arguments) {
            fakeengine::variant_destroy(argument, "tree test");
        }
        return result;
    }
    // The same through its pointer call, arguments and result in their native forms.
    void PtrCall(fakeengine::Object* object, std::string_view method,
                 std::vector<const void*> arguments, void* result) {
        const fakeengine::ExtensionMethod& registered = Registered(object, method);
        if (registered.ptrcall != nullptr) {
            registered.ptrcall(registered.user_data, object->instance, arguments.data(), result);
        }
    }
    static fakeengine::Variant Text(std::u32string text) {
        fakeengine::Variant out{};
        fakeengine::variant_set_text(out, std::move(text), "tree test");
        return out;
    }
    static fakeengine::Variant NameOf(std::u32string_view text) {
        fakeengine::Variant out{};
        fakeengine::variant_set_name(out, text);
        return out;
    }
    static fakeengine::Variant ObjectOf(fakeengine::Object* object) {
        fakeengine::Variant out{};
        fakeengine::variant_set_object(out, object);
        return out;
    }
    // Object.get and Object.set by name, as scene files and the inspector reach properties.
    fakeengine::Variant GetProperty(fakeengine::Object* object, std::u32string_view name) {
        return CallEngine(object, "Object", "get", {NameOf(name)});
    }
    void SetProperty(fakeengine::Object* object, std::u32string_view name,
                     fakeengine::Variant value) {
        std::vector<fakeengine::Variant> arguments;
        arguments.push_back(NameOf(name));
        arguments.push_back(value);
        fakeengine::Variant result = CallEngine(object, "Object", "set", std::move(arguments));
        fakeengine::variant_destroy(result, "tree test");
    }

    std::size_t Connections(const fakeengine::Object* object) const {
        return object->connections.size();
    }

    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "error") {
                errors.push_back(entry.description + " " + entry.message);
            }
        }
        return errors;
    }

    std::unique_ptr<fakeengine::testing::Session> session;
};

using support::AbortOf;
