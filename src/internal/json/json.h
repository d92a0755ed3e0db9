// Reading JSON text into described records and writing them back in the peers' exact format.
//
// A record takes part by listing its fields once, in the order they are written:
//
//     struct Score {
//         std::string Player;
//         std::uint32_t Points = 0;
//         static gd::json::Fields<Score> describe() {
//             return gd::json::Fields<Score>("Score")
//                 .Add("player", &Score::Player, gd::json::Omit::WhenEmpty)
//                 .Add("points", &Score::Points);
//         }
//     };
//
// Members may be text, booleans, integers, float and double, gd::json::Time, other described
// records, std::vector, std::map keyed by text, and std::shared_ptr of any of these.
#pragma once

#include "internal/base/result.h"
#include "internal/json/codec.h"
#include "internal/json/time.h"
#include "internal/json/writer.h"

#include <string>
#include <string_view>

namespace gd::json {

// Indentation of written documents: none for messages, a tab for files, two blanks for logs.
inline constexpr std::string_view kCompact{};
inline constexpr std::string_view kTabs = "\t";

// Fills `value` from `text`. Keys are matched ignoring ASCII letter case (an exact match wins),
// unknown keys are skipped, missing keys leave their fields as they were, a JSON list or object
// read into a list or map replaces its contents, and a null leaves scalars and records alone
// while emptying lists, maps and references. Stops at the first error and says where; the
// value may then be partly filled.
Result<void> ReadInto(std::string_view text, const Codec& codec, void* value);

// Reads as ReadInto does, but for files a person or an older version may have left: text that
// is not JSON changes nothing at all, and a member that does not fit its field (the wrong type,
// out of range; an object or list whole) is passed over while the others are still read. The
// error is the first such problem, after everything readable has been stored.
Result<void> ReadLenientInto(std::string_view text, const Codec& codec, void* value);

// Appends the JSON of `value`; false when it holds something JSON cannot (NaN, a year past
// 9999), in which case `out` holds an unusable document.
bool WriteInto(std::string& out, const Codec& codec, const void* value,
               std::string_view indent = kCompact);

template <Coded T>
Result<void> Read(std::string_view text, T& value) {
    return ReadInto(text, CodecOf<T>(), &value);
}

template <Coded T>
Result<void> ReadLenient(std::string_view text, T& value) {
    return ReadLenientInto(text, CodecOf<T>(), &value);
}

// A new value read from `text`.
template <Coded T>
Result<T> Parse(std::string_view text) {
    T value{};
    GD_TRY(ReadInto(text, CodecOf<T>(), &value));
    return value;
}

template <Coded T>
Result<std::string> Write(const T& value, std::string_view indent = kCompact) {
    std::string out;
    if (!WriteInto(out, CodecOf<T>(), &value, indent)) {
        return Error("json: value cannot be written as JSON (NaN, infinity or time out of range)");
    }
    return out;
}

} // namespace gd::json
