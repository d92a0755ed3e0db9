// The whole registration of a small set of classes, as the engine records it, against a committed
// golden text: classes, parents, flags, properties under group markers, signals and methods with
// every argument's class name, hint, usage and metadata, static methods, and constants.
// GD_UPDATE_GOLDEN=1 rewrites the golden file instead of comparing.
#include "classdb/Node/Node.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Texture2D/Texture2D.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "variant/owned.h"
#include "variant/record.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace golden_cases {
namespace {

using gd::OwnedVariant;
using gd::gdclass::Describe;
using gd::gdclass::Hint;

struct EngineNode3D {};

// An enumeration record: its constants are registered with the class using it.
struct Pace {
    std::int64_t value = 0;
    std::int64_t Int() const { return value; }
    void SetInt(std::int64_t number) { value = number; }
    template <typename Consumer>
    void Enum(Consumer&& consumer) const {
        if (consumer("Slow", 1)) {
            consumer("Fast", 4);
        }
    }
};

// A record argument, a Dictionary to the engine.
struct Order {
    std::string Kind;
    std::int64_t Count = 0;
    static gd::Fields<Order> describe() {
        return gd::Fields<Order>().Add("Kind", &Order::Kind, "kind").Add("Count", &Order::Count);
    }
};

// A plain function the engine calls on the class.
std::int64_t TowerCost(std::int64_t level) {
    return level * 25;
}

// Every kind of member, hint, group, name rule and signal form the registrar knows.
class GoldenTower : public gd::gdclass::Extension<GoldenTower, EngineNode3D> {
public:
    std::int64_t level = 1;
    double reach = 4.5;
    bool ready = false;
    std::string title = "tower";
    OwnedVariant anything;
    std::int64_t mode = 0;
    std::int64_t cost = 10;
    gd::Color tint{1, 1, 1, 1};
    gd::Vector3 anchor;
    gd::PackedScene shell;
    std::vector<gd::Texture2D> skins;
    Pace pace;

    std::int64_t Upgrade(std::int64_t by, double factor) {
        level += static_cast<std::int64_t>(static_cast<double>(by) * factor);
        return level;
    }
    void Reset() { level = 1; }
    bool Assign(bool value) { return ready = value; }
    OwnedVariant Inspect() { return gd::convert::Copy(anything.raw()); }
    std::string Describe_(std::string prefix) { return prefix + title; }
    void Process(double) {}
    gd::Array::Contains<std::int64_t> Aim(gd::Node target) {
        return gd::Array::New<std::int64_t>({target.is_null() ? 0 : 1});
    }
    std::map<std::string, std::int64_t> Tally(Order order) { return {{order.Kind, order.Count}}; }
    void Equip(gd::PackedScene, gd::Texture2D) {}

    static gd::gdclass::ClassDescription describe() {
        return Describe<GoldenTower>("GoldenTower", "Node3D")
            .Tool()
            .Property("Title", &GoldenTower::title)
            .Property("Level", &GoldenTower::level, "Growth")
            .WithHint(Hint::Range, "1,10")
            .Default("1")
            .Property("Reach", &GoldenTower::reach, "Combat")
            .WithHint(Hint::Range, "0,20,0.5")
            .Property("Ready", &GoldenTower::ready)
            .Named("is_ready")
            .Property("Mode", &GoldenTower::mode, "Growth")
            .WithHint(Hint::Enum, "Slow,Fast")
            // A second hint replaces the first; hints never combine.
            .WithHint(Hint::Range, "0,1")
            .Property("Anything", &GoldenTower::anything, "Combat")
            .Property("Cost", &GoldenTower::cost)
            .Named("price")
            .Property("Tint", &GoldenTower::tint)
            .Property("Anchor", &GoldenTower::anchor, "Combat")
            .Property("Shell", &GoldenTower::shell, "Combat")
            .Property("Skins", &GoldenTower::skins)
            .Property("Pace", &GoldenTower::pace, "Growth")
            .Signal<>("Built")
            .Signal<std::int64_t, double>("Upgraded")
            .Signal<std::string, bool>("Targeted", "targeted(enemy,lethal)")
            .Signal<gd::Node>("Spotted")
            .Method("Upgrade", &GoldenTower::Upgrade)
            .Method("Reset", &GoldenTower::Reset)
            .Method("Assign", &GoldenTower::Assign)
            .Method("Inspect", &GoldenTower::Inspect)
            .Method("Describe", &GoldenTower::Describe_, "describe_tower")
            .Method("Aim", &GoldenTower::Aim)
            .Method("Tally", &GoldenTower::Tally)
            .Method("Equip", &GoldenTower::Equip)
            .Virtual("Process", &GoldenTower::Process)
            .StaticMethod("tower_cost", &TowerCost)
            .Constant("MAX_LEVEL", 10)
            .Constant("MIN_LEVEL", 1)
            .Done();
    }
};

// A game class whose parent is a game class, described before that parent registers.
class GoldenCannon : public gd::gdclass::Extension<GoldenCannon, EngineNode3D> {
public:
    double caliber = 0.5;
    std::int64_t Fire() { return 1; }

    static gd::gdclass::ClassDescription describe() {
        return Describe<GoldenCannon>("GoldenCannon", "GoldenTower")
            .AfterParent()
            .Property("Caliber", &GoldenCannon::caliber, "Cannon")
            .Method("Fire", &GoldenCannon::Fire)
            .Done();
    }
};

class Golden : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override { StartEngine(); }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(Golden, RegistrationMatchesTheGoldenDump) {
    ASSERT_TRUE(gd::gdclass::Register<GoldenCannon>().ok());
    const auto tower = gd::gdclass::Register<GoldenTower>();
    ASSERT_TRUE(tower.ok()) << tower.error().message();
    EXPECT_TRUE(gd::gdclass::WaitingForParents().empty());

    const std::string dump = session.registration_dump(fakeengine::DumpDetail::full);
    const std::string path = std::string(GD_TEST_DATA_DIR) + "/golden/registration.txt";
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << dump;
        GTEST_SKIP() << "golden file rewritten: " << path;
    }
    const std::string golden = ReadFile(path);
    ASSERT_FALSE(golden.empty()) << "no golden file at " << path;
    EXPECT_EQ(dump, golden);
}

TEST_F(Golden, UnloadRemovesEveryClassNewestFirst) {
    ASSERT_TRUE(gd::gdclass::Register<GoldenCannon>().ok());
    const auto tower = gd::gdclass::Register<GoldenTower>();
    ASSERT_TRUE(tower.ok()) << tower.error().message();
    ASSERT_EQ(session.registered_classes(),
              (std::vector<std::string>{"GoldenTower", "GoldenCannon"}));
    // The stand-in refuses to remove a parent before its child, so this fails loudly when the
    // order is wrong.
    gd::gdclass::UnregisterAll();
    EXPECT_TRUE(session.registered_classes().empty());
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace
} // namespace golden_cases
