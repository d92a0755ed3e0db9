// Shared helpers for the dictionary tests: abort capture and short constructors.
#pragma once

#include "variant/Dictionary/Dictionary.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dictionary_test {

using Any = gd::Any;
using AnyMap = gd::Dictionary::Map<gd::Any, gd::Any>;
using TextMap = gd::Dictionary::Map<std::string, std::int64_t>;

// The abort message of `call`, or "" when it returns normally.
inline std::string AbortMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "";
}

inline Any Text(const char* text) {
    return Any::New(std::string(text));
}
inline Any Int(std::int64_t value) {
    return Any::New(value);
}

// A text-keyed local dictionary filled in the given order.
inline TextMap Filled(const std::vector<std::pair<std::string, std::int64_t>>& pairs) {
    TextMap map = gd::Dictionary::New<std::string, std::int64_t>();
    for (const auto& [key, value] : pairs) {
        map.SetIndex(key, value);
    }
    return map;
}

inline std::vector<std::pair<std::string, std::int64_t>> Pairs(const TextMap& map) {
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    map.Iter().Run([&](const std::string& key, const std::int64_t& value) {
        pairs.emplace_back(key, value);
        return true;
    });
    return pairs;
}

} // namespace dictionary_test
