// The visual effect node through the stand-in engine: its declared player child, the "play"
// method in both call forms, the inspector button, and the child read and written by name.
#include "classdb/Engine/Engine.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/nodes/callable.h"
#include "pkg/tools/vfx/registered.h"
#include "tree_fixture.h"
#include "variant/Callable/engine.h"

#include <gtest/gtest.h>

namespace {

using fakeengine::Object;
using fakeengine::Variant;

class Effects : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        const auto registered = gd::gdclass::Register<pkg::tools::vfx::GoVFX>();
        ASSERT_TRUE(registered) << registered.error().message();
    }
    // A GoVFX under the root with the given AnimationPlayer child (none when null name).
    Object* Effect(const char32_t* player_name = U"AnimationPlayer") {
        Object* effect = Loose("GoVFX");
        if (player_name != nullptr) {
            player = Add("AnimationPlayer", player_name, effect);
            session->give_animations(player, {"play"});
        }
        engine().scene->add_child(session->root(), effect, false, 0);
        return effect;
    }
    std::size_t Played() const { return session->animations().size(); }

    Object* player = nullptr;
};

TEST_F(Effects, PlayThroughBothCallFormsPlaysTheBoundChild) {
    Object* effect = Effect();
    gd::gdextension::CallError error{};
    Variant result = VariantCall(effect, "play", {}, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
    fakeengine::variant_destroy(result, "test");
    ASSERT_EQ(Played(), 1u);
    const fakeengine::PlayedAnimation& first = session->animations()[0];
    EXPECT_EQ(first.name, "play");
    EXPECT_EQ(first.custom_blend, -1);
    EXPECT_EQ(first.custom_speed, 1);
    EXPECT_FALSE(first.from_end);
    PtrCall(effect, "play", {}, nullptr);
    EXPECT_EQ(Played(), 2u);
    // "play" takes nothing: an argument is refused before anything runs.
    fakeengine::Variant extra{};
    fakeengine::variant_set_integer(extra, 1);
    Variant refused = VariantCall(effect, "play", {extra}, error);
    EXPECT_EQ(error.type, gd::gdextension::call_error::too_many_arguments);
    fakeengine::variant_destroy(refused, "test");
    EXPECT_EQ(Played(), 2u);
}

TEST_F(Effects, AnEffectWithoutAPlayerGetsOneMadeWhenReady) {
    Object* effect = Effect(nullptr);
    Variant child = GetProperty(effect, U"animation_player");
    ASSERT_EQ(child.type, fakeengine::ObjectType);
    Object* made = fakeengine::variant_object(child);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->cls->name, "AnimationPlayer");
    fakeengine::variant_destroy(child, "test");
}

TEST_F(Effects, ThePlayButtonIsANewCallableEachReadThatPlaysTheEffect) {
    Object* effect = Effect();
    Variant first = GetProperty(effect, U"play");
    Variant second = GetProperty(effect, U"play");
    ASSERT_EQ(first.type, fakeengine::CallableType);
    ASSERT_EQ(second.type, fakeengine::CallableType);
    EXPECT_FALSE(fakeengine::variant_equal(first, second));
    // Pressing the button is a call of the callable: connect it and emit.
    EXPECT_TRUE(
        gd::Node(effect)
            .connect("renamed",
                     gd::Callable::FromEngine(*reinterpret_cast<const gd::gdextension::Callable*>(
                         fakeengine::variant_payload(first))),
                     0)
            .ok());
    Emit(effect, "renamed");
    EXPECT_EQ(Played(), 1u);
    fakeengine::variant_destroy(first, "test");
    fakeengine::variant_destroy(second, "test");
    // The inspector lists the button through the class's list callback: a callable, the
    // tool-button hint, editor only.
    const gd::gdextension::ClassCreationInfo5& info = session->registered_class("GoVFX")->info;
    std::uint32_t count = 0;
    const gd::gdextension::PropertyInfo* list = info.get_property_list(effect->instance, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].type, 25u);
    EXPECT_EQ(fakeengine::name_utf8(list[0].name, "test"), "play");
    EXPECT_EQ(list[0].hint, 39u);
    EXPECT_EQ(fakeengine::string_text(list[0].hint_string, "test"), U"Play");
    EXPECT_EQ(list[0].usage, 4u);
    info.free_property_list(effect->instance, list, count);
    // Another name is the engine's: nothing of the effect's.
    Variant other = GetProperty(effect, U"volume");
    EXPECT_EQ(other.type, fakeengine::Nil);
}

