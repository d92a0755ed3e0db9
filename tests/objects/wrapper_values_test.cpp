// The generated wrappers called with the library's own values against the stand-in engine: texts
// from literals and strings (constant ones interned once), error results as error values with
// the code's text, math values in place and the description's defaults.
#include "classdb/DirAccess/DirAccess.h"
#include "classdb/Engine/Engine.h"
#include "classdb/Node3D/Node3D.h"
#include "fixture.h"
#include "internal/strings/proxy.h"
#include "internal/strings/strings.h"
#include "variant/String/kept_name.h"

#include <array>
#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

class WrapperValues : public ObjectTest {
protected:
    // Engine texts the stand-in makes while `call` runs.
    template <typename Call>
    std::size_t TextsMadeBy(Call&& call) {
        const std::size_t before = session.texts_made();
        call();
        return session.texts_made() - before;
    }

    void SetUp() override {
        ObjectTest::SetUp();
        // Looked up once: the look-up names its class to the engine as a text of its own.
        engine = gd::Engine::singleton();
    }

    gd::Engine engine;
};

TEST_F(WrapperValues, AConstantTextReachesTheEngineAsOneValueMadeOnce) {
    const std::size_t cached = gd::strings::CachedStringNames();
    EXPECT_TRUE(engine.has_singleton("Engine"));
    EXPECT_EQ(gd::strings::CachedStringNames(), cached + 1);
    // The same literal, and an equal one elsewhere, make nothing new.
    EXPECT_EQ(TextsMadeBy([&] { EXPECT_TRUE(engine.has_singleton("Engine")); }), 0u);
    EXPECT_EQ(TextsMadeBy([&] {
                  static constexpr char again[] = "Engine";
                  EXPECT_TRUE(engine.has_singleton(again));
              }),
              0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), cached + 1);
}

TEST_F(WrapperValues, TextBuiltAtRunTimeIsAFreshValueEachCallAndNeverCached) {
    (void)engine.has_singleton("Engine");
    const std::size_t cached = gd::strings::CachedStringNames();
    const std::string built = std::string("Eng") + "ine";
    struct Case {
        const char* kind;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"std::string", [&] { return engine.has_singleton(built); }},
        {"std::string_view", [&] { return engine.has_singleton(std::string_view(built)); }},
        {"writable array",
         [&] {
             char buffer[16] = "Engine";
             return engine.has_singleton(buffer);
         }},
    };
    for (const Case& each : cases) {
        for (int time = 0; time < 2; ++time) {
            EXPECT_GE(TextsMadeBy([&] { EXPECT_TRUE(each.call()) << each.kind; }), 1u)
                << each.kind << " call " << time;
        }
    }
    EXPECT_EQ(gd::strings::CachedStringNames(), cached);
}

TEST_F(WrapperValues, OffTheMainThreadNothingIsInterned) {
    const std::size_t cached = gd::strings::CachedStringNames();
    std::size_t made = 0;
    std::thread other([&] {
        for (int time = 0; time < 2; ++time) {
            made += TextsMadeBy([&] { EXPECT_TRUE(engine.has_singleton("Engine")); });
        }
    });
    other.join();
    EXPECT_GE(made, 2u);
    EXPECT_EQ(gd::strings::CachedStringNames(), cached);
}

TEST_F(WrapperValues, FreeOfAnInternedHandleLeavesTheValueUsable) {
    const gd::String::Name constant("Engine");
    const gd::strings::StringNameHandle handle = gd::strings::InternalStringName(constant);
    gd::strings::Free(handle);
    gd::strings::Free(handle);
    EXPECT_EQ(TextsMadeBy([&] { EXPECT_TRUE(engine.has_singleton(constant)); }), 0u);
    EXPECT_EQ(gd::pointers::Get(gd::strings::InternalStringName(constant)), handle.checksum);
}

TEST_F(WrapperValues, TextOverAReleasedEngineValueAbortsWhenTheWrapperReadsIt) {
    const gd::String::Name released = gd::strings::PinnedStringName("Engine");
    EXPECT_TRUE(engine.has_singleton(released));
    gd::strings::Free(gd::strings::NameHandleOf(released));
    EXPECT_EQ(AbortOf([&] { (void)engine.has_singleton(released); }),
              gd::pointers::kInvalidReference);
}

