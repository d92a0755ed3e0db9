// The values the file and directory wrappers take and give (texts, error numbers and byte arrays
// made for one call) and the claim an open file or directory keeps on its engine object.
#pragma once

#include "api/values.h"
#include "internal/classvalues.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gd::classdb::FileAccess::calls {

// Whether a wrapper method of the table is linked; an unlinked one is not called, so its caller
// can give its own failure instead of an abort.
template <std::size_t Size>
bool Linked(const std::array<internal::MethodEntry, Size>& table, std::string_view name) {
    const internal::MethodEntry* entry = internal::EntryIn(table, name);
    return entry != nullptr && internal::Linked(*entry);
}

// The text of a String a wrapper returned; the String is released at once.
std::string TakeText(const gd::String::Unicode& value);
// The engine error number of a wrapper's error result (0 for none): the streams report numbers,
// and an error result keeps only the number's text.
std::int64_t ErrorNumber(const gd::Result<void>& result);
// A byte array in an engine array of its own, copied in at once, for a wrapper that takes one.
gd::Packed::Bytes EngineBytes(std::span<const std::uint8_t> bytes);
// The bytes of a byte array a wrapper returned, copied out of the engine's array at once.
std::vector<std::uint8_t> TakeBytes(const gd::Packed::Bytes& value);

// Ends the library's pooled claim on an object a wrapper returned and gives its pointer, with the
// one reference the caller now keeps until Release; null for the null reference.
void* Keep(const internal::EngineObject& object);
// Gives up that reference through the library's one free path; null does nothing.
void Release(void* object);

} // namespace gd::classdb::FileAccess::calls
