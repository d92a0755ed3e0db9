// The user-interface tests' engine: a throw-away project folder, the tiny extension loaded and the
// tree started, engine values the test owns, and a recorder of signal emissions.
#pragma once

#include "core/resources.h"
#include "core/variant_ops.h"
#include "testing.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace ui_test {

namespace fs = std::filesystem;
namespace gdx = gd::gdextension;
using fakeengine::Object;
using fakeengine::Variant;

// One engine value the test owns.
class Owned {
public:
    explicit Owned(Variant value) : value_(value) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { fakeengine::variant_destroy(value_, "ui test"); }
    const Variant* operator&() const noexcept { return &value_; }
    const Variant& get() const noexcept { return value_; }

private:
    Variant value_{};
};

inline Variant Name(std::u32string_view text) {
    Variant value{};
    fakeengine::variant_set_name(value, text);
    return value;
}
inline Variant Text(std::u32string text) {
    Variant value{};
    fakeengine::variant_set_text(value, std::move(text), "ui test");
    return value;
}
inline Variant Flag(bool flag) {
    Variant value{};
    fakeengine::variant_set_boolean(value, flag);
    return value;
}
inline Variant Number(std::int64_t number) {
    Variant value{};
    fakeengine::variant_set_integer(value, number);
    return value;
}
inline Variant Real(double number) {
    Variant value{};
    fakeengine::variant_set_real(value, number);
    return value;
}
inline Variant Node(Object* node) {
    Variant value{};
    fakeengine::variant_set_object(value, node);
    return value;
}

// The text of an engine value, as the engine prints it.
inline std::string Print(const Variant& value) {
    return fakeengine::to_utf8(fakeengine::variant_stringify(value, "ui test"));
}

class UiTest : public ::testing::Test {
protected:
    UiTest() {
        project = fs::temp_directory_path() /
                  ("ui_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(project);
        fs::create_directories(project);
        Write("project.godot", "[application]\n\nconfig/name=\"ui\"\n");
    }
    // Runs after the test body's own values are gone, so only the engine's leaks are left.
    void TearDown() override {
        if (session != nullptr && running) {
            Stop();
        }
        if (session != nullptr) {
            CheckLeaks();
        }
    }
    void CheckLeaks() { EXPECT_TRUE(session->leaks().empty()) << session->leaks().front(); }
    ~UiTest() override {
        session.reset();
        std::error_code error;
        fs::remove_all(project, error);
    }

    void Write(const std::string& name, const std::string& text) {
        fs::create_directories((project / name).parent_path());
        std::ofstream(project / name, std::ios::binary) << text;
    }

    // Starts the engine over the project, running `scene` when one is given.
    void Start(std::string scene = {}, std::string input_script = {}) {
        session.reset();
        fakeengine::Options options;
        options.project_dir = project.string();
        options.scene = std::move(scene);
        options.input_script = std::move(input_script);
        session = std::make_unique<fakeengine::testing::Session>(options);
        ASSERT_EQ(session->load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
        // What loading the tiny extension records is the lifecycle tests' business.
        startup_failures = session->failures().size();
        session->initialize();
        session->start();
        running = true;
    }
    // The failures recorded since the start.
    std::vector<std::string> Failures() const {
        std::vector<std::string> all = session->failures();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(startup_failures, all.size())),
                all.end()};
    }
    // Ends the run; every failure fails the test unless `expect_failures`.
    void Stop(bool expect_failures = false) {
        for (Object* node : made) {
            if (session->engine().objects.alive(node)) {
                session->engine().destroy_object(node, "ui test");
            }
        }
        made.clear();
        session->finish();
        session->deinitialize();
        session->unload();
        running = false;
        if (!expect_failures) {
            EXPECT_TRUE(Failures().empty()) << Failures().front();
        }
    }
    fakeengine::Engine& engine() { return session->engine(); }

    // A new node of the engine class under `parent` (the root when null).
    Object* Add(const char* class_name, const char* name, Object* parent = nullptr) {
        Object* node = engine().construct(*engine().find_class(class_name), "ui test");
        Owned node_name(Name(fakeengine::from_utf8(name)));
        Call(node, "set_name", {&node_name});
        Owned child(Node(node));
        Call(parent != nullptr ? parent : session->root(), "add_child", {&child});
        return node;
    }
    // A node outside the tree, freed at the end unless the test frees it.
    Object* Make(const char* class_name) {
        Object* node = engine().construct(*engine().find_class(class_name), "ui test");
        made.push_back(node);
        return node;
    }

    // Calls a described method; the result's text ("" for Nil).
    std::string Call(Object* self, std::string_view method,
                     std::initializer_list<const Variant*> arguments = {}) {
        Variant result = session->call(self, method, arguments);
        std::string text = result.type == fakeengine::Nil ? "" : Print(result);
        fakeengine::variant_destroy(result, "ui test");
        return text;
    }
    // Object.get of a property, printed.
    std::string Get(Object* self, std::u32string_view property) {
        Owned name(Name(property));
        return Call(self, "get", {&name});
    }

    // Records every emission of `signal` on `node` as "label(arguments)" in `events`.
    void Listen(Object* node, std::u32string_view signal, std::string label = {}) {
        auto& tap = taps.emplace_back();
        tap.events = &events;
        tap.label = label.empty() ? fakeengine::to_utf8(std::u32string(signal)) : label;
        gdx::CallableCustomInfo2 info{};
        info.callable_user_data = &tap;
        info.token = &engine().extension;
        info.call = [](void* data, const gdx::ConstVariantPtr* arguments, gdx::Int count,
                       gdx::VariantPtr result, gdx::CallError* error) {
            auto* seen = static_cast<Tap*>(data);
            std::string line = seen->label + "(";
            for (gdx::Int i = 0; i < count; ++i) {
                line += (i > 0 ? ", " : "") + Print(fakeengine::as_variant(arguments[i]));
            }
            seen->events->push_back(line + ")");
            *static_cast<Variant*>(result) = Variant{};
            error->type = gdx::call_error::ok;
        };
        Variant callable{};
        callable.type = fakeengine::CallableType;
        session->function<gdx::function::callable_custom_create2>("callable_custom_create2")(
            callable.data, &info);
        Owned held(callable);
        Owned name(Name(signal));
        Call(node, "connect", {&name, &held});
    }

    // Engine errors logged since the start, their descriptions.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "error") {
                errors.push_back(entry.description);
            }
        }
        return errors;
    }

    struct Tap {
        std::vector<std::string>* events = nullptr;
        std::string label;
    };
    fs::path project;
    std::unique_ptr<fakeengine::testing::Session> session;
    bool running = false;
    std::size_t startup_failures = 0;
    std::deque<Tap> taps;
    std::vector<std::string> events;
    std::vector<Object*> made;
};

} // namespace ui_test