TEST_F(WrapperValues, AKeptNameIsMadeOnceOutlivesTheSweepAndEndsWithItself) {
    std::optional<gd::KeptName> kept;
    EXPECT_EQ(TextsMadeBy([&] { kept.emplace(std::string("Eng") + "ine"); }), 1u);
    // Unused through frames in which run-time texts are made and swept, it is never released,
    // and each call hands the engine the same value.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(engine.has_singleton(gd::String::Name(std::string("Eng") + "ine")));
        gd::pointers::Cycle();
    }
    EXPECT_EQ(TextsMadeBy([&] { EXPECT_TRUE(engine.has_singleton(**kept)); }), 0u);

    const gd::String::Name copy = **kept;
    const std::size_t live = gd::pointers::Live();
    kept.reset();
    EXPECT_EQ(gd::pointers::Live(), live - 1);
    EXPECT_EQ(AbortOf([&] { (void)engine.has_singleton(copy); }), gd::pointers::kInvalidReference);
}

TEST_F(WrapperValues, AnEngineErrorIsNoErrorForZeroAndOtherwiseTheCodesText) {
    const gd::Result<void> made = gd::DirAccess::make_dir_absolute("user://made");
    EXPECT_TRUE(made) << made.error().message();
    const gd::Result<void> again = gd::DirAccess::make_dir_absolute("user://made");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Already exists");
    const gd::Result<void> nowhere = gd::DirAccess::make_dir_absolute("user://no/such/place");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message(), "File not found");
}

TEST_F(WrapperValues, ALeftOutDefaultIsTheDescriptionsValue) {
    void* object = Make("Node3D");
    const gd::Node3D node(gd::gdreference::LetObject(object));
    const gd::Vector3 from{1, 2, 3};
    const gd::Vector3 target{4, 2, -1};
    node.look_at_from_position(from, target, gd::Vector3::Up, false);
    const auto given = std::bit_cast<std::array<float, 12>>(node.get_transform());
    node.set_position(gd::Vector3{});
    node.look_at_from_position(from, target);
    const auto defaulted = std::bit_cast<std::array<float, 12>>(node.get_transform());
    EXPECT_EQ(defaulted, given);
    // The math value crossed in place: the origin is where it was put.
    EXPECT_EQ(node.get_position(), from);
    Free(object);
}

TEST_F(WrapperValues, ABasisAndATransformCrossAsTheLibrarysColumns) {
    void* object = Make("Node3D");
    const gd::Node3D node(gd::gdreference::LetObject(object));
    // No symmetry to hide a missed transposition: a turn about Y, a stretch along X, a shear.
    const gd::Basis basis{{2, 0, -1}, {0.5F, 1, 0}, {1, 0, 0}};
    const gd::Transform3D transform{basis, {1, 2, 3}};
    node.set_transform(transform);
    EXPECT_EQ(node.get_transform(), transform);
    EXPECT_EQ(node.get_basis(), basis);
    // The engine reads what it was given as the library means it: each column is where the
    // matching axis goes. A quarter turn about Y sends X to -Z; X stretched twice is a scale of 2
    // on X, where the rows would give it to Z.
    node.set_basis(gd::Basis{{0, 0, -2}, {0, 1, 0}, {1, 0, 0}});
    EXPECT_EQ(node.get_scale(), (gd::Vector3{2, 1, 1}));
    node.set_basis(gd::Basis::Identity);
    node.set_rotation(gd::Vector3{0, 1.5707964F, 0});
    const gd::Basis turned = node.get_basis();
    EXPECT_NEAR(turned.X.Z, -1, 1e-6);
    EXPECT_NEAR(turned.Z.X, 1, 1e-6);
    Free(object);
}

// The description prints a basis by the engine's rows.
static_assert(gd::internal::FromEngineComponents<gd::Basis, float>(1, 2, 3, 4, 5, 6, 7, 8, 9).X ==
              gd::Vector3{1, 4, 7});
static_assert(gd::internal::FromEngineComponents<gd::Transform3D, float>(1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                         10, 11, 12)
                  .Origin == gd::Vector3{10, 11, 12});

} // namespace
