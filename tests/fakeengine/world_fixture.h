// A started stand-in engine for the 3D world tests: nodes under the root, resources held for the
// test, calls by name whose values are destroyed at the end, and the failure and leak checks.
#pragma once

#include "core/node3d.h"
#include "testing.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace world_test {

using fakeengine::Object;
using fakeengine::Variant;
using fakeengine::Vec3;

// Runs each test against its own started session: SetUp loads the extension library and starts the
// engine, the test builds nodes and resources and calls engine methods by name, and TearDown
// releases what was made and then checks for failures and leaks. Arguments and results of call are
// both put in pool_, so a test can use a returned value until TearDown without destroying it.
// Nodes made outside the tree are tracked apart in loose_, since no parent owns them.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // load_library gives an error text, empty on success. The ASSERT leaves SetUp on failure,
        // so the session is not started and googletest skips the test body.
        ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
        session.initialize();
        session.start();
    }
    void TearDown() override {
        // Loose nodes and pooled values go first, while the engine is still running to destroy
        // them.
        free_loose();
        for (Variant& value : pool_) {
            fakeengine::variant_destroy(value, "test");
        }
        pool_.clear();
        session.finish();
        session.deinitialize();
        session.unload();
        // Read only after unload, so failures recorded during shutdown count against the test too.
        // The streamed front() is evaluated only when the check fails, that is, when the list has
        // an entry.
        const auto failures = session.failures();
        EXPECT_TRUE(failures.empty()) << failures.front();
        const auto leaks = session.leaks();
        EXPECT_TRUE(leaks.empty()) << leaks.front();
    }

    fakeengine::Engine& engine() { return session.engine(); }
    Object* root() { return session.root(); }

    // A new node of the class, named, under `parent` (the root when null); outside the tree when
    // `parent` is `outside`.
    Object* node(const char* class_name, const char* name, Object* parent = nullptr) {
        // The result of find_class is dereferenced at once, so class_name must be a class the
        // engine knows.
        Object* made = engine().construct(*engine().find_class(class_name), "test");
        call(made, "set_name", {text(name)});
        if (parent != outside_marker()) {
            Variant child{};
            fakeengine::variant_set_object(child, made);
            call(parent != nullptr ? parent : root(), "add_child", {child});
        } else {
            loose_.push_back(made);
        }
        return made;
    }
    // Address 1 is only compared, never dereferenced. It has to differ from null, which already
    // means the root.
    static Object* outside_marker() { return reinterpret_cast<Object*>(1); }

    // A new reference-counted object, held until the test ends.
    Object* resource(const char* class_name) {
        Object* made = engine().construct(*engine().find_class(class_name), "test");
        Variant holder{};
        fakeengine::variant_set_object(holder, made);
        pool_.push_back(holder);
        return made;
    }

    Variant call(Object* self, std::string_view method, std::vector<Variant> arguments = {}) {
        std::vector<const Variant*> pointers;
        for (Variant& argument : arguments) {
            // The pool takes over the argument as it is, so one Variant must not be passed to two
            // calls, nor a result passed on directly: it would be pooled twice and destroyed
            // twice. Use copy for that.
            pool_.push_back(argument);
            pointers.push_back(&pool_.back());
        }
        Variant result = call_list(self, method, pointers);
        pool_.push_back(result);
        return result;
    }

    // A copy of a value a call gave, to pass to another call (each call owns its arguments).
    static Variant copy(const Variant& value) {
        Variant result{};
        fakeengine::variant_copy(result, value, "test");
        return result;
    }
    // The value belongs to no pool until it is handed to call; one that is built and never passed
    // is not destroyed by TearDown.
    Variant text(const char* value) {
        Variant result{};
        fakeengine::variant_set_text(result, fakeengine::from_utf8(value), "test");
        return result;
    }
    static Variant vec(double x, double y, double z) {
        Variant result{};
        fakeengine::make_vec3(result, {x, y, z});
        return result;
    }
    static Variant real(double value) {
        Variant result{};
        fakeengine::variant_set_real(result, value);
        return result;
    }
    static Variant integer(std::int64_t value) {
        Variant result{};
        fakeengine::variant_set_integer(result, value);
        return result;
    }
    static Variant flag(bool value) {
        Variant result{};
        fakeengine::variant_set_boolean(result, value);
        return result;
    }
    static Variant object(Object* value) {
        Variant result{};
        fakeengine::variant_set_object(result, value);
        return result;
    }
    Vec3 vector_of(Object* self, std::string_view method, std::vector<Variant> arguments = {}) {
        // Starts at -999 on each axis so that a result never written stands out in a comparison.
        Vec3 result{-999, -999, -999};
        fakeengine::read_vec3(call(self, method, std::move(arguments)), result);
        return result;
    }
    bool boolean_of(Object* self, std::string_view method) {
        const Variant value = call(self, method);
        // Any result that is not a Bool reads as false, including the empty one call_list returns
        // for an unknown method.
        return value.type == fakeengine::Bool && value.as<bool>();
    }
    double real_of(Object* self, std::string_view method) {
        const Variant value = call(self, method);
        // Only a Float is accepted: an integer result also gives -999.
        return value.type == fakeengine::Float ? value.as<double>() : -999;
    }
    Object* object_of(Object* self, std::string_view method) {
        return fakeengine::variant_object(call(self, method));
    }
    // The error lines the engine logged, in order.
    std::vector<std::string> errors() {
        std::vector<std::string> found;
        for (const auto& entry : session.log()) {
            if (entry.kind == "error") {
                found.push_back(entry.description);
            }
        }
        return found;
    }
    // Frees the nodes a test made outside the tree.
    void free_loose() {
        for (Object* loose : loose_) {
            // A test may already have destroyed the node, so only those still alive are destroyed
            // here.
            if (engine().objects.alive(loose)) {
                engine().destroy_object(loose, "test");
            }
        }
        loose_.clear();
    }

    fakeengine::testing::Session session;

private:
    Variant call_list(Object* self, std::string_view method,
                      const std::vector<const Variant*>& arguments) {
        const fakeengine::ClassInfo* native = self->cls->native();
        const fakeengine::ApiMethod* description = engine().api.find_method(*native->api, method);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. An unknown method fails the test by name, and the early return below keeps the
        // null description from being read.
        EXPECT_NE(description, nullptr) << method;
        Variant result{};
        if (description == nullptr) {
            return result;
        }
        // The bind is looked up by the hash from the API description as well as by class and
        // method name.
        const fakeengine::MethodBind* bind =
            engine().method_bind(native->name, method, description->hash, "test");
        gd::gdextension::CallError error{};
        engine().call(*bind, self, arguments, result, error);
        return result;
    }
    std::deque<Variant> pool_; // a deque keeps the addresses calls were given
    std::vector<Object*> loose_;
};

} // namespace world_test
