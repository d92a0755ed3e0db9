// The wrappers generated from the committed description: they compile, carry the class facts,
// and call the engine through the seam with the engine's pointer-call encoding.
#include "api/all_classes.h"
#include "api/builtin_methods.h"
#include "api/classes.h"
#include "api/utility_functions.h"
#include "internal/classcall.h"
#include "internal/threadsafe/threadcheck.h"
#include "support/made_up_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace {

using support::MadeUpName;
using support::MadeUpString;

template <typename Item, typename List>
struct Contains;

template <typename Item, typename... Types>
struct Contains<Item, gd::internal::TypeList<Types...>>
    : std::bool_constant<(std::is_same_v<Item, Types> || ...)> {};

// Class facts and virtual signatures are compile-time data the class registration checks.
static_assert(std::is_base_of_v<gd::Node, gd::Node3D>);
static_assert(std::is_base_of_v<gd::Object, gd::Window>);
static_assert(std::is_base_of_v<gd::internal::EngineObject, gd::Object>);
static_assert(std::is_base_of_v<gd::ObjectBase, gd::Object>);
// Every class is its own four-word reference type with a class test for the casts.
static_assert(std::is_same_v<gd::Node3D::Instance, gd::Node3D>);
static_assert(sizeof(gd::Node3D) == 32 && sizeof(gd::PackedScene) == 32);
static_assert(gd::Castable<gd::Node3D> && gd::Castable<gd::Object>);
static_assert(gd::Node3D::class_name == "Node3D" && gd::Node3D::parent_name == "Node");
static_assert(gd::FileAccess::is_refcounted && !gd::Node::is_refcounted);
static_assert(gd::EditorPlugin::is_editor_only && !gd::Node::is_editor_only);
static_assert(std::is_same_v<gd::Node::Virtuals::virtual_process::Signature, void(float)>);
static_assert(gd::Node::Virtuals::virtual_physics_process::operation == "PhysicsProcess");
static_assert(std::is_same_v<gd::MainLoop::Virtuals::virtual_process::Signature, bool(float)>);
static_assert(std::is_same_v<gd::Node::Virtuals::virtual_input::Signature, void(gd::InputEvent)>);
// Its argument is described without completing InputEvent: an Object of that engine class.
static_assert(gd::Node::Virtuals::virtual_input::argument_types.size() == 1 &&
              gd::Node::Virtuals::virtual_input::argument_types[0] == 24 &&
              gd::Node::Virtuals::virtual_input::argument_classes[0] == "InputEvent");
static_assert(Contains<gd::Node::Virtuals::virtual_ready, gd::Node3D::Virtuals::All>::value);
static_assert(!Contains<gd::Node::Virtuals::virtual_ready, gd::Node3D::Virtuals::Own>::value);
static_assert(Contains<gd::CanvasItem::Virtuals::virtual_draw, gd::Control::Virtuals::All>::value);
static_assert(gd::Node::NOTIFICATION_READY == 13);
// Operations name their virtual as a typed null function pointer, inherited by derived classes.
static_assert(std::is_same_v<decltype(gd::Node::Virtuals::Process), void (*const)(float)>);
static_assert(std::is_same_v<decltype(gd::Node3D::Virtuals::PhysicsProcess), void (*const)(float)>);
static_assert(std::is_same_v<decltype(gd::MainLoop::Virtuals::Process), bool (*const)(float)>);
static_assert(std::is_member_function_pointer_v<decltype(&gd::LineEdit::select_)>);
static_assert(std::is_member_function_pointer_v<decltype(&gd::OptionButton::select_)>);
static_assert(static_cast<std::int64_t>(gd::Node::InternalMode::INTERNAL_MODE_BACK) == 2);
static_assert(static_cast<std::int64_t>(gd::Object::ConnectFlags::CONNECT_DEFERRED |
                                        gd::Object::ConnectFlags::CONNECT_ONE_SHOT) == 5);
static_assert(gd::api::FindBuiltinMethod("Array", "size")->hash == 3173160232);
static_assert(gd::api::FindBuiltinType("Array")->constructor_count == 13);
static_assert(gd::api::FindBuiltinMethod("String", "nope") == nullptr);
static_assert(sizeof(gd::api::Variant) == 24 && sizeof(gd::api::Callable) == 16);
static_assert(sizeof(gd::api::Vector3) == 12 && alignof(gd::api::Vector3) == 4);
static_assert(gd::api::utility_functions.size() == 6);

// A stand-in for the engine's two entry points the seam uses, recording what it is given.
struct Recorded {
    gd::gdextension::MethodBindPtr bind = nullptr;
    gd::gdextension::ObjectPtr object = nullptr;
    std::vector<std::vector<std::uint8_t>> arguments; // copied during the call
};

// How many bytes of each argument the next call copies; the encoding fixes their widths.
std::vector<std::size_t> argument_sizes;

template <typename T>
T ArgumentAs(const Recorded& recorded, std::size_t index) {
    T value{};
    EXPECT_EQ(recorded.arguments.at(index).size(), sizeof(T));
    std::memcpy(&value, recorded.arguments.at(index).data(), sizeof(T));
    return value;
}

