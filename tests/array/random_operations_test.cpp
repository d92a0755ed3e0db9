// Seeded random operation sequences on typed arrays, checked against std::vector after each step.
#include "array/remote_storage.h"
#include "support/order.h"
#include "variant/Vector3/Vector3.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace gd::Array;

// Applies one random operation at a time to a typed array and to a std::vector model, and compares
// length and elements after each. Run picks the storage, then per step draws a value and an
// operation, predicts from the model's size and the read-only flag whether the array must abort,
// and changes the model only if the operation is allowed. Expect checks that prediction. RunAll
// repeats this for several seeds over the four storages. The draws come from one generator, so
// their order is part of what a seed reproduces.
enum class Storage { Local, Remote, HandedOverMidway, Viewed };

const char* StorageName(Storage storage) {
    switch (storage) {
    case Storage::Local:
        return "local";
    case Storage::Remote:
        return "remote";
    case Storage::HandedOverMidway:
        return "handed over midway";
    default:
        return "viewed";
    }
}

template <typename T>
T RandomElement(std::mt19937& random);
template <>
std::int32_t RandomElement<std::int32_t>(std::mt19937& random) {
    // The cast comes before the subtraction, which is then signed: a remainder of 0 gives -10 and
    // 20 gives 10. With only 21 values, duplicates are frequent, which Find, Count and Sort need.
    return static_cast<std::int32_t>(random() % 21) - 10;
}
template <>
std::uint8_t RandomElement<std::uint8_t>(std::mt19937& random) {
    return static_cast<std::uint8_t>(random());
}
template <>
gd::Vector3 RandomElement<gd::Vector3>(std::mt19937& random) {
    // Braces evaluate their items from left to right, so the three draws have a fixed order. There
    // are 4 * 3 * 2 = 24 possible vectors, few enough for equal ones to recur.
    return {static_cast<float>(random() % 4), static_cast<float>(random() % 3) - 1.0f,
            static_cast<float>(random() % 2) * 0.5f};
}

using Lexicographic = support::ElementLess;

// Runs `operation` expecting it to abort exactly when `valid` is false.
template <typename Operation>
void Expect(bool valid, const char* name, Operation operation) {
    bool aborted = false;
    try {
        operation();
    } catch (const gd::Abort&) {
        aborted = true;
    }
    // A failed assertion returns from Expect only; Run carries on with the step.
    ASSERT_EQ(aborted, !valid) << name;
}

