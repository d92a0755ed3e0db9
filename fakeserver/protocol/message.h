// The messages between the stand-in engine's multiplayer layer and the game server stand-in:
// an 8-byte source/target header, a kind byte, then the kind's fields as encoded values.
#pragma once

#include "protocol/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fakeserver::protocol {

// No packet may be larger, whatever it carries.
inline constexpr std::size_t max_packet = 64 * 1024;
inline constexpr std::size_t max_arguments = 255;
inline constexpr std::size_t header_size = 8;

enum class Kind : std::uint8_t {
    Hello = 1,     // the server's answer to a connect: the id the client goes by (`peer`)
    Auth = 2,      // an authentication payload (`bytes`); empty: the sender completed
    Rpc = 3,       // `path`, `id`, `name`, `arguments`
    Relay = 4,     // `origin` and an inner message in `bytes`, passed on by the server
    Spawn = 5,     // spawner `path`, node `name`, spawn `data`, spawn-flagged `state`
    Despawn = 6,   // spawner `path`, node `name`
    Sync = 7,      // synchronizer `path`, `sequence`, `state` (property path, value)
    SyncBatch = 8, // many synchronizers' updates of one frame in `batch`, each a Sync
};

std::string_view kind_name(Kind kind) noexcept;

struct Message {
    std::int32_t source = 0;
    std::int32_t target = 0;
    Kind kind = Kind::Hello;
    std::int32_t peer = 0;
    std::int32_t origin = 0;
    std::string path;
    std::int64_t id = 0;
    std::int64_t sequence = 0;
    std::string name;
    std::vector<Value> arguments;
    std::vector<std::uint8_t> bytes;
    Value data;
    std::vector<std::pair<std::string, Value>> state;
    std::vector<Message> batch; // SyncBatch: Sync messages (path, sequence, state)
    std::int64_t scene = -1;    // Spawn: index into the spawnable scenes; -1: the spawn function

    friend bool operator==(const Message&, const Message&) = default;
};

// The packet for a message; empty when it breaks a limit (size, arguments, nesting) or holds a
// value the wire cannot carry.
std::vector<std::uint8_t> encode_message(const Message& message);

struct MessageResult {
    std::optional<Message> message;
    std::string error; // why the packet was refused
};
// Reads one packet; refuses anything short, oversized, of an unknown kind, with trailing bytes
// or fields of the wrong type, never reading past `packet`.
MessageResult decode_message(std::span<const std::uint8_t> packet);

// The same into `message`, reusing the room its strings and lists already have, so a receiver
// that decodes into one message again and again makes no allocation for the frequent kinds once
// it has seen their size. On failure `message` holds nothing useful and `error` says why.
bool decode_message_into(std::span<const std::uint8_t> packet, Message& message,
                         std::string& error);

// Only the header, for routing without a full read.
bool read_header(std::span<const std::uint8_t> packet, std::int32_t& source, std::int32_t& target);

} // namespace fakeserver::protocol