Recorded last;
std::vector<std::string> lookups;
std::int64_t next_result = 0;
void* next_object_result = nullptr;
std::size_t result_size = 8; // a flag result is one byte; everything else used here is eight
std::uint8_t flags[4096];

// Binds are addresses inside flags, one per distinct hash, so the test can tell them apart.
gd::gdextension::MethodBindPtr Lookup(std::string_view class_name, std::string_view method,
                                      std::int64_t hash) {
    lookups.push_back(std::string(class_name) + "." + std::string(method) + " " +
                      std::to_string(hash));
    return &flags[hash % sizeof flags];
}

void PtrCall(gd::gdextension::MethodBindPtr method, gd::gdextension::ObjectPtr object,
             const void* const* arguments, void* result) {
    last.bind = method;
    last.object = object;
    last.arguments.clear();
    for (std::size_t index = 0; index < argument_sizes.size(); ++index) {
        const auto* bytes = static_cast<const std::uint8_t*>(arguments[index]);
        last.arguments.emplace_back(bytes, bytes + argument_sizes[index]);
    }
    if (result != nullptr) {
        if (next_object_result != nullptr) {
            std::memcpy(result, &next_object_result, sizeof next_object_result);
        } else {
            std::memcpy(result, &next_result, result_size); // little-endian: low bytes first
        }
    }
}

gd::gdextension::ObjectPtr SingletonOf(std::string_view class_name) {
    lookups.push_back("singleton " + std::string(class_name));
    return reinterpret_cast<gd::gdextension::ObjectPtr>(0x5000);
}

class Seam : public ::testing::Test {
protected:
    void SetUp() override {
        // Object results are borrowed for the main thread's frame.
        gd::threadsafe::RecordMainThread();
        saved = gd::internal::engine_hooks;
        gd::internal::engine_hooks = {PtrCall, Lookup, SingletonOf};
        lookups.clear();
        last = {};
        argument_sizes.clear();
        result_size = 8;
        next_result = 0;
        next_object_result = nullptr;
    }
    void TearDown() override {
        // Leave every table unlinked again for the next test.
        gd::internal::engine_hooks.lookup = nullptr;
        gd::Object::Link();
        gd::Node::Link();
        gd::SceneTree::Link();
        gd::Engine::Link();
        gd::FileAccess::Link();
        gd::internal::engine_hooks = saved;
        gd::threadsafe::ForgetMainThread();
    }

    static gd::gdextension::ObjectPtr Address(std::uintptr_t value) {
        return reinterpret_cast<gd::gdextension::ObjectPtr>(value);
    }

    gd::internal::EngineHooks saved;
};

TEST_F(Seam, LinkAsksForEveryMethodByClassNameAndHash) {
    gd::Node::Link();
    ASSERT_EQ(lookups.size(), gd::Node::methods.size());
    EXPECT_EQ(lookups.front(), "Node.add_child 3863233950");
    for (const gd::internal::MethodEntry& entry : gd::Node::methods) {
        EXPECT_EQ(entry.bind, &flags[entry.hash % sizeof flags]) << entry.name;
    }
}

TEST_F(Seam, ArgumentsTravelInPointerCallEncoding) {
    gd::Node::Link();
    const gd::Node parent(Address(0x1000));
    const gd::Node child(Address(0x2000));
    // The engine reads an object as its pointer, a flag as one byte and an enum as 64 bits.
    argument_sizes = {8, 1, 8};
    parent.add_child(child, true);
    EXPECT_EQ(last.bind, &flags[3863233950 % sizeof flags]);
    EXPECT_EQ(last.object, Address(0x1000));
    EXPECT_EQ(ArgumentAs<void*>(last, 0), Address(0x2000));
    EXPECT_EQ(ArgumentAs<std::uint8_t>(last, 1), 1);
    EXPECT_EQ(ArgumentAs<std::int64_t>(last, 2), 0);
}

TEST_F(Seam, NarrowIntegersAndRealsWiden) {
    gd::Node::Link();
    gd::AnimationPlayer::Link();
    const gd::Node node(Address(0x1000));
    argument_sizes = {8, 1};
    node.set_multiplayer_authority(-7, false);
    EXPECT_EQ(ArgumentAs<std::int64_t>(last, 0), -7);
    EXPECT_EQ(ArgumentAs<std::uint8_t>(last, 1), 0);

    // A text goes as its engine value, by that value's address.
    const MadeUpName name(0x5a);
    const gd::AnimationPlayer player(Address(0x3000));
    argument_sizes = {8, 8, 8, 1};
    player.play(*name, 0.25, 2.0, true);
    EXPECT_EQ(last.arguments.at(0).at(0), 0x5a);
    EXPECT_EQ(ArgumentAs<double>(last, 1), 0.25);
    EXPECT_EQ(ArgumentAs<double>(last, 2), 2.0);
    EXPECT_EQ(ArgumentAs<std::uint8_t>(last, 3), 1);
    gd::internal::engine_hooks.lookup = nullptr;
    gd::AnimationPlayer::Link();
}

