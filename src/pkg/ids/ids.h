// Identifier types shared with the game server, their generator and the check that makes them
// safe to use inside file paths.
#pragma once

#include "internal/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::ids {

using EnemyID = std::string;
using TowerID = std::string;
using ItemID = std::string;
using PlayerID = std::string;
// A peer of the multiplayer layer; the server is peer 1.
using PeerID = std::int64_t;

// A new random id: 26 characters of the standard base-32 alphabet (A-Z, 2-7), 128 bits from
// the system's secure random source.
std::string GenerateID();

// Longest id accepted from outside.
inline constexpr std::size_t kMaxIDLength = 64;

// Ids from the server end up in file names (picture cache, scene paths). An id is accepted
// when it is 1 to kMaxIDLength characters of A-Z, a-z, 0-9, '-' and '_': no separators, no
// dots, nothing a path could climb out with, and none of the names Windows keeps for devices
// ("CON", "NUL", "COM1", ...). The error names the id and the reason.
gd::Result<void> ValidateID(std::string_view id);

// A relative path of at most `max_parts` parts joined by '/', each made of the id characters
// plus '.', never "." or "..", never empty, never beginning with '.', never a device name.
// For names the server sends that carry a folder, such as item models ("heads/head1").
gd::Result<void> ValidatePathName(std::string_view name, std::size_t max_parts);

} // namespace pkg::ids
