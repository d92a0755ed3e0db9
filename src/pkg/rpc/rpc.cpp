// RPC configurations and their engine Dictionary form.
#include "pkg/rpc/rpc.h"

namespace pkg::rpc {

// A linear search keeps keys unique. Setting "channel" to 2 and later to 3 leaves one entry
// holding 3, still in its first position.
void ConfigData::Set(std::string_view key, Value value) {
    for (Entry& entry : entries_) {
        if (entry.key == key) {
            entry.value = value;
            return;
        }
    }
    entries_.push_back({std::string(key), value});
}

// The pointer leads into the entry list, so a later Set that appends a key can leave it dangling.
const ConfigData::Value* ConfigData::Find(std::string_view key) const noexcept {
    for (const Entry& entry : entries_) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

gd::Dictionary::Map<gd::Any, gd::Any> ConfigData::ToDictionary() const {
    gd::Dictionary::Map<gd::Any, gd::Any> dictionary;
    for (const Entry& entry : entries_) {
        // The held alternative is unpacked first, so the engine receives a plain boolean or
        // integer rather than the C++ variant around it.
        dictionary.SetIndex(gd::Any::New(entry.key),
                            std::holds_alternative<bool>(entry.value)
                                ? gd::Any::New(std::get<bool>(entry.value))
                                : gd::Any::New(std::get<std::int64_t>(entry.value)));
    }
    return dictionary;
}

ConfigData GetRPCConfig(std::int64_t RPCMode, std::int64_t TransferMode, bool callLocal,
                        std::int64_t channel) {
    ConfigData config;
    // The order of these four calls becomes the Dictionary's order, and it also counts in
    // comparisons, which match entries position by position.
    config.Set("rpc_mode", RPCMode);
    config.Set("transfer_mode", TransferMode);
    config.Set("call_local", callLocal);
    config.Set("channel", channel);
    return config;
}

// Made while the program starts, before the main function registers any game class.
const ConfigData Config = GetRPCConfig(static_cast<std::int64_t>(Mode::Authority),
                                       static_cast<std::int64_t>(Transfer::Reliable), false, 2);
// Gives rpc_mode 1, transfer_mode 2, call_local false and channel 2; Config differs only in its
// rpc_mode of 2.
const ConfigData ConfigClient =
    GetRPCConfig(static_cast<std::int64_t>(Mode::AnyPeer),
                 static_cast<std::int64_t>(Transfer::Reliable), false, 2);

} // namespace pkg::rpc
