// The node-base operations as engine methods of the classes built on a node base, reached the way
// the engine reaches them: variant calls and pointer calls of the registered methods.
#include "internal/gdclass/gdclass.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/tools/colors/registered.h"
#include "pkg/tools/previews/registered.h"
#include "pkg/tools/vfx/registered.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

namespace {

using fakeengine::Object;
using fakeengine::Variant;
namespace gdx = gd::gdextension;

class NodeMethods : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        const auto registered = gd::gdclass::Register<pkg::tools::vfx::GoVFX>();
        ASSERT_TRUE(registered) << registered.error().message();
    }
    // Adding the new object under the root puts it inside the tree, which the group, exit, tree
    // and viewport calls depend on. A test that needs a node outside the tree uses Loose directly
    // and frees it itself.
    Object* Effect() {
        Object* effect = Loose("GoVFX");
        engine().scene->add_child(session->root(), effect, false, 0);
        return effect;
    }
    // The node must be one the scene knows, because the result of find is dereferenced as it is.
    const fakeengine::NodeState& State(Object* node) { return *engine().scene->find(node); }
    // Matches a part of the message, so the wording around the text may change without failing a
    // test.
    bool Reported(std::string_view text) {
        for (const std::string& error : Errors()) {
            if (error.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// The three other classes are registered first so that they can be looked up; a missing method
// then means it was not registered with the class, not that the class is unknown.
TEST_F(NodeMethods, OnlyClassesOnANodeBaseHaveThem) {
    ASSERT_TRUE(gd::gdclass::Register<pkg::hpbar::GoHPBar>());
    ASSERT_TRUE(gd::gdclass::Register<pkg::tools::previews::GoTestPreviews>());
    ASSERT_TRUE(gd::gdclass::Register<pkg::tools::colors::GoColorsScene>());
    const fakeengine::ExtensionClass* effect = session->registered_class("GoVFX");
    const fakeengine::ExtensionMethod* join = effect->find_method("add_to_group");
    ASSERT_NE(join, nullptr);
    // The same type number comes back as the expected type when a call with a wrong argument is
    // refused.
    EXPECT_EQ(join->argument_types, std::vector<std::uint32_t>{4});
    EXPECT_EQ(join->argument_names, std::vector<std::string>{"arg_1"});
    EXPECT_FALSE(join->has_return);
    const fakeengine::ExtensionMethod* exit = effect->find_method("exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->argument_types.empty());
    EXPECT_FALSE(exit->has_return);
    for (const char* direct : {"GoHPBar", "GoTestPreviews", "GoColorsScene"}) {
        SCOPED_TRACE(direct);
        const fakeengine::ExtensionClass* found = session->registered_class(direct);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->find_method("add_to_group"), nullptr);
        EXPECT_EQ(found->find_method("exit"), nullptr);
    }
}

TEST_F(NodeMethods, AddToGroupInBothCallFormsJoinsForThisRunOnly) {
    Object* effect = Effect();
    gdx::CallError error{};
    Variant result = VariantCall(effect, "add_to_group", {Text(U"effects")}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    // The method returns nothing, so the variant stays Nil and holds nothing to destroy.
    EXPECT_EQ(result.type, fakeengine::Nil);
    Variant group = Text(U"upgrades");
    // The pointer form takes the bare string data without its variant type, and the null is the
    // return slot of a method that returns nothing. The test still owns the string and destroys it
    // after the call.
    PtrCall(effect, "add_to_group", {group.data}, nullptr);
    fakeengine::variant_destroy(group, "test");
    // Groups are listed in the order they were joined: the variant call's first, then the pointer
    // call's.
    EXPECT_EQ(State(effect).groups, (std::vector<std::string>{"effects", "upgrades"}));
    EXPECT_EQ(State(effect).persistent_groups, (std::vector<bool>{false, false}));
}

TEST_F(NodeMethods, AWrongArgumentIsRefusedByPositionAndJoinsNothing) {
    Object* effect = Effect();
    gdx::CallError error{};
    Variant number{};
    // An integer stands where the method takes text, so the refusal names argument 0, counted from
    // zero, and the type it wanted.
    fakeengine::variant_set_integer(number, 7);
    Variant result = VariantCall(effect, "add_to_group", {number}, error);
    EXPECT_EQ(error.type, gdx::call_error::invalid_argument);
    EXPECT_EQ(error.argument, 0);
    EXPECT_EQ(error.expected, 4);
    fakeengine::variant_destroy(result, "test");
    result = VariantCall(effect, "add_to_group", {}, error);
    EXPECT_EQ(error.type, gdx::call_error::too_few_arguments);
    fakeengine::variant_destroy(result, "test");
    // Checked after both refusals, so neither the wrong type nor the missing argument got as far
    // as joining a group.
    EXPECT_TRUE(State(effect).groups.empty());
}

TEST_F(NodeMethods, ExitInBothCallFormsAsksTheTreeToQuitWithTheErrorCode) {
    Object* effect = Effect();
    gdx::CallError error{};
    Variant result = VariantCall(effect, "exit", {}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    fakeengine::variant_destroy(result, "test");
    PtrCall(effect, "exit", {}, nullptr);
    EXPECT_EQ(session->exit_code(), 1);
}

// The variant call returns the failure in its error slot. The pointer call has no such slot, so
// the logged error is looked for as well.
TEST_F(NodeMethods, ExitOutsideTheTreeIsReportedAndQuitsNothing) {
    Object* loose = Loose("GoVFX");
    gdx::CallError error{};
    Variant result = VariantCall(loose, "exit", {}, error);
    EXPECT_EQ(error.type, gdx::call_error::invalid_method);
    fakeengine::variant_destroy(result, "test");
    PtrCall(loose, "exit", {}, nullptr);
    EXPECT_FALSE(session->quit_requested());
    EXPECT_TRUE(Reported("invalid reference"));
    Free(loose);
}

// An engine Array variant of the values, which it takes over.
Variant ArrayOf(std::vector<Variant> values) {
    Variant out{};
    // The array has to be made in place before its shared storage can be reached. Moving the
    // values in makes the array their owner, so callers destroy the array and not the single
    // values.
    fakeengine::array_make(out.data, "test");
    out.type = fakeengine::ArrayType;
    fakeengine::array_value(out.data, "test")->shared->elements = std::move(values);
    return out;
}

// The sender stays outside the group and only sends; the two members are the ones that must react.
TEST_F(NodeMethods, CallGroupHandsTheArraysValuesToEveryMember) {
    Object* sender = Effect();
    std::vector<Object*> members;
    gdx::CallError error{};
    for (int count = 0; count < 2; ++count) {
        // Each gets its AnimationPlayer made when ready, given here the animation it plays.
        Object* member = Effect();
        members.push_back(member);
        Variant made = GetProperty(member, U"animation_player");
        // Stops here if no player was made, since the next line hands animations to that object.
        ASSERT_NE(fakeengine::variant_object(made), nullptr);
        session->give_animations(fakeengine::variant_object(made), {"play"});
        fakeengine::variant_destroy(made, "test");
        Variant joined = VariantCall(member, "add_to_group", {Text(U"effects")}, error);
        fakeengine::variant_destroy(joined, "test");
    }
    // No values: the members' "play" runs with none.
    Variant result =
        VariantCall(sender, "call_group", {Text(U"effects"), Text(U"play"), ArrayOf({})}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    fakeengine::variant_destroy(result, "test");
    // One animation for each of the two members; a call that reached only one would leave a single
    // entry.
    EXPECT_EQ(session->animations().size(), 2u);
    // One value: each member joins the group it names, through its own add_to_group.
    result =
        VariantCall(sender, "call_group",
                    {Text(U"effects"), Text(U"add_to_group"), ArrayOf({Text(U"upgraded")})}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    fakeengine::variant_destroy(result, "test");
    for (Object* member : members) {
        // The first group comes from the direct call in the loop, the second from the group call
        // with the array's one value as its argument.
        EXPECT_EQ(State(member).groups, (std::vector<std::string>{"effects", "upgraded"}));
    }
    EXPECT_TRUE(State(sender).groups.empty());
}

TEST_F(NodeMethods, RPCConfigHandsTheDictionaryToTheNode) {
    Object* effect = Effect();
    Variant config{};
    fakeengine::dictionary_make(config.data, "test");
    config.type = fakeengine::DictionaryType;
    Variant mode{};
    fakeengine::variant_set_integer(mode, 2);
    // The entry goes straight into the dictionary's shared storage, which then owns the key and
    // value; destroying the dictionary later covers both.
    fakeengine::dictionary_value(config.data, "test")
        ->shared->entries.emplace_back(Text(U"rpc_mode"), mode);
    Variant method = Text(U"burst");
    PtrCall(effect, "rpc_config", {method.data, config.data}, nullptr);
    fakeengine::variant_destroy(method, "test");
    fakeengine::variant_destroy(config, "test");
    const auto found = effect->properties.find("rpc_config/burst");
    ASSERT_NE(found, effect->properties.end());
    EXPECT_EQ(fakeengine::to_utf8(fakeengine::variant_stringify(found->second, "test")),
              "{ \"rpc_mode\": 2 }");
}

TEST_F(NodeMethods, TreeAndViewportAnswerTheNodesOwnInBothCallForms) {
    Object* effect = Effect();
    gdx::CallError error{};
    Variant tree = VariantCall(effect, "tree", {}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    EXPECT_EQ(fakeengine::variant_object(tree), engine().main_loop);
    fakeengine::variant_destroy(tree, "test");
    void* viewport = nullptr;
    PtrCall(effect, "viewport", {}, &viewport);
    // The effect sits directly under the root window, so that window is its viewport.
    EXPECT_EQ(viewport, session->root());
    // Outside the tree both are null, not an error.
    Object* loose = Loose("GoVFX");
    // Starts as a non-null pointer, so a null afterwards shows that the call really wrote its
    // return slot.
    void* none = effect;
    PtrCall(loose, "tree", {}, &none);
    EXPECT_EQ(none, nullptr);
    Free(loose);
}

TEST_F(NodeMethods, GetPropertyListGivesTheEnginesDictionaries) {
    Object* effect = Effect();
    gdx::CallError error{};
    Variant list = VariantCall(effect, "get_property_list", {}, error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    ASSERT_EQ(list.type, fakeengine::ArrayType);
    // Comparing the whole text pins the number of entries, the order of the keys and each value,
    // so a property added to the list fails here too.
    EXPECT_EQ(fakeengine::to_utf8(fakeengine::variant_stringify(list, "test")),
              "[{ \"name\": \"play\", \"class_name\": \"\", \"type\": 25, \"hint\": 39, "
              "\"hint_string\": \"Play\", \"usage\": 4 }]");
    fakeengine::variant_destroy(list, "test");
}

} // namespace
