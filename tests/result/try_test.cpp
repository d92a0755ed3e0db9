// GD_TRY: a failed result leaves the enclosing function with its error, a good one hands its
// value on, and the expression is evaluated once either way.
#include "internal/base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises GD_TRY through small functions that return a gd::Result and fail on chosen input.
// Parse, Even and Half form a chain in which each failure has its own message, so the message
// alone tells which step stopped. The tests then look at what a failure or success leaves behind:
// recorded steps, a call counter, a moved-from box, a changed vector element. The macro appears
// both as a bare statement on results without a value and as an expression that yields one.
gd::Result<int> Parse(const std::string& text) {
    // Signs and spaces are refused too, so "-4" is an error, and std::stoi never gets text without
    // a digit.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return gd::Error("not a number: '" + text + "'");
    }
    return std::stoi(text);
}

gd::Result<void> Even(int number) {
    // Comparing with 0 rather than 1 catches negative odd numbers as well: -3 % 2 is -1.
    if (number % 2 != 0) {
        return gd::Error(std::to_string(number) + " is odd");
    }
    return {};
}

gd::Result<int> Half(int number) {
    GD_TRY(Even(number));
    return number / 2;
}

// The steps a caller took, so a test sees what ran after each GD_TRY.
struct Trace {
    std::vector<std::string> steps;
};

gd::Result<std::string> Describe(const std::string& text, Trace& trace) {
    // Each step is recorded before the GD_TRY it names, so a failing step is in the trace and the
    // ones after it are not. For "7" the trace ends at "half", with no "done".
    trace.steps.push_back("parse");
    const int number = GD_TRY(Parse(text));
    trace.steps.push_back("half");
    const int half = GD_TRY(Half(number));
    trace.steps.push_back("done");
    return "half of " + std::to_string(number) + " is " + std::to_string(half);
}

TEST(Try, HandsOnTheValueOrLeavesWithTheFirstError) {
    struct Case {
        std::string text;
        bool ok;
        std::string outcome; // the value, or the error's message
        std::vector<std::string> steps;
    };
    // Zero is among the good cases to show that success depends on the result's state, not on the
    // value being nonzero.
    const std::vector<Case> cases = {
        {"12", true, "half of 12 is 6", {"parse", "half", "done"}},
        {"0", true, "half of 0 is 0", {"parse", "half", "done"}},
        {"7", false, "7 is odd", {"parse", "half"}},
        {"x1", false, "not a number: 'x1'", {"parse"}},
        {"", false, "not a number: ''", {"parse"}},
    };
    for (const Case& c : cases) {
        Trace trace;
        const gd::Result<std::string> result = Describe(c.text, trace);
        ASSERT_EQ(result.ok(), c.ok) << c.text;
        // Only the side the result holds is read; the assertion above has already established
        // which one that is.
        EXPECT_EQ(c.ok ? result.value() : result.error().message(), c.outcome) << c.text;
        EXPECT_EQ(trace.steps, c.steps) << c.text;
    }
}

// The error leaves as it came: the places it had already passed through, and no new one.
TEST(Try, PassesTheErrorOnWithItsChainUnchanged) {
    const auto inner = []() -> gd::Result<int> {
        gd::Error error("deep down");
        // These two calls must stay on neighbouring lines, as the last check of this test expects
        // their recorded line numbers to differ by exactly one, the earlier call first.
        error.Wrap();
        error.Wrap();
        return error;
    };
    // The value type differs from inner's on purpose: the error has to cross from a Result<int> to
    // a Result<std::vector<int>>.
    const auto outer = [&]() -> gd::Result<std::vector<int>> {
        const int value = GD_TRY(inner());
        return std::vector<int>{value};
    };
    const gd::Result<std::vector<int>> result = outer();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "deep down");
    // Two places come from the two Wrap calls; a place added by GD_TRY would make it three.
    ASSERT_EQ(result.error().places().size(), 2u);
    EXPECT_EQ(result.error().places()[0].line(), result.error().places()[1].line() - 1);
}

TEST(Try, EvaluatesTheExpressionExactlyOnce) {
    int calls = 0;
    const auto counted = [&](bool good) -> gd::Result<int> {
        ++calls;
        if (!good) {
            return gd::Error("bad");
        }
        // Returning the counter exposes a second evaluation in the value too: take(true) gives 1 *
        // 10 = 10, where a repeated call would give 20.
        return calls;
    };
    const auto take = [&](bool good) -> gd::Result<int> {
        const int value = GD_TRY(counted(good));
        return value * 10;
    };
    const auto check = [&](bool good) -> gd::Result<void> {
        // The doubled number always passes Even, so a failure here can only come from the inner
        // GD_TRY. The counter still rises by one for each check.
        GD_TRY(Even(GD_TRY(counted(good)) * 2));
        return {};
    };

    const gd::Result<int> taken = take(true);
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(taken.value(), 10);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(take(false).ok());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(check(true).ok());
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(check(false).ok());
    EXPECT_EQ(calls, 4);
}