template <typename T>
void Run(std::uint32_t seed, Storage storage) {
    // Names the seed in failure output, the only place where the one taken from random_device can
    // be seen.
    SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + StorageName(storage) +
                 ", element " + typeid(T).name());
    std::mt19937 random(seed);
    std::vector<T> model;
    Contains<T> array;
    Contains<T> base; // the local array a viewed array looks through
    if (storage == Storage::Remote) {
        array = array_test::Remote<T>();
    } else if (storage == Storage::Viewed) {
        // The base needs storage of its own before the view is made, because SetAny from an array
        // without storage leaves the target without any.
        base = New<T>();
        array.SetAny(base.Any());
    }
    bool read_only = false;
    const int steps = 400;
    for (int step = 0; step < steps; ++step) {
        // Happens once, before step 200. An array that has no storage by then has no local store
        // to hand over and is left as it is.
        if (storage == Storage::HandedOverMidway && step == steps / 2 && array.HasStorage()) {
            array_test::HandOver(array);
        }
        const auto n = static_cast<std::int64_t>(model.size());
        const T value = RandomElement<T>(random);
        const bool writable = !read_only;
        switch (random() % 16) {
        case 0:
        case 1:
            Expect(writable, "Append", [&] { array.Append(value); });
            if (writable) {
                model.push_back(value);
            }
            break;
        case 2:
            Expect(writable, "PushFront", [&] { array.PushFront(value); });
            if (writable) {
                model.insert(model.begin(), value);
            }
            break;
        case 3: {
            // Reaches two places past each valid end: for n = 3 the draw is 0 to 10 and the
            // position -5 to 5, of which -3 to 3 are valid. Negative positions count from the end,
            // so -1 inserts before the last element.
            const std::int64_t position = static_cast<std::int64_t>(random() % (2 * n + 5)) - n - 2;
            const bool valid = position >= -n && position <= n;
            Expect(valid && writable, "Insert", [&] { array.Insert(position, value); });
            if (valid && writable) {
                model.insert(model.begin() + (position < 0 ? position + n : position), value);
            }
            break;
        }
        case 4: {
            // Removal has no valid position n: for n = 3 this gives -4 to 4, with -3 to 2 valid.
            // For an empty array every position drawn is invalid.
            const std::int64_t position = static_cast<std::int64_t>(random() % (2 * n + 3)) - n - 1;
            const bool valid = position >= -n && position < n;
            Expect(valid && writable, "Remove", [&] { Remove(array, position); });
            if (valid && writable) {
                model.erase(model.begin() + (position < 0 ? position + n : position));
            }
            break;
        }
        case 5: {
            const std::int64_t index = static_cast<std::int64_t>(random() % (n + 2)) - 1;
            const bool valid = index >= 0 && index < n;
            Expect(valid && writable, "SetIndex", [&] { array.SetIndex(index, value); });
            if (valid && writable) {
                model[static_cast<std::size_t>(index)] = value;
            }
            break;
        }
        case 6: {
            const std::int64_t index = static_cast<std::int64_t>(random() % (n + 2)) - 1;
            const bool valid = index >= 0 && index < n;
            Expect(valid, "Index", [&] {
                // The array is read first, so an invalid index aborts before the model is indexed
                // with it.
                const T read = array.Index(index);
                EXPECT_EQ(read, model[static_cast<std::size_t>(index)]);
            });
            break;
        }
        case 7: {
            const auto size = static_cast<std::int64_t>(random() % (n + 6));
            // Resizing an array without storage to 0 has nothing to change, so it must not abort
            // even when marked read-only.
            const bool changes = array.HasStorage() || size != 0;
            Expect(writable || !changes, "Resize", [&] { array.Resize(size); });
            if (writable) {
                model.resize(static_cast<std::size_t>(size));
            }
            break;
        }
        case 8:
            // Fewer than two elements need no write, so a read-only array lets the call through.
            // Sort follows the same rule, and Fill does so for no elements.
            Expect(writable || n < 2, "Reverse", [&] { Reverse(array); });
            if (writable) {
                std::reverse(model.begin(), model.end());
            }
            break;
        case 9:
            Expect(writable || n == 0, "Fill", [&] { Fill(array, value); });
            if (writable) {
                std::fill(model.begin(), model.end(), value);
            }
            break;
        case 10:
            Expect(writable || n < 2, "Sort", [&] { SortFunc(array, Lexicographic{}); });
            if (writable) {
                std::sort(model.begin(), model.end(), Lexicographic{});
            }
            break;
        case 11: {
            // Half the time the array is appended to itself through a copy that shares its
            // storage. The source then grows while being read, yet 1 2 must become 1 2 1 2 and
            // stop there.
            const bool self = random() % 2 == 0;
            Contains<T> other = self ? array : New<T>({value, value});
            // A separate copy, because a vector must not insert a range of its own elements into
            // itself.
            const std::vector<T> appended = self ? model : std::vector<T>{value, value};
            Expect(writable || appended.empty(), "AppendArray", [&] { array.AppendArray(other); });
            if (writable) {
                model.insert(model.end(), appended.begin(), appended.end());
            }
            break;
        }
        case 12: {
            std::vector<T> fresh(random() % 4, value);
            const bool changes = array.HasStorage() || !fresh.empty();
            Expect(writable || !changes, "Assign", [&] { array.Assign(New<T>(fresh)); });
            if (writable) {
                model = fresh;
            }
            break;
        }
        case 13: {
            const auto from = static_cast<std::int64_t>(random() % (n + 3)) - 1;
            const auto upto = static_cast<std::int64_t>(random() % (n + 3)) - 1;
            const Contains<T> part = Slice(array, from, upto);
            // Negative bounds count from the end, then both are clamped. For n = 3, from -1 and
            // upto 4 become 2 and 3, which selects the last element; a begin at or past the end
            // selects nothing.
            std::int64_t begin = std::clamp<std::int64_t>(from < 0 ? from + n : from, 0, n);
            std::int64_t end = std::clamp<std::int64_t>(upto < 0 ? upto + n : upto, 0, n);
            const std::vector<T> expected =
                begin < end ? std::vector<T>(model.begin() + begin, model.begin() + end)
                            : std::vector<T>{};
            ASSERT_EQ(array_test::Elements(part), expected) << "Slice";
            break;
        }
        case 14: {
            const auto found = std::find(model.begin(), model.end(), value);
            ASSERT_EQ(Find(array, value), found == model.end() ? -1 : found - model.begin());
            ASSERT_EQ(Count(array, value), std::count(model.begin(), model.end(), value));
            const auto list = array.Slice();
            ASSERT_EQ(std::vector<T>(list.begin(), list.end()), model) << "Slice list";
            break;
        }
        default:
            // Reached for one draw in 16 and then taken one time in 40, so about once in 640
            // steps: a little under half of the 400-step runs turn read-only, and they stay so.
            if (random() % 40 == 0) {
                array.MakeReadOnly();
                read_only = true;
            }
            break;
        }
        ASSERT_EQ(array.Len(), static_cast<std::int64_t>(model.size())) << "step " << step;
        ASSERT_EQ(array_test::Elements(array), model) << "step " << step;
    }
}

template <typename T>
void RunAll() {
    std::vector<std::uint32_t> seeds = {1, 2, 3, 42, 1234};
    seeds.push_back(std::random_device{}());
    for (std::uint32_t seed : seeds) {
        for (Storage storage :
             {Storage::Local, Storage::Remote, Storage::HandedOverMidway, Storage::Viewed}) {
            Run<T>(seed, storage);
            // A fatal assertion inside Run ends only Run, so the loops have to look for it to
            // stop.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(ArrayRandomOperations, Int32) {
    RunAll<std::int32_t>();
}
TEST(ArrayRandomOperations, Uint8) {
    RunAll<std::uint8_t>();
}
TEST(ArrayRandomOperations, Vector3) {
    RunAll<gd::Vector3>();
}

} // namespace
