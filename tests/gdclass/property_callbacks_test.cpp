// The dynamic property list, revert and validation callbacks against the stand-in engine.
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace property_callbacks_cases {
namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::Variant;
using gd::gdclass::Describe;
using gd::gdclass::PropertyInfo;

struct EngineNode {};

// Members with revert values and no hooks.
class Plain : public gd::gdclass::Extension<Plain, EngineNode> {
public:
    std::int64_t speed = 3;
    std::string title = "x";
    double ratio = 1;
    bool flag = true;
    std::int64_t named = 0;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Plain>("TestPlain", "Node")
            .Property("Speed", &Plain::speed)
            .Default("7")
            .Property("Title", &Plain::title)
            .Default("")
            .Property("Ratio", &Plain::ratio)
            .Default("x1")
            .Property("Flag", &Plain::flag)
            .Property("Named", &Plain::named)
            .Named("renamed")
            .Default("-12")
            .Done();
    }
};

// A class answering every hook itself.
class Hooked : public gd::gdclass::Extension<Hooked, EngineNode> {
public:
    std::int64_t speed = 0;
    static inline std::vector<PropertyInfo> validated;

    std::optional<std::vector<PropertyInfo>> GetPropertyList() override {
        return std::vector<PropertyInfo>{
            {"", "extra", 0, "", gdx::variant_type::integer, 6, {}},
            {"Texture2D", "skin", 17, "Texture2D", gdx::variant_type::object, 4102, {}},
        };
    }
    std::optional<bool> PropertyCanRevert(std::string_view name) override {
        return name == "extra";
    }
    std::optional<std::pair<gd::Any, bool>> PropertyGetRevert(std::string_view name) override {
        return std::pair<gd::Any, bool>{gd::Any::New(std::int64_t{42}), name == "extra"};
    }
    bool ValidateProperty(const PropertyInfo& property) override {
        validated.push_back(property);
        return property.name != "hidden";
    }

    static gd::gdclass::ClassDescription describe() {
        return Describe<Hooked>("TestHooked", "Node")
            .Property("Speed", &Hooked::speed)
            .Default("5")
            .Done();
    }
};

class PropertyCallbacks : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override {
        StartEngine();
        ASSERT_TRUE(gd::gdclass::Register<Plain>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Hooked>().ok());
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    const gdx::ClassCreationInfo5& Info(const char* class_name) {
        return session.registered_class(class_name)->info;
    }
    bool CanRevert(fakeengine::Object* object, const char* class_name, std::u32string_view name) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        const bool out = Info(class_name).property_can_revert(object->instance, &engine_name) != 0;
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        return out;
    }
    // The revert value and the answer; the value is destroyed here after being read.
    std::pair<Variant, bool> GetRevert(fakeengine::Object* object, const char* class_name,
                                       std::u32string_view name) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        Variant value{};
        const bool out =
            Info(class_name).property_get_revert(object->instance, &engine_name, &value) != 0;
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        return {value, out};
    }
};

TEST_F(PropertyCallbacks, DynamicListComesWholeAndIsFreedByTheEngine) {
    fakeengine::Object* hooked = Construct(U"TestHooked");
    fakeengine::Object* plain = Construct(U"TestPlain");
    ASSERT_NE(hooked, nullptr);
    ASSERT_NE(plain, nullptr);

    std::uint32_t count = 99;
    const gdx::PropertyInfo* list = Info("TestHooked").get_property_list(hooked->instance, &count);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(fakeengine::name_utf8(list[0].name, "test"), "extra");
    EXPECT_EQ(list[0].type, gdx::variant_type::integer);
    EXPECT_EQ(list[0].usage, 6u);
    EXPECT_EQ(fakeengine::name_utf8(list[1].name, "test"), "skin");
    EXPECT_EQ(fakeengine::name_utf8(list[1].class_name, "test"), "Texture2D");
    EXPECT_EQ(list[1].hint, 17u);
    EXPECT_EQ(fakeengine::string_text(list[1].hint_string, "test"), U"Texture2D");
    EXPECT_EQ(list[1].usage, 4102u);
    // Entries and their cells go here; anything left over is a leak the stand-in reports.
    Info("TestHooked").free_property_list(hooked->instance, list, count);

    // A class without the hook offers no list.
    count = 99;
    EXPECT_EQ(Info("TestPlain").get_property_list(plain->instance, &count), nullptr);
    EXPECT_EQ(count, 0u);
    Destroy(hooked);
    Destroy(plain);
}

TEST_F(PropertyCallbacks, RevertFromRegisteredDefaults) {
    fakeengine::Object* plain = Construct(U"TestPlain");
    ASSERT_NE(plain, nullptr);
    struct Case {
        std::u32string_view name;
        bool can, has;
        std::uint32_t type;
        std::int64_t integer;
    };
    const Case cases[] = {
        {U"speed", true, true, gdx::variant_type::integer, 7},
        {U"title", true, true, gdx::variant_type::string, 0},
        {U"ratio", true, false, 0, 0}, // the text does not read as a number
        {U"flag", false, false, 0, 0}, // no default
        {U"renamed", true, true, gdx::variant_type::integer, -12},
        {U"missing", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CanRevert(plain, "TestPlain", c.name), c.can);
        auto [value, has] = GetRevert(plain, "TestPlain", c.name);
        EXPECT_EQ(has, c.has);
        if (c.has) {
            EXPECT_EQ(value.type, c.type);
            if (c.type == gdx::variant_type::integer) {
                EXPECT_EQ(value.as<std::int64_t>(), c.integer);
            } else {
                EXPECT_EQ(fakeengine::variant_stringify(value, "test"), U"");
            }
        }
        fakeengine::variant_destroy(value, "test");
    }
    Destroy(plain);
}

