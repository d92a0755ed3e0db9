// Mangled server messages: every one is either refused with an error or read into a value
// that writes and reads back to the same text. None may crash.
#include "internal/json/json.h"
#include "pkg/data/data.h"
#include "pkg/items/items.h"
#include "pkg/tower/tower.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The sample mixes a UTC offset with a fraction, nested flag records, a null slot and a null
// tower, so that one random edit can land in any of these shapes.
constexpr std::string_view kTowers = R"({"T1":{"id":"T1","name":"a<b","belt":2,
    "created-at":"2024-05-06T07:08:09.5+02:00",
    "errors":{"error":true,"head":{"error":false},"holder":{"error":true},
              "base":{"error":false,"energy":false,"lift":false}},
    "slot-head":{"id":"h","model":"heads/h1","d":1.5,"fr":60,"s":true},
    "slot-holder":null,"slot-base":{"id":"b","hp":100,"w":true}},"T2":null})";

constexpr std::string_view kItems = R"({"heads":[{"id":"h1","quality":3,"c":1,"d":0.25}],
    "holders":[null,{"id":"o1","r":4}],"bases":[{"id":"b1","created-at":"2024-01-01T00:00:00Z"}]})";

constexpr std::string_view kEnemy =
    R"({"id":"E1","element-id":3,"coords":{"x":1.5,"y":-2,"z":1e-3}})";

// A small deterministic generator, so a failure names a reproducible case.
class Mangler {
public:
    // The product wraps modulo 2^32, which is well defined for unsigned values. Adding 1 makes
    // seed 0 start from state 1, because a zero state would make Next() return zero forever.
    explicit Mangler(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}

    // Applies one to four edits, each to the result of the one before. The loop stops once the
    // text is empty, since choosing a position with Next() % out.size() would then divide by zero.
    std::string Mangle(std::string_view text) {
        std::string out(text);
        const int edits = 1 + static_cast<int>(Next() % 4);
        for (int i = 0; i < edits && !out.empty(); ++i) {
            const std::size_t at = Next() % out.size();
            constexpr std::string_view kPieces[] = {
                "{",    "}", "[",     "]",       "\"",   ",", ":",
                "null", "-", "1e999", "\\u0000", "\xff", "0", "9999999999999999999999"};
            // Erasing clamps its count at the end of the text, the byte overwrite may write any
            // value, NUL included, and the default case cuts the text at the position. A cut at 0
            // empties the text and ends the loop.
            switch (Next() % 4) {
            case 0:
                out.erase(at, 1 + Next() % 8);
                break;
            case 1:
                out.insert(at, kPieces[Next() % std::size(kPieces)]);
                break;
            case 2:
                out[at] = static_cast<char>(Next() % 256);
                break;
            default:
                out.resize(at);
            }
        }
        return out;
    }

private:
    // A xorshift step: each line can be undone, so a state that isn't zero never turns into zero.
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::uint32_t state_;
};

// Each seed gets its own Mangler, so a reported seed can be replayed without running the ones
// before it. A failed ASSERT leaves this function and skips the remaining seeds.
template <typename T>
void CheckMangled(std::string_view original) {
    int accepted = 0;
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        const std::string text = Mangler(seed).Mangle(original);
        gd::Result<T> value = gd::json::Parse<T>(text);
        if (!value.ok()) {
            EXPECT_FALSE(value.error().message().empty());
            continue;
        }
        ++accepted;
        gd::Result<std::string> written = gd::json::Write(value.value());
        ASSERT_TRUE(written.ok()) << "seed " << seed;
        gd::Result<T> again = gd::json::Parse<T>(written.value());
        ASSERT_TRUE(again.ok()) << "seed " << seed << ": " << written.value();
        EXPECT_EQ(gd::json::Write(again.value()).value(), written.value()) << "seed " << seed;
    }
    // Some mangled texts stay valid (a changed digit, a dropped field).
    EXPECT_GT(accepted, 0);
}

TEST(HostileInput, TowerTablesNeverCrashTheReader) {
    CheckMangled<pkg::tower::TowersData>(kTowers);
}

TEST(HostileInput, ItemListsNeverCrashTheReader) {
    CheckMangled<pkg::items::Items>(kItems);
}

TEST(HostileInput, SpawnDataNeverCrashesTheReader) {
    CheckMangled<pkg::data::EnemySpawnData>(kEnemy);
}

} // namespace
