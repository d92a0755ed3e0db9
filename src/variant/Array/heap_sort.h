// The one sort of every container: an in-place heap sort over positions, and the stable order
// built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace gd::Array {

// Sorts the positions 0..length-1 of some sequence: `less(i, j)` compares the elements at two
// positions, `swap(i, j)` exchanges them. Only positions inside the range are ever named, and
// the elements are only ever exchanged, so a comparison that is no strict weak order (`<=`, a
// float comparison meeting NaN, answers that change from call to call) gives some order of the
// same elements, never a read or write outside them. Unstable; no list of the elements is made.
template <typename Less, typename Swap>
void HeapSort(std::int64_t length, Less&& less, Swap&& swap) {
    const auto sift_down = [&](std::int64_t root, std::int64_t end) {
        for (;;) {
            std::int64_t child = 2 * root + 1;
            if (child >= end) {
                return;
            }
            if (child + 1 < end && less(child, child + 1)) {
                ++child;
            }
            if (!less(root, child)) {
                return;
            }
            swap(root, child);
            root = child;
        }
    };
    for (std::int64_t start = length / 2 - 1; start >= 0; --start) {
        sift_down(start, length);
    }
    for (std::int64_t end = length - 1; end > 0; --end) {
        swap(0, end);
        sift_down(0, end);
    }
}

// The positions 0..count-1 in the order `less(a, b)` gives the elements at positions a and b,
// elements it holds equal keeping their order: for a strict weak order, the stable sort. Ties
// are broken by position inside the comparison, so the heap sort above gives that one order, and
// any other comparison still gives every position exactly once.
template <typename Less>
std::vector<std::size_t> StableOrder(std::size_t count, Less&& less) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Before: a before b when a is less, or when b is not less and a came first.
    const auto before = [&](std::size_t a, std::size_t b) {
        return a < b ? !less(b, a) : static_cast<bool>(less(a, b));
    };
    HeapSort(
        static_cast<std::int64_t>(count),
        [&](std::int64_t i, std::int64_t j) {
            return before(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
        },
        [&](std::int64_t i, std::int64_t j) {
            std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
        });
    return order;
}

} // namespace gd::Array
