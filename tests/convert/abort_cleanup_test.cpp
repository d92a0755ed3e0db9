// Variants the conversions make for themselves are gone when a read aborts halfway: the stand-in
// reports any left behind when the test's session ends.
#include "fixture.h"
#include "internal/convert/convert.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

// A value whose reading always aborts, as a reader that meets a value it cannot bear does.
struct Refusing {
    std::int64_t number = 0;
    bool operator==(const Refusing&) const = default;
};

} // namespace

template <>
struct gd::convert::Traits<Refusing> {
    static constexpr gd::Type type = gd::Type::Int;
    static constexpr std::string_view name = "Refusing";
    static Owned Put(const Refusing& value) { return FromNative(type, value.number); }
    static Result<Refusing> Take(const Raw&) { gd::Fail("refusing to read"); }
};

namespace {

using AbortCleanup = EngineTest;

TEST_F(AbortCleanup, AMapReadThatAbortsLeavesNoKeysBehind) {
    using Numbers = std::map<std::string, std::int64_t>;
    const Numbers numbers{{"one", 1}, {"two", 2}};
    const gd::convert::Owned dictionary = gd::convert::Traits<Numbers>::Put(numbers);
    const std::string message = AbortOf([&] {
        (void)gd::convert::Traits<std::map<std::string, Refusing>>::Take(dictionary.raw());
    });
    EXPECT_EQ(message, "refusing to read");
}

} // namespace
