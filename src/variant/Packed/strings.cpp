// Text-order searches, sorting and conversions of the packed string array.
#include "variant/Packed/strings.h"

namespace gd::Packed {

namespace {

bool Less(const String::Unicode& a, const String::Unicode& b) {
    return String::Comparison(a, b) == -1;
}

bool Same(const String::Unicode& a, const String::Unicode& b) {
    return String::Comparison(a, b) == 0;
}

} // namespace

std::int64_t Strings::Count(const Text& value) const {
    const std::int64_t length = Len();
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < length; ++i) {
        count += Same(Index(i), value) ? 1 : 0;
    }
    return count;
}

std::int64_t Strings::Find(const Text& value) const {
    const std::int64_t length = Len();
    for (std::int64_t i = 0; i < length; ++i) {
        if (Same(Index(i), value)) {
            return i;
        }
    }
    return -1;
}

std::int64_t Strings::FindLast(const Text& value) const {
    for (std::int64_t i = Len() - 1; i >= 0; --i) {
        if (Same(Index(i), value)) {
            return i;
        }
    }
    return -1;
}

bool Strings::Erase(const Text& value) {
    for (std::int64_t i = 0; i < Len(); ++i) {
        if (Same(Index(i), value)) {
            gd::Array::Remove(generic_, i);
            return true;
        }
    }
    return false;
}

void Strings::Sort() const {
    gd::Array::SortFunc(generic_, Less);
}

std::int64_t Strings::BinarySearch(const Text& value, bool before) const {
    return generic_.BinarySearchFunc(Less, value, before);
}

std::vector<std::string> Strings::Plain() const {
    std::vector<std::string> plain;
    plain.reserve(static_cast<std::size_t>(Len()));
    for (std::int64_t i = 0; i < Len(); ++i) {
        plain.push_back(Index(i).String());
    }
    return plain;
}

std::string Strings::Print() const {
    std::string printed = "[";
    const std::int64_t size = Len();
    for (std::int64_t i = 0; i < size; ++i) {
        printed += Index(i).String();
        if (i + 1 < size) {
            printed += ' ';
        }
    }
    printed += ']';
    return printed;
}

Bytes Strings::Bytes() const {
    // Each text as UTF-8, read once: engine text counts characters, and one byte per character
    // would cut every non-ASCII character short.
    const std::vector<std::string> plain = Plain();
    std::int64_t size = 0;
    for (const std::string& text : plain) {
        size += static_cast<std::int64_t>(text.size()) + 1;
    }
    Packed::Bytes result;
    result.Resize(size);
    std::int64_t at = 0;
    for (const std::string& text : plain) {
        for (const char unit : text) {
            result.SetIndex(at++, static_cast<std::uint8_t>(unit));
        }
        result.SetIndex(at++, 0);
    }
    return result;
}

Strings MakeStrings(const std::vector<std::string_view>& values) {
    Strings result;
    for (const std::string_view value : values) {
        result.Append(String::FromCopy(value));
    }
    return result;
}

} // namespace gd::Packed
