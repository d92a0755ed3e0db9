// Untyped keys and the typed and untyped views sharing one store.
#include "dictionary/helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace dictionary_test;
using gd::Dictionary::Map;
using gd::Dictionary::New;
using PairList = std::vector<std::pair<std::string, std::int64_t>>;

TEST(AnyKeys, TextKeysAreEqualByValueAndNumbersByType) {
    AnyMap map = New<Any, Any>();
    map.SetIndex(Text("tower"), Int(1));
    // Finds the entry made on the line before and overwrites its value, so the length stays 1 and
    // the lookup gives 2.
    map.SetIndex(Any::New(std::string("tow") + "er"), Int(2)); // a separately made equal text
    EXPECT_EQ(map.Len(), 1);
    EXPECT_EQ(map.Index(Text("tower")), Int(2));

    // Integer 1 and float 1.0 are different keys because their types differ, although the numbers
    // are equal; together with tower that makes three entries.
    map.SetIndex(Int(1), Text("integer"));
    map.SetIndex(Any::New(1.0), Text("float"));
    EXPECT_EQ(map.Len(), 3);
    EXPECT_EQ(map.Index(Int(1)), Text("integer"));
    EXPECT_EQ(map.Index(Any::New(1.0)), Text("float"));
    // An empty value may be used as a key for a lookup, and a missing key in an untyped dictionary
    // gives an empty value back.
    EXPECT_EQ(map.Index(Any{}), Any{});
}

