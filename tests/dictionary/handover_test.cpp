// The local store's hand-over hooks: after Pass every holder, typed or untyped, reaches the new
// storage.
#include "dictionary/helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace dictionary_test;
using gd::Dictionary::AnyView;
using gd::Dictionary::New;
using gd::Dictionary::State;
using PairList = std::vector<std::pair<std::string, std::int64_t>>;

// The store behind a local dictionary, reached as its untyped view exposes it.
std::shared_ptr<AnyView> ViewOf(const TextMap& map) {
    return std::dynamic_pointer_cast<AnyView>(map.Any().proxy());
}

TEST(HandOver, LiftReportsWhetherTheStoreWasHandedOver) {
    TextMap typed = Filled({{"a", 1}});
    auto view = ViewOf(typed);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Lift(), (std::pair<State, bool>{State{}, false}));

    // Another store stands in for the engine dictionary that the entries were copied into.
    AnyMap target = New<Any, Any>();
    typed.Any().Iter().Run([&](const Any& key, const Any& value) {
        target.SetIndex(key, value);
        return true;
    });
    const State word{7, 9};
    AnyMap before = typed.Any(); // taken before the hand-over
    view->Pass(target.proxy(), word);
    EXPECT_EQ(view->Lift(), (std::pair<State, bool>{word, true}));
    EXPECT_EQ(typed.Any().state(), word);

    typed.SetIndex("b", 2);
    before.SetIndex(Text("c"), Int(3));
    EXPECT_EQ(target.Keys(), (std::vector<Any>{Text("a"), Text("b"), Text("c")}));
    EXPECT_EQ(Pairs(typed), (PairList{{"a", 1}, {"b", 2}, {"c", 3}}));
    target.MakeReadOnly();
    EXPECT_TRUE(typed.IsReadOnly());
    EXPECT_EQ(AbortMessage([&] { typed.Erase("a"); }), "dictionary is read-only");

    EXPECT_EQ(AbortMessage([&] { view->Pass(New<Any, Any>().proxy(), State{}); }),
              "dictionary is already handed over");
}

TEST(HandOver, RefusesMissingStorage) {
    TextMap typed = Filled({{"a", 1}});
    auto view = ViewOf(typed);
    EXPECT_EQ(AbortMessage([&] { view->Pass(nullptr, State{}); }),
              "dictionary cannot be handed over to no storage");
    EXPECT_EQ(Pairs(typed), (PairList{{"a", 1}}));
}

} // namespace
