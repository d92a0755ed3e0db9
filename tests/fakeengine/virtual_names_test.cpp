// The name the engine hands to a virtual call: the virtual's own name, alive for the call, lent
// and not given, so calls leave no reference behind and a library that destroys it is caught.
#include "core/classdb.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::testing::Session;

// What the hand-made class below saw, and whether it misbehaves by destroying the name.
struct Seen {
    std::vector<std::string> names; // as read during each call; "" for a name not alive
    bool destroy_lent_name = false;
};
Seen& seen() {
    static Seen state;
    return state;
}

struct Instance {
    void* object = nullptr;
};

// The running test's session and the two class names it made, for the class's callbacks.
struct Current {
    Session* session = nullptr;
    void* base = nullptr;
    void* cls = nullptr;
};
Current current;

template <class F>
F get(const char* name) {
    return current.session->function<F>(name);
}

void* base_name() {
    return &current.base;
}
void* class_name() {
    return &current.cls;
}

void* create(void*, gdx::Bool) {
    void* object = get<fn::classdb_construct_object2>("classdb_construct_object2")(base_name());
    auto* instance = new Instance{object};
    get<fn::object_set_instance>("object_set_instance")(object, class_name(), instance);
    return object;
}

void free_instance(void*, void* instance) {
    delete static_cast<Instance*>(instance);
}

void* virtual_data(void*, gdx::ConstStringNamePtr name, std::uint32_t) {
    return fakeengine::name_utf8(name, "test") == "_process" ? &seen() : nullptr;
}

void call_virtual(void*, gdx::ConstStringNamePtr name, void*, const gdx::ConstTypePtr*,
                  gdx::TypePtr) {
    bool valid = false;
    fakeengine::NameEntry* entry = fakeengine::Engine::current()->names.check(
        *static_cast<void* const*>(name), "test", &valid);
    seen().names.push_back(valid && entry != nullptr ? entry->utf8 : std::string());
    if (seen().destroy_lent_name) {
        // A library's fault: the name was only lent for the call.
        get<fn::variant_get_ptr_destructor>("variant_get_ptr_destructor")(
            gdx::variant_type::string_name)(const_cast<void*>(name));
    }
}

class LentVirtualNames : public ::testing::Test {
protected:
    void SetUp() override {
        current.session = &session;
        fakeengine::name_make(&current.base, U"Node");
        fakeengine::name_make(&current.cls, U"LentNameNode");
        seen() = Seen{};
        gdx::ClassCreationInfo5 info{};
        info.is_exposed = 1;
        info.create_instance = &create;
        info.free_instance = &free_instance;
        info.get_virtual_call_data = &virtual_data;
        info.call_virtual_with_data = &call_virtual;
        session.function<fn::classdb_register_extension_class5>(
            "classdb_register_extension_class5")(library(), class_name(), base_name(), &info);
        ASSERT_NE(session.registered_class("LentNameNode"), nullptr);
        object = session.engine().construct(*session.engine().find_class("LentNameNode"), "test");
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        session.function<fn::object_destroy>("object_destroy")(object);
        session.function<fn::classdb_unregister_extension_class>(
            "classdb_unregister_extension_class")(library(), class_name());
        for (void* name : {current.base, current.cls}) {
            session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
        }
        current = Current{};
        EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
    }
    void* library() { return &session.engine().extension; }
    bool process() {
        double delta = 1.0 / 60.0;
        const void* arguments[] = {&delta};
        return fakeengine::call_virtual(*object, "_process", arguments, nullptr);
    }
    bool failed_with(std::string_view text) {
        for (const std::string& message : session.failures()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    Session session;
    fakeengine::Object* object = nullptr;
};

TEST_F(LentVirtualNames, EveryCallReadsTheVirtualsNameAndLeavesNoReference) {
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(process());
    }
    EXPECT_EQ(seen().names, (std::vector<std::string>{"_process", "_process", "_process"}));
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    // No reference is left on "_process": the leak check after the class is gone shows it.
}

TEST_F(LentVirtualNames, ALibraryThatDestroysTheLentNameIsCaughtAtOnce) {
    ASSERT_TRUE(process());
    ASSERT_TRUE(session.failures().empty()) << session.failures().front();
    seen().destroy_lent_name = true;
    ASSERT_TRUE(process());
    EXPECT_TRUE(failed_with("destroying the static StringName \"_process\""));
    // The engine's own name survives the misuse: the next call still reads it.
    session.clear_failures();
    seen().destroy_lent_name = false;
    ASSERT_TRUE(process());
    EXPECT_EQ(seen().names.back(), "_process");
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace
