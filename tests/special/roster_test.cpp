// The special classes as the engine sees them: parents, methods in order, and the two properties
// of the damage number.
#include "fixture.h"

namespace special_test {
namespace {

using Names = std::vector<std::string>;

class Roster : public SpecialWorld {
protected:
    Names Methods(std::string_view class_name) {
        Names names;
        for (const auto& method : session->registered_class(class_name)->methods) {
            names.push_back(method.name);
        }
        return names;
    }
    Names Properties(std::string_view class_name) {
        Names names;
        for (const auto& property : session->registered_class(class_name)->properties) {
            names.push_back(property.name);
        }
        return names;
    }
};

TEST_F(Roster, ParentsMethodsAndProperties) {
    const Names station = {"add_to_group", "call_group",     "exit", "rpc_config",
                           "ready",        "shortcut_input", "tree", "viewport"};
    struct Case {
        std::string_view name;
        Names methods;
        Names properties;
    };
    const Case cases[] = {
        {"GoDamageNumbers",
         {"add_to_group", "call_group", "exit", "physics_process", "rpc_config", "ready", "run",
          "tree", "viewport"},
         {"ttl", "speed"}},
        {"GoLocker", station, {}},
        {"GoTable", station, {}},
    };
    for (const Case& entry : cases) {
        const auto* registered = session->registered_class(entry.name);
        ASSERT_NE(registered, nullptr) << entry.name;
        EXPECT_EQ(registered->parent, "Node3D") << entry.name;
        Names methods = Methods(entry.name);
        EXPECT_EQ(methods, entry.methods) << entry.name;
        EXPECT_EQ(Properties(entry.name), entry.properties) << entry.name;
        EXPECT_TRUE(registered->signals.empty()) << entry.name;
    }
    for (const auto& property : session->registered_class("GoDamageNumbers")->properties) {
        EXPECT_EQ(property.type, 3u) << property.name;
        EXPECT_EQ(property.hint, 0u) << property.name;
        EXPECT_EQ(property.hint_string, "") << property.name;
        EXPECT_EQ(property.usage, 6u) << property.name;
    }
}

} // namespace
} // namespace special_test
