// Thread-safe containers and the deferred-call queue.
#include "internal/base/abort.h"
#include "internal/threadsafe/deferred.h"
#include "internal/threadsafe/threadcheck.h"
#include "internal/threadsafe/threadsafe.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace gd::threadsafe;

TEST(HandlesTable, DeletedHandlesAreReusedNewestFirst) {
    Handles<std::string> table;
    EXPECT_EQ(table.New("a"), 1u);
    EXPECT_EQ(table.New("b"), 2u);
    EXPECT_EQ(table.New("c"), 3u);
    // Handles count from 1 and freed ones are stacked. 2 is freed before 1, so 1 is given out
    // first and 2 next, while 3 keeps its value throughout.
    table.Del(2);
    table.Del(1);
    EXPECT_EQ(table.New("d"), 1u);
    EXPECT_EQ(table.New("e"), 2u);
    EXPECT_EQ(table.Get(1), "d");
    EXPECT_EQ(table.Get(3), "c");
}

TEST(HandlesTable, ZeroAndDeletedGiveTheZeroValueAndAllShowsGaps) {
    Handles<std::string> table;
    EXPECT_EQ(table.Get(0), "") << "handle 0 reads nothing, even in an empty table";
    // A handle that was not yet given out is an error, while 0 and deleted handles quietly read as
    // the zero value.
    EXPECT_THROW(table.Get(1), gd::Abort);
    table.New("a");
    table.New("b");
    table.New("c");
    table.Del(2);
    EXPECT_EQ(table.Get(2), "");
    std::vector<std::string> all;
    table.All([&](const std::string& value) {
        all.push_back(value);
        return true;
    });
    // The deleted slot is still visited, as an empty value, so positions keep matching handles.
    EXPECT_EQ(all, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_THROW(table.Get(4), gd::Abort);
}

TEST(HandlesTable, EmptyStackPopsNothing) {
    Queue<int> queue;
    // The flag tells an empty queue from one holding 0. Despite the type's name, the newest value
    // comes out first.
    EXPECT_EQ(queue.Pop(), std::make_pair(0, false));
    queue.Push(1);
    queue.Push(2);
    EXPECT_EQ(queue.Pop(), std::make_pair(2, true));
}

TEST(SliceList, ConcurrentAppendsAllLandWithDistinctIndexes) {
    Slice<int> slice;
    constexpr int kPerThread = 2000;
    std::vector<std::size_t> indexes[4];
    std::vector<std::thread> threads;
    std::atomic<bool> readerStop{false};
    // Reads while the others append, so growth of the storage is exercised under a reader.
    // Index(0) is valid once Len is above zero because nothing here shrinks the slice.
    std::thread reader([&] {
        while (!readerStop.load()) {
            slice.Values([](std::size_t, int) { return true; });
            if (slice.Len() > 0) {
                slice.Index(0);
            }
        }
    });
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread fills just its own index list, so the lists need no lock. The value
                // encodes its origin: thread 2 at step 5 stores 4005.
                indexes[t].push_back(slice.Append(t * kPerThread + i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The reader is stopped after the writers have been joined, so it may overlap any of the
    // appends.
    readerStop.store(true);
    reader.join();
    std::vector<std::size_t> every;
    for (auto& list : indexes) {
        every.insert(every.end(), list.begin(), list.end());
    }
    std::sort(every.begin(), every.end());
    // In a sorted list duplicates are neighbours, so finding no equal pair means that no index was
    // given out twice.
    EXPECT_EQ(std::adjacent_find(every.begin(), every.end()), every.end());
    ASSERT_EQ(slice.Len(), 4u * kPerThread);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(slice.Index(indexes[t][i]), t * kPerThread + i);
        }
    }
}

TEST(SliceList, ValuesSeesOneSnapshotAndStopsOnRequest) {
    Slice<int> slice;
    slice.Append(1);
    slice.Append(2);
    slice.Append(3);
    std::vector<int> seen;
    slice.Values([&](std::size_t index, int value) {
        seen.push_back(value);
        slice.SetIndex(index, value * 10); // writes during iteration are not seen
        // Stops after the second element: 1 < 2 goes on, 2 < 2 ends the walk, and 3 is not
        // reached. The 2 comes from the snapshot.
        return value < 2;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(slice.Index(1), 20);
    // Index 3 is one past the end of three values; setting does not grow the slice.
    EXPECT_THROW(slice.SetIndex(3, 0), gd::Abort);
}

TEST(ConcurrentMap, InsertLookupRemoveAndIterateWhileChanging) {
    Map<std::string, int> map;
    map.Insert("a", 1);
    map.Insert("a", 2);
    map.Insert("b", 3);
    EXPECT_EQ(map.Lookup("a"), std::make_pair(2, true));
    map.Remove("b");
    EXPECT_EQ(map.Lookup("b"), std::make_pair(0, false));
    int visited = 0;
    // Removing the key being visited works only if the map's lock is not held during the callback.
    // One visit is expected because "b" is already gone.
    map.Iter([&](const std::string& key, int) {
        map.Remove(key); // no deadlock
        ++visited;
        return true;
    });
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(map.Lookup("a").second, false);
}

TEST(ConcurrentMap, RemovalKeepsTheOtherEntriesAndInsertNewKeepsTheFirstValue) {
    Map<std::string, int> map;
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}) {
        map.Insert(key, value);
    }
    // Removes an entry from the middle, after which the others must still be found under their own
    // keys. Removing an unknown key changes nothing.
    map.Remove("b");
    map.Remove("missing");
    EXPECT_EQ(map.Len(), 3u);
    EXPECT_EQ(map.Lookup("a"), std::make_pair(1, true));
    EXPECT_EQ(map.Lookup("b"), std::make_pair(0, false));
    EXPECT_EQ(map.Lookup("c"), std::make_pair(3, true));
    EXPECT_EQ(map.Lookup("d"), std::make_pair(4, true));
    // InsertNew reports false and leaves the stored value alone, whereas Insert replaces it.
    EXPECT_FALSE(map.InsertNew("c", 30));
    EXPECT_EQ(map.Lookup("c"), std::make_pair(3, true));
    EXPECT_TRUE(map.InsertNew("e", 5));
    map.Insert("a", 10);
    std::vector<std::pair<std::string, int>> seen;
    map.Visit([&](std::span<const std::pair<std::string, int>> entries) {
        // The entries are copied out while the visit holds off removals, and sorted afterwards so
        // the check does not depend on the map's internal order.
        seen.assign(entries.begin(), entries.end());
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, int>>{{"a", 10}, {"c", 3}, {"d", 4}, {"e", 5}}));
    // Removing every entry, the last and the first included, leaves nothing behind.
    for (const char* key : {"e", "a", "d", "c"}) {
        map.Remove(key);
    }
    EXPECT_EQ(map.Len(), 0u);
    EXPECT_TRUE(map.InsertNew("a", 1));
    EXPECT_EQ(map.Lookup("a"), std::make_pair(1, true));
}

// A value that reads its map when it ends: a removed or replaced value must end after the
// map's lock is released, or that read never returns.
struct ReadsTheMapWhenItEnds {
    // Holds references to the map and the counter, so both must outlive the value.
    explicit ReadsTheMapWhenItEnds(const Map<int, std::shared_ptr<ReadsTheMapWhenItEnds>>& map,
                                   int& ended)
        : map(map), ended(ended) {}
    ~ReadsTheMapWhenItEnds() {
        (void)map.Lookup(0);
        // Adds one for the ending itself plus the number of entries left, so the total also shows
        // the state of the map at that moment.
        ended += 1 + static_cast<int>(map.Len());
    }
    const Map<int, std::shared_ptr<ReadsTheMapWhenItEnds>>& map;
    int& ended;
};

TEST(ConcurrentMap, RemovedAndReplacedValuesEndOutsideTheLock) {
    Map<int, std::shared_ptr<ReadsTheMapWhenItEnds>> map;
    int ended = 0;
    map.Insert(1, std::make_shared<ReadsTheMapWhenItEnds>(map, ended));
    // Replacing ends the first value while the map holds one entry, so the counter goes from 0 to
    // 2.
    map.Insert(1, std::make_shared<ReadsTheMapWhenItEnds>(map, ended));
    EXPECT_EQ(ended, 2) << "the replaced value ended, seeing the one entry";
    // The entry has left the map before its value ends, so the length is 0 and the counter rises
    // by one to 3. This also empties the map before the test ends: the counter is destroyed first,
    // and a remaining value would write to it afterwards.
    map.Remove(1);
    EXPECT_EQ(ended, 3) << "the removed value ended, seeing none";
}

TEST(ConcurrentMap, AVisitHoldsOffRemovalsUntilItReturns) {
    Map<int, std::shared_ptr<int>> map;
    map.Insert(1, std::make_shared<int>(7));
    std::atomic<bool> removing{false};
    std::atomic<bool> removed{false};
    std::thread remover;
    int read = 0;
    map.Visit([&](std::span<const std::pair<int, std::shared_ptr<int>>> entries) {
        // Started inside the visit, so the removal is certain to be requested while the visit is
        // in progress.
        remover = std::thread([&] {
            removing = true;
            map.Remove(1);
            removed = true;
        });
        // Waits until the remover is about to call Remove; otherwise the check below could pass
        // merely because the thread had not started.
        while (!removing) {
            std::this_thread::yield();
        }
        // However long the remover has had, the value it would free is still here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(removed);
        // A failed ASSERT leaves just this callback, so the join below still runs and the thread
        // is not destroyed while joinable.
        ASSERT_EQ(entries.size(), 1u);
        read = *entries[0].second;
    });
    // The join must follow the visit. Inside the callback it would wait for a removal that is
    // itself waiting for the visit to return.
    remover.join();
    EXPECT_EQ(read, 7);
    EXPECT_TRUE(removed);
    EXPECT_EQ(map.Lookup(1).second, false);
}

TEST(DeferredQueue, CallThatDefersRunsNextDrainAndAbortsStopNothing) {
    Deferred queue;
    // Static so that the report callback, which captures nothing, can reach it. It is cleared
    // because it outlives a single run of the test.
    static std::vector<std::string> reports;
    reports.clear();
    queue.SetReport([](const char* message) { reports.emplace_back(message); });
    std::vector<int> ran;
    queue.Defer([&] { ran.push_back(1); });
    queue.Defer([&] {
        ran.push_back(2);
        queue.Defer([&] { ran.push_back(4); }); // would deadlock if the lock were held
    });
    queue.Defer([] { throw gd::Abort("boom"); });
    queue.Defer([&] { ran.push_back(3); });
    // The call that throws counts among the four, its message goes to the report function, and the
    // call after it still runs. The one deferred during the drain is left for the next.
    EXPECT_EQ(queue.Drain(), 4u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(reports, std::vector<std::string>{"boom"});
    EXPECT_EQ(queue.Drain(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(queue.Drain(), 0u) << "nothing runs twice";
}

TEST(DeferredQueue, PostsFromManyThreadsAllRunOnce) {
    Deferred queue;
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                queue.Defer([&] { total.fetch_add(1); });
            }
        });
    }
    std::size_t ran = 0;
    // These drains race with the posting threads and may find any number of calls, so their counts
    // are added up.
    for (int i = 0; i < 50; ++i) {
        ran += queue.Drain();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // With the posters joined nothing more can arrive, so this drain picks up what is left and the
    // sum must be 4 * 500 = 2000.
    ran += queue.Drain();
    EXPECT_EQ(ran, 2000u);
    EXPECT_EQ(total.load(), 2000);
}

// The main-thread check reads the thread's own pointer: it must tell every live thread apart and
// name only the recorded one, whichever thread records.
TEST(MainThread, OnlyTheRecordedThreadIsMainAndLiveThreadsDiffer) {
    // The record is shared by the whole process, so anything an earlier test left must be cleared
    // first.
    ForgetMainThread();
    EXPECT_FALSE(IsMainThread()) << "no thread is main before one is recorded";

    constexpr int kThreads = 8;
    // The extra place is for the test's own thread, which arrives as well.
    std::barrier meet(kThreads + 1);
    std::vector<const void*> seen(kThreads, nullptr);
    // Uses char because vector<bool> packs its elements into shared bytes, and threads writing
    // neighbours would race. Starting at 1 makes an entry that was not written fail the check.
    std::vector<char> main_there(kThreads, 1);
    // Recorded before the threads start, so each of them is compared with a real main thread.
    RecordMainThread();
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            seen[index] = detail::CurrentThread();
            main_there[index] = IsMainThread() ? 1 : 0;
            // Every thread stays alive until all have looked, so none can reuse another's block.
            meet.arrive_and_wait();
        });
    }
    // Releases the threads once all eight have stored their results.
    meet.arrive_and_wait();
    for (std::thread& each : threads) {
        each.join();
    }
    EXPECT_TRUE(IsMainThread());
    // Adds the test's own pointer, so nine live threads are compared with each other.
    seen.push_back(detail::CurrentThread());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), nullptr), 0);
    std::vector<const void*> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "two live threads read the same thread pointer";
    EXPECT_EQ(std::count(main_there.begin(), main_there.end(), 1), 0)
        << "a thread other than the recorded one counts as main";

    // Another thread records itself: from then on it is main and this one is not.
    bool other_is_main = false;
    std::thread([&] {
        RecordMainThread();
        other_is_main = IsMainThread();
    }).join();
    EXPECT_TRUE(other_is_main);
    EXPECT_FALSE(IsMainThread());

    // The recorded thread has ended and a later one could get the same pointer, so the record must
    // not outlast this test.
    ForgetMainThread();
    EXPECT_FALSE(IsMainThread());
}

} // namespace
