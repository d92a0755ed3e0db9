// Free-standing array algorithms over the storage interface, with a std fast path for local data.
#pragma once

#include "variant/Array/Array.h"
#include "variant/Array/heap_sort.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace gd::Array {

namespace detail {

// The local store when the elements may be read in place.
template <typename T>
const LocalFirst<T>* Readable(const Contains<T>& array) noexcept {
    return array.proxy() ? array.proxy()->Contiguous() : nullptr;
}

// The local store when the elements may also be written in place: a read-only store takes the
// element-wise path, which refuses at its first write as every storage does.
template <typename T>
LocalFirst<T>* InPlace(const Contains<T>& array) noexcept {
    LocalFirst<T>* local = array.proxy() ? array.proxy()->Contiguous() : nullptr;
    return local && !local->ReadOnly() ? local : nullptr;
}

} // namespace detail

// A new local array of copies of elements from..upto-1. Negative bounds count from the end once;
// both are clamped to the length; an empty range gives an array without storage.
template <typename T>
Contains<T> Slice(const Contains<T>& array, std::int64_t from, std::int64_t upto) {
    const std::int64_t length = array.Len();
    std::int64_t begin = from < 0 ? from + length : from;
    std::int64_t end = upto < 0 ? upto + length : upto;
    begin = std::clamp<std::int64_t>(begin, 0, length);
    end = std::clamp<std::int64_t>(end, 0, length);
    if (begin >= end) {
        return {};
    }
    if (const LocalFirst<T>* local = detail::Readable(array)) {
        return New<T>(std::vector<T>(local->Elements() + begin, local->Elements() + end));
    }
    Contains<T> result = New<T>();
    result.Resize(end - begin);
    for (std::int64_t i = begin; i < end; ++i) {
        result.SetIndex(i - begin, array.Index(i));
    }
    return result;
}

// Removes the element at `position`, -n..n-1 for length n (negative counts from the end).
template <typename T>
void Remove(Contains<T> array, std::int64_t position) {
    const std::int64_t length = array.Len();
    const std::int64_t index = position < 0 ? position + length : position;
    CheckIndex(index, length);
    if (array.IsReadOnly()) {
        FailReadOnly();
    }
    if (LocalFirst<T>* local = detail::InPlace(array)) {
        T* elements = local->Writable();
        std::move(elements + index + 1, elements + length, elements + index);
    } else {
        for (std::int64_t i = index; i < length - 1; ++i) {
            array.SetIndex(i, array.Index(i + 1));
        }
    }
    array.Resize(length - 1);
}

template <typename T>
void Reverse(Contains<T> array) {
    if (LocalFirst<T>* local = detail::InPlace(array)) {
        std::reverse(local->Writable(), local->Writable() + local->Length());
        return;
    }
    for (std::int64_t i = 0, j = array.Len() - 1; i < j; ++i, --j) {
        const T first = array.Index(i);
        const T second = array.Index(j);
        array.SetIndex(i, second);
        array.SetIndex(j, first);
    }
}

// Elements equal by the element type's ==: floats as IEEE numbers (NaN equals nothing).
template <typename T>
std::int64_t Count(const Contains<T>& array, const T& value) {
    if (const LocalFirst<T>* local = detail::Readable(array)) {
        return std::count(local->Elements(), local->Elements() + local->Length(), value);
    }
    std::int64_t count = 0;
    const std::int64_t length = array.Len();
    for (std::int64_t i = 0; i < length; ++i) {
        count += array.Index(i) == value ? 1 : 0;
    }
    return count;
}

template <typename T>
std::int64_t Find(const Contains<T>& array, const T& what) {
    if (const LocalFirst<T>* local = detail::Readable(array)) {
        const T* elements = local->Elements();
        const T* found = std::find(elements, elements + local->Length(), what);
        return found == elements + local->Length() ? -1 : found - elements;
    }
    const std::int64_t length = array.Len();
    for (std::int64_t i = 0; i < length; ++i) {
        if (array.Index(i) == what) {
            return i;
        }
    }
    return -1;
}

template <typename T>
std::int64_t FindLast(const Contains<T>& array, const T& what) {
    if (const LocalFirst<T>* local = detail::Readable(array)) {
        for (std::int64_t i = local->Length() - 1; i >= 0; --i) {
            if (local->Elements()[i] == what) {
                return i;
            }
        }
        return -1;
    }
    for (std::int64_t i = array.Len() - 1; i >= 0; --i) {
        if (array.Index(i) == what) {
            return i;
        }
    }
    return -1;
}

template <typename T>
bool Has(const Contains<T>& array, const T& value) {
    return Find(array, value) != -1;
}

template <typename T>
void Fill(Contains<T> array, const T& value) {
    if (LocalFirst<T>* local = detail::InPlace(array)) {
        const T copy = value;
        std::fill(local->Writable(), local->Writable() + local->Length(), copy);
        return;
    }
    const std::int64_t length = array.Len();
    for (std::int64_t i = 0; i < length; ++i) {
        array.SetIndex(i, value);
    }
}

template <typename T>
bool IsEmpty(const Contains<T>& array) {
    return !array.HasStorage() || array.Len() == 0;
}

// Empties the storage, seen through every copy; an array without storage stays so.
template <typename T>
void Clear(Contains<T> array) {
    array.Resize(0);
}

// A new, writable local array with copies of the elements, one level deep.
template <typename T>
Contains<T> Duplicate(const Contains<T>& array) {
    if (const LocalFirst<T>* local = detail::Readable(array)) {
        return New<T>(std::vector<T>(local->Elements(), local->Elements() + local->Length()));
    }
    Contains<T> copy = New<T>();
    copy.Assign(array);
    return copy;
}

// Sorts in place by `less`, unstable. The comparison is the caller's: one that is no strict
// weak order leaves the elements in some order, never outside their storage.
template <typename T, typename Less>
void SortFunc(Contains<T> array, Less less) {
    if (LocalFirst<T>* local = detail::InPlace(array)) {
        T* const elements = local->Writable();
        HeapSort(
            local->Length(),
            [&](std::int64_t i, std::int64_t j) {
                return static_cast<bool>(less(elements[i], elements[j]));
            },
            [&](std::int64_t i, std::int64_t j) { std::swap(elements[i], elements[j]); });
        return;
    }
    // Element by element through the storage: no list of the elements is made.
    HeapSort(
        array.Len(),
        [&](std::int64_t i, std::int64_t j) {
            return static_cast<bool>(less(array.Index(i), array.Index(j)));
        },
        [&](std::int64_t i, std::int64_t j) {
            const T first = array.Index(i);
            const T second = array.Index(j);
            array.SetIndex(i, second);
            array.SetIndex(j, first);
        });
}

// Sorts by the element type's < (bytes as unsigned numbers).
template <typename T>
void Sort(Contains<T> array) {
    SortFunc(std::move(array), std::less<T>{});
}

// BinarySearchFunc with the element type's <.
template <typename T>
std::int64_t BinarySearch(const Contains<T>& array, const T& value, bool before) {
    return array.BinarySearchFunc(std::less<T>{}, value, before);
}

} // namespace gd::Array
