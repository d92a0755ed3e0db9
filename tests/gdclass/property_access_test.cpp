// Property access by name at run time: names no member takes go to the class's own Set and Get,
// OnSet follows a stored member with the value as the engine gave it, and wrong types store
// nothing.
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "variant/owned.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace property_access_cases {
namespace {

using fakeengine::Variant;
using gd::OwnedVariant;
using gd::gdclass::Describe;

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
        extra[std::string(name)] = gd::convert::Copy(value.raw());
        return true;
    }
    std::optional<OwnedVariant> Get(std::string_view name) override {
        const auto found = extra.find(std::string(name));
        if (found == extra.end()) {
            return std::nullopt;
        }
        return gd::convert::Copy(found->second.raw());
    }
    void OnSet(std::string_view name, const OwnedVariant& incoming) override {
        changed.push_back(std::string(name) + ":" +
                          std::to_string(static_cast<int>(gd::convert::TypeOf(incoming.raw()))));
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

// The engine offers every property it stores on the object to the class first, so the hooks'
// names are read once per name, not once per call.
TEST_F(PropertyAccess, AHookedClassHasEachNameReadOnce) {
    const std::atomic<std::uint64_t>& encoded = session.engine().texts_encoded;
    const std::uint64_t before = encoded.load();
    ASSERT_TRUE(Set(U"fog_density", Real(0.25)));
    const std::uint64_t first = encoded.load() - before;
    EXPECT_GT(first, 0u) << "the hook is handed the name as text";
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Set(U"fog_density", Real(0.5)));
        ASSERT_EQ(GetType(U"fog_density"), 3);
        ASSERT_FALSE(Set(U"rain", Integer(1)));
    }
    EXPECT_LE(encoded.load() - before, 2 * first) << "fog_density and rain, once each";
    // Another name is its own entry, not the text of one seen before.
    ASSERT_TRUE(Set(U"fog_color", Integer(3)));
    EXPECT_EQ(GetType(U"fog_color"), 2);
    EXPECT_EQ(GetType(U"fog_density"), 3);
    std::vector<std::string> names;
    for (const auto& [name, value] : Weather::last->extra) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"fog_color", "fog_density"}));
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

TEST_F(PropertyAccess, AWrongTypeIsToldToTheEngineLogWithTheNameAndBothTypes) {
    ASSERT_FALSE(Set(U"wind", Real(1.5)));
    const std::vector<fakeengine::LogEntry> log = session.log();
    std::vector<std::string> errors;
    for (const fakeengine::LogEntry& entry : log) {
        if (entry.kind == "error") {
            errors.push_back(entry.message.empty() ? entry.description : entry.message);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{"TestWeather.wind: a float value cannot be stored "
                                               "in a property of type int"});

    const std::size_t before = session.log().size();
    ASSERT_TRUE(Set(U"wind", Integer(2)));
    ASSERT_TRUE(Set(U"wind", Variant{}));
    EXPECT_EQ(session.log().size(), before) << "stored values log nothing";
}

// Members declared with the type their conversion gives: a 64-bit unsigned number is a
// resource id, every other integer a number.
class Ledger : public gd::gdclass::Extension<Ledger, EngineNode> {
public:
    Ledger() { last = this; }
    inline static Ledger* last = nullptr;

    std::uint64_t resource = 0;
    std::uint32_t count = 0;
    std::int8_t step = 0;
};

class IntegerMembers : public PropertyAccess {
protected:
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register(Describe<Ledger>("TestLedger", "Node")
                                              .Property("Resource", &Ledger::resource)
                                              .Property("Count", &Ledger::count)
                                              .Property("Step", &Ledger::step)
                                              .Done())
                        .ok());
        object = Construct(U"TestLedger");
        info = &session.registered_class("TestLedger")->info;
    }
    static Variant Resource(std::uint64_t id) {
        Variant out{};
        out.type = fakeengine::RID;
        out.as<std::uint64_t>() = id;
        return out;
    }
};

// A class without name hooks turns every other name down before reading it: a character's
// animation tree has its parameters stored through here many times a frame.
TEST_F(IntegerMembers, WithoutHooksNoOtherNameIsRead) {
    const std::atomic<std::uint64_t>& encoded = session.engine().texts_encoded;
    const std::uint64_t before = encoded.load();
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(Set(U"parameters/blend_position", Real(0.5)));
        ASSERT_EQ(GetType(U"parameters/blend_position"), -1);
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, U"parameters/blend_position");
        ASSERT_FALSE(info->property_can_revert(object->instance, &engine_name));
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
    }
    EXPECT_EQ(encoded.load(), before);
    EXPECT_TRUE(Set(U"count", Integer(4))) << "the members are still found by name";
    EXPECT_EQ(Ledger::last->count, 4u);
}

TEST_F(IntegerMembers, DeclaredAndCrossingAsTheTypeTheirConversionGives) {
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestLedger");
    ASSERT_NE(recorded, nullptr);
    std::map<std::string, std::uint32_t> declared;
    for (const auto& property : recorded->properties) {
        declared[property.name] = property.type;
    }
    EXPECT_EQ(declared, (std::map<std::string, std::uint32_t>{
                            {"resource", fakeengine::RID},
                            {"count", fakeengine::Int},
                            {"step", fakeengine::Int},
                        }));

    EXPECT_TRUE(Set(U"resource", Resource(0xFFFF'0000'0000'0001)));
    EXPECT_EQ(Ledger::last->resource, 0xFFFF'0000'0000'0001u) << "all 64 bits survive";
    EXPECT_EQ(GetType(U"resource"), fakeengine::RID);
    EXPECT_FALSE(Set(U"resource", Integer(5))) << "a number is no resource id";
    EXPECT_EQ(Ledger::last->resource, 0xFFFF'0000'0000'0001u);
    EXPECT_TRUE(Set(U"resource", Variant{}));
    EXPECT_EQ(Ledger::last->resource, 0u);

    EXPECT_TRUE(Set(U"count", Integer(40)));
    EXPECT_EQ(Ledger::last->count, 40u);
    EXPECT_FALSE(Set(U"count", Resource(3)));
    EXPECT_TRUE(Set(U"step", Integer(-3)));
    EXPECT_EQ(Ledger::last->step, -3);
    EXPECT_EQ(GetType(U"step"), fakeengine::Int);
}

} // namespace
} // namespace property_access_cases
