// Engine dictionary storage and the hand-over of dictionaries: operations, read-only refusals,
// walks, sort order equal to the local store's, and every hand-over case.
#include "fixture.h"
#include "variant/Dictionary/engine.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace containers_test {
namespace {

using TextMap = gd::Dictionary::Map<std::string, std::int64_t>;
using AnyMap = gd::Dictionary::Map<gd::Any, gd::Any>;
using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

Pairs PairsOf(const TextMap& map) {
    Pairs pairs;
    map.Iter().Run([&](const std::string& key, const std::int64_t& value) {
        pairs.emplace_back(key, value);
        return true;
    });
    return pairs;
}

TextMap Fill(TextMap map, const Pairs& pairs) {
    for (const auto& [key, value] : pairs) {
        map.SetIndex(key, value);
    }
    return map;
}

class DictionaryStorage : public EngineTest {};

TEST_F(DictionaryStorage, OperationsReachTheEngineDictionary) {
    TextMap map = Fill(gd::Dictionary::NewEngineMap<std::string, std::int64_t>(),
                       {{"b", 2}, {"a", 1}, {"c", 3}});
    EXPECT_EQ(map.Len(), 3);
    EXPECT_EQ(PairsOf(map), (Pairs{{"b", 2}, {"a", 1}, {"c", 3}})) << "insertion order";
    EXPECT_EQ(map.Index("a"), 1);
    EXPECT_EQ(map.Index("missing"), 0);
    EXPECT_EQ(map.Lookup("c"), (std::pair<std::int64_t, bool>{3, true}));
    EXPECT_EQ(map.Lookup("missing"), (std::pair<std::int64_t, bool>{0, false}));
    EXPECT_TRUE(map.Has("b"));
    EXPECT_FALSE(map.Has("z"));
    map.SetIndex("a", 10);
    EXPECT_EQ(map.Index("a"), 10);
    EXPECT_EQ(map.Len(), 3);
    EXPECT_TRUE(map.Erase("b"));
    EXPECT_FALSE(map.Erase("b"));
    EXPECT_EQ(PairsOf(map), (Pairs{{"a", 10}, {"c", 3}}));
    const std::uint32_t hash = map.Hash();
    EXPECT_EQ(map.Hash(), hash);
    map.Clear();
    EXPECT_EQ(map.Len(), 0);
}

TEST_F(DictionaryStorage, WalkStopsWhenTheConsumerDeclines) {
    TextMap map = Fill(gd::Dictionary::NewEngineMap<std::string, std::int64_t>(),
                       {{"x", 1}, {"y", 2}, {"z", 3}});
    int seen = 0;
    map.Iter().Run([&](const std::string&, const std::int64_t&) {
        ++seen;
        return false;
    });
    EXPECT_EQ(seen, 1);
    // A key erased during the walk is still visited; one added is not.
    std::vector<std::string> keys;
    map.Iter().Run([&](const std::string& key, const std::int64_t&) {
        keys.push_back(key);
        if (key == "x") {
            map.Erase("y");
            map.SetIndex("w", 4);
        }
        return true;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(DictionaryStorage, ReadOnlyDictionaryRefusesEveryChange) {
    TextMap map = Fill(gd::Dictionary::NewEngineMap<std::string, std::int64_t>(), {{"k", 1}});
    map.MakeReadOnly();
    EXPECT_TRUE(map.IsReadOnly());
    const std::string refused = "dictionary is read-only";
    EXPECT_EQ(AbortOf([&] { map.SetIndex("k", 2); }), refused);
    EXPECT_EQ(AbortOf([&] { map.SetIndex("new", 2); }), refused);
    EXPECT_EQ(AbortOf([&] { map.Erase("k"); }), refused);
    EXPECT_EQ(AbortOf([&] { map.Clear(); }), refused);
    EXPECT_EQ(
        AbortOf([&] { map.Sort([](const std::string&, const std::string&) { return false; }); }),
        refused);
    EXPECT_EQ(PairsOf(map), (Pairs{{"k", 1}}));
}

TEST_F(DictionaryStorage, SortOrdersAsTheLocalStoreDoes) {
    const Pairs pairs = {{"pear", 3}, {"fig", 1}, {"apple", 3}, {"kiwi", 2}, {"date", 1}};
    // By value only, so ties must keep their insertion order in both stores.
    const TextMap local = Fill(gd::Dictionary::New<std::string, std::int64_t>(), pairs);
    const TextMap engine = Fill(gd::Dictionary::NewEngineMap<std::string, std::int64_t>(), pairs);
    const auto by_value = [&](const TextMap& map) {
        return [map](const std::string& a, const std::string& b) {
            return map.Index(a) < map.Index(b);
        };
    };
    local.Sort(by_value(local));
    engine.Sort(by_value(engine));
    EXPECT_EQ(PairsOf(engine), PairsOf(local));
    EXPECT_EQ(PairsOf(engine),
              (Pairs{{"fig", 1}, {"date", 1}, {"kiwi", 2}, {"pear", 3}, {"apple", 3}}));
}

TEST_F(DictionaryStorage, EqualityComparesSizesWhereverTheDictionariesLive) {
    const TextMap local = Fill(gd::Dictionary::New<std::string, std::int64_t>(), {{"a", 1}});
    const TextMap engine =
        Fill(gd::Dictionary::NewEngineMap<std::string, std::int64_t>(), {{"a", 1}, {"b", 2}});
    EXPECT_FALSE(local.RecursivelyEqualTo(engine));
    EXPECT_FALSE(engine.RecursivelyEqualTo(local));
    engine.Erase("b");
    EXPECT_TRUE(engine.RecursivelyEqualTo(local));
}

class DictionaryHandOver : public EngineTest {};

TEST_F(DictionaryHandOver, LocalDictionaryMovesOverInOrderWithItsMark) {
    TextMap map = Fill(gd::Dictionary::New<std::string, std::int64_t>(),
                       {{"one", 1}, {"two", 2}, {"three", 3}});
    TextMap copy = map;
    map.MakeReadOnly();
    const auto held = gd::Dictionary::InternalDictionary(map);
    const TextMap engine_side = gd::Dictionary::DictionaryFromEngine<std::string, std::int64_t>(
        gd::gdextension::Dictionary{held.Raw()[0]});
    EXPECT_EQ(PairsOf(engine_side), (Pairs{{"one", 1}, {"two", 2}, {"three", 3}}));
    EXPECT_TRUE(engine_side.IsReadOnly());
    EXPECT_EQ(AbortOf([&] { copy.SetIndex("four", 4); }), "dictionary is read-only");
    // Handing it over again finds the same engine Dictionary.
    const std::size_t values = EngineValues();
    EXPECT_EQ(gd::Dictionary::InternalDictionary(copy).handle, held.handle);
    EXPECT_EQ(EngineValues(), values);
}

TEST_F(DictionaryHandOver, WritesAfterTheHandOverReachTheEngine) {
    TextMap map = Fill(gd::Dictionary::New<std::string, std::int64_t>(), {{"a", 1}});
    const auto held = gd::Dictionary::InternalDictionary(map);
    map.SetIndex("b", 2);
    const TextMap engine_side = gd::Dictionary::DictionaryFromEngine<std::string, std::int64_t>(
        gd::gdextension::Dictionary{held.Raw()[0]});
    EXPECT_EQ(PairsOf(engine_side), (Pairs{{"a", 1}, {"b", 2}}));
}

TEST_F(DictionaryHandOver, NoStorageEngineStorageAndOtherStorage) {
    AnyMap none;
    const auto first = gd::Dictionary::InternalDictionary(none);
    EXPECT_NE(gd::Dictionary::InternalDictionary(none).handle, first.handle);
    EXPECT_EQ(none.proxy(), nullptr);

    AnyMap engine_backed = gd::Dictionary::NewEngineMap<gd::Any, gd::Any>();
    const auto held = gd::Dictionary::InternalDictionary(engine_backed);
    EXPECT_EQ(held.handle.sentinal, engine_backed.state()[0]);

    // A typed view over untyped storage is not storage of the wanted kind.
    AnyMap local = gd::Dictionary::New<gd::Any, gd::Any>();
    gd::Dictionary::Map<std::string, std::string> viewed;
    viewed.SetAny(local);
    EXPECT_EQ(AbortOf([&] { gd::Dictionary::InternalDictionary(viewed); }),
              "array is already proxied");
}

TEST_F(DictionaryHandOver, UntypedViewOfATypedStoreCrossesConverted) {
    TextMap typed = Fill(gd::Dictionary::New<std::string, std::int64_t>(), {{"a", 1}, {"b", 2}});
    AnyMap untyped = typed.Any();
    const auto held = gd::Dictionary::InternalDictionary(untyped);
    typed.SetIndex("c", 3);
    const TextMap engine_side = gd::Dictionary::DictionaryFromEngine<std::string, std::int64_t>(
        gd::gdextension::Dictionary{held.Raw()[0]});
    EXPECT_EQ(PairsOf(engine_side), (Pairs{{"a", 1}, {"b", 2}, {"c", 3}}));
    EXPECT_EQ(gd::Dictionary::InternalDictionary(untyped).handle, held.handle);
}

TEST_F(DictionaryHandOver, HoldersKeepTheEngineDictionaryAcrossFrames) {
    const std::size_t before = EngineValues();
    {
        TextMap map = Fill(gd::Dictionary::New<std::string, std::int64_t>(), {{"a", 1}});
        gd::Dictionary::InternalDictionary(map);
        Sweep(5);
        EXPECT_EQ(map.Index("a"), 1);
        EXPECT_GT(EngineValues(), before);
    }
    EXPECT_EQ(EngineValues(), before);
}

} // namespace
} // namespace containers_test
