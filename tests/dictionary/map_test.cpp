// The dictionary value: zero value, storage sharing, and the algorithms over the storage.
#include "dictionary/helpers.h"
#include "variant/Array/Array.h"
#include "variant/Packed/bytes.h"
#include "variant/Packed/strings.h"

#include <gtest/gtest.h>

namespace {

using namespace dictionary_test;
using gd::Dictionary::Map;
using gd::Dictionary::New;
using PairList = std::vector<std::pair<std::string, std::int64_t>>;
using Keys = std::vector<std::string>;

// With a null proxy there is no store to ask, so reads answer with the zero value, false or an
// empty list instead of aborting. The proxy is checked again at the end because copies share only
// storage that already exists: a read that installed some would change which later copies follow
// each other.
TEST(Map, ZeroValueHasNoEntriesAndNoStorage) {
    const TextMap zero;
    EXPECT_EQ(zero.proxy(), nullptr);
    EXPECT_EQ(zero.Len(), 0);
    EXPECT_TRUE(zero.IsEmpty());
    EXPECT_FALSE(zero.Has("a"));
    EXPECT_FALSE(zero.Erase("a"));
    EXPECT_EQ(zero.Index("a"), 0);
    EXPECT_TRUE(zero.Keys().empty());
    EXPECT_TRUE(zero.Values().empty());
    EXPECT_TRUE(Pairs(zero).empty());
    EXPECT_EQ(zero.Hash(), 0u);
    EXPECT_FALSE(zero.IsReadOnly());
    // The untyped form of a dictionary without storage has no storage either, which is why it
    // equals Nil on the next line. An empty store would not.
    EXPECT_EQ(zero.Any().proxy(), nullptr);
    EXPECT_TRUE(zero.Any().RecursivelyEqualTo(gd::Dictionary::Nil));
    const std::vector<std::string> none;
    const std::vector<std::string> one{"a"};
    // An empty key list is satisfied by a dictionary with no storage, while a single key is enough
    // to fail.
    EXPECT_TRUE(zero.HasAll(none));
    EXPECT_FALSE(zero.HasAll(one));
    EXPECT_EQ(zero.proxy(), nullptr); // reading installed nothing
}

// Copies follow each other only if the store existed when the copy was made. The first pair is
// copied too early and parts at the first write; the second is copied after it and stays joined.
TEST(Map, FirstWriteInstallsStorageInThatCopyOnly) {
    TextMap original;
    TextMap copy = original;
    copy.SetIndex("a", 1);
    EXPECT_EQ(original.proxy(), nullptr);
    EXPECT_EQ(original.Len(), 0);
    // This copy takes over the proxy of an existing store, so the write of b below shows up
    // through copy as well.
    TextMap later = copy;
    later.SetIndex("b", 2);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(Pairs(copy), (PairList{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(later.proxy(), copy.proxy());
}

// The steps run in order on one dictionary, so each expected list builds on the steps before it.
// Inserting or moving a row means updating the after lists that follow.
TEST(Map, SetGetHasEraseTable) {
    struct Step {
        char operation; // s: set, e: erase
        std::string key;
        // Used by set steps only; erase steps carry 0 as filler.
        std::int64_t value;
        // What Erase must return: true if the key was present. Set steps do not look at it.
        bool erased;
        PairList after;
    };
    // Setting b to 20 while it is present keeps its second place, but erasing it and setting it
    // again puts it last, after c. Erasing zz, which was never there, returns false and leaves the
    // list as it was.
    const std::vector<Step> steps{
        {'s', "a", 1, false, {{"a", 1}}},
        {'s', "b", 2, false, {{"a", 1}, {"b", 2}}},
        {'s', "c", 3, false, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {'s', "b", 20, false, {{"a", 1}, {"b", 20}, {"c", 3}}},
        {'e', "b", 0, true, {{"a", 1}, {"c", 3}}},
        {'e', "zz", 0, false, {{"a", 1}, {"c", 3}}},
        {'s', "b", 5, false, {{"a", 1}, {"c", 3}, {"b", 5}}},
        {'e', "a", 0, true, {{"c", 3}, {"b", 5}}},
    };
    // Made outside the loop so that the entries carry over from one step to the next.
    TextMap map = New<std::string, std::int64_t>();
    for (std::size_t at = 0; at < steps.size(); ++at) {
        const Step& step = steps[at];
        SCOPED_TRACE(at);
        if (step.operation == 's') {
            map.SetIndex(step.key, step.value);
            EXPECT_TRUE(map.Has(step.key));
            EXPECT_EQ(map.Index(step.key), step.value);
        } else {
            EXPECT_EQ(map.Erase(step.key), step.erased);
            EXPECT_FALSE(map.Has(step.key));
            // Index gives 0 for an erased key, which a stored 0 would give too, so the Has check
            // above is what proves the key is gone.
            EXPECT_EQ(map.Index(step.key), 0);
        }
        EXPECT_EQ(Pairs(map), step.after);
        EXPECT_EQ(map.Len(), static_cast<std::int64_t>(step.after.size()));
    }
}

// Index differs from operator[] of std::map: looking up a missing key returns the zero value
// without inserting an entry for it.
TEST(Map, IndexOfAnAbsentKeyAddsNothing) {
    TextMap map = Filled({{"a", 1}});
    EXPECT_EQ(map.Index("missing"), 0);
    EXPECT_EQ(map.Len(), 1);
    EXPECT_FALSE(map.Has("missing"));
}

// The keys go in as c, a, b so that insertion order and alphabetical order give different lists,
// and values must line up with their keys.
TEST(Map, KeysAndValuesFollowInsertionOrder) {
    TextMap map = Filled({{"c", 3}, {"a", 1}, {"b", 2}});
    EXPECT_EQ(map.Keys(), (Keys{"c", "a", "b"}));
    EXPECT_EQ(map.Values(), (std::vector<std::int64_t>{3, 1, 2}));
    // Clear has to forget the order along with the entries; otherwise the old keys would still be
    // listed ahead of x.
    map.Clear();
    map.SetIndex("x", 9);
    EXPECT_EQ(map.Keys(), (Keys{"x"}));
}

// GetOrAdd is called with k and 5 on every row. A present k keeps its 3 and the offered 5 is
// ignored; an absent k is added at the end with 5, and the result is the value the dictionary then
// holds.
TEST(Map, GetOrAddTable) {
    struct Case {
        PairList before;
        std::int64_t result;
        PairList after;
    };
    const std::vector<Case> cases{
        {{{"k", 3}}, 3, {{"k", 3}}},
        {{}, 5, {{"k", 5}}},
        {{{"j", 1}}, 5, {{"j", 1}, {"k", 5}}},
    };
    for (const Case& test : cases) {
        TextMap map = Filled(test.before);
        EXPECT_EQ(map.GetOrAdd("k", 5), test.result);
        EXPECT_EQ(Pairs(map), test.after);
    }
    // Adding to a dictionary without storage has to install a store in this very object, or the
    // new entry would be lost after the call.
    TextMap zero;
    EXPECT_EQ(zero.GetOrAdd("k", 7), 7);
    EXPECT_EQ(Pairs(zero), (PairList{{"k", 7}}));
}

// One absent key makes the answer false wherever it stands: a, x, b fails although a and b are
// both present.
TEST(Map, HasAllStopsAtTheFirstAbsentKey) {
    const TextMap map = Filled({{"a", 1}, {"b", 2}});
    struct Case {
        std::vector<std::string> keys;
        bool all;
    };
    const std::vector<Case> cases{
        {{}, true}, {{"a"}, true}, {{"a", "b"}, true}, {{"a", "x", "b"}, false}, {{"x"}, false}};
    for (const Case& test : cases) {
        EXPECT_EQ(map.HasAll(test.keys), test.all) << test.keys.size();
    }
}

// The two operations differ only for keys present on both sides. With a at 1 here and 9 in the
// other, Merge keeps 1 and Assign takes 9. In both, a keeps its place and the new key c goes to
// the end.
TEST(Map, MergeAndAssignTable) {
    struct Case {
        bool merge;
        PairList into;
        PairList other;
        PairList result;
    };
    const std::vector<Case> cases{
        {true, {{"a", 1}, {"b", 2}}, {{"a", 9}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {false, {{"a", 1}, {"b", 2}}, {{"a", 9}, {"c", 3}}, {{"a", 9}, {"b", 2}, {"c", 3}}},
        {true, {}, {{"z", 1}, {"y", 2}}, {{"z", 1}, {"y", 2}}},
        {false, {{"a", 1}}, {}, {{"a", 1}}},
    };
    for (const Case& test : cases) {
        TextMap into = Filled(test.into);
        const TextMap other = Filled(test.other);
        if (test.merge) {
            into.Merge(other);
        } else {
            into.Assign(other);
        }
        EXPECT_EQ(Pairs(into), test.result) << (test.merge ? "merge" : "assign");
        // The other dictionary is only read; a result written into the wrong store would show
        // here.
        EXPECT_EQ(Pairs(other), test.other);
    }
    // Merging into a zero value installs storage even when the other has no storage.
    TextMap zero;
    zero.Merge(TextMap{});
    // A store exists now although it is empty, so copies made from here on share later writes.
    EXPECT_NE(zero.proxy(), nullptr);
    EXPECT_EQ(zero.Len(), 0);
    // Assigning a dictionary to itself changes nothing.
    TextMap self = Filled({{"a", 1}, {"b", 2}});
    // Source and target are one store, so entries are written while the same store is being read.
    // Every key is already present, hence no entry is added or moved.
    self.Assign(self);
    self.Merge(self);
    EXPECT_EQ(Pairs(self), (PairList{{"a", 1}, {"b", 2}}));
}

// Equality ignores insertion order but needs the same number of entries. The longer dictionary is
// tried on each side, since looking up only the left keys would accept a against a, b.
TEST(Map, RecursivelyEqualToComparesSizesKeysAndValues) {
    struct Case {
        PairList left;
        PairList right;
        bool equal;
    };
    const std::vector<Case> cases{
        {{{"a", 1}}, {{"a", 1}}, true},
        {{{"a", 1}, {"b", 2}}, {{"b", 2}, {"a", 1}}, true},
        {{{"a", 1}}, {{"a", 1}, {"b", 2}}, false},
        {{{"a", 1}, {"b", 2}}, {{"a", 1}}, false},
        {{{"a", 1}}, {{"a", 2}}, false},
        {{{"a", 1}}, {{"b", 1}}, false},
        {{}, {}, true},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Filled(test.left).RecursivelyEqualTo(Filled(test.right)), test.equal)
            << test.left.size() << " vs " << test.right.size();
    }
    // An empty store and no store are unequal in both directions although both have length 0; two
    // dictionaries without storage are equal.
    const TextMap empty = New<std::string, std::int64_t>();
    EXPECT_FALSE(empty.RecursivelyEqualTo(TextMap{}));
    EXPECT_FALSE(TextMap{}.RecursivelyEqualTo(empty));
    EXPECT_TRUE(TextMap{}.RecursivelyEqualTo(TextMap{}));
}

// The two texts are built separately, so they match only if untyped values are compared by what
// they hold. Replacing one with an integer under the same key leaves the size and keys equal and
// lets the value alone decide.
TEST(Map, RecursivelyEqualToComparesUntypedValuesByValue) {
    AnyMap left = New<Any, Any>();
    AnyMap right = New<Any, Any>();
    left.SetIndex(Text("name"), Text("tower"));
    right.SetIndex(Text("name"), Text("tower"));
    EXPECT_TRUE(left.RecursivelyEqualTo(right));
    right.SetIndex(Text("name"), Int(1));
    EXPECT_FALSE(left.RecursivelyEqualTo(right));
}

// One row for ExpectEqualUnderOneKey; the name is printed when a check on the row fails.
struct EqualityCase {
    const char* name;
    Any left;
    Any right;
    bool equal;
};

// Each pair of values under one key of two dictionaries: RecursivelyEqualTo answers as the case
// says without aborting, and the values compare the same way in the other order.
void ExpectEqualUnderOneKey(const std::vector<EqualityCase>& cases) {
    for (const EqualityCase& test : cases) {
        AnyMap left = New<Any, Any>();
        AnyMap right = New<Any, Any>();
        left.SetIndex(Text("k"), test.left);
        right.SetIndex(Text("k"), test.right);
        // Starts as the opposite of the expected answer, so a comparison that aborts before
        // assigning fails the check below too instead of passing by luck.
        bool equal = !test.equal;
        const std::string message = AbortMessage([&] { equal = left.RecursivelyEqualTo(right); });
        EXPECT_EQ(message, "") << test.name;
        EXPECT_EQ(equal, test.equal) << test.name;
        // Calls DeepEqual on the bare values with the sides swapped, which covers symmetry and the
        // comparison without a dictionary around it.
        EXPECT_EQ(gd::Dictionary::DeepEqual(test.right, test.left), test.equal) << test.name;
    }
}

// Container values made apart compare by their contents, never by their storage, and never abort.
TEST(Map, RecursivelyEqualToFollowsContainersAndPackedLists) {
    // Every call builds new storage, so two lists of the same numbers have equal contents and
    // nothing in common underneath.
    const auto list = [](std::initializer_list<std::int64_t> numbers) {
        std::vector<Any> elements;
        for (const std::int64_t number : numbers) {
            elements.push_back(Int(number));
        }
        return Any::New(gd::Array::New<Any>(std::move(elements)));
    };
    // Wraps a value in a dictionary with a single entry, giving the cases a second level of
    // nesting.
    const auto map = [](const char* key, Any value) {
        AnyMap inner = New<Any, Any>();
        inner.SetIndex(Text(key), value);
        return Any::New(inner);
    };
    const auto bytes = [](std::initializer_list<std::uint8_t> items) {
        return Any::New(gd::SharedBuffer<std::uint8_t>(items));
    };
    // The list cases cover a differing element and a differing length, and the nested maps differ
    // only in the last number of the inner list. The map and the list that both hold 1 are told
    // apart by kind, and the bytes 1, 2 against 2, 1 show that order counts.
    const std::vector<EqualityCase> cases{
        {"lists alike", list({1}), list({1}), true},
        {"lists differ", list({1}), list({2}), false},
        {"list longer", list({1}), list({1, 2}), false},
        {"maps alike", map("a", list({1, 2})), map("a", list({1, 2})), true},
        {"maps differ deep down", map("a", list({1, 2})), map("a", list({1, 3})), false},
        {"map against list", map("a", Int(1)), list({1}), false},
        {"packed alike", bytes({1, 2}), bytes({1, 2}), true},
        {"packed differ", bytes({1, 2}), bytes({2, 1}), false},
        {"long text alike", Text("a text longer than any inline one"),
         Text("a text longer than any inline one"), true},
    };
    ExpectEqualUnderOneKey(cases);
}

// Every container kind compares by kind and contents: typed arrays and dictionaries, packed
// arrays of the library's own and plain packed lists, each made apart from its twin.
TEST(Map, RecursivelyEqualToComparesEveryContainerKindByContents) {
    const auto typedList = [](std::initializer_list<std::int64_t> numbers) {
        return Any::New(gd::Array::New<std::int64_t>(numbers));
    };
    // Filled inserts in the order given, which lets a case below build equal dictionaries whose
    // entries are in a different order.
    const auto typedMap = [](std::initializer_list<std::pair<std::string, std::int64_t>> pairs) {
        return Any::New(Filled(PairList(pairs)));
    };
    const auto packed32 = [](std::initializer_list<std::int32_t> numbers) {
        return Any::New(gd::Packed::Array<std::int32_t>(gd::Array::New<std::int32_t>(numbers)));
    };
    const auto packed64 = [](std::initializer_list<std::int64_t> numbers) {
        return Any::New(gd::Packed::Array<std::int64_t>(gd::Array::New<std::int64_t>(numbers)));
    };
    const auto reals = [](std::initializer_list<double> numbers) {
        return Any::New(gd::Packed::Array<double>(gd::Array::New<double>(numbers)));
    };
    const auto bytes = [](std::vector<std::uint8_t> items) {
        return Any::New(gd::Packed::BytesFrom(std::move(items)));
    };
    const auto texts = [](std::vector<std::string_view> items) {
        return Any::New(gd::Packed::MakeStrings(items));
    };
    // The reals -0.0 and 0.0 must be equal, which a comparison of raw bytes would get wrong. A
    // plain list of 32-bit integers equals a packed array of the same numbers, and a typed array
    // equals an untyped one. Packed arrays of 32-bit and 64-bit integers holding 1, 2 differ, as
    // do an array and a packed array of the same element type.
    const std::vector<EqualityCase> cases{
        {"typed arrays alike", typedList({1, 2}), typedList({1, 2}), true},
        {"typed arrays differ", typedList({1, 2}), typedList({1, 3}), false},
        {"typed dictionaries alike", typedMap({{"a", 1}, {"b", 2}}), typedMap({{"b", 2}, {"a", 1}}),
         true},
        {"typed dictionaries differ", typedMap({{"a", 1}}), typedMap({{"a", 2}}), false},
        {"packed 32-bit integers alike", packed32({1, 2}), packed32({1, 2}), true},
        {"packed 32-bit integers differ", packed32({1, 2}), packed32({1}), false},
        {"packed reals alike", reals({0.5, -0.0}), reals({0.5, 0.0}), true},
        {"packed reals differ", reals({0.5}), reals({0.25}), false},
        {"bytes alike", bytes({1, 2, 3}), bytes({1, 2, 3}), true},
        {"bytes differ", bytes({1, 2, 3}), bytes({1, 2, 4}), false},
        {"texts alike", texts({"tower", "core"}), texts({"tower", "core"}), true},
        {"texts differ", texts({"tower", "core"}), texts({"tower"}), false},
        {"a packed list and a packed array alike", Any::New(std::vector<std::int32_t>{4, 5}),
         packed32({4, 5}), true},
        {"packed arrays of another element type", packed32({1, 2}), packed64({1, 2}), false},
        {"a typed array against an untyped one of the same numbers", typedList({1}),
         Any::New(gd::Array::New<Any>({Int(1)})), true},
        {"an array against a packed array", typedList({1, 2}), packed64({1, 2}), false},
    };
    ExpectEqualUnderOneKey(cases);
}

// A dictionary that holds itself, directly or through an array, compares in finite time: two
// built alike are equal, and a difference anywhere on the way makes them unequal.
TEST(Map, RecursivelyEqualToEndsOnCycles) {
    // Builds a dictionary with three entries and three loops: it holds itself directly, it holds a
    // list that holds it, and that list also holds itself. The mark is stored both in the
    // dictionary and in the list.
    const auto looped = [](std::int64_t mark) {
        AnyMap map = New<Any, Any>();
        map.SetIndex(Text("mark"), Int(mark));
        // The stored value shares the store that New installed, which is what closes the loop. The
        // list entry set further down is therefore visible through self as well.
        map.SetIndex(Text("self"), Any::New(map));
        gd::Array::Contains<Any> list = gd::Array::New<Any>({Int(mark)});
        list.Append(Any::New(map));
        // Appended after the list has storage, so the element refers to the list itself and not to
        // a snapshot with two elements.
        list.Append(Any::New(list));
        map.SetIndex(Text("list"), Any::New(list));
        return map;
    };
    AnyMap first = looped(1);
    AnyMap twin = looped(1);
    AnyMap other = looped(2);
    // Both sides are the same store here, whereas first and twin are separate stores whose loops
    // have to be walked side by side.
    EXPECT_TRUE(first.RecursivelyEqualTo(first));
    EXPECT_TRUE(first.RecursivelyEqualTo(twin));
    EXPECT_TRUE(twin.RecursivelyEqualTo(first));
    EXPECT_FALSE(first.RecursivelyEqualTo(other));
    EXPECT_FALSE(other.RecursivelyEqualTo(first));
    // The same loops under different keys differ.
    AnyMap renamed = looped(1);
    // Erasing one key and adding another keeps three entries on both sides, so the sizes agree and
    // only the key name can make them unequal.
    renamed.Erase(Text("self"));
    renamed.SetIndex(Text("itself"), Any::New(renamed));
    EXPECT_FALSE(first.RecursivelyEqualTo(renamed));
    // Held in a value, the loops compare the same way.
    EXPECT_TRUE(gd::Dictionary::DeepEqual(Any::New(first), Any::New(twin)));
    EXPECT_FALSE(gd::Dictionary::DeepEqual(Any::New(first), Any::New(other)));
    // Break the loops so the test frees what it made.
    for (AnyMap* map : {&first, &twin, &other, &renamed}) {
        // The list is emptied before Clear because it is reached through the dictionary. After
        // Clear there would be no way to look it up, and it would still hold itself.
        map->Index(Text("list")).TryGet<gd::Array::Contains<Any>>()->Resize(0);
        map->Clear();
    }
}

// All the writes capture the same dictionary, and its contents are compared after each one, so a
// call that aborts only after changing something is caught as well.
TEST(Map, ReadOnlyRefusesEveryWrite) {
    TextMap map = Filled({{"a", 1}, {"b", 2}});
    map.MakeReadOnly();
    EXPECT_TRUE(map.IsReadOnly());
    // The refusal does not depend on whether the write would change anything: erasing the absent x
    // aborts too. GetOrAdd is refused for d, which it would have to add. The untyped calls reach
    // the same store and so meet the same mark.
    const std::vector<std::pair<const char*, std::function<void()>>> writes{
        {"SetIndex", [&] { map.SetIndex("c", 3); }},
        {"SetIndex of a present key", [&] { map.SetIndex("a", 7); }},
        {"Erase", [&] { map.Erase("a"); }},
        {"Erase of an absent key", [&] { map.Erase("x"); }},
        {"Clear", [&] { map.Clear(); }},
        {"GetOrAdd", [&] { map.GetOrAdd("d", 4); }},
        {"Merge",
         [&] {
             map.Merge(Filled({{"e", 5}}));
         }},
        {"Assign",
         [&] {
             map.Assign(Filled({{"a", 5}}));
         }},
        {"SetIndex through the untyped form", [&] { map.Any().SetIndex(Text("f"), Int(6)); }},
        {"Erase through the untyped form", [&] { map.Any().Erase(Text("a")); }},
        // Reordering is a change too, refused as the engine refuses it for its dictionaries.
        {"Sort",
         [&] { map.Sort([](const std::string& x, const std::string& y) { return x > y; }); }},
    };
    for (const auto& [name, write] : writes) {
        EXPECT_EQ(AbortMessage(write), "dictionary is read-only") << name;
        EXPECT_EQ(Pairs(map), (PairList{{"a", 1}, {"b", 2}})) << name;
    }
    // Reads and a present key in GetOrAdd still work.
    EXPECT_EQ(map.GetOrAdd("a", 9), 1);
    EXPECT_EQ(map.Index("b"), 2);
    EXPECT_TRUE(map.Has("a"));
    // The second half of what Lookup returns tells whether the key was found, so reading through
    // the untyped form still works.
    EXPECT_EQ(map.Any().Lookup(Text("a")).second, true);
    EXPECT_EQ(map.Keys(), (Keys{"a", "b"}));
    EXPECT_TRUE(map.Any().IsReadOnly());
}

TEST(Map, MakeReadOnlyOnAZeroValueInstallsAnEmptyReadOnlyStore) {
    TextMap map;
    // The mark lives in the store, so a dictionary without one needs a store installed to carry
    // it. Otherwise the next SetIndex would simply install a writable store.
    map.MakeReadOnly();
    EXPECT_NE(map.proxy(), nullptr);
    EXPECT_TRUE(map.IsReadOnly());
    EXPECT_EQ(map.Len(), 0);
    EXPECT_EQ(AbortMessage([&] { map.SetIndex("a", 1); }), "dictionary is read-only");
}

TEST(Map, SortTable) {
    const auto alphabetical = [](const std::string& a, const std::string& b) { return a < b; };
    const auto byLength = [](const std::string& a, const std::string& b) {
        return a.size() < b.size();
    };
    // Each row has its own comparison, which sees only the keys; values travel with them.
    struct Case {
        std::function<bool(const std::string&, const std::string&)> less;
        PairList before;
        PairList after;
    };
    // By length, x and y come first, then bb, aa, zz in the order they were inserted and not
    // alphabetically, then ccc.
    const std::vector<Case> cases{
        {alphabetical, {{"c", 3}, {"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        // Keys the comparison treats as equal keep their insertion order.
        {byLength,
         {{"ccc", 1}, {"bb", 2}, {"x", 3}, {"aa", 4}, {"y", 5}, {"zz", 6}},
         {{"x", 3}, {"y", 5}, {"bb", 2}, {"aa", 4}, {"zz", 6}, {"ccc", 1}}},
        {alphabetical, {}, {}},
    };
    for (const Case& test : cases) {
        TextMap map = Filled(test.before);
        map.Sort(test.less);
        EXPECT_EQ(Pairs(map), test.after);
    }
    TextMap sorted = Filled({{"b", 2}, {"a", 1}});
    sorted.Sort(alphabetical);
    // Sort reorders once and sets no lasting rule: 0 would come before a alphabetically but is
    // appended at the end.
    sorted.SetIndex("0", 0);
    EXPECT_EQ(sorted.Keys(), (Keys{"a", "b", "0"}));
}

TEST(Map, SortKeepsTiesInInsertionOrderForManyKeys) {
    // Enough ties that an unstable sort would scatter them.
    TextMap map = New<std::string, std::int64_t>();
    // One bucket for each of the letters a to e, each collecting its keys in insertion order.
    std::vector<std::vector<std::string>> byLetter(5);
    for (int at = 0; at < 60; ++at) {
        // Multiplying by 7 modulo 5 spreads the letters: positions 0 to 4 give a, c, e, b, d, and
        // then the pattern repeats. Neighbouring keys thus differ in letter, and 60 keys make 12
        // per letter.
        const char letter = static_cast<char>('a' + (at * 7) % 5);
        const std::string key = letter + std::to_string(at);
        map.SetIndex(key, at);
        byLetter[static_cast<std::size_t>(letter - 'a')].push_back(key);
    }
    // The buckets joined in letter order are exactly what a stable sort by first letter must
    // produce.
    Keys expected;
    for (const auto& letter : byLetter) {
        expected.insert(expected.end(), letter.begin(), letter.end());
    }
    // Looks at the first letter only, so the 12 keys of a letter all tie.
    map.Sort([](const std::string& a, const std::string& b) { return a[0] < b[0]; });
    EXPECT_EQ(map.Keys(), expected);
    for (const std::string& key : expected) {
        // The digits after the letter are the value stored at insertion, for example c1 holds 1,
        // so this checks that sorting did not separate keys from their values.
        EXPECT_EQ(map.Index(key), std::stoll(key.substr(1)));
    }
}

TEST(Map, IterationStopsWhenTheConsumerSaysSo) {
    const TextMap map = Filled({{"a", 1}, {"b", 2}, {"c", 3}});
    int handed = 0;
    // The consumer's return value steers the walk: false ends it after the current entry, so two
    // of the three entries are not handed over.
    map.Iter().Run([&](const std::string&, const std::int64_t&) {
        ++handed;
        return false;
    });
    EXPECT_EQ(handed, 1);
}

TEST(Map, IterationWalksTheKeysTakenWhenRun) {
    TextMap map = Filled({{"a", 1}, {"b", 2}, {"c", 3}});
    PairList seen;
    // The keys a, b, c are fixed when Run starts, but each value is read when its turn comes.
    // Changing the dictionary from inside the consumer is therefore allowed, and the walk still
    // hands over three entries.
    map.Iter().Run([&](const std::string& key, const std::int64_t& value) {
        seen.emplace_back(key, value);
        if (key == "a") {
            map.Erase("b");
            map.SetIndex("d", 4);
        }
        return true;
    });
    // An erased key is handed with the zero value; a key added meanwhile is not handed.
    EXPECT_EQ(seen, (PairList{{"a", 1}, {"b", 0}, {"c", 3}}));
    EXPECT_EQ(Pairs(map), (PairList{{"a", 1}, {"c", 3}, {"d", 4}}));
}

// The hash is 0 with or without entries, so for local stores it says nothing about contents and
// cannot tell two dictionaries apart.
TEST(Map, HashOfALocalStoreIsZero) {
    EXPECT_EQ(Filled({{"a", 1}}).Hash(), 0u);
    // Parenthesised because the comma between the template arguments would otherwise split the
    // macro argument.
    EXPECT_EQ((New<std::string, std::int64_t>().Hash()), 0u);
}

} // namespace
