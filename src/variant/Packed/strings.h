// The packed string array (Strings): texts compared, searched and sorted in byte-wise text order.
#pragma once

#include "variant/Packed/Packed.h"
#include "variant/String/String.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gd::Packed {

class Strings {
public:
    using Text = String::Unicode;
    using Generic = gd::Array::Contains<Text>;

    Strings() = default;
    // Takes over a typed array of texts; nothing is copied.
    explicit Strings(Generic generic) : generic_(std::move(generic)) {}

    const Generic& AsContains() const noexcept { return generic_; }
    bool HasStorage() const noexcept { return generic_.HasStorage(); }

    Text Index(std::int64_t index) const { return generic_.Index(index); }
    void SetIndex(std::int64_t index, const Text& value) { generic_.SetIndex(index, value); }
    std::int64_t Len() const { return generic_.Len(); }
    bool IsEmpty() const { return gd::Array::IsEmpty(generic_); }
    gd::Array::Sequence<Text> Iter() const { return generic_.Iter(); }
    void Append(const Text& value) { generic_.Append(value); }
    void AppendArray(const Strings& other) { generic_.AppendArray(other.generic_); }
    void Clear() const { gd::Array::Clear(generic_); }
    void Fill(const Text& value) const { gd::Array::Fill(generic_, value); }
    void Insert(std::int64_t index, const Text& value) { generic_.Insert(index, value); }
    void RemoveAt(std::int64_t index) const { gd::Array::Remove(generic_, index); }
    void Resize(std::int64_t size) { generic_.Resize(size); }
    void Reverse() const { gd::Array::Reverse(generic_); }
    bool IsReadOnly() const { return generic_.IsReadOnly(); }
    void MakeReadOnly() { generic_.MakeReadOnly(); }
    Strings Duplicate() const { return Strings(gd::Array::Duplicate(generic_)); }
    Strings Slice(std::int64_t begin, std::int64_t end) const {
        return Strings(gd::Array::Slice(generic_, begin, end));
    }

    // Equality and order are those of String::Comparison: byte-wise, case-sensitive.
    std::int64_t Count(const Text& value) const;
    std::int64_t Find(const Text& value) const;
    std::int64_t FindLast(const Text& value) const;
    bool Has(const Text& value) const { return Find(value) != -1; }
    bool Erase(const Text& value);
    void Sort() const;
    std::int64_t BinarySearch(const Text& value, bool before) const;

    // Every text as a plain string. (Named Plain: a member cannot share the class's name.)
    std::vector<std::string> Plain() const;
    // The print form: the texts between square brackets, one space apart, neither quoted nor
    // escaped; "[]" when there are none.
    std::string Print() const;
    // The texts' bytes in index order, each followed by one 0 byte, in a new local byte array.
    Packed::Bytes Bytes() const;

private:
    Generic generic_;
};

// The strings as texts of the library's own; no strings give the zero value.
Strings MakeStrings(const std::vector<std::string_view>& values);

} // namespace gd::Packed

// String arrays held in a dynamic value: boxed, sharing their storage, a PackedStringArray to the
// engine, and equal when they are the same storage.
template <>
struct gd::AnyTraits<gd::Packed::Strings> {
    static constexpr std::string_view name = "Packed.Strings";
    static constexpr gd::Type type = gd::Type::PackedStringArray;
    static bool Equal(const gd::Packed::Strings& a, const gd::Packed::Strings& b) noexcept {
        return a.AsContains().proxy() == b.AsContains().proxy() &&
               a.AsContains().state() == b.AsContains().state();
    }
    static std::size_t Hash(const gd::Packed::Strings& value) noexcept {
        return std::hash<const void*>{}(value.AsContains().proxy().get());
    }
    static void Print(const gd::Packed::Strings& value, std::string& out) {
        gd::detail::AppendValue(out, value.Plain());
    }
};
