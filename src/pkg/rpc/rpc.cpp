// RPC configurations and their engine Dictionary form.
#include "pkg/rpc/rpc.h"

#include "internal/convert/convert.h"

namespace pkg::rpc {

namespace convert = gd::convert;

void ConfigData::Set(std::string_view key, Value value) {
    for (Entry& entry : entries_) {
        if (entry.key == key) {
            entry.value = value;
            return;
        }
    }
    entries_.push_back({std::string(key), value});
}

const ConfigData::Value* ConfigData::Find(std::string_view key) const noexcept {
    for (const Entry& entry : entries_) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

gd::OwnedVariant ConfigData::ToDictionary() const {
    gd::OwnedVariant dictionary = convert::MakeEmpty(gd::Type::Dictionary);
    for (const Entry& entry : entries_) {
        const gd::OwnedVariant key = gd::OwnedOf(entry.key);
        gd::OwnedVariant value = std::holds_alternative<bool>(entry.value)
                                     ? gd::OwnedOf(std::get<bool>(entry.value))
                                     : gd::OwnedOf(std::get<std::int64_t>(entry.value));
        convert::SetEntry(dictionary.raw(), key.raw(), std::move(value));
    }
    return dictionary;
}

ConfigData GetRPCConfig(std::int64_t RPCMode, std::int64_t TransferMode, bool callLocal,
                        std::int64_t channel) {
    ConfigData config;
    config.Set("rpc_mode", RPCMode);
    config.Set("transfer_mode", TransferMode);
    config.Set("call_local", callLocal);
    config.Set("channel", channel);
    return config;
}

// Made while the program starts, before the main function registers any game class.
const ConfigData Config = GetRPCConfig(static_cast<std::int64_t>(Mode::Authority),
                                       static_cast<std::int64_t>(Transfer::Reliable), false, 2);
const ConfigData ConfigClient =
    GetRPCConfig(static_cast<std::int64_t>(Mode::AnyPeer),
                 static_cast<std::int64_t>(Transfer::Reliable), false, 2);

} // namespace pkg::rpc
