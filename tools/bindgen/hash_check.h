// Checking and rewriting the method hashes of a description against the engine's rule.
#pragma once

#include "description.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bindgen {

// One method whose stated hash is not the one its signature gives.
struct HashDisagreement {
    std::string path;  // JSON path of the method
    std::string owner; // class, builtin type or "" for a utility function
    std::string name;
    std::int64_t stated = 0;
    std::int64_t computed = 0;
    std::string problem; // set instead of computed when the signature cannot be hashed
};

// "Node.set_name: the description has hash 429208201, its signature gives 83702148".
std::string Describe(const HashDisagreement& disagreement);

// Every class method (ordinary and virtual), builtin method and utility function whose hash is
// missing, wrong or cannot be computed, in description order.
std::vector<HashDisagreement> CheckHashes(const Description& description);

struct RewriteReport {
    std::size_t checked = 0;
    std::size_t changed = 0;
    std::size_t added = 0;               // methods that had no hash member
    std::vector<std::string> unhashable; // methods left as they were, with the reason
};

// The description text with the number of every method's "hash" member replaced by the one its
// signature gives (added after "name" where missing); every other byte is kept, so entries
// others are adding at the same time survive a read-rewrite-write round.
std::string RewriteHashes(std::string_view text, std::string_view source, RewriteReport& report);

} // namespace bindgen