TEST_F(Effects, AButtonThatOutlivesItsNodePlaysNothing) {
    Object* effect = Effect();
    Variant button = GetProperty(effect, U"play");
    Object* other = Add("Node", U"Other");
    EXPECT_TRUE(
        gd::Node(other)
            .connect("renamed",
                     gd::Callable::FromEngine(*reinterpret_cast<const gd::gdextension::Callable*>(
                         fakeengine::variant_payload(button))),
                     0)
            .ok());
    fakeengine::variant_destroy(button, "test");
    Free(effect);
    Emit(other, "renamed");
    EXPECT_EQ(Played(), 0u);
}

TEST_F(Effects, ThePlayerChildIsReadAndWrittenByName) {
    Object* effect = Effect();
    Variant bound = GetProperty(effect, U"animation_player");
    EXPECT_EQ(fakeengine::variant_object(bound), player);
    fakeengine::variant_destroy(bound, "test");

    Object* spare = Add("AnimationPlayer", U"Spare", effect);
    SetProperty(effect, U"animation_player", ObjectOf(spare));
    Variant now = GetProperty(effect, U"animation_player");
    EXPECT_EQ(fakeengine::variant_object(now), spare);
    fakeengine::variant_destroy(now, "test");

    // A node of another class is refused with an error, and the player stays.
    Object* label = Add("Node3D", U"NotAPlayer", effect);
    const std::size_t errors = Errors().size();
    SetProperty(effect, U"animation_player", ObjectOf(label));
    EXPECT_GT(Errors().size(), errors);
    Variant kept = GetProperty(effect, U"animation_player");
    EXPECT_EQ(fakeengine::variant_object(kept), spare);
    fakeengine::variant_destroy(kept, "test");

    // Nil empties it; playing then stops with the invalid-reference report, played nothing.
    SetProperty(effect, U"animation_player", Variant{});
    Variant empty = GetProperty(effect, U"animation_player");
    EXPECT_EQ(fakeengine::variant_object(empty), nullptr);
    fakeengine::variant_destroy(empty, "test");
    PtrCall(effect, "play", {}, nullptr);
    EXPECT_EQ(Played(), 0u);
    bool reported = false;
    for (const std::string& error : Errors()) {
        reported = reported || error.find("invalid reference") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

// Inside the editor the effect is no tool class: it answers no virtual, but its child is bound
// and the inspector's button and the "play" method work all the same.
class EditorEffects : public Effects {
protected:
    void SetUp() override {
        fakeengine::Options options;
        options.editor = true;
        Start(std::move(options));
        const auto registered = gd::gdclass::Register<pkg::tools::vfx::GoVFX>();
        ASSERT_TRUE(registered) << registered.error().message();
    }
};

TEST_F(EditorEffects, TheButtonPlaysInTheEditor) {
    Object* effect = Effect();
    Variant bound = GetProperty(effect, U"animation_player");
    EXPECT_EQ(fakeengine::variant_object(bound), player);
    fakeengine::variant_destroy(bound, "test");
    Variant button = GetProperty(effect, U"play");
    ASSERT_EQ(button.type, fakeengine::CallableType);
    EXPECT_TRUE(
        gd::Node(effect)
            .connect("renamed",
                     gd::Callable::FromEngine(*reinterpret_cast<const gd::gdextension::Callable*>(
                         fakeengine::variant_payload(button))),
                     0)
            .ok());
    fakeengine::variant_destroy(button, "test");
    Emit(effect, "renamed");
    EXPECT_EQ(Played(), 1u);
    PtrCall(effect, "play", {}, nullptr);
    EXPECT_EQ(Played(), 2u);
    for (const auto& [name, data] : session->registered_class("GoVFX")->virtual_data) {
        EXPECT_EQ(data, nullptr) << name;
    }
}

} // namespace
