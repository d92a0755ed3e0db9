// RPC configurations handed to the engine's Node.rpc_config, and the two presets every game
// class registers its RPCs with.
#pragma once

#include "variant/Dictionary/Dictionary.h"
#include "variant/any.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pkg::rpc {

// The engine's RPC modes (MultiplayerAPI.RPCMode).
enum class Mode : std::int64_t { Disabled = 0, AnyPeer = 1, Authority = 2 };
// The engine's transfer modes (MultiplayerPeer.TransferMode).
enum class Transfer : std::int64_t { Unreliable = 0, UnreliableOrdered = 1, Reliable = 2 };

// A map from text keys to integers and booleans, in insertion order, so the engine Dictionary
// made from it has the same order on every run.
class ConfigData {
public:
    using Value = std::variant<std::int64_t, bool>;
    struct Entry {
        std::string key;
        Value value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Replaces the value of a key already present, else appends the key.
    void Set(std::string_view key, Value value);
    // The value under `key`, or nullptr.
    const Value* Find(std::string_view key) const noexcept;
    const std::vector<Entry>& entries() const noexcept { return entries_; }

    // The Dictionary the engine is given: one String key per entry, the values as integers and
    // booleans, in entry order.
    gd::Dictionary::Map<gd::Any, gd::Any> ToDictionary() const;

    friend bool operator==(const ConfigData&, const ConfigData&) = default;

private:
    std::vector<Entry> entries_;
};

// The four keys the engine reads: "rpc_mode", "transfer_mode", "call_local", "channel".
ConfigData GetRPCConfig(std::int64_t RPCMode, std::int64_t TransferMode, bool callLocal,
                        std::int64_t channel);

// What the server calls on the client: only the node's multiplayer authority may call it.
// Reliable, channel 2, not run on the caller.
extern const ConfigData Config;
// What the client calls on the server: any peer may call it. Reliable, channel 2, not local.
extern const ConfigData ConfigClient;

} // namespace pkg::rpc
