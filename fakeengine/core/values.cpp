// Names, descriptions and text conversions of the stand-in's builtin values.
#include "core/values.h"

#include "hash.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace fakeengine {

namespace {

// Indexed by VariantType, so the entries must stay in the order of that enum. The array has a
// fixed length: an entry left out still compiles, shifts the ones after it and leaves a 0 at the
// end. Transform3D, for example, is entry 18 with 48 bytes, its twelve floats.
constexpr std::size_t type_sizes[VariantTypeCount] = {
    0,  1, 8, 8, 8, 8,  8,  16, 16, 12, 12, 24, 16, 16, 16, 16, 24, 36, 48, 64,
    16, 8, 8, 8, 8, 16, 16, 8,  8,  16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
};

} // namespace

// The type names come from the hash rule's table, so the stand-in and the hashes it checks
// cannot disagree on a number.

std::string_view variant_type_name(std::uint32_t type) noexcept {
    const auto names = methodhash::VariantTypeNames();
    return type < names.size() ? names[type] : std::string_view("<invalid type>");
}

int variant_type_from_name(std::string_view name) noexcept {
    // Asked on every pointer call for each argument and result type; most of the names asked
    // are class names, which a walk over the whole table compares with every entry before
    // failing. Filed by length, a name meets only the few entries as long as it is.
    struct Entry {
        // Only a view of the hash rule's text, which therefore has to live as long as the static
        // by_length does.
        std::string_view name;
        int type;
    };
    // Names of 24 characters or more share the last bucket. A longer name is still found, because
    // filing and lookup clamp the length in the same way.
    static constexpr std::size_t longest = 24;
    // Built once, on the first call; C++ makes other threads wait until the static is initialised.
    static const auto by_length = [] {
        std::array<std::vector<Entry>, longest + 1> made;
        const auto names = methodhash::VariantTypeNames();
        for (std::size_t index = 0; index < names.size(); ++index) {
            made[std::min(names[index].size(), longest)].push_back(
                {names[index], static_cast<int>(index)});
        }
        return made;
    }();
    for (const Entry& entry : by_length[std::min(name.size(), longest)]) {
        if (entry.name == name) {
            return entry.type;
        }
    }
    return -1;
}

std::size_t native_size(std::uint32_t type) noexcept {
    // The result serves as a memcpy length, so 0 makes copying a Nil or unknown type a copy of
    // nothing.
    return type < VariantTypeCount ? type_sizes[type] : 0;
}

// Decodes by hand and never fails: bytes that form no sequence become U+FFFD. The lead byte gives
// the length and the top bits, and each following byte adds six more. 0xC3 0xA9 gives 0x03, then
// (0x03 << 6) | 0x29 = 0xE9.
std::u32string from_utf8(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t code = 0;
        std::size_t length = 1;
        if (byte < 0x80) {
            code = byte;
        } else if ((byte & 0xE0) == 0xC0) {
            code = byte & 0x1F;
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            code = byte & 0x0F;
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            code = byte & 0x07;
            length = 4;
        } else {
            result.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text becomes one replacement character and ends the
        // loop. The test also keeps text[i + k] below within bounds.
        if (i + length > text.size()) {
            result.push_back(0xFFFD);
            break;
        }
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            result.push_back(0xFFFD);
            // Steps over the lead byte alone, so the byte that broke the sequence is read again as
            // a possible start: 0xC3 followed by 'A' gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        result.push_back(code);
        i += length;
    }
    return result;
}

// The inverse of from_utf8 for well-formed text. U+20AC takes the three-byte branch and becomes
// 0xE2 0x82 0xAC.
std::string to_utf8(std::u32string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char32_t code : text) {
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x110000) {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            // The UTF-8 bytes of U+FFFD, since Unicode ends at 0x10FFFF.
            result += "\xEF\xBF\xBD";
        }
    }
    return result;
}

// Cuts by code points before encoding, so a multi-byte character is never split. 60 characters are
// shown whole; 61 give the first 60 and three dots.
std::string quote_text(std::u32string_view text) {
    constexpr std::size_t shown = 60;
    std::string result = "\"" + to_utf8(text.substr(0, shown));
    if (text.size() > shown) {
        result += "...";
    }
    return result + "\"";
}

std::string BoxedValue::describe() const {
    return "boxed " + std::string(variant_type_name(type)) + " variant payload";
}

std::string StringData::describe() const {
    return "String " + quote_text(text);
}

std::string NodePathData::describe() const {
    return "NodePath " + quote_text(path);
}

std::string ArrayValue::describe() const {
    // native_destroy resets the shared pointer of a destroyed value whose storage remains, so a
    // description must also work without it.
    if (!shared) {
        return "Array";
    }
    return "Array of " + std::to_string(shared->elements.size()) + " elements";
}