gd::Result<std::unique_ptr<std::string>> Boxed(const std::string& text) {
    if (text.empty()) {
        return gd::Error("nothing to box");
    }
    return std::make_unique<std::string>(text);
}

gd::Result<std::unique_ptr<std::string>> Louder(const std::string& text) {
    // A unique_ptr can't be copied, so this compiles only if the macro moves the value out of the
    // temporary result.
    std::unique_ptr<std::string> box = GD_TRY(Boxed(text));
    *box += "!";
    return box;
}

TEST(Try, MovesAMoveOnlyValueOut) {
    gd::Result<std::unique_ptr<std::string>> loud = Louder("hey");
    ASSERT_TRUE(loud.ok());
    ASSERT_NE(loud.value(), nullptr);
    EXPECT_EQ(*loud.value(), "hey!");

    const gd::Result<std::unique_ptr<std::string>> none = Louder("");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "nothing to box");
}

// A named result is copied unless it is moved in, as any initialisation would: the original
// keeps its value when copied and gives it up when moved.
TEST(Try, TakesANamedResultByCopyOrByMove) {
    gd::Result<std::string> named(std::string("kept"));
    // The result is captured by reference and named without std::move, so the macro sees the
    // original and must leave its text intact.
    const auto copy = [&]() -> gd::Result<std::string> { return GD_TRY(named) + " and copied"; };
    const gd::Result<std::string> copied = copy();
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied.value(), "kept and copied");
    EXPECT_EQ(named.value(), "kept");

    gd::Result<std::unique_ptr<std::string>> box = Boxed("moved");
    const auto move = [&]() -> gd::Result<std::string> {
        std::unique_ptr<std::string> taken = GD_TRY(std::move(box));
        return *taken;
    };
    const gd::Result<std::string> moved = move();
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.value(), "moved");
    // Moving the value out does not turn the result into a failure: it stays ok and holds a null
    // pointer.
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(box.value(), nullptr);
}

// A result that carries a reference carries it as a wrapper; the macro hands on the wrapper, so
// writes reach the referred object.
TEST(Try, HandsOnAReferenceWrapperToTheSameObject) {
    std::vector<int> numbers = {1, 2, 3};
    const auto at = [&](std::size_t index) -> gd::Result<std::reference_wrapper<int>> {
        if (index >= numbers.size()) {
            return gd::Error("no element " + std::to_string(index));
        }
        return std::ref(numbers[index]);
    };
    const auto bump = [&](std::size_t index) -> gd::Result<void> {
        // The wrapper converts to int&, so slot is the vector's own element. bump(1) turns 2 into
        // 102, while bump(5) leaves before the addition because the vector has three elements.
        int& slot = GD_TRY(at(index));
        slot += 100;
        return {};
    };
    EXPECT_TRUE(bump(1).ok());
    const gd::Result<void> missing = bump(5);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "no element 5");
    EXPECT_EQ(numbers, (std::vector<int>{1, 102, 3}));
}

TEST(Try, AVoidResultReturnsOnlyOnFailure) {
    const auto both = [](int first, int second) -> gd::Result<void> {
        GD_TRY(Even(first));
        GD_TRY(Even(second));
        return {};
    };
    EXPECT_TRUE(both(2, 4).ok());
    // Both arguments are odd here, so the message naming 3 shows that the second check never ran.
    const gd::Result<void> firstOdd = both(3, 5);
    ASSERT_FALSE(firstOdd.ok());
    EXPECT_EQ(firstOdd.error().message(), "3 is odd");
    const gd::Result<void> secondOdd = both(2, 5);
    ASSERT_FALSE(secondOdd.ok());
    EXPECT_EQ(secondOdd.error().message(), "5 is odd");
}

// Uses nest: the inner value feeds the outer call, and either failure leaves.
TEST(Try, NestedUsesLeaveAtTheInnermostFailure) {
    // Evaluation runs from the inside out. "20" goes to 10 and then 5; "6" passes the first
    // halving and fails on 3 in the second; "5" fails in the first, and "a" before any halving.
    const auto quarter = [](const std::string& text) -> gd::Result<int> {
        return GD_TRY(Half(GD_TRY(Half(GD_TRY(Parse(text))))));
    };
    EXPECT_EQ(quarter("20").value(), 5);
    EXPECT_EQ(quarter("a").error().message(), "not a number: 'a'");
    EXPECT_EQ(quarter("6").error().message(), "3 is odd");
    EXPECT_EQ(quarter("5").error().message(), "5 is odd");
}

} // namespace