TEST_F(Seam, ResultsComeBackTyped) {
    gd::Object::Link();
    gd::SceneTree::Link();
    next_result = 1234567890123;
    EXPECT_EQ(gd::Object(Address(0x1000)).get_instance_id(), 1234567890123u);
    next_result = 1;
    argument_sizes = {8};
    result_size = 1;
    const MadeUpName method(0);
    EXPECT_TRUE(gd::Object(Address(0x1000)).has_method(*method));
    argument_sizes.clear();
    result_size = 8;

    next_result = 0;
    next_object_result = Address(0x4000);
    const gd::Window root = gd::SceneTree(Address(0x1000)).get_root();
    EXPECT_EQ(last.bind, &flags[1757182445 % sizeof flags]);
    EXPECT_EQ(root.engine_pointer(), Address(0x4000));
}

TEST_F(Seam, StaticMethodsAndSingletonsHaveNoReceiver) {
    gd::FileAccess::Link();
    gd::Engine::Link();
    next_result = 1;
    argument_sizes = {8};
    result_size = 1;
    const MadeUpString path(0);
    EXPECT_TRUE(gd::FileAccess::file_exists(*path));
    argument_sizes.clear();
    result_size = 8;
    EXPECT_EQ(last.object, nullptr);

    const gd::Engine engine = gd::Engine::singleton();
    EXPECT_EQ(lookups.back(), "singleton Engine");
    next_object_result = Address(0x6000);
    const gd::MainLoop loop = engine.get_main_loop();
    EXPECT_EQ(last.object, Address(0x5000));
    EXPECT_EQ(last.bind, &flags[1016888095 % sizeof flags]);
    EXPECT_EQ(loop.engine_pointer(), Address(0x6000));
}

TEST_F(Seam, NullReferenceAndUnlinkedMethodsAbortWithTheirNames) {
    gd::Node::Link();
    try {
        gd::Node().queue_free();
        FAIL() << "a null reference reached the engine";
    } catch (const gd::Abort& abort) {
        EXPECT_EQ(abort.what(), gd::internal::kInvalidReference);
    }
    EXPECT_EQ(last.bind, nullptr);

    gd::internal::engine_hooks.lookup = nullptr;
    gd::Node::Link();
    try {
        gd::Node(Address(0x1000)).queue_free();
        FAIL() << "an unlinked method reached the engine";
    } catch (const gd::Abort& abort) {
        EXPECT_STREQ(abort.what(), "Node.queue_free is not linked to the engine");
    }
    EXPECT_EQ(last.bind, nullptr);
}

// Before the engine's call entry is set (or after it is taken back at unload), a call of a linked
// method stops with that method's name whichever way it would travel, and nothing is called.
TEST_F(Seam, ALinkedMethodCalledWithoutTheEnginesCallEntryAbortsWithItsName) {
    gd::Node::Link();
    gd::internal::engine_hooks.ptrcall = gd::internal::EngineHooks{}.ptrcall;
    const gd::Node node(Address(0x1000));
    const MadeUpName group(0);
    struct Case {
        const char* method; // the way the call travels is in the comment beside it
        std::function<void()> call;
    };
    const Case cases[] = {
        {"get_child_count", [&] { (void)node.get_child_count(false); }}, // a result
        {"set_process", [&] { node.set_process(true); }},                // plain, no result
        {"remove_from_group", [&] { node.remove_from_group(*group); }},  // engine memory, no result
        {"queue_free", [&] { node.queue_free(); }},                      // a hand-over
    };
    for (const Case& each : cases) {
        const gd::internal::MethodEntry* entry =
            gd::internal::EntryIn(gd::Node::methods, each.method);
        ASSERT_NE(entry, nullptr) << each.method;
        EXPECT_NE(entry->bind, nullptr) << each.method;
        EXPECT_FALSE(gd::internal::Linked(*entry)) << each.method;
        try {
            each.call();
            ADD_FAILURE() << each.method << " reached the engine";
        } catch (const gd::Abort& abort) {
            EXPECT_EQ(std::string(abort.what()),
                      std::string("Node.") + each.method + " is not linked to the engine");
        }
    }
    EXPECT_EQ(last.bind, nullptr);
    EXPECT_TRUE(gd::ring::Main().Empty());
}

TEST(MethodTable, KeepsTheEngineNameOfARenamedMember) {
    bool found = false;
    for (const gd::internal::MethodEntry& entry : gd::LineEdit::methods) {
        found = found || entry.name == "select";
        EXPECT_NE(entry.name, "select_");
    }
    EXPECT_TRUE(found);
}

TEST(ClassList, NamesEveryWrappedClassWithItsParent) {
    std::size_t found = 0;
    for (const gd::api::ClassInfo& each : gd::api::classes) {
        if (each.name == "Node3D") {
            EXPECT_EQ(each.parent, "Node");
            ++found;
        }
        if (each.name == "Object") {
            EXPECT_EQ(each.parent, "");
            ++found;
        }
    }
    EXPECT_EQ(found, 2u);
}

} // namespace