std::string DictionaryValue::describe() const {
    if (!shared) {
        return "Dictionary";
    }
    return "Dictionary of " + std::to_string(shared->entries.size()) + " entries";
}

std::string PackedData::describe() const {
    return std::string(variant_type_name(type)) + " of " + std::to_string(size()) + " elements";
}

std::string CallableValue::describe() const {
    if (!shared) {
        return "Callable";
    }
    if (shared->custom) {
        char text[64];
        std::snprintf(text, sizeof text, "%p", shared->record.userdata);
        return std::string("custom Callable (user data ") + text + ")";
    }
    if (shared->method != nullptr) {
        return "Callable of method \"" + shared->method->utf8 + "\" on object " +
               std::to_string(shared->object_id);
    }
    return "empty Callable";
}

std::string SignalValue::describe() const {
    return "Signal \"" + (name != nullptr ? name->utf8 : std::string()) + "\" of object " +
           std::to_string(object_id);
}

// Each call with text takes one reference that the caller owes back through release, unless it is
// static. Empty text is the null name, which has no entry and is not counted.
NameEntry* NameTable::intern(std::u32string_view text, bool is_static) {
    if (text.empty()) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    // A new slot holds a null pointer, which marks the first use of the text. Entries live on the
    // heap, so their addresses survive a rehash of the map.
    auto& entry = by_text_[std::u32string(text)];
    if (!entry) {
        entry = std::make_unique<NameEntry>();
        entry->text = std::u32string(text);
        entry->utf8 = to_utf8(text);
        by_address_[entry.get()] = entry.get();
    }
    if (is_static) {
        ++entry->static_references;
    } else {
        ++entry->references;
    }
    ++made_;
    return entry.get();
}

std::size_t NameTable::made() const {
    std::lock_guard lock(mutex_);
    return made_;
}

NameEntry* NameTable::check(const void* value, std::string_view function, bool* valid,
                            bool destroying) {
    // Null is returned both for the empty name and for a failure; only valid tells them apart.
    if (valid != nullptr) {
        *valid = true;
    }
    if (value == nullptr) {
        return nullptr;
    }
    std::unique_lock lock(mutex_);
    // The address is looked up before anything is read through it, so a garbage pointer is
    // reported and not followed.
    auto found = by_address_.find(value);
    if (found == by_address_.end()) {
        // The mutex is not recursive, so it is released before fail runs.
        lock.unlock();
        char text[64];
        std::snprintf(text, sizeof text, "%p", value);
        fail(function, std::string("StringName at ") + text + " was never made by the engine");
        if (valid != nullptr) {
            *valid = false;
        }
        return nullptr;
    }
    NameEntry* entry = found->second;
    if (entry->references <= 0 && entry->static_references <= 0) {
        lock.unlock();
        fail(function, std::string(destroying ? "double destroy" : "use after destroy") +
                           " of StringName \"" + entry->utf8 + "\"");
        if (valid != nullptr) {
            *valid = false;
        }
        return nullptr;
    }
    return entry;
}

// Does not test that the entry is alive; callers pass one that check returned or that they already
// hold.
void NameTable::reference(NameEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    ++entry->references;
    ++made_;
}

void NameTable::release(NameEntry* entry, std::string_view function) {
    if (entry == nullptr) {
        return;
    }
    std::unique_lock lock(mutex_);
    // Ordinary references go first. A name made once static and once ordinary accepts one release
    // and reports the second.
    if (entry->references > 0) {
        --entry->references;
    } else if (entry->static_references > 0) {
        // What is left is made static, which lives as long as the engine: the engine forbids
        // destroying it, so the name stays as it is.
        lock.unlock();
        fail(function, "destroying the static StringName \"" + entry->utf8 +
                           "\" (a name made static must never be destroyed)");
    } else {
        lock.unlock();
        fail(function, "double destroy of StringName \"" + entry->utf8 + "\"");
    }
}

std::vector<std::string> NameTable::leaks() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> messages;
    for (const auto& [text, entry] : by_text_) {
        if (entry->references > 0) {
            messages.push_back("leaked StringName \"" + entry->utf8 + "\" (" +
                               std::to_string(entry->references) + " references)");
        }
    }
    // The map's order is unspecified, so sorting keeps the report stable.
    std::sort(messages.begin(), messages.end());
    return messages;
}

// Frees the entries, so NameEntry pointers still held elsewhere dangle afterwards. The made_ count
// is kept.
void NameTable::clear() {
    std::lock_guard lock(mutex_);
    by_address_.clear();
    by_text_.clear();
}

} // namespace fakeengine
