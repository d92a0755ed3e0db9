// The damage number: its text, where it starts, its rise a physics frame, freeing itself on time,
// a scene without its label, and a scene's own lifetime and rise.
#include "fixture.h"

#include <cmath>
#include <limits>

namespace special_test {
namespace {

using pkg::special::DamageText;
using pkg::special::GoDamageNumbers;

TEST(DamageText, NearestWholeNumberTiesToEvenAndOddValuesAsFormatted) {
    struct Case {
        float damage;
        std::string expected;
    };
    const Case cases[] = {
        {12.6F, "13"},
        {0.4F, "0"},
        {12.5F, "12"},
        {13.5F, "14"},
        {-2.5F, "-2"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(DamageText(entry.damage), entry.expected) << entry.damage;
    }
    const std::string nan = DamageText(std::numeric_limits<float>::quiet_NaN());
    EXPECT_NE(nan.find("nan"), std::string::npos) << nan;
}

class Numbers : public SpecialWorld {
protected:
    std::u32string LabelText(Object* node) {
        fakeengine::Variant value =
            GetProperty(Child(node, U"Sprite3D/SubViewport/UI/Label"), U"text");
        std::u32string text = fakeengine::string_text(value.data, "special test");
        fakeengine::variant_destroy(value, "special test");
        return text;
    }
    bool Alive() { return Child(session->root(), U"DamageNumbers") != nullptr; }
    float Property(Object* node, std::u32string_view name) {
        fakeengine::Variant value = GetProperty(node, name);
        EXPECT_EQ(value.type, 3u) << "float";
        return static_cast<float>(value.as<double>());
    }
};

TEST_F(Numbers, FreshNodeReadsZeroUntilReady) {
    Object* loose = Loose("GoDamageNumbers");
    EXPECT_EQ(Property(loose, U"ttl"), 0.0F);
    EXPECT_EQ(Property(loose, U"speed"), 0.0F);
    Free(loose);
}

TEST_F(Numbers, StartsTwoAboveRisesEachFrameAndIsFreedOnTheSixtyFirstFrame) {
    Object* node = Instance("res://scenes/special/damage_numbers.tscn");
    ASSERT_NE(node, nullptr);
    GoDamageNumbers& numbers = ValueOf<GoDamageNumbers>(node);
    numbers.Run(12.6F, {1, 5, -3});
    Settle();
    EXPECT_EQ(LabelText(node), U"13");
    EXPECT_EQ(Position(node).Y, 7.0F);
    EXPECT_EQ(Property(node, U"ttl"), 1.0F) << "the default lifetime, applied on ready";
    EXPECT_EQ(Property(node, U"speed"), 0.04F);

    // Ready ran, physics has not: the first frame makes the first step.
    int frames = 0;
    float expected = 7.0F;
    while (Alive() && frames < 100) {
        session->frame();
        ++frames;
        if (Alive()) {
            expected += 0.04F;
            ASSERT_NEAR(Position(node).Y, expected, 1e-4F) << "frame " << frames;
            EXPECT_EQ(Position(node).X, 1.0F);
        }
    }
    // Sixty float32 steps of 1/60 leave a little of the second.
    EXPECT_EQ(frames, 61);
}

// The number is drawn in the sprite's own viewport: the text Run writes is what the sprite shows.
TEST_F(Numbers, TheSpriteShowsTheNumberRunWrites) {
    Object* node = Instance("res://scenes/special/damage_numbers.tscn");
    ASSERT_NE(node, nullptr);
    session->frame();
    Object* sprite = Child(node, U"Sprite3D");
    const auto held = sprite->properties.find("texture");
    ASSERT_NE(held, sprite->properties.end()) << "the sprite has no picture";
    Object* texture = fakeengine::variant_object(held->second);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(engine().pictures->viewport_of_texture(*texture),
              Child(node, U"Sprite3D/SubViewport"));
    const auto before = session->digest_of(texture);
    ASSERT_TRUE(before.has_value()) << "a shown sprite's viewport is drawn every frame";
    ValueOf<GoDamageNumbers>(node).Run(12.6F, {0, 0, 0});
    session->frame();
    const auto after = session->digest_of(texture);
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(*after, *before);
    EXPECT_EQ(after, session->digest_of(Child(node, U"Sprite3D/SubViewport")));
}

// Under a moving parent the number rides along as its local position does, and still rises by
// its speed in world units each frame, whatever the parent's scale or turn about Y.
TEST_F(Numbers, RidesAMovingParentAndRisesInWorldUnits) {
    struct Case {
        const char* name;
        float scale;
        gd::Vector3 step; // the parent's move each frame
        float yaw;        // the parent's turn about Y each frame, radians
    };
    const Case cases[] = {
        {"still", 1, {0, 0, 0}, 0},
        {"moving", 1, {0.1F, 0.05F, -0.2F}, 0},
        {"turning", 1, {0, 0, 0}, 0.1F},
        {"scaled and moving", 2, {-0.3F, 0.02F, 0.1F}, 0},
        {"scaled and turning", 0.5F, {0.05F, 0, 0.05F}, -0.2F},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Object* carrier = Add("Node3D", U"Carrier");
        const gd::Node3D parent(carrier);
        gd::Vector3 origin{4, 1, -2};
        float yaw = 0;
        parent.set_position(origin);
        parent.set_scale(gd::Vector3{entry.scale, entry.scale, entry.scale});
        Object* node = Instance("res://scenes/special/damage_numbers.tscn", carrier);
        ASSERT_NE(node, nullptr);
        GoDamageNumbers& numbers = ValueOf<GoDamageNumbers>(node);
        numbers.Run(5, origin + gd::Vector3{1, 0, 0});
        Settle();
        for (int frame = 1; frame <= 20; ++frame) {
            origin = origin + entry.step;
            yaw += entry.yaw;
            parent.set_position(origin);
            parent.set_rotation(gd::Vector3{0, yaw, 0});
            session->frame();
            ASSERT_NE(Child(carrier, U"DamageNumbers"), nullptr) << "frame " << frame;
            const gd::Vector3 global = Position(node);
            EXPECT_NEAR(global.Y - origin.Y, 2 + 0.04F * static_cast<float>(frame), 1e-4F)
                << "frame " << frame;
            // Still one world unit out along the parent's own X, as it started.
            const gd::Vector3 inParent = std::bit_cast<gd::Vector3>(parent.to_local(global));
            EXPECT_NEAR(inParent.X, 1 / entry.scale, 1e-4F) << "frame " << frame;
            EXPECT_NEAR(inParent.Z, 0, 1e-4F) << "frame " << frame;
        }
        parent.queue_free();
        session->frame();
    }
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(Numbers, MissingLabelLogsOnceAndTheSceneValuesAreKept) {
    Object* node = Instance("res://world/bare_numbers.tscn");
    ASSERT_NE(node, nullptr);
    GoDamageNumbers& numbers = ValueOf<GoDamageNumbers>(node);
    EXPECT_EQ(numbers.TTL, 0.5F);
    EXPECT_EQ(numbers.Speed, 0.1F);
    const std::string logged = LoggedBy([&] { numbers.Run(std::nanf(""), {0, 0, 0}); });
    EXPECT_EQ(Count(logged, "no node"), 1u) << logged;
    int frames = 0;
    while (Alive() && frames < 100) {
        session->frame();
        ++frames;
    }
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 31);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

} // namespace
} // namespace special_test
