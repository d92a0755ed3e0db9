// Dictionaries from and into plain maps and described records.
#include "fixture.h"
#include "variant/Dictionary/plain.h"
#include "variant/record.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <unordered_map>

namespace containers_test {
namespace {

struct Hit {
    gd::Vector3 Position;
    std::int64_t Collider = 0;
    static gd::Fields<Hit> describe() {
        return gd::Fields<Hit>()
            .Add("Position", &Hit::Position, "position")
            .Add("Collider", &Hit::Collider);
    }
};

using Scores = std::unordered_map<std::string, std::int64_t>;

class DictionaryPlain : public EngineTest {};

TEST_F(DictionaryPlain, RecordsCrossUnderTheirEngineKeys) {
    const auto map = gd::Dictionary::DictionaryFromMap(Hit{{1, 2, 3}, 42});
    EXPECT_EQ(map.Len(), 2);
    EXPECT_TRUE(map.Has(gd::Any::New(std::string("position"))));
    EXPECT_EQ(map.Index(gd::Any::New(std::string("Collider"))), gd::Any::New(std::int64_t{42}));
    const Hit back = gd::Dictionary::DictionaryAs<Hit>(map);
    EXPECT_EQ(back.Position.Y, 2.0F);
    EXPECT_EQ(back.Collider, 42);
}

TEST_F(DictionaryPlain, MapsCrossBothWaysAndALocalDictionaryStaysInTheEngine) {
    const auto empty = gd::Dictionary::DictionaryFromMap(Scores{});
    using EngineStorage = gd::Dictionary::DictionaryProxy<gd::Any, gd::Any>;
    EXPECT_NE(dynamic_cast<const EngineStorage*>(empty.proxy().get()), nullptr)
        << "an empty map gives an engine-backed dictionary";
    EXPECT_EQ(empty.Len(), 0);

    auto local = gd::Dictionary::New<gd::Any, gd::Any>();
    local.SetIndex(gd::Any::New(std::string("wave")), gd::Any::New(std::int64_t{3}));
    const Scores scores = gd::Dictionary::DictionaryAs<Scores>(local);
    EXPECT_EQ(scores, (Scores{{"wave", 3}}));
    const auto held = gd::Dictionary::InternalDictionary(local);
    local.SetIndex(gd::Any::New(std::string("lives")), gd::Any::New(std::int64_t{9}));
    EXPECT_EQ(gd::Dictionary::DictionaryAs<Scores>(local).size(), 2u);
    EXPECT_EQ(gd::Dictionary::InternalDictionary(local).handle, held.handle);
}

TEST_F(DictionaryPlain, EmptyDictionaryGivesTheZeroValueAndAMismatchAborts) {
    EXPECT_TRUE(gd::Dictionary::DictionaryAs<Scores>(gd::Dictionary::Nil).empty());
    auto wrong = gd::Dictionary::New<gd::Any, gd::Any>();
    wrong.SetIndex(gd::Any::New(std::string("wave")), gd::Any::New(std::string("three")));
    const std::string message = AbortOf([&] { gd::Dictionary::DictionaryAs<Scores>(wrong); });
    EXPECT_EQ(message.rfind("could not convert dictionary to desired go type: Error: ", 0), 0u)
        << message;
}

} // namespace
} // namespace containers_test
