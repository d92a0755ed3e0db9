// The scene tests' fixture: an engine session around a probe extension whose node class records
// every notification and virtual call it receives, and calls of engine methods by name with
// owned variant arguments.
#pragma once

#include "core/scene.h"
#include "testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace scene_test {

namespace gdx = gd::gdextension;
using fakeengine::Object;
using fakeengine::Variant;

// One engine value owned by the test, destroyed with it.
class Value {
public:
    Value() = default;
    explicit Value(Variant value) : value_(value) {}
    Value(Value&& other) noexcept : value_(std::exchange(other.value_, Variant{})) {}
    Value& operator=(Value&& other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Value() { fakeengine::variant_destroy(value_, "scene test"); }

    const Variant& get() const noexcept { return value_; }
    Object* object() const { return fakeengine::variant_object(value_); }
    bool boolean() const { return value_.type == fakeengine::Bool && value_.as<bool>(); }
    std::int64_t integer() const {
        return value_.type == fakeengine::Int ? value_.as<std::int64_t>() : -1;
    }
    double real() const { return value_.type == fakeengine::Float ? value_.as<double>() : -1; }
    std::string text() const {
        return fakeengine::to_utf8(fakeengine::variant_stringify(value_, "scene test"));
    }
    // The objects of an Array value.
    std::vector<Object*> objects() const {
        std::vector<Object*> result;
        if (value_.type == fakeengine::ArrayType) {
            auto* array = fakeengine::array_value(value_.data, "scene test");
            for (const Variant& element : array->shared->elements) {
                result.push_back(fakeengine::variant_object(element));
            }
        }
        return result;
    }

private:
    Variant value_{};
};

inline Value Name(std::u32string_view text) {
    Variant value{};
    fakeengine::variant_set_name(value, text);
    return Value(value);
}
inline Value Text(std::u32string text) {
    Variant value{};
    fakeengine::variant_set_text(value, std::move(text), "scene test");
    return Value(value);
}
inline Value Path(std::u32string text) {
    Variant value{};
    value.type = fakeengine::NodePathType;
    fakeengine::node_path_make(value.data, std::move(text), "scene test");
    return Value(value);
}
inline Value Int(std::int64_t number) {
    Variant value{};
    fakeengine::variant_set_integer(value, number);
    return Value(value);
}
inline Value Real(double number) {
    Variant value{};
    fakeengine::variant_set_real(value, number);
    return Value(value);
}
inline Value Bool(bool flag) {
    Variant value{};
    fakeengine::variant_set_boolean(value, flag);
    return Value(value);
}
inline Value Node(Object* object) {
    Variant value{};
    fakeengine::variant_set_object(value, object);
    return Value(value);
}

// What the probe extension saw, as "name:event" texts in order.
std::vector<std::string>& Events();
// Nodes of class Probe record these virtuals when overridden: _ready, _enter_tree, _exit_tree,
// _process, _physics_process, _input. Set before the first instance asks.
struct ProbeVirtuals {
    bool process = true;
    bool physics_process = false;
    bool input = false;
    bool shortcut_input = false;
    bool unhandled_input = false;
    std::string handle_at; // the probe of that name marks input handled in the first stage it gets
};
ProbeVirtuals& Virtuals();
gdx::Bool ProbeEntry(gdx::InterfaceGetProcAddress, gdx::ClassLibraryPtr, gdx::Initialization*);

class SceneTest : public ::testing::Test {
protected:
    explicit SceneTest(fakeengine::Options options = {}) : session(std::move(options)) {}

    void SetUp() override {
        Events().clear();
        ASSERT_TRUE(session.load(&ProbeEntry));
        session.initialize();
    }
    void TearDown() override {
        session.finish();
        session.deinitialize();
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
        EXPECT_TRUE(session.leaks().empty()) << testing::PrintToString(session.leaks());
    }

    fakeengine::Engine& engine() { return session.engine(); }
    fakeengine::Scene& scene() { return *session.engine().scene; }

    // A new object of an engine or extension class, named when a name is given.
    Object* Make(std::string_view class_name, std::u32string_view name = {}) {
        fakeengine::ClassInfo* cls = engine().find_class(class_name);
        EXPECT_NE(cls, nullptr) << class_name;
        Object* object = cls != nullptr ? engine().construct(*cls, "scene test") : nullptr;
        if (object != nullptr && !name.empty()) {
            Call(object, "set_name", Text(std::u32string(name)));
        }
        return object;
    }

    // Calls an engine method by name through the method bind the library would get.
    template <class... Arguments>
    Value Call(Object* self, std::string_view method, Arguments&&... arguments) {
        const fakeengine::ClassInfo* native = self->cls->native();
        const fakeengine::ApiMethod* description = engine().api.find_method(*native->api, method);
        EXPECT_NE(description, nullptr) << method;
        if (description == nullptr) {
            return Value();
        }
        const fakeengine::MethodBind* bind =
            engine().method_bind(native->name, method, description->hash, "scene test");
        std::vector<const Variant*> pointers = {&arguments.get()...};
        Variant result{};
        gdx::CallError error{};
        engine().call(*bind, self, pointers, result, error);
        EXPECT_EQ(error.type, gdx::call_error::ok) << method;
        return Value(result);
    }

    std::string NameOf(const Object* node) {
        const fakeengine::NodeState* state = scene().find(node);
        return state != nullptr ? fakeengine::to_utf8(state->name) : "<not a node>";
    }

    // Engine error lines logged since the start, descriptions only.
    std::vector<std::string> Errors() {
        std::vector<std::string> errors;
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.kind == "error") {
                errors.push_back(entry.description);
            }
        }
        return errors;
    }

    fakeengine::testing::Session session;
};

// A started tree under its root window, and a branch A: B (D), C of one class to put in it.
class TreeWithBranch : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        session.start();
        root = scene().root();
        ASSERT_NE(root, nullptr);
    }
    // Not yet in the tree.
    void MakeBranch(std::string_view class_name) {
        a = Make(class_name, U"A");
        b = Make(class_name, U"B");
        c = Make(class_name, U"C");
        d = Make(class_name, U"D");
        Call(b, "add_child", Node(d));
        Call(a, "add_child", Node(b));
        Call(a, "add_child", Node(c));
    }

    Object* root = nullptr;
    Object *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

} // namespace scene_test