TEST_F(PropertyCallbacks, SettingNilEmptiesTheMemberAndWrongTypesStoreNothing) {
    fakeengine::Object* plain = Construct(U"TestPlain");
    ASSERT_NE(plain, nullptr);
    const gdx::ClassCreationInfo5& info = Info("TestPlain");
    auto set = [&](std::u32string_view name, Variant value) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        const bool out = info.set(plain->instance, &engine_name, &value) != 0;
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        fakeengine::variant_destroy(value, "test");
        return out;
    };
    auto get = [&](std::u32string_view name) {
        void* engine_name = nullptr;
        fakeengine::name_make(&engine_name, name);
        Variant out{};
        EXPECT_TRUE(info.get(plain->instance, &engine_name, &out) != 0);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(engine_name), "test");
        std::u32string text = fakeengine::variant_stringify(out, "test");
        fakeengine::variant_destroy(out, "test");
        return text;
    };
    Variant text{};
    fakeengine::variant_set_text(text, U"fast", "test");
    EXPECT_FALSE(set(U"speed", text)); // a String for an integer member
    EXPECT_EQ(get(U"speed"), U"3");
    EXPECT_TRUE(set(U"speed", Variant{}));
    EXPECT_EQ(get(U"speed"), U"0");
    EXPECT_TRUE(set(U"title", Variant{}));
    EXPECT_EQ(get(U"title"), U"");
    EXPECT_TRUE(set(U"flag", Variant{}));
    EXPECT_EQ(get(U"flag"), U"false");
    Destroy(plain);
}

TEST_F(PropertyCallbacks, HooksDecideRevertAndValidation) {
    fakeengine::Object* hooked = Construct(U"TestHooked");
    ASSERT_NE(hooked, nullptr);
    EXPECT_TRUE(CanRevert(hooked, "TestHooked", U"extra"));
    // The hook answers even for a member with a registered default.
    EXPECT_FALSE(CanRevert(hooked, "TestHooked", U"speed"));
    auto [value, has] = GetRevert(hooked, "TestHooked", U"extra");
    EXPECT_TRUE(has);
    EXPECT_EQ(value.as<std::int64_t>(), 42);
    fakeengine::variant_destroy(value, "test");
    auto [other, other_has] = GetRevert(hooked, "TestHooked", U"speed");
    EXPECT_FALSE(other_has);
    fakeengine::variant_destroy(other, "test");

    struct Case {
        std::u32string_view name;
        bool valid;
        gdx::VariantType type;
    };
    // 39 is past the engine's types: the hook still sees the entry, with no library type.
    for (const Case& c :
         {Case{U"shown", true, gdx::variant_type::integer},
          Case{U"hidden", false, gdx::variant_type::floating}, Case{U"odd", true, 39}}) {
        gdx::PropertyInfo entry{};
        void* name = nullptr;
        void* class_name = nullptr;
        void* hint_string = nullptr;
        fakeengine::name_make(&name, c.name);
        fakeengine::name_make(&class_name, U"Node");
        fakeengine::string_make(&hint_string, U"0,10", "test");
        entry.type = c.type;
        entry.name = &name;
        entry.class_name = &class_name;
        entry.hint = 1;
        entry.hint_string = &hint_string;
        entry.usage = 6;
        EXPECT_EQ(Info("TestHooked").validate_property(hooked->instance, &entry) != 0, c.valid);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(class_name), "test");
        fakeengine::string_destroy(&hint_string, "test");
    }
    // The hook saw each entry as the engine held it.
    ASSERT_EQ(Hooked::validated.size(), 3u);
    const PropertyInfo& seen = Hooked::validated[1];
    EXPECT_EQ(seen.name, "hidden");
    EXPECT_EQ(seen.class_name, "Node");
    EXPECT_EQ(seen.hint, 1u);
    EXPECT_EQ(seen.hint_string, "0,10");
    EXPECT_EQ(seen.type, gdx::variant_type::floating);
    EXPECT_EQ(seen.usage, 6u);
    // With the library type that holds such a value: Int as a 64-bit integer, Float as a 32-bit
    // float.
    ASSERT_TRUE(Hooked::validated[0].library_type.has_value());
    EXPECT_EQ(Hooked::validated[0].library_type->identity, std::type_index(typeid(std::int64_t)));
    ASSERT_TRUE(seen.library_type.has_value());
    EXPECT_EQ(seen.library_type->identity, std::type_index(typeid(float)));
    EXPECT_EQ(Hooked::validated[2].type, 39u);
    EXPECT_FALSE(Hooked::validated[2].library_type.has_value());
    Destroy(hooked);
}

} // namespace
} // namespace property_callbacks_cases