// Any returns another view of the typed store and not a copy, so writes and erasures made on one
// side are seen on the other. Keys and values are converted on the way through.
TEST(AnyView, WritesThroughTheUntypedFormLandInTheLocalStore) {
    TextMap typed = Filled({{"a", 1}});
    AnyMap untyped = typed.Any();
    untyped.SetIndex(Text("b"), Int(2));
    EXPECT_EQ(Pairs(typed), (PairList{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(untyped.Index(Text("a")), Int(1));
    EXPECT_EQ(untyped.Lookup(Text("zz")).second, false);
    EXPECT_TRUE(untyped.Has(Text("b")));
    EXPECT_TRUE(untyped.Erase(Text("a")));
    EXPECT_EQ(Pairs(typed), (PairList{{"b", 2}}));
    // The untyped form of the untyped form reaches the same store.
    AnyMap again = untyped.Any();
    again.SetIndex(Text("c"), Int(3));
    EXPECT_EQ(typed.Keys(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(again.Keys(), (std::vector<Any>{Text("b"), Text("c")}));
}

// The store keeps its text keys and integer values behind the untyped view, so a write has to
// convert both before it can be stored.
TEST(AnyView, UntypedWritesThatDoNotFitAreReported) {
    TextMap typed = Filled({{"a", 1}});
    AnyMap untyped = typed.Any();
    struct Case {
        Any key;
        Any value;
    };
    // The last row is 2 to the power 63, one more than the largest signed 64-bit integer.
    const std::vector<Case> cases{
        {Int(5), Int(1)},                              // key is not text
        {Text("b"), Text("two")},                      // value is not a number
        {Text("b"), Any::New(2.5)},                    // a float is not cut down to an integer
        {Text("b"), Any{}},                            // nothing is not zero
        {Text("b"), Any::New(std::uint64_t{1} << 63)}, // out of the integer's range
    };
    for (const Case& test : cases) {
        const std::string message = AbortMessage([&] { untyped.SetIndex(test.key, test.value); });
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(message.rfind("variant conversion:", 0), 0u) << message;
    }
    // A refused write must leave no trace; in particular b must not appear with a zero value.
    EXPECT_EQ(Pairs(typed), (PairList{{"a", 1}}));
    // A narrower integer that fits is taken.
    untyped.SetIndex(Text("b"), Any::New(std::int32_t{7}));
    EXPECT_EQ(typed.Index("b"), 7);
}

TEST(TypedView, AdoptsUntypedStorageWithoutCopying) {
    AnyMap untyped = New<Any, Any>();
    untyped.SetIndex(Text("a"), Int(1));
    TextMap typed;
    typed.SetAny(untyped);
    // Equal states show that both dictionaries sit on one store, which is why the writes, the sort
    // and the erasure below are visible from either side.
    EXPECT_EQ(typed.state(), untyped.state());
    EXPECT_EQ(Pairs(typed), (PairList{{"a", 1}}));
    typed.SetIndex("b", 2);
    EXPECT_EQ(untyped.Index(Text("b")), Int(2));
    EXPECT_EQ(typed.GetOrAdd("a", 5), 1);
    typed.Sort([](const std::string& x, const std::string& y) { return x > y; });
    EXPECT_EQ(untyped.Keys(), (std::vector<Any>{Text("b"), Text("a")}));
    EXPECT_TRUE(typed.Erase("b"));
    EXPECT_EQ(untyped.Len(), 1);
    // The typed view's untyped form is the storage's own.
    typed.Any().SetIndex(Text("c"), Int(3));
    EXPECT_EQ(untyped.Len(), 2);
    // The mark is set on the shared store, so the untyped dictionary becomes read-only along with
    // the typed view.
    typed.MakeReadOnly();
    EXPECT_TRUE(untyped.IsReadOnly());
    EXPECT_EQ(AbortMessage([&] { typed.SetIndex("d", 4); }), "dictionary is read-only");
    EXPECT_EQ(AbortMessage([&] { typed.Clear(); }), "dictionary is read-only");
}

// SetAny accepts storage whose contents do not fit the view's types. The conversion is done when
// an entry is read, so the abort comes from the read.
TEST(TypedView, ReadsThatDoNotFitAreReported) {
    AnyMap untyped = New<Any, Any>();
    untyped.SetIndex(Text("a"), Text("not a number"));
    TextMap typed;
    typed.SetAny(untyped);
    // GetOrAdd finds a present and has to convert the stored text; it does not fall back to the
    // offered 1.
    const std::vector<std::pair<const char*, std::function<void()>>> reads{
        {"Index", [&] { (void)typed.Index("a"); }},
        {"Lookup", [&] { (void)typed.GetOrAdd("a", 1); }},
        {"Values", [&] { (void)typed.Values(); }},
    };
    for (const auto& [name, read] : reads) {
        EXPECT_EQ(AbortMessage(read).rfind("variant conversion:", 0), 0u) << name;
    }
    untyped.SetIndex(Int(3), Int(3)); // a key that is not text
    // The value 3 would fit the view, so this abort comes from the key alone.
    EXPECT_EQ(AbortMessage([&] { (void)typed.Keys(); }).rfind("variant conversion:", 0), 0u);
}

TEST(TypedView, OfAnyGivesExactlyWhatTheStorageGives) {
    AnyMap untyped = New<Any, Any>();
    untyped.SetIndex(Text("a"), Any::New(2.5));
    untyped.SetIndex(Int(1), Text("x"));
    AnyMap viewed;
    viewed.SetAny(untyped);
    // The view has a proxy of its own over the shared storage, so comparing proxies does not tell
    // whether two dictionaries share entries.
    EXPECT_NE(viewed.proxy(), untyped.proxy());
    EXPECT_EQ(viewed.Keys(), untyped.Keys());
    EXPECT_EQ(viewed.Values(), untyped.Values());
    EXPECT_TRUE(viewed.RecursivelyEqualTo(untyped));
    EXPECT_EQ(viewed.Index(Text("a")), Any::New(2.5));
}

TEST(TypedView, AdoptingTheZeroDictionaryDropsStorage) {
    TextMap typed = Filled({{"a", 1}});
    // Adopting Nil replaces the store with none, so the old entry is no longer reachable through
    // this dictionary.
    typed.SetAny(gd::Dictionary::Nil);
    EXPECT_EQ(typed.proxy(), nullptr);
    EXPECT_EQ(typed.Len(), 0);
}

} // namespace
