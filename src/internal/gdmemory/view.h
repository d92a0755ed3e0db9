// The typed array a game handler gets for an engine pointer argument of a virtual: the engine's
// buffer with its length, valid for the callback that lent it.
#pragma once

#include "internal/gdmemory/gdmemory.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace gd::gdmemory {

// `CountArgument` is the position of the virtual's argument that gives the element count (the
// frames of an audio mix), or -1 when the pointer is to one value the handler fills in.
// `Count` is that argument's type, so the count is read in the engine's own width.
template <typename T, int CountArgument = -1, typename Count = std::int64_t>
class View : public Array::Contains<T> {
public:
    static constexpr int count_argument = CountArgument;
    using CountType = Count;

    View() = default;
    explicit View(Array::Contains<T> array) : Array::Contains<T>(std::move(array)) {}

    // Over `count` elements of engine memory at `address`, lent to the callback running now.
    static View Over(std::uintptr_t address, std::int64_t count) {
        return View(ArrayContains<T>(address, count));
    }
};

template <typename P>
struct IsView : std::false_type {};
template <typename T, int CountArgument, typename Count>
struct IsView<View<T, CountArgument, Count>> : std::true_type {};
template <typename P>
concept MemoryView = IsView<P>::value;

} // namespace gd::gdmemory
