// Property access by name at run time: names no member takes go to the class's own Set and Get,
// OnSet follows a stored member with the value as the engine gave it, and wrong types store
// nothing.
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using fakeengine::Variant;
using gd::gdclass::Describe;
using gd::gdclass::OwnedVariant;

struct EngineNode {};

class Weather : public gd::gdclass::Extension<Weather, EngineNode> {
public:
    Weather() { last = this; }
    inline static Weather* last = nullptr;

    std::int64_t wind = 0;
    std::map<std::string, OwnedVariant> extra;
    std::vector<std::string> changed;

    bool Set(std::string_view name, const OwnedVariant& value) override {
        if (!name.starts_with("fog_")) {
            return false;
        }
        extra[std::string(name)] = value;
        return true;
    }
    std::optional<OwnedVariant> Get(std::string_view name) override {
        const auto found = extra.find(std::string(name));
        if (found == extra.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    void OnSet(std::string_view name, const OwnedVariant& incoming) override {
        changed.push_back(std::string(name) + ":" + std::to_string(incoming.type()));
    }

    static gd::gdclass::ClassDescription describe() {
        return Describe<Weather>("TestWeather", "Node").Property("Wind", &Weather::wind).Done();
    }
};

class PropertyAccess : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register<Weather>().ok());
        object = Construct(U"TestWeather");
        info = &session.registered_class("TestWeather")->info;
    }
    void TearDown() override {
        Destroy(object);
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
    bool Set(std::u32string_view name, Variant value) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        const bool stored = info->set(object->instance, &engine_name, &value) != 0;
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        fakeengine::variant_destroy(value, "test");
        return stored;
    }
    // The value read by name, destroyed after its type is taken; -1 when not found.
    std::int64_t GetType(std::u32string_view name) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        Variant result{};
        const bool found = info->get(object->instance, &engine_name, &result) != 0;
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        const std::int64_t type = found ? static_cast<std::int64_t>(result.type) : -1;
        fakeengine::variant_destroy(result, "test");
        return type;
    }
    static Variant Integer(std::int64_t value) {
        Variant out{};
        fakeengine::variant_set_integer(out, value);
        return out;
    }
    static Variant Real(double value) {
        Variant out{};
        fakeengine::variant_set_real(out, value);
        return out;
    }

    fakeengine::Object* object = nullptr;
    const gd::gdextension::ClassCreationInfo5* info = nullptr;
};

TEST_F(PropertyAccess, NamesNoMemberTakesGoToTheClassHooks) {
    EXPECT_TRUE(Set(U"fog_density", Real(0.25)));
    EXPECT_EQ(GetType(U"fog_density"), 3);
    EXPECT_FALSE(Set(U"rain", Integer(3))) << "the hook refused it";
    EXPECT_EQ(GetType(U"rain"), -1);
    EXPECT_TRUE(Weather::last->changed.empty()) << "OnSet follows registered members only";
}

TEST_F(PropertyAccess, OnSetFollowsAStoredMemberAndAWrongTypeStoresNothing) {
    EXPECT_TRUE(Set(U"wind", Integer(7)));
    EXPECT_EQ(Weather::last->wind, 7);
    EXPECT_FALSE(Set(U"wind", Real(1.5)));
    EXPECT_EQ(Weather::last->wind, 7);
    // Nil empties the member and, like the engine's own reset, is not followed by OnSet.
    EXPECT_TRUE(Set(U"wind", Variant{}));
    EXPECT_EQ(Weather::last->wind, 0);
    EXPECT_EQ(Weather::last->changed, std::vector<std::string>{"wind:2"});
    EXPECT_EQ(GetType(U"wind"), 2);
}

} // namespace
