// The multiplayer surface: peers, the scene multiplayer, RPCs, authentication, spawning and
// synchronizing over the wire protocol, with ENet serviced on the main thread.
#include "core/net.h"

#include "core/builtins.h"
#include "core/enet_library.h"
#include "core/engine.h"
#include "core/node3d.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/signals.h"
#include "core/space.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <enet/enet.h>
#include <random>
#include <tuple>

namespace fakeengine {

namespace protocol = fakeserver::protocol;

namespace {

constexpr std::string_view net_function = "multiplayer";
constexpr std::int64_t enet_system_channels = 3; // config, reliable, unreliable
constexpr std::int32_t rpc_id_flag = 0x8000;

// A node's path in UTF-8, spelled as Scene::path_of spells it but without the list and the
// 32-bit text made on the way: every RPC sent or received records its node's path.
std::string utf8_path_of(const Scene& scene, const Object* node) {
    const NodeState* chain[32];
    std::size_t depth = 0;
    for (const NodeState* state = scene.find(node); state != nullptr;
         state = state->parent != nullptr ? scene.find(state->parent) : nullptr) {
        if (depth == std::size(chain)) {
            return to_utf8(scene.path_of(node));
        }
        chain[depth++] = state;
    }
    std::string path;
    const bool inside = depth > 0 && chain[0]->inside;
    for (std::size_t level = depth; level-- > 0;) {
        if (inside || level != depth - 1) {
            path += '/';
        }
        const std::u32string& name = chain[level]->name;
        if (std::all_of(name.begin(), name.end(), [](char32_t c) { return c < 0x80; })) {
            const std::size_t at = path.size();
            path.resize(at + name.size());
            std::transform(name.begin(), name.end(), path.begin() + static_cast<std::ptrdiff_t>(at),
                           [](char32_t c) { return static_cast<char>(c); });
        } else {
            path += to_utf8(name);
        }
    }
    return path;
}

double now_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

std::int64_t dictionary_integer(const Variant& dictionary, std::u32string_view key,
                                std::int64_t otherwise) {
    if (dictionary.type != DictionaryType) {
        return otherwise;
    }
    DictionaryValue* value = dictionary_value(dictionary.data, net_function);
    if (value == nullptr) {
        return otherwise;
    }
    for (const auto& [entry_key, entry_value] : value->shared->entries) {
        if ((entry_key.type == StringType && string_text(entry_key.data, net_function) == key) ||
            (entry_key.type == StringNameType && name_text(entry_key.data, net_function) == key)) {
            if (entry_value.type == Int) {
                return entry_value.as<std::int64_t>();
            }
            if (entry_value.type == Bool) {
                return entry_value.as<bool>() ? 1 : 0;
            }
        }
    }
    return otherwise;
}

// Float math types as the stand-in lays them out (single precision components).
bool is_float_math(std::uint32_t type) {
    return protocol::real_components(static_cast<protocol::Type>(type)) != 0;
}
bool is_integer_math(std::uint32_t type) {
    return protocol::integer_components(static_cast<protocol::Type>(type)) != 0;
}

std::string joined_arguments(const std::vector<protocol::Value>& arguments) {
    std::string text;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        text += index == 0 ? "" : ", ";
        text += protocol::describe(arguments[index]);
    }
    return text;
}

std::string call_error_text(const Object& node, std::string_view method,
                            const gdx::CallError& error,
                            std::span<const Variant* const> arguments) {
    std::string text;
    switch (error.type) {
    case gdx::call_error::invalid_argument: {
        const auto index = static_cast<std::size_t>(error.argument);
        const std::string given = index < arguments.size()
                                      ? std::string(variant_type_name(arguments[index]->type))
                                      : "[missing argptr, type unknown]";
        text = "Cannot convert argument " + std::to_string(error.argument + 1) + " from " + given +
               " to " + std::string(variant_type_name(static_cast<std::uint32_t>(error.expected)));
        break;
    }
    case gdx::call_error::too_many_arguments:
    case gdx::call_error::too_few_arguments:
        text = "Method expected " + std::to_string(error.expected) +
               " argument(s), but called with " + std::to_string(arguments.size());
        break;
    case gdx::call_error::invalid_method:
        text = "Method not found";
        break;
    case gdx::call_error::instance_is_null:
        text = "Instance is null";
        break;
    default:
        text = "Method not const in const instance";
    }
    return "'" + node.cls->name + "::" + std::string(method) + "': " + text + ".";
}

} // namespace

// ---- values between the engine and the wire ------------------------------------------------

bool to_wire(const Variant& value, protocol::Value& out, int depth) {
    out = protocol::Value{};
    const std::uint32_t type = value.type;
    out.type = static_cast<protocol::Type>(type);
    if (is_float_math(type)) {
        const std::size_t count = protocol::real_components(out.type);
        const void* payload = variant_payload(value);
        for (std::size_t index = 0; index < count; ++index) {
            out.reals.push_back(read<float>(static_cast<const char*>(payload) + 4 * index));
        }
        return true;
    }
    if (is_integer_math(type)) {
        const std::size_t count = protocol::integer_components(out.type);
        for (std::size_t index = 0; index < count; ++index) {
            out.integers.push_back(read<std::int32_t>(value.data + 4 * index));
        }
        return true;
    }
    switch (type) {
    case Nil:
        return true;
    case Bool:
        out.boolean = value.as<bool>();
        return true;
    case Int:
        out.integer = value.as<std::int64_t>();
        return true;
    case Float:
        out.real = value.as<double>();
        return true;
    case StringType:
        out.text = to_utf8(string_text(value.data, net_function));
        return true;
    case StringNameType:
        out.text = to_utf8(name_text(value.data, net_function));
        return true;
    case NodePathType:
        out.text = to_utf8(node_path_text(value.data, net_function));
        return true;
    case RID:
        out.integer = value.as<std::int64_t>();
        return true;
    case ArrayType: {
        if (depth >= protocol::max_depth) {
            return false;
        }
        ArrayValue* array = array_value(value.data, net_function);
        if (array == nullptr) {
            return false;
        }
        for (const Variant& element : array->shared->elements) {
            protocol::Value item;
            if (!to_wire(element, item, depth + 1)) {
                return false;
            }
            out.items.push_back(std::move(item));
        }
        return true;
    }
    case DictionaryType: {
        if (depth >= protocol::max_depth) {
            return false;
        }
        DictionaryValue* dictionary = dictionary_value(value.data, net_function);
        if (dictionary == nullptr) {
            return false;
        }
        for (const auto& [key, element] : dictionary->shared->entries) {
            protocol::Value wire_key;
            protocol::Value wire_value;
            if (!to_wire(key, wire_key, depth + 1) || !to_wire(element, wire_value, depth + 1)) {
                return false;
            }
            out.entries.emplace_back(std::move(wire_key), std::move(wire_value));
        }
        return true;
    }
    case PackedByteArray:
    case PackedInt32Array:
    case PackedInt64Array:
    case PackedFloat32Array:
    case PackedFloat64Array:
    case PackedVector2Array:
    case PackedVector3Array:
    case PackedColorArray:
    case PackedVector4Array: {
        PackedData* packed = packed_data(type, value.data, net_function);
        if (packed == nullptr) {
            return false;
        }
        const auto& bytes = packed->bytes;
        if (type == PackedByteArray) {
            out.bytes = bytes;
        } else if (type == PackedInt32Array) {
            for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
                out.integers.push_back(read<std::int32_t>(bytes.data() + at));
            }
        } else if (type == PackedInt64Array) {
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                out.integers.push_back(read<std::int64_t>(bytes.data() + at));
            }
        } else if (type == PackedFloat64Array) {
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                out.reals.push_back(read<double>(bytes.data() + at));
            }
        } else {
            for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
                out.reals.push_back(read<float>(bytes.data() + at));
            }
        }
        return true;
    }
    case PackedStringArray: {
        PackedData* packed = packed_data(type, value.data, net_function);
        if (packed == nullptr) {
            return false;
        }
        for (std::size_t index = 0; index < packed->size(); ++index) {
            out.texts.push_back(to_utf8(string_text(packed->at(index), net_function)));
        }
        return true;
    }
    default:
        return false; // objects, callables and signals do not travel here
    }
}

void from_wire(const protocol::Value& value, Variant& out) {
    out = Variant{};
    const auto type = static_cast<std::uint32_t>(value.type);
    if (is_float_math(type)) {
        unsigned char native[64] = {};
        for (std::size_t index = 0; index < value.reals.size() && index < 16; ++index) {
            write(native + 4 * index, static_cast<float>(value.reals[index]));
        }
        variant_from_native(out, type, native, net_function);
        return;
    }
    if (is_integer_math(type)) {
        unsigned char native[16] = {};
        for (std::size_t index = 0; index < value.integers.size() && index < 4; ++index) {
            write(native + 4 * index, static_cast<std::int32_t>(value.integers[index]));
        }
        variant_from_native(out, type, native, net_function);
        return;
    }
    switch (value.type) {
    case protocol::Type::Bool:
        variant_set_boolean(out, value.boolean);
        return;
    case protocol::Type::Int:
        variant_set_integer(out, value.integer);
        return;
    case protocol::Type::Float:
        variant_set_real(out, value.real);
        return;
    case protocol::Type::String:
        variant_set_text(out, from_utf8(value.text), net_function);
        return;
    case protocol::Type::StringName:
        variant_set_name(out, from_utf8(value.text));
        return;
    case protocol::Type::NodePath: {
        unsigned char native[8] = {};
        node_path_make(native, from_utf8(value.text), net_function);
        variant_from_native(out, NodePathType, native, net_function);
        native_destroy(NodePathType, native, net_function);
        return;
    }
    case protocol::Type::RID:
        out.type = RID;
        out.as<std::int64_t>() = value.integer;
        return;
    case protocol::Type::Array: {
        unsigned char native[8] = {};
        array_make(native, net_function);
        ArrayValue* array = array_value(native, net_function);
        for (const protocol::Value& item : value.items) {
            Variant element;
            from_wire(item, element);
            array->shared->elements.push_back(element);
        }
        variant_from_native(out, ArrayType, native, net_function);
        native_destroy(ArrayType, native, net_function);
        return;
    }
    case protocol::Type::Dictionary: {
        unsigned char native[8] = {};
        dictionary_make(native, net_function);
        DictionaryValue* dictionary = dictionary_value(native, net_function);
        for (const auto& [key, item] : value.entries) {
            Variant made_key;
            Variant made_value;
            from_wire(key, made_key);
            from_wire(item, made_value);
            if (Variant* existing = dictionary->shared->find(made_key)) {
                variant_destroy(*existing, net_function);
                *existing = made_value;
                variant_destroy(made_key, net_function);
            } else {
                dictionary->shared->entries.emplace_back(made_key, made_value);
            }
        }
        variant_from_native(out, DictionaryType, native, net_function);
        native_destroy(DictionaryType, native, net_function);
        return;
    }
    case protocol::Type::PackedByteArray:
    case protocol::Type::PackedInt32Array:
    case protocol::Type::PackedInt64Array:
    case protocol::Type::PackedFloat32Array:
    case protocol::Type::PackedFloat64Array:
    case protocol::Type::PackedVector2Array:
    case protocol::Type::PackedVector3Array:
    case protocol::Type::PackedColorArray:
    case protocol::Type::PackedVector4Array: {
        PackedValue native{};
        packed_make(type, &native, net_function);
        PackedData* packed = packed_data(type, &native, net_function);
        auto append = [packed](const auto& number) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&number);
            packed->bytes.insert(packed->bytes.end(), bytes, bytes + sizeof number);
        };
        if (value.type == protocol::Type::PackedByteArray) {
            packed->bytes = value.bytes;
        } else if (value.type == protocol::Type::PackedInt32Array) {
            for (std::int64_t item : value.integers) {
                append(static_cast<std::int32_t>(item));
            }
        } else if (value.type == protocol::Type::PackedInt64Array) {
            for (std::int64_t item : value.integers) {
                append(item);
            }
        } else if (value.type == protocol::Type::PackedFloat64Array) {
            for (double item : value.reals) {
                append(item);
            }
        } else {
            for (double item : value.reals) {
                append(static_cast<float>(item));
            }
        }
        variant_from_native(out, type, &native, net_function);
        native_destroy(type, &native, net_function);
        return;
    }
    case protocol::Type::PackedStringArray: {
        PackedValue native{};
        packed_make(PackedStringArray, &native, net_function);
        PackedData* packed = packed_data(PackedStringArray, &native, net_function);
        packed->bytes.resize(value.texts.size() * packed->element_size);
        for (std::size_t index = 0; index < value.texts.size(); ++index) {
            string_make(packed->at(index), from_utf8(value.texts[index]), net_function);
        }
        variant_from_native(out, PackedStringArray, &native, net_function);
        native_destroy(PackedStringArray, &native, net_function);
        return;
    }
    default:
        return; // Nil, and types the wire refuses
    }
}

// ---- the network ------------------------------------------------------------------------------

Network::Network(Engine& engine) : engine_(engine) {}

const ClassInfo* Network::synchronizer_class() {
    if (synchronizer_class_ == nullptr) {
        synchronizer_class_ = engine_.find_class("MultiplayerSynchronizer");
    }
    return synchronizer_class_;
}

const ClassInfo* Network::node3d_class() {
    if (node3d_class_ == nullptr) {
        node3d_class_ = engine_.find_class("Node3D");
    }
    return node3d_class_;
}

Network::~Network() {
    shutdown();
}

void Network::note(NetLogEntry entry, std::string_view arguments) {
    // Synchronizer updates come every frame: only the calls and spawns are traced.
    if (engine_.options.net_trace && entry.name != "sync") {
        LogEntry line;
        line.kind = "print";
        line.message = "net: " + entry.direction + " " + entry.name + " " + entry.path +
                       (entry.direction == "receive" ? " from " : " as ") +
                       std::to_string(entry.sender);
        // Payloads of JSON run long: the start of them is enough to follow a run.
        constexpr std::size_t shown = 96;
        if (!arguments.empty()) {
            line.message += " (";
            line.message += arguments.substr(0, shown);
            line.message += arguments.size() > shown ? "...)" : ")";
        }
        engine_.record_log(std::move(line));
    }
    log.push_back(std::move(entry));
}

void Network::error(std::string message) {
    engine_.scene->report_error(net_function, std::move(message));
}

void Network::emit(Object* object, std::u32string_view signal,
                   std::span<const Variant* const> arguments) {
    if (object == nullptr) {
        return;
    }
    // Signal names are ASCII: the record is written without a general text conversion.
    std::string text(signal.size(), '\0');
    for (std::size_t index = 0; index < signal.size(); ++index) {
        if (signal[index] >= 0x80) {
            text = to_utf8(signal);
            break;
        }
        text[index] = static_cast<char>(signal[index]);
    }
    text += '(';
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        protocol::Value wire;
        text += index == 0 ? "" : ", ";
        if (arguments[index]->type == ObjectType) {
            Object* argument = variant_object(*arguments[index]);
            text += argument != nullptr ? to_utf8(engine_.scene->path_of(argument)) : "null";
        } else if (to_wire(*arguments[index], wire)) {
            text += protocol::describe(wire);
        }
    }
    text += ')';
    signals.push_back(std::move(text));
    emit_to_targets(object, signal, arguments);
}

void Network::emit_to_targets(Object* object, std::u32string_view signal,
                              std::span<const Variant* const> arguments) {
    if (object->connections.empty()) {
        return;
    }
    NameEntry* name = engine_.names.intern(signal, false);
    signal_emit(*object, name, arguments.data(), static_cast<std::int64_t>(arguments.size()),
                net_function);
    engine_.names.release(name, net_function);
}

PeerState* Network::peer_state(const Object* peer) {
    auto found = peers_.find(peer);
    return found == peers_.end() ? nullptr : &found->second;
}

PeerState& Network::make_peer(Object* peer, bool enet) {
    PeerState& state = peers_[peer];
    state.enet = enet;
    state.status = enet ? connection::disconnected : connection::connected;
    state.unique_id = enet ? 0 : 1;
    return state;
}

MultiplayerState* Network::multiplayer_state(const Object* multiplayer) {
    auto found = multiplayers_.find(multiplayer);
    return found == multiplayers_.end() ? nullptr : &found->second;
}

MultiplayerState& Network::make_multiplayer(Object* multiplayer) {
    MultiplayerState& state = multiplayers_[multiplayer];
    state.object = multiplayer;
    return state;
}

void Network::set_peer(MultiplayerState& state, Object* peer) {
    Object* previous = state.peer;
    state.peer = nullptr;
    state.peers.clear();
    state.authenticating = state.local_done = state.remote_done = false;
    state.last_status = connection::disconnected;
    if (peer != nullptr) {
        object_reference(peer);
        state.peer = peer;
        if (peer_state(peer) == nullptr) {
            make_peer(peer, engine_.find_class("ENetMultiplayerPeer") != nullptr &&
                                peer->cls->is_a(engine_.find_class("ENetMultiplayerPeer")));
        }
        state.last_status = peer_state(peer)->status;
    }
    if (previous != nullptr) {
        object_unreference(previous, net_function);
    }
}

Object* Network::tree_multiplayer() {
    if (tree_multiplayer_.type == ObjectType) {
        return variant_object(tree_multiplayer_);
    }
    const ClassInfo* scene_multiplayer = engine_.find_class("SceneMultiplayer");
    const ClassInfo* offline = engine_.find_class("OfflineMultiplayerPeer");
    if (scene_multiplayer == nullptr || offline == nullptr) {
        return nullptr;
    }
    // Made objects start with one reference, which the first holder takes over.
    Object* multiplayer = engine_.construct(*scene_multiplayer, net_function);
    Object* peer = engine_.construct(*offline, net_function);
    make_peer(peer, false);
    MultiplayerState& state = make_multiplayer(multiplayer);
    set_peer(state, peer);
    variant_set_object(tree_multiplayer_, multiplayer);
    return multiplayer;
}

void Network::set_tree_multiplayer(Object* multiplayer) {
    Variant previous = tree_multiplayer_;
    tree_multiplayer_ = Variant{};
    if (multiplayer != nullptr) {
        if (multiplayer_state(multiplayer) == nullptr) {
            MultiplayerState& state = make_multiplayer(multiplayer);
            (void)state;
        }
        variant_set_object(tree_multiplayer_, multiplayer);
    }
    variant_destroy(previous, net_function);
}

MultiplayerState* Network::active() {
    Object* multiplayer = tree_multiplayer();
    return multiplayer != nullptr ? multiplayer_state(multiplayer) : nullptr;
}

namespace {

// A peer freed while connected closes as close() does: the server hears of it at once rather
// than by its time-out, which would keep the player online for seconds after the game ended.
void disconnect_host(ENetHost* host, ENetPeer* server) {
    if (server != nullptr) {
        enet_peer_disconnect_now(server, 0);
    }
    enet_host_flush(host);
    enet_host_destroy(host);
}

} // namespace

void Network::release(Object* object) {
    if (auto found = peers_.find(object); found != peers_.end()) {
        PeerState& state = found->second;
        if (state.host != nullptr) {
            disconnect_host(state.host, state.server);
            state.host = nullptr;
            state.server = nullptr;
        }
        Object* packet_peer = state.packet_peer;
        peers_.erase(found);
        if (packet_peer != nullptr) {
            object_unreference(packet_peer, net_function);
        }
        // A packet peer freed before its host (only a forced free can do that) leaves no pointer
        // behind for get_peer to hand out.
        for (auto& entry : peers_) {
            if (entry.second.packet_peer == object) {
                entry.second.packet_peer = nullptr;
            }
        }
    }
    if (auto found = multiplayers_.find(object); found != multiplayers_.end()) {
        Object* peer = found->second.peer;
        Variant callback = found->second.auth_callback;
        multiplayers_.erase(found);
        variant_destroy(callback, net_function);
        if (peer != nullptr) {
            object_unreference(peer, net_function);
        }
    }
    authorities_.erase(object);
    rpc_cache_.erase(object);
}

// ---- packets in flight --------------------------------------------------------------------------

PacketLedger::~PacketLedger() {
    // A packet still alive here outlives this ledger: its free must not reach back into it.
    for (Record& record : records_) {
        if (record.packet != nullptr) {
            record.packet->freeCallback = nullptr;
            record.packet->userData = nullptr;
        }
    }
}

void PacketLedger::track(ENetPacket* packet, bool received, std::int32_t peer,
                         std::uint8_t channel) {
    Record* record = nullptr;
    if (!free_.empty()) {
        record = free_.back();
        free_.pop_back();
    } else {
        record = &records_.emplace_back();
    }
    record->ledger = this;
    record->packet = packet;
    record->peer = peer;
    record->channel = channel;
    record->received = received;
    record->serial = ++serial_;
    packet->userData = record;
    packet->freeCallback = &PacketLedger::freed;
    ++live_;
}

void PacketLedger::freed(ENetPacket* packet) {
    auto* record = static_cast<Record*>(packet->userData);
    if (record == nullptr || record->packet != packet) {
        return;
    }
    record->packet = nullptr;
    --record->ledger->live_;
    record->ledger->free_.push_back(record);
}

std::vector<std::string> PacketLedger::leaks() const {
    struct Group {
        std::uint64_t first = 0;
        std::size_t count = 0;
        std::size_t bytes = 0;
    };
    std::map<std::tuple<bool, std::int32_t, std::uint8_t>, Group> groups;
    for (const Record& record : records_) {
        if (record.packet == nullptr) {
            continue;
        }
        Group& group = groups[{record.received, record.peer, record.channel}];
        group.first = group.count == 0 ? record.serial : std::min(group.first, record.serial);
        ++group.count;
        group.bytes += record.packet->dataLength;
    }
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    for (const auto& [key, group] : groups) {
        const auto& [received, peer, channel] = key;
        lines.emplace_back(group.first,
                           "leaked " + std::to_string(group.count) + " ENet packet" +
                               (group.count == 1 ? "" : "s") + " (" + std::to_string(group.bytes) +
                               " bytes) " + (received ? "received from" : "sent to") + " peer " +
                               std::to_string(peer) + " on channel " + std::to_string(channel) +
                               (received ? " (taken from enet_host_service, never destroyed)"
                                         : " (made by enet_packet_create, never sent or freed)"));
    }
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> report;
    for (auto& [serial, line] : lines) {
        report.push_back(std::move(line));
    }
    return report;
}

std::vector<std::string> Network::leaks() const {
    std::vector<std::string> report = packets.leaks();
    for (const auto& [object, state] : peers_) {
        if (state.host != nullptr) {
            report.push_back("leaked ENet host of " + object->describe());
        }
        if (state.server != nullptr) {
            report.push_back("leaked ENet peer of " + object->describe());
        }
    }
    return report;
}

void Network::shutdown() {
    Variant multiplayer = tree_multiplayer_;
    tree_multiplayer_ = Variant{};
    if (multiplayer.type == ObjectType && engine_.objects.alive(variant_object(multiplayer))) {
        variant_destroy(multiplayer, net_function);
    }
    if (enet_held_) {
        for (auto& [object, state] : peers_) {
            if (state.host != nullptr) {
                disconnect_host(state.host, state.server);
                state.host = nullptr;
                state.server = nullptr;
            }
        }
        fakeserver::enet_release();
        enet_held_ = false;
    }
}

// ---- authority and RPC configuration ----------------------------------------------------------

std::int64_t Network::authority(const Object* node) const {
    auto found = authorities_.find(node);
    return found == authorities_.end() ? 1 : found->second;
}

void Network::set_authority(Object* node, std::int64_t id, bool recursive) {
    authorities_[node] = id;
    if (recursive) {
        for (Object* child : engine_.scene->children(node, true)) {
            set_authority(child, id, true);
        }
    }
}

const Network::RpcCache& Network::rpc_cache(const Object* node) const {
    if (auto found = rpc_cache_.find(node); found != rpc_cache_.end()) {
        return found->second;
    }
    RpcCache cache;
    constexpr std::string_view prefix = "rpc_config/";
    // The store is ordered by key, and UTF-8 byte order is code-point order: the names come
    // sorted as the ids need them.
    for (auto it = node->properties.lower_bound(prefix); it != node->properties.end(); ++it) {
        if (!it->first.starts_with(prefix)) {
            break;
        }
        if (it->second.type != DictionaryType) {
            continue;
        }
        RpcConfig config;
        config.mode = dictionary_integer(it->second, U"rpc_mode", rpc_mode::authority);
        config.transfer_mode = dictionary_integer(it->second, U"transfer_mode", transfer::reliable);
        config.call_local = dictionary_integer(it->second, U"call_local", 0) != 0;
        config.channel = dictionary_integer(it->second, U"channel", 0);
        cache.names.push_back(it->first.substr(prefix.size()));
        cache.configs.push_back(config);
    }
    cache.binds.assign(cache.names.size(), nullptr);
    cache.looked_up.assign(cache.names.size(), false);
    return rpc_cache_.emplace(node, std::move(cache)).first->second;
}

void Network::forget_rpc_config(const Object* node) {
    rpc_cache_.erase(node);
}

const std::vector<std::string>& Network::rpc_names(const Object* node) const {
    return rpc_cache(node).names;
}

std::optional<RpcConfig> Network::rpc_config(const Object* node, std::string_view method) const {
    const RpcCache& cache = rpc_cache(node);
    const auto found = std::lower_bound(cache.names.begin(), cache.names.end(), method);
    if (found == cache.names.end() || *found != method) {
        return std::nullopt;
    }
    return cache.configs[static_cast<std::size_t>(found - cache.names.begin())];
}

namespace {

// Node names compared as memory: the character-wise compare of 32-bit texts costs several
// instructions a character, and every kept path is checked name by name on every message.
bool same_name(const std::u32string& left, const std::u32string& right) {
    return left.size() == right.size() &&
           std::memcmp(left.data(), right.data(), left.size() * sizeof(char32_t)) == 0;
}

} // namespace

Object* Network::resolve_path(Object* root, const std::string& path) {
    return resolve_kept(root, path, nullptr);
}

Object* Network::resolve_kept(Object* root, const std::string& path, BatchSlot* slot) {
    keep_slot(slot, nullptr);
    if (root == nullptr) {
        return nullptr;
    }
    const std::uint64_t version = engine_.scene->tree_version;
    if (auto found = path_cache_.find(path); found != path_cache_.end()) {
        PathEntry& entry = found->second;
        // While the tree keeps its shape (every add, removal, reorder, rename and free changes
        // its version) a node found before is still there, under the same names.
        if (entry.version == version && entry.root == root->id) {
            keep_slot(slot, &*found);
            return entry.found;
        }
        // Otherwise it is checked by walking its names up to the root: no child lists are
        // searched, so a level with many children costs no more per message.
        Object* node = entry.root == root->id ? engine_.objects.find(entry.node) : nullptr;
        Object* current = node;
        for (auto part = entry.parts.rbegin(); current != nullptr && part != entry.parts.rend();
             ++part) {
            const NodeState* state = engine_.scene->find(current);
            current = state != nullptr && same_name(state->name, *part) ? state->parent : nullptr;
        }
        if (node != nullptr && current == root) {
            entry.version = version;
            entry.found = node;
            keep_slot(slot, &*found);
            return node;
        }
        path_cache_.erase(found);
        ++path_cache_generation_;
    }
    Object* node = engine_.scene->resolve(root, from_utf8(path));
    // Only plain downward paths are kept.
    const bool plain = !path.empty() && path.front() != '/' &&
                       path.find_first_of(".%:") == std::string::npos &&
                       path.find("//") == std::string::npos;
    if (node != nullptr && plain) {
        if (path_cache_.size() >= 8192) {
            path_cache_.clear();
            ++path_cache_generation_;
        }
        PathEntry entry;
        entry.root = root->id;
        entry.node = node->id;
        entry.version = version;
        entry.found = node;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t next = std::min(path.find('/', start), path.size());
            entry.parts.push_back(from_utf8(std::string_view(path).substr(start, next - start)));
            start = next + 1;
        }
        keep_slot(slot, &*path_cache_.emplace(path, std::move(entry)).first);
    }
    return node;
}

void Network::keep_slot(BatchSlot* slot, const PathSlot* entry) const noexcept {
    if (slot != nullptr) {
        slot->entry = entry;
        slot->generation = path_cache_generation_;
    }
}

namespace {

// Whether a synchronizer shows its node to `peer`: public, or made visible for that peer.
bool visible_to(const Object& synchronizer, std::int32_t peer) {
    auto visible = synchronizer.properties.find("public_visibility");
    bool open = visible == synchronizer.properties.end() || visible->second.type != Bool ||
                visible->second.as<bool>();
    auto own = synchronizer.properties.find("visibility_for/" + std::to_string(peer));
    if (own != synchronizer.properties.end() && own->second.type == Bool) {
        open = open || own->second.as<bool>();
    }
    return open;
}

} // namespace

bool Network::hidden_from(Object* node, std::int32_t peer) {
    const ClassInfo* synchronizer = synchronizer_class();
    if (synchronizer == nullptr) {
        return false;
    }
    const NodeState* state = engine_.scene->find(node);
    if (state == nullptr) {
        return false;
    }
    for (Object* child : state->children) {
        if (child->cls->is_a(synchronizer) && !visible_to(*child, peer)) {
            return true;
        }
    }
    return false;
}

std::string Network::wire_path(MultiplayerState& state, Object* node) {
    return wire_path(state, utf8_path_of(*engine_.scene, node));
}

std::string Network::wire_path(MultiplayerState& state, const std::string& absolute) {
    Object* root = root_of(state);
    const std::string root_path = root != nullptr ? utf8_path_of(*engine_.scene, root) : "/root";
    if (absolute.size() > root_path.size() && absolute.starts_with(root_path) &&
        absolute[root_path.size()] == '/') {
        return absolute.substr(root_path.size() + 1);
    }
    return absolute == root_path ? "." : absolute;
}

Object* Network::root_of(MultiplayerState& state) {
    Object* root = engine_.scene->root();
    if (root == nullptr || state.root_path.empty()) {
        return root;
    }
    return engine_.scene->resolve(root, state.root_path);
}

// ---- sending -----------------------------------------------------------------------------------

std::int64_t Network::rpc(Object* node, std::u32string_view method, std::int64_t target,
                          std::span<const Variant* const> arguments) {
    RpcCall record;
    record.frame = engine_.frame;
    record.method = to_utf8(method);
    record.target = target;
    bool convertible = true;
    for (const Variant* argument : arguments) {
        protocol::Value wire;
        convertible = to_wire(*argument, wire) && convertible;
        record.arguments.push_back(std::move(wire));
    }
    record.arguments_text = joined_arguments(record.arguments);
    const NodeState* node_state = engine_.scene->find(node);
    const bool inside = node_state != nullptr && node_state->inside;
    if (inside) {
        record.path = utf8_path_of(*engine_.scene, node);
    }
    auto finish = [&](std::int64_t result) {
        record.result = result;
        calls.push_back(std::move(record));
        return result;
    };
    if (!inside) {
        error("Condition \"!is_inside_tree()\" is true. Returning: ERR_UNCONFIGURED");
        return finish(net_error::unconfigured);
    }
    MultiplayerState* state = active();
    PeerState* peer =
        state != nullptr && state->peer != nullptr ? peer_state(state->peer) : nullptr;
    if (peer == nullptr) {
        error("Trying to call an RPC while no multiplayer peer is active.");
        return finish(net_error::unconfigured);
    }
    if (peer->status != connection::connected) {
        error("Trying to call an RPC via a multiplayer peer which is not connected.");
        return finish(net_error::connection_error);
    }
    std::optional<RpcConfig> config = rpc_config(node, record.method);
    if (!config) {
        error("Unable to get the RPC configuration for the function \"" + record.method +
              "\" at path: \"" + record.path +
              "\". This happens when the method is missing or not marked for RPCs in the local "
              "script.");
        return finish(net_error::invalid_parameter);
    }
    const std::int32_t own = peer->unique_id;
    if (target == own && !config->call_local) {
        error("RPC '" + record.method + "' on yourself is not allowed by selected mode.");
        return finish(net_error::invalid_parameter);
    }
    if (!convertible) {
        error("Unable to encode the arguments of RPC '" + record.method + "'.");
        return finish(net_error::invalid_parameter);
    }
    // Sent when a peer besides this one is addressed and a real host carries it.
    if (target != own && peer->enet && !peer->installed && peer->server != nullptr) {
        const std::vector<std::string>& names = rpc_names(node);
        const auto position = std::find(names.begin(), names.end(), record.method);
        protocol::Message message;
        message.source = own;
        message.target = static_cast<std::int32_t>(target);
        message.kind = protocol::Kind::Rpc;
        message.path = wire_path(*state, record.path);
        message.id = (position - names.begin()) | rpc_id_flag;
        message.name = record.method;
        message.arguments = record.arguments;
        if (!hidden_from(node, 1)) {
            const std::int64_t channel = config->channel == 0
                                             ? (config->transfer_mode == transfer::reliable ? 1 : 2)
                                             : enet_system_channels - 1 + config->channel;
            if (!send(*peer, message, channel, config->transfer_mode)) {
                return finish(net_error::invalid_parameter);
            }
            note({engine_.frame, "send", record.path, record.method, message.id, channel,
                  config->mode, own},
                 record.arguments_text);
        }
    }
    if (config->call_local && (target == 0 || target == own || (target < 0 && -target != own))) {
        const std::int32_t previous = state->remote_sender;
        state->remote_sender = own;
        std::vector<const Variant*> pointers(arguments.begin(), arguments.end());
        Variant result{};
        gdx::CallError call_error{};
        unsigned char native[16] = {};
        NameEntry* name = engine_.names.intern(method, false);
        callable_make_method(native, node->id, name, net_function);
        engine_.names.release(name, net_function);
        callable_call(native, pointers.data(), static_cast<std::int64_t>(pointers.size()), result,
                      call_error, net_function);
        native_destroy(CallableType, native, net_function);
        variant_destroy(result, net_function);
        state->remote_sender = previous;
        if (call_error.type != gdx::call_error::ok) {
            error("RPC - " + call_error_text(*node, record.method, call_error, arguments));
        }
    }
    return finish(net_error::ok);
}

bool Network::send(PeerState& peer, const protocol::Message& message, std::int64_t channel,
                   std::int64_t mode) {
    std::vector<std::uint8_t> packet = protocol::encode_message(message);
    if (packet.empty()) {
        error("Packet for \"" + message.name +
              "\" is over the size limit or holds values that "
              "cannot be sent.");
        return false;
    }
    const std::int64_t channels =
        peer.host != nullptr ? static_cast<std::int64_t>(peer.host->channelLimit) : 0;
    if (channel >= channels) {
        error("Condition \"p_channel >= channel_count\" is true. Returning: "
              "ERR_INVALID_PARAMETER");
        return false;
    }
    enet_uint32 flags = 0;
    if (mode == transfer::reliable) {
        flags = ENET_PACKET_FLAG_RELIABLE;
    } else if (mode == transfer::unreliable) {
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
    }
    ENetPacket* made = enet_packet_create(packet.data(), packet.size(), flags);
    if (made != nullptr) {
        packets.track(made, false, 1,
                      static_cast<std::uint8_t>(channel)); // the server is the one ENet peer
    }
    if (made == nullptr ||
        enet_peer_send(peer.server, static_cast<enet_uint8>(channel), made) != 0) {
        if (made != nullptr) {
            enet_packet_destroy(made);
        }
        return false;
    }
    return true;
}

// ---- receiving ---------------------------------------------------------------------------------

void Network::receive_rpc(Object* node, std::string_view method, std::int64_t id,
                          std::span<const Variant* const> arguments, std::int32_t sender) {
    const std::string path = utf8_path_of(*engine_.scene, node);
    const std::vector<std::string>& names = rpc_names(node);
    std::string resolved(method);
    if (id >= 0) {
        const std::int64_t index = id & ~static_cast<std::int64_t>(rpc_id_flag);
        if ((id & rpc_id_flag) == 0 || index >= static_cast<std::int64_t>(names.size())) {
            error("Invalid RPC ID " + std::to_string(id) + " received for node " + path + ".");
            return;
        }
        resolved = names[static_cast<std::size_t>(index)];
        if (!method.empty() && resolved != method) {
            fail("RPC", "RPC id " + std::to_string(id) + " on " + path + " names \"" + resolved +
                            "\" here but \"" + std::string(method) +
                            "\" on the sender: the configured method sets differ");
        }
    }
    std::optional<RpcConfig> config = rpc_config(node, resolved);
    if (!config) {
        error("Unable to get the RPC configuration for the function \"" + resolved +
              "\" at path: \"" + path +
              "\". This happens when the method is missing or not marked for RPCs in the local "
              "script.");
        return;
    }
    if (config->mode == rpc_mode::disabled) {
        error("RPC '" + resolved + "' is not allowed on node " + path +
              " from: " + std::to_string(sender) + ". Mode is \"disabled\".");
        return;
    }
    if (config->mode == rpc_mode::authority && sender != authority(node)) {
        error("RPC '" + resolved + "' is not allowed on node " + path +
              " from: " + std::to_string(sender) + ". Mode is \"authority\", authority is " +
              std::to_string(authority(node)) + ".");
        return;
    }
    std::string shown_arguments;
    if (engine_.options.net_trace) {
        std::vector<protocol::Value> wire(arguments.size());
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            to_wire(*arguments[index], wire[index]);
        }
        shown_arguments = joined_arguments(wire);
    }
    note({engine_.frame, "receive", path, resolved, id, config->channel, config->mode, sender},
         shown_arguments);
    MultiplayerState* state = active();
    const std::int32_t previous = state != nullptr ? state->remote_sender : 0;
    if (state != nullptr) {
        state->remote_sender = sender;
    }
    Variant result{};
    gdx::CallError call_error{};
    const auto position = std::lower_bound(names.begin(), names.end(), resolved);
    call_rpc_method(node, static_cast<std::size_t>(position - names.begin()), resolved, arguments,
                    result, call_error);
    variant_destroy(result, net_function);
    if (state != nullptr && multiplayer_state(state->object) != nullptr) {
        state->remote_sender = previous;
    }
    if (call_error.type != gdx::call_error::ok) {
        error("RPC - " + call_error_text(*node, resolved, call_error, arguments));
    }
}

void Network::call_rpc_method(Object* node, std::size_t index, const std::string& method,
                              std::span<const Variant* const> arguments, Variant& result,
                              gdx::CallError& error) {
    auto cached = rpc_cache_.find(node);
    if (cached == rpc_cache_.end() || index >= cached->second.names.size()) {
        object_method_call(node, method, arguments.data(),
                           static_cast<std::int64_t>(arguments.size()), result, error,
                           net_function);
        return;
    }
    RpcCache& cache = cached->second;
    if (!cache.looked_up[index]) {
        cache.looked_up[index] = true;
        // A library method is found by name each time, as a call by name finds it; an engine
        // method's bind is found once.
        bool library = false;
        for (const ClassInfo* cls = node->cls; cls != nullptr && !library; cls = cls->parent) {
            library = cls->extension != nullptr && cls->extension->find_method(method) != nullptr;
        }
        const ClassInfo* native = node->cls->native();
        const ApiMethod* description = !library && native != nullptr && native->api != nullptr
                                           ? engine_.api.find_method(*native->api, method)
                                           : nullptr;
        if (description != nullptr) {
            cache.binds[index] =
                engine_.method_bind(native->name, method, description->hash, net_function);
        }
    }
    if (const MethodBind* bind = cache.binds[index]) {
        engine_.call(*bind, node, arguments, result, error);
        return;
    }
    object_method_call(node, method, arguments.data(), static_cast<std::int64_t>(arguments.size()),
                       result, error, net_function);
}

void Network::handle(MultiplayerState& state, PeerState& peer, protocol::Message& message,
                     std::int32_t sender, bool relayed) {
    switch (message.kind) {
    case protocol::Kind::Hello:
        if (relayed) {
            break;
        }
        if (message.peer >= 2) {
            peer.unique_id = message.peer;
        }
        peer.hello = true;
        connected_to_host(state, peer);
        break;
    case protocol::Kind::Auth: {
        if (relayed || !state.authenticating) {
            break;
        }
        if (message.bytes.empty()) {
            state.remote_done = true;
            complete(state, peer);
            break;
        }
        Variant id{};
        variant_set_integer(id, 1);
        Variant bytes{};
        protocol::Value wire = protocol::Value::from_bytes(message.bytes);
        from_wire(wire, bytes);
        const Variant* arguments[] = {&id, &bytes};
        Variant result{};
        gdx::CallError call_error{};
        callable_call(state.auth_callback.data, arguments, 2, result, call_error, net_function);
        variant_destroy(result, net_function);
        variant_destroy(bytes, net_function);
        if (call_error.type != gdx::call_error::ok) {
            error("Failed to call authentication callback");
        }
        break;
    }
    case protocol::Kind::Rpc: {
        Object* root = root_of(state);
        Object* node = resolve_path(root, message.path);
        if (node == nullptr) {
            error("Failed to get path from RPC: " + message.path + ".");
            break;
        }
        // Calls carry few arguments: they are converted on the stack.
        constexpr std::size_t on_stack = 8;
        const std::size_t count = message.arguments.size();
        Variant stack_values[on_stack]{};
        const Variant* stack_pointers[on_stack]{};
        std::vector<Variant> heap_values(count > on_stack ? count : 0);
        std::vector<const Variant*> heap_pointers(count > on_stack ? count : 0);
        Variant* values = count > on_stack ? heap_values.data() : stack_values;
        const Variant** pointers = count > on_stack ? heap_pointers.data() : stack_pointers;
        for (std::size_t index = 0; index < count; ++index) {
            from_wire(message.arguments[index], values[index]);
            pointers[index] = &values[index];
        }
        receive_rpc(node, message.name, message.id, {pointers, count}, sender);
        for (std::size_t index = 0; index < count; ++index) {
            variant_destroy(values[index], net_function);
        }
        break;
    }
    case protocol::Kind::Relay: {
        if (relayed) {
            break;
        }
        if (!state.server_relay) {
            error("Condition \"!server_relay\" is true.");
            break;
        }
        protocol::MessageResult inner = protocol::decode_message(message.bytes);
        if (!inner.message) {
            error("Invalid packet received. Size too small or malformed: " + inner.error + ".");
            break;
        }
        handle(state, peer, *inner.message, message.origin, true);
        break;
    }
    case protocol::Kind::Spawn:
        handle_spawn(state, message, sender);
        break;
    case protocol::Kind::Despawn:
        handle_despawn(state, message, sender);
        break;
    case protocol::Kind::Sync:
        handle_sync(state, message, sender);
        break;
    case protocol::Kind::SyncBatch:
        if (batch_slots_.size() < message.batch.size()) {
            batch_slots_.resize(message.batch.size());
        }
        for (std::size_t index = 0; index < message.batch.size(); ++index) {
            handle_sync(state, message.batch[index], sender, &batch_slots_[index]);
        }
        break;
    }
}

// ---- spawning and synchronizing ----------------------------------------------------------------

namespace {

bool valid_spawn_name(std::u32string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char32_t character : name) {
        if (character == U'.' || character == U':' || character == U'@' || character == U'/' ||
            character == U'"' || character == U'%') {
            return false;
        }
    }
    return true;
}

std::u32string stored_path(const Object& object, const char* key, std::u32string otherwise) {
    auto found = object.properties.find(key);
    if (found == object.properties.end()) {
        return otherwise;
    }
    if (found->second.type == NodePathType) {
        return node_path_text(found->second.data, net_function);
    }
    if (found->second.type == StringType) {
        return string_text(found->second.data, net_function);
    }
    return otherwise;
}

// The node a "Node:property" path names below `root` (null when none), the property, and the
// library's accessor of it (the setter or the getter) when a game class registers one.
struct PropertyAt {
    Object* node = nullptr;
    std::string property;
    std::string accessor;
};
PropertyAt property_at(Engine& engine, Object* root, std::string_view path, bool setter) {
    PropertyAt at;
    const auto colon = path.find(':');
    if (colon == std::string_view::npos) {
        return at;
    }
    at.node = engine.scene->resolve(root, from_utf8(path.substr(0, colon)));
    at.property = std::string(path.substr(colon + 1));
    for (const ClassInfo* cls = at.node != nullptr ? at.node->cls : nullptr;
         cls != nullptr && at.accessor.empty(); cls = cls->parent) {
        if (cls->extension == nullptr) {
            continue;
        }
        if (const ExtensionProperty* found = cls->extension->find_property(at.property);
            found != nullptr) {
            at.accessor = setter ? found->setter : found->getter;
        }
    }
    return at;
}

// Calls the library's accessor of the node; false when the call fails.
bool call_accessor(Engine& engine, const PropertyAt& at, std::span<const Variant* const> arguments,
                   Variant& result) {
    unsigned char native[16] = {};
    NameEntry* name = engine.names.intern(from_utf8(at.accessor), false);
    callable_make_method(native, at.node->id, name, net_function);
    engine.names.release(name, net_function);
    gdx::CallError call_error{};
    callable_call(native, arguments.data(), static_cast<std::int64_t>(arguments.size()), result,
                  call_error, net_function);
    native_destroy(CallableType, native, net_function);
    return call_error.type == gdx::call_error::ok;
}

// A library instance's own answer for a property without accessors, through its get or set
// callback as Object.get and Object.set ask it; false when it has none.
bool instance_property(Engine& engine, const PropertyAt& at, const Variant* value, Variant* out) {
    Object& node = *at.node;
    if (node.instance == nullptr) {
        return false;
    }
    const auto& info = node.instance_class->extension->info;
    if (value != nullptr ? info.set == nullptr : info.get == nullptr) {
        return false;
    }
    NameEntry* name = engine.names.intern(from_utf8(at.property), false);
    const bool answered = value != nullptr ? info.set(node.instance, &name, value)
                                           : info.get(node.instance, &name, out);
    engine.names.release(name, net_function);
    return answered;
}

// Sets "Pawn:position" or ".:coordinates" from `root`; false when the node or property is not
// there.
bool set_at_path(Engine& engine, Object* root, std::string_view path, const Variant& value) {
    const PropertyAt at = property_at(engine, root, path, true);
    if (at.node == nullptr) {
        return false;
    }
    // A registered property goes through the library's setter.
    if (!at.accessor.empty()) {
        const Variant* arguments[] = {&value};
        Variant result{};
        const bool called = call_accessor(engine, at, arguments, result);
        variant_destroy(result, net_function);
        return called;
    }
    if (instance_property(engine, at, &value, nullptr)) {
        return true;
    }
    // An engine property with an accessor goes through it (a node's position lives in its
    // transform, not in the store); any other must be described or already stored.
    if (engine.set_by_name(*at.node, at.property, value)) {
        return true;
    }
    bool known = at.node->properties.count(at.property) != 0;
    for (const ClassInfo* cls = at.node->cls; cls != nullptr && !known; cls = cls->parent) {
        if (cls->api != nullptr) {
            for (const ApiProperty& described : cls->api->properties) {
                known = known || described.name == at.property;
            }
        }
    }
    if (!known) {
        return false;
    }
    Variant& slot = at.node->properties[at.property];
    variant_destroy(slot, net_function);
    variant_copy(slot, value, net_function);
    engine.world->space().changed(at.node);
    return true;
}

// Reads "Pawn:position" or ".:motion" from `root` into `out` (to be destroyed by the caller);
// false when the node or property is not there.
bool get_at_path(Engine& engine, Object* root, std::string_view path, Variant& out) {
    const PropertyAt at = property_at(engine, root, path, false);
    if (at.node == nullptr) {
        return false;
    }
    if (!at.accessor.empty()) {
        return call_accessor(engine, at, {}, out);
    }
    if (instance_property(engine, at, nullptr, &out)) {
        return true;
    }
    if (engine.get_by_name(*at.node, at.property, out)) {
        return true;
    }
    auto stored = at.node->properties.find(at.property);
    if (stored == at.node->properties.end()) {
        return false;
    }
    variant_copy(out, stored->second, net_function);
    return true;
}

} // namespace

void Network::handle_spawn(MultiplayerState& state, const protocol::Message& message,
                           std::int32_t sender) {
    Object* root = root_of(state);
    Object* spawner = resolve_path(root, message.path);
    const ClassInfo* spawner_class = engine_.find_class("MultiplayerSpawner");
    if (spawner == nullptr || spawner_class == nullptr || !spawner->cls->is_a(spawner_class)) {
        error("Failed to get path from spawn: " + message.path + ".");
        return;
    }
    if (sender != authority(spawner)) {
        error("Condition \"p_from != spawner->get_multiplayer_authority()\" is true. Returning: "
              "ERR_UNAUTHORIZED");
        return;
    }
    const std::u32string name = from_utf8(message.name);
    if (!valid_spawn_name(name)) {
        error("Condition \"name.validate_node_name() != name\" is true. Returning: "
              "ERR_INVALID_DATA");
        return;
    }
    // The spawn path has no default: an unset one names no parent.
    const std::u32string spawn_path = stored_path(*spawner, "spawn_path", U"");
    Object* parent = spawn_path.empty() ? nullptr : engine_.scene->resolve(spawner, spawn_path);
    if (parent == nullptr) {
        error("Condition \"!parent\" is true. Returning: ERR_UNCONFIGURED");
        return;
    }
    for (Object* child : engine_.scene->children(parent, true)) {
        if (engine_.scene->find(child)->name == name) {
            error("Condition \"parent->has_node(name)\" is true. Returning: ERR_INVALID_DATA");
            return;
        }
    }
    auto function = spawner->properties.find("spawn_function");
    const bool custom =
        function != spawner->properties.end() && function->second.type == CallableType;
    Variant result{};
    Object* node = nullptr;
    if (message.scene >= 0) {
        // A scene of the spawner's list, instanced here; no spawn function is asked.
        auto scenes = spawner->properties.find("_spawnable_scenes");
        PackedData* list =
            scenes != spawner->properties.end() && scenes->second.type == PackedStringArray
                ? packed_data(PackedStringArray, scenes->second.data, net_function)
                : nullptr;
        const std::size_t count = list != nullptr ? list->size() : 0;
        if (static_cast<std::size_t>(message.scene) >= count) {
            error("Index p_idx = " + std::to_string(message.scene) +
                  " is out of bounds (tracked_scenes.size() = " + std::to_string(count) + ").");
            return;
        }
        const std::string path =
            to_utf8(string_text(list->at(static_cast<std::size_t>(message.scene)), net_function));
        Variant loaded{};
        engine_.resources->load(path, "PackedScene", 1, loaded);
        Object* packed = loaded.type == ObjectType ? variant_object(loaded) : nullptr;
        node = packed != nullptr ? engine_.resources->instantiate(packed) : nullptr;
        variant_destroy(loaded, net_function);
        if (node == nullptr) {
            error("Condition \"scene.is_null()\" is true. Returning: ERR_INVALID_DATA");
            return;
        }
    } else {
        if (!custom) {
            error("Condition \"!spawner->get_spawn_function().is_valid()\" is true. Returning: "
                  "ERR_UNCONFIGURED");
            return;
        }
        Variant data{};
        from_wire(message.data, data);
        const Variant* arguments[] = {&data};
        gdx::CallError call_error{};
        callable_call(function->second.data, arguments, 1, result, call_error, net_function);
        variant_destroy(data, net_function);
        node = result.type == ObjectType ? variant_object(result) : nullptr;
        if (call_error.type != gdx::call_error::ok || node == nullptr ||
            !engine_.scene->is_node(node)) {
            variant_destroy(result, net_function);
            error("The spawn function must return a Node.");
            return;
        }
    }
    const NodeState* node_state = engine_.scene->find(node);
    if (node_state != nullptr && node_state->parent != nullptr) {
        variant_destroy(result, net_function);
        error("The spawn function must return a Node that is not in the tree.");
        return;
    }
    engine_.scene->set_name(node, name);
    for (const auto& [path, value] : message.state) {
        Variant converted{};
        from_wire(value, converted);
        if (!set_at_path(engine_, node, path, converted)) {
            error("Ignoring spawn state of unknown property \"" + path + "\".");
        }
        variant_destroy(converted, net_function);
    }
    set_authority(node, authority(spawner), true);
    engine_.scene->add_child(parent, node, true, 0);
    variant_destroy(result, net_function);
    note({engine_.frame, "receive", to_utf8(engine_.scene->path_of(node)), "spawn", 0, 0, 0,
          sender});
    Variant argument{};
    variant_set_object(argument, node);
    const Variant* signal_arguments[] = {&argument};
    emit(spawner, U"spawned", signal_arguments);
    variant_destroy(argument, net_function);
}

void Network::handle_despawn(MultiplayerState& state, const protocol::Message& message,
                             std::int32_t sender) {
    Object* root = root_of(state);
    Object* spawner = resolve_path(root, message.path);
    if (spawner == nullptr) {
        error("Failed to get path from despawn: " + message.path + ".");
        return;
    }
    if (sender != authority(spawner)) {
        error("Condition \"p_from != spawner->get_multiplayer_authority()\" is true. Returning: "
              "ERR_UNAUTHORIZED");
        return;
    }
    const std::u32string spawn_path = stored_path(*spawner, "spawn_path", U"");
    Object* parent = spawn_path.empty() ? nullptr : engine_.scene->resolve(spawner, spawn_path);
    Object* node = nullptr;
    if (parent != nullptr) {
        for (Object* child : engine_.scene->children(parent, true)) {
            if (engine_.scene->find(child)->name == from_utf8(message.name)) {
                node = child;
            }
        }
    }
    if (node == nullptr) {
        error("Condition \"!node\" is true. Returning: ERR_INVALID_DATA");
        return;
    }
    const std::string removed = to_utf8(engine_.scene->path_of(node));
    engine_.scene->remove_child(parent, node);
    engine_.scene->queue_free(node);
    note({engine_.frame, "receive", removed, "despawn", 0, 0, 0, sender});
    Variant argument{};
    variant_set_object(argument, node);
    const Variant* signal_arguments[] = {&argument};
    emit(spawner, U"despawned", signal_arguments);
    variant_destroy(argument, net_function);
}

bool Network::apply_synced(Object* synchronizer, Object* from, const std::string& path,
                           const protocol::Value& wire) {
    // A tree that changed shape may have moved, renamed or freed any node on any route, or the
    // synchronizer itself: while it keeps its version every kept route still holds.
    if (sync_routes_version_ != engine_.scene->tree_version) {
        sync_routes_version_ = engine_.scene->tree_version;
        sync_routes_.clear();
    }
    SyncRoutes& kept = sync_routes_[synchronizer->id];
    SyncRoute* route = nullptr;
    for (SyncRoute& candidate : kept.routes) {
        if (candidate.path == path) {
            route = &candidate;
            break;
        }
    }
    // A route starts from the root it was found from; the root path may have changed since.
    // A route to the origin itself (".:property") needs no look-up: the origin is live.
    Object* node = route == nullptr || route->origin != from->id ? nullptr
                   : route->node == from->id                     ? from
                                             : engine_.objects.find(route->node);
    if (route != nullptr && node == nullptr) {
        std::erase_if(kept.routes, [&path](const SyncRoute& old) { return old.path == path; });
        route = nullptr;
    }
    if (route != nullptr) {
        // A value of the setter's own type is written where the stand-in keeps it, as the
        // setter writes it; any other goes through the setter, which reports it.
        if (route->direct == DirectWrite::position && wire.type == protocol::Type::Vector3 &&
            wire.reals.size() == 3) {
            // The engine's Vector3 holds single-precision numbers.
            engine_.world->node3d_to_change(node).local.origin = {
                static_cast<float>(wire.reals[0]), static_cast<float>(wire.reals[1]),
                static_cast<float>(wire.reals[2])};
            return true;
        }
        Variant value{};
        from_wire(wire, value);
        const Variant* arguments[] = {&value};
        Variant ignored{};
        gdx::CallError call_error{};
        engine_.call(*route->setter, node, arguments, ignored, call_error);
        variant_destroy(ignored, net_function);
        variant_destroy(value, net_function);
        return true;
    }
    // First use: found as the general path finds it, and kept when the path is a plain one
    // (".", or names down from the origin) and an engine setter answers for the property.
    Variant value{};
    from_wire(wire, value);
    const PropertyAt at = property_at(engine_, from, path, true);
    const bool set = set_at_path(engine_, from, path, value);
    variant_destroy(value, net_function);
    const std::string_view node_part = std::string_view(path).substr(0, path.find(':'));
    const bool plain =
        node_part == "." || (!node_part.empty() && node_part.front() != '/' &&
                             node_part.find_first_of(".%") == std::string_view::npos &&
                             node_part.find("//") == std::string_view::npos);
    if (!set || at.node == nullptr || !plain || !at.accessor.empty() ||
        (at.node->instance != nullptr && at.node->instance_class->extension->info.set != nullptr)) {
        return set;
    }
    const ClassInfo* native = at.node->cls->native();
    auto [owner, described] = native->described_property(at.property);
    if (described == nullptr || described->setter.empty() || owner->api == nullptr) {
        return set;
    }
    const ApiMethod* setter = engine_.api.find_method(*owner->api, described->setter);
    SyncRoute made;
    made.path = path;
    made.origin = from->id;
    made.node = at.node->id;
    made.setter = setter != nullptr ? engine_.method_bind(native->name, described->setter,
                                                          setter->hash, net_function)
                                    : nullptr;
    if (made.setter == nullptr) {
        return set;
    }
    // Only Node3D's own set_position is written directly: a class of its own behind the same
    // name keeps its call.
    if (made.setter->owner == node3d_class() && made.setter->name == "set_position") {
        made.direct = DirectWrite::position;
    }
    kept.routes.push_back(std::move(made));
    return set;
}

void Network::handle_sync(MultiplayerState& state, protocol::Message& message, std::int32_t sender,
                          BatchSlot* slot) {
    Object* root = root_of(state);
    // The entry the update at this place of the last batch was found by, while it is kept, is
    // tried before a look-up by hash; it holds as the look-up would while the tree keeps its
    // version.
    const PathSlot* kept =
        slot != nullptr && slot->generation == path_cache_generation_ ? slot->entry : nullptr;
    Object* synchronizer = kept != nullptr && root != nullptr &&
                                   kept->second.version == engine_.scene->tree_version &&
                                   kept->second.root == root->id && kept->first == message.path
                               ? kept->second.found
                               : resolve_kept(root, message.path, slot);
    const ClassInfo* synchronizer_class = this->synchronizer_class();
    if (synchronizer == nullptr || synchronizer_class == nullptr ||
        !synchronizer->cls->is_a(synchronizer_class)) {
        error("Failed to get path from sync: " + message.path + ".");
        return;
    }
    if (sender != authority(synchronizer)) {
        error("Condition \"p_from != sync->get_multiplayer_authority()\" is true.");
        return;
    }
    // The usual root path, the synchronizer's parent, needs no path walk (and no copy of it).
    auto root_slot = synchronizer->properties.find(std::string_view("root_path"));
    const bool parent_root = root_slot == synchronizer->properties.end() ||
                             (root_slot->second.type == NodePathType &&
                              node_path_text(root_slot->second.data, net_function) == U"..");
    Object* from = nullptr;
    if (parent_root) {
        const NodeState* below = engine_.scene->find(synchronizer);
        from = below != nullptr ? below->parent : nullptr;
    } else {
        from = engine_.scene->resolve(synchronizer, stored_path(*synchronizer, "root_path", U".."));
    }
    if (from == nullptr) {
        error("Condition \"!node\" is true.");
        return;
    }
    for (const auto& [path, value] : message.state) {
        if (!apply_synced(synchronizer, from, path, value)) {
            error("Ignoring sync of unknown property \"" + path + "\" on " + message.path + ".");
        }
    }
    // The record takes a copy: the message's path keeps its room for the next decode into it.
    // It is made in place, from kept texts, as every synchronizer sends every frame.
    static const std::string receive_text = "receive";
    static const std::string sync_text = "sync";
    log.emplace_back(engine_.frame, receive_text, message.path, sync_text, message.sequence, 0, 0,
                     sender);
    // The record emit() would write, without spelling it anew for every synchronizer.
    static const std::string synchronized_record = "synchronized()";
    signals.push_back(synchronized_record);
    emit_to_targets(synchronizer, U"synchronized");
}

void Network::replicate(MultiplayerState& state, PeerState& peer) {
    const ClassInfo* synchronizer_class = this->synchronizer_class();
    Object* root = root_of(state);
    if (synchronizer_class == nullptr || root == nullptr) {
        return;
    }
    if (synchronizers_version_ != engine_.scene->tree_version) {
        synchronizers_version_ = engine_.scene->tree_version;
        synchronizers_.clear();
        std::vector<Object*> open = {root};
        while (!open.empty()) {
            Object* node = open.back();
            open.pop_back();
            if (node->cls->is_a(synchronizer_class)) {
                synchronizers_.push_back(node->id);
            }
            for (Object* child : engine_.scene->children(node, false)) {
                open.push_back(child);
            }
        }
        std::erase_if(replicated_, [this](const auto& entry) {
            return std::find(synchronizers_.begin(), synchronizers_.end(), entry.first) ==
                   synchronizers_.end();
        });
    }
    // Only a node given this side's id has this side as its authority (the default is the
    // server): a client that owns none needs no walk over the tree's synchronizers.
    if (peer.unique_id != 1 &&
        std::none_of(authorities_.begin(), authorities_.end(),
                     [&peer](const auto& entry) { return entry.second == peer.unique_id; })) {
        return;
    }
    const double now = static_cast<double>(engine_.frame) * engine_.frame_delta;
    for (std::uint64_t id : synchronizers_) {
        Object* synchronizer = engine_.objects.find(id);
        // This side sends only what it has authority over, and only to a server that may see it.
        if (synchronizer == nullptr || authority(synchronizer) != peer.unique_id ||
            !visible_to(*synchronizer, 1)) {
            continue;
        }
        auto config_slot = synchronizer->properties.find("replication_config");
        Object* config =
            config_slot != synchronizer->properties.end() && config_slot->second.type == ObjectType
                ? variant_object(config_slot->second)
                : nullptr;
        Object* from =
            engine_.scene->resolve(synchronizer, stored_path(*synchronizer, "root_path", U".."));
        if (config == nullptr || from == nullptr) {
            continue;
        }
        Replicated& replicated = replicated_[id];
        auto interval = synchronizer->properties.find("replication_interval");
        const bool due = now + 1e-9 >= replicated.next_at;
        if (due) {
            replicated.next_at =
                now + (interval != synchronizer->properties.end() && interval->second.type == Float
                           ? interval->second.as<double>()
                           : 0.0);
        }
        // ALWAYS properties go unreliably every interval, ON_CHANGE ones reliably when changed.
        protocol::Message always;
        protocol::Message changed;
        for (std::int64_t index = 0;; ++index) {
            const std::string key = "properties/" + std::to_string(index);
            auto path = config->properties.find(key + "/path");
            if (path == config->properties.end()) {
                break;
            }
            auto mode_slot = config->properties.find(key + "/replication_mode");
            const std::int64_t mode =
                mode_slot != config->properties.end() && mode_slot->second.type == Int
                    ? mode_slot->second.as<std::int64_t>()
                    : 1;
            if (mode == 0 || path->second.type != NodePathType || (mode == 1 && !due)) {
                continue;
            }
            const std::string property = to_utf8(node_path_text(path->second.data, net_function));
            Variant value{};
            protocol::Value wire;
            const bool read = get_at_path(engine_, from, property, value);
            const bool carried = read && to_wire(value, wire);
            variant_destroy(value, net_function);
            if (!carried) {
                continue;
            }
            if (mode == 1) {
                always.state.emplace_back(property, std::move(wire));
            } else if (auto sent = replicated.sent.find(property);
                       sent == replicated.sent.end() || !(sent->second == wire)) {
                replicated.sent[property] = wire;
                changed.state.emplace_back(property, std::move(wire));
            }
        }
        const std::string path = wire_path(state, synchronizer);
        for (auto [message, mode] :
             {std::pair{&always, transfer::unreliable}, std::pair{&changed, transfer::reliable}}) {
            if (message->state.empty()) {
                continue;
            }
            message->kind = protocol::Kind::Sync;
            message->source = peer.unique_id;
            message->target = 1;
            message->path = path;
            message->sequence = ++replicated.sequence;
            const std::int64_t channel = mode == transfer::reliable ? 1 : 2;
            if (send(peer, *message, channel, mode)) {
                log.push_back({engine_.frame, "send", path, "sync", message->sequence, channel,
                               mode, peer.unique_id});
            }
        }
    }
}

// ---- peers and polling -------------------------------------------------------------------------

Object* Network::install_enet_peer(std::int64_t status, std::int64_t round_trip) {
    const ClassInfo* enet = engine_.find_class("ENetMultiplayerPeer");
    Object* multiplayer = tree_multiplayer();
    MultiplayerState* state = multiplayer_state(multiplayer);
    if (enet == nullptr || state == nullptr) {
        return nullptr;
    }
    Object* peer = engine_.construct(*enet, net_function);
    PeerState& peer_data = make_peer(peer, true);
    peer_data.installed = true;
    peer_data.status = status;
    peer_data.installed_rtt = round_trip;
    peer_data.unique_id = status == connection::connected ? 2 : 0;
    set_peer(*state, peer);
    return peer;
}

std::int64_t Network::round_trip(const PeerState& state, bool last) const {
    if (state.installed) {
        return state.installed_rtt;
    }
    if (state.server == nullptr) {
        return 0;
    }
    return static_cast<std::int64_t>(last ? state.server->lastRoundTripTime
                                          : state.server->roundTripTime);
}

std::int64_t Network::create_client(Object* object, std::u32string_view address, std::int64_t port,
                                    std::int64_t channel_count, std::int64_t in_bandwidth,
                                    std::int64_t out_bandwidth, std::int64_t local_port) {
    PeerState* peer = peer_state(object);
    if (peer == nullptr) {
        peer = &make_peer(object, true);
    }
    if (peer->host != nullptr || peer->status != connection::disconnected) {
        error("Condition \"_is_active()\" is true. Returning: ERR_ALREADY_IN_USE");
        return net_error::already_in_use;
    }
    std::string host_name = to_utf8(address);
    if (auto mapped = engine_.options.net_host_map.find(host_name);
        mapped != engine_.options.net_host_map.end()) {
        host_name = mapped->second;
    }
    if (host_name != "localhost" && host_name != "127.0.0.1") {
        error("Couldn't resolve the server IP address or domain name.");
        return net_error::cant_resolve;
    }
    asked_ports.push_back(port);
    if (auto mapped = engine_.options.net_map.find(port); mapped != engine_.options.net_map.end()) {
        port = mapped->second;
    }
    if (port <= 0 || port > 65535 || channel_count < 0 ||
        channel_count > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT - enet_system_channels) {
        error("Condition \"p_port < 1 || p_port > 65535\" is true. Returning: "
              "ERR_INVALID_PARAMETER");
        return net_error::invalid_parameter;
    }
    if (!enet_held_) {
        if (!fakeserver::enet_acquire()) {
            return net_error::cant_create;
        }
        enet_held_ = true;
    }
    const std::size_t channels =
        channel_count == 0 ? static_cast<std::size_t>(ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT)
                           : static_cast<std::size_t>(channel_count + enet_system_channels);
    ENetAddress local{};
    local.host = ENET_HOST_ANY;
    local.port = static_cast<enet_uint16>(local_port);
    peer->host = enet_host_create(local_port > 0 ? &local : nullptr, 1, channels,
                                  static_cast<enet_uint32>(in_bandwidth),
                                  static_cast<enet_uint32>(out_bandwidth));
    if (peer->host == nullptr) {
        error("Couldn't create an ENet host.");
        return net_error::cant_create;
    }
    ENetAddress remote{};
    enet_address_set_host_ip(&remote, "127.0.0.1");
    remote.port = static_cast<enet_uint16>(port);
    std::mt19937 random(std::random_device{}());
    const auto id = static_cast<std::int32_t>(
        std::uniform_int_distribution<std::int64_t>(2, 0x7FFFFFFF)(random));
    peer->server = enet_host_connect(peer->host, &remote, channels, static_cast<enet_uint32>(id));
    if (peer->server == nullptr) {
        enet_host_destroy(peer->host);
        peer->host = nullptr;
        return net_error::cant_create;
    }
    if (engine_.options.net_timeout_ms > 0) {
        const auto limit = static_cast<enet_uint32>(engine_.options.net_timeout_ms);
        enet_peer_timeout(peer->server, 32, limit, limit);
    }
    peer->unique_id = id;
    peer->channel_count = channel_count;
    peer->status = connection::connecting;
    peer->hello = false;
    for (auto& [multiplayer, state] : multiplayers_) {
        if (state.peer == object) {
            state.last_status = connection::connecting;
        }
    }
    return net_error::ok;
}

void Network::close_peer(Object* object) {
    PeerState* peer = peer_state(object);
    if (peer == nullptr || !peer->enet) {
        return;
    }
    if (peer->host != nullptr) {
        if (peer->server != nullptr) {
            enet_peer_disconnect_now(peer->server, 0);
        }
        enet_host_flush(peer->host);
        enet_host_destroy(peer->host);
    }
    peer->host = nullptr;
    peer->server = nullptr;
    peer->status = connection::disconnected;
}

void Network::connected_to_host(MultiplayerState& state, PeerState& peer) {
    if (state.auth_callback.type == CallableType) {
        state.authenticating = true;
        state.local_done = state.remote_done = false;
        state.auth_started = now_seconds();
        Variant id{};
        variant_set_integer(id, 1);
        const Variant* arguments[] = {&id};
        emit(state.object, U"peer_authenticating", arguments);
        return;
    }
    peer.status = connection::connected;
    state.last_status = connection::connected;
    state.peers = {1};
    emit(state.object, U"connected_to_server");
    Variant id{};
    variant_set_integer(id, 1);
    const Variant* arguments[] = {&id};
    emit(state.object, U"peer_connected", arguments);
}

void Network::complete(MultiplayerState& state, PeerState& peer) {
    if (!state.authenticating || !state.local_done || !state.remote_done) {
        return;
    }
    state.authenticating = false;
    peer.status = connection::connected;
    state.last_status = connection::connected;
    state.peers = {1};
    emit(state.object, U"connected_to_server");
    Variant id{};
    variant_set_integer(id, 1);
    const Variant* arguments[] = {&id};
    emit(state.object, U"peer_connected", arguments);
}

void Network::lost_host(MultiplayerState& state, PeerState& peer) {
    const std::int64_t before = state.last_status;
    const bool was_authenticating = state.authenticating;
    peer.status = connection::disconnected;
    state.last_status = connection::disconnected;
    state.authenticating = false;
    if (peer.host != nullptr) {
        enet_host_destroy(peer.host);
        peer.host = nullptr;
        peer.server = nullptr;
    }
    Variant id{};
    variant_set_integer(id, 1);
    const Variant* arguments[] = {&id};
    if (was_authenticating) {
        emit(state.object, U"peer_authentication_failed", arguments);
    }
    const bool had_peer = !state.peers.empty();
    state.peers.clear();
    if (had_peer) {
        emit(state.object, U"peer_disconnected", arguments);
    }
    if (before == connection::connected || was_authenticating) {
        emit(state.object, U"server_disconnected");
    } else {
        emit(state.object, U"connection_failed");
    }
}

void Network::poll_peer(MultiplayerState& state, PeerState& peer) {
    if (peer.host == nullptr) {
        return;
    }
    // A bounded number of events a frame, so a flood cannot stall the frame.
    for (int serviced = 0; serviced < 4096 && peer.host != nullptr; ++serviced) {
        ENetEvent event{};
        if (enet_host_service(peer.host, &event, 0) <= 0) {
            break;
        }
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            continue; // connected once the server says which id this side has
        }
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            lost_host(state, peer);
            return;
        }
        if (event.type != ENET_EVENT_TYPE_RECEIVE) {
            continue;
        }
        // Read in place and freed after: handlers may close the host, but a received packet
        // is the receiver's alone.
        packets.track(event.packet, true, 1, event.channelID);
        receive(state, peer, {event.packet->data, event.packet->dataLength});
        enet_packet_destroy(event.packet);
    }
    if (state.authenticating && peer.host != nullptr &&
        now_seconds() - state.auth_started > state.auth_timeout) {
        if (peer.server != nullptr) {
            enet_peer_disconnect_now(peer.server, 0);
        }
        lost_host(state, peer);
    }
}

void Network::receive(MultiplayerState& state, PeerState& peer,
                      std::span<const std::uint8_t> bytes) {
    // One message is decoded into again and again, keeping its room; a handler that polls
    // again (a nested receive) decodes into one of its own.
    protocol::Message nested;
    protocol::Message& message = receiving_ ? nested : scratch_;
    const bool outer = !receiving_;
    std::string reason;
    if (!protocol::decode_message_into(bytes, message, reason)) {
        error("Invalid packet received. Size too small or malformed: " + reason + ".");
        return;
    }
    receiving_ = true;
    handle(state, peer, message, 1, false);
    if (outer) {
        receiving_ = false;
    }
}

void Network::receive_packet(std::span<const std::uint8_t> bytes) {
    MultiplayerState* state = active();
    PeerState* peer =
        state != nullptr && state->peer != nullptr ? peer_state(state->peer) : nullptr;
    if (peer != nullptr) {
        receive(*state, *peer, bytes);
    }
}

void Network::poll() {
    // Nothing to read before anything asked for the multiplayer.
    if (tree_multiplayer_.type != ObjectType) {
        return;
    }
    MultiplayerState* state = active();
    if (state == nullptr || state->peer == nullptr || peer_state(state->peer) == nullptr) {
        return;
    }
    // Handlers may replace the multiplayer or its peer: both stay alive until the poll ends.
    Object* multiplayer = state->object;
    Object* peer = state->peer;
    object_reference(multiplayer);
    object_reference(peer);
    poll_peer(*state, *peer_state(peer));
    // Handlers may have replaced the peer: what is sent goes through the one still installed.
    if (MultiplayerState* now = multiplayer_state(multiplayer);
        now != nullptr && now->peer != nullptr) {
        PeerState* current = peer_state(now->peer);
        if (current != nullptr && current->enet && !current->installed &&
            current->server != nullptr && current->status == connection::connected &&
            !now->authenticating) {
            replicate(*now, *current);
        }
    }
    object_unreference(peer, net_function);
    object_unreference(multiplayer, net_function);
}

// Sends an auth payload, or the empty completion, to the server.
static std::int64_t send_auth_message(Network& network, Engine& engine, MultiplayerState& state,
                                      const std::vector<std::uint8_t>& bytes) {
    PeerState* peer = state.peer != nullptr ? network.peer_state(state.peer) : nullptr;
    if (peer == nullptr || peer->server == nullptr || !state.authenticating) {
        engine.scene->report_error(net_function,
                                   "Condition \"!pending_peers.has(p_peer)\" is true. Returning: "
                                   "ERR_INVALID_PARAMETER");
        return net_error::invalid_parameter;
    }
    protocol::Message message;
    message.source = peer->unique_id;
    message.target = 1;
    message.kind = protocol::Kind::Auth;
    message.bytes = bytes;
    std::vector<std::uint8_t> packet = protocol::encode_message(message);
    ENetPacket* made = enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
    if (made != nullptr) {
        network.packets.track(made, false, 1, 0);
    }
    if (made == nullptr || enet_peer_send(peer->server, 0, made) != 0) {
        if (made != nullptr) {
            enet_packet_destroy(made);
        }
        return net_error::connection_error;
    }
    return net_error::ok;
}

// ---- engine methods -----------------------------------------------------------------------------

namespace {

// Defines the behaviour when the description lists the method; the description is the one
// source of hashes.
void define_if_described(Engine& engine, std::string_view class_name, std::string_view method,
                         Behaviour behaviour) {
    const ApiClass* description = engine.api.find_class(class_name);
    const ApiMethod* found =
        description != nullptr ? engine.api.find_method(*description, method) : nullptr;
    if (found != nullptr) {
        engine.define(class_name, method, found->hash, std::move(behaviour));
    }
}

MultiplayerState* self_multiplayer(MethodCall& call) {
    Network& network = *call.engine.network;
    MultiplayerState* state = network.multiplayer_state(call.self);
    return state != nullptr ? state : &network.make_multiplayer(call.self);
}

PeerState* self_peer(MethodCall& call) {
    Network& network = *call.engine.network;
    PeerState* state = network.peer_state(call.self);
    if (state != nullptr) {
        return state;
    }
    const ClassInfo* enet = call.engine.find_class("ENetMultiplayerPeer");
    return &network.make_peer(call.self, enet != nullptr && call.self->cls->is_a(enet));
}

PeerState* active_peer(Engine& engine, MultiplayerState& state) {
    return state.peer != nullptr ? engine.network->peer_state(state.peer) : nullptr;
}

} // namespace

void install_net_methods(Engine& engine) {
    // The tree and nodes.
    define_if_described(engine, "SceneTree", "get_multiplayer", [](MethodCall& call) {
        call.return_object(call.engine.network->tree_multiplayer());
    });
    define_if_described(engine, "SceneTree", "set_multiplayer", [](MethodCall& call) {
        call.engine.network->set_tree_multiplayer(call.object(0));
    });
    define_if_described(engine, "Node", "get_multiplayer", [](MethodCall& call) {
        const NodeState* state = call.engine.scene->find(call.self);
        call.return_object(
            state != nullptr && state->inside ? call.engine.network->tree_multiplayer() : nullptr);
    });
    define_if_described(engine, "Node", "set_multiplayer_authority", [](MethodCall& call) {
        call.engine.network->set_authority(call.self, call.integer(0),
                                           call.arguments.size() < 2 || call.boolean(1));
    });
    define_if_described(engine, "Node", "get_multiplayer_authority", [](MethodCall& call) {
        call.return_integer(call.engine.network->authority(call.self));
    });
    define_if_described(engine, "Node", "is_multiplayer_authority", [](MethodCall& call) {
        Network& network = *call.engine.network;
        Object* multiplayer = network.tree_multiplayer();
        MultiplayerState* state = network.multiplayer_state(multiplayer);
        PeerState* peer = state != nullptr ? active_peer(call.engine, *state) : nullptr;
        const std::int64_t own = peer != nullptr ? peer->unique_id : 1;
        call.return_boolean(network.authority(call.self) == own);
    });
    define_if_described(engine, "Node", "rpc", [](MethodCall& call) {
        if (call.arguments.empty()) {
            call.error.type = gdx::call_error::too_few_arguments;
            call.error.expected = 1;
            return;
        }
        call.return_integer(
            call.engine.network->rpc(call.self, call.text(0), 0, call.arguments.subspan(1)));
    });
    define_if_described(engine, "Node", "rpc_id", [](MethodCall& call) {
        if (call.arguments.size() < 2) {
            call.error.type = gdx::call_error::too_few_arguments;
            call.error.expected = 2;
            return;
        }
        call.return_integer(call.engine.network->rpc(call.self, call.text(1), call.integer(0),
                                                     call.arguments.subspan(2)));
    });

    // MultiplayerAPI and SceneMultiplayer.
    for (const char* cls : {"MultiplayerAPI", "SceneMultiplayer"}) {
        define_if_described(engine, cls, "get_unique_id", [](MethodCall& call) {
            PeerState* peer = active_peer(call.engine, *self_multiplayer(call));
            call.return_integer(peer != nullptr ? peer->unique_id : 0);
        });
        define_if_described(engine, cls, "is_server", [](MethodCall& call) {
            PeerState* peer = active_peer(call.engine, *self_multiplayer(call));
            call.return_boolean(peer != nullptr && peer->unique_id == 1);
        });
        define_if_described(engine, cls, "get_remote_sender_id", [](MethodCall& call) {
            call.return_integer(self_multiplayer(call)->remote_sender);
        });
        define_if_described(engine, cls, "get_peers", [](MethodCall& call) {
            protocol::Value list;
            list.type = protocol::Type::PackedInt32Array;
            for (std::int32_t peer : self_multiplayer(call)->peers) {
                list.integers.push_back(peer);
            }
            from_wire(list, call.result);
        });
        define_if_described(engine, cls, "has_multiplayer_peer", [](MethodCall& call) {
            call.return_boolean(self_multiplayer(call)->peer != nullptr);
        });
        define_if_described(engine, cls, "get_multiplayer_peer", [](MethodCall& call) {
            call.return_object(self_multiplayer(call)->peer);
        });
        define_if_described(engine, cls, "set_multiplayer_peer", [](MethodCall& call) {
            call.engine.network->set_peer(*self_multiplayer(call), call.object(0));
        });
        define_if_described(engine, cls, "poll", [](MethodCall& call) {
            call.engine.network->poll();
            call.return_integer(net_error::ok);
        });
    }
    define_if_described(engine, "SceneMultiplayer", "set_root_path", [](MethodCall& call) {
        self_multiplayer(call)->root_path = node_path_text(call.argument(0).data, net_function);
    });
    define_if_described(engine, "SceneMultiplayer", "get_root_path", [](MethodCall& call) {
        unsigned char native[8] = {};
        node_path_make(native, self_multiplayer(call)->root_path, net_function);
        variant_from_native(call.result, NodePathType, native, net_function);
        native_destroy(NodePathType, native, net_function);
    });
    define_if_described(
        engine, "SceneMultiplayer", "set_server_relay_enabled",
        [](MethodCall& call) { self_multiplayer(call)->server_relay = call.boolean(0); });
    define_if_described(
        engine, "SceneMultiplayer", "is_server_relay_enabled",
        [](MethodCall& call) { call.return_boolean(self_multiplayer(call)->server_relay); });
    define_if_described(engine, "SceneMultiplayer", "set_auth_callback", [](MethodCall& call) {
        MultiplayerState* state = self_multiplayer(call);
        variant_destroy(state->auth_callback, net_function);
        variant_copy(state->auth_callback, call.argument(0), net_function);
    });
    define_if_described(engine, "SceneMultiplayer", "get_auth_callback", [](MethodCall& call) {
        call.return_variant(self_multiplayer(call)->auth_callback);
    });
    define_if_described(engine, "SceneMultiplayer", "set_auth_timeout", [](MethodCall& call) {
        self_multiplayer(call)->auth_timeout = call.real(0);
    });
    define_if_described(engine, "SceneMultiplayer", "get_auth_timeout", [](MethodCall& call) {
        call.return_real(self_multiplayer(call)->auth_timeout);
    });
    define_if_described(engine, "SceneMultiplayer", "send_auth", [](MethodCall& call) {
        protocol::Value bytes;
        MultiplayerState* state = self_multiplayer(call);
        if (call.integer(0) != 1 || !to_wire(call.argument(1), bytes) ||
            bytes.type != protocol::Type::PackedByteArray || bytes.bytes.empty()) {
            call.engine.scene->report_error(net_function,
                                            "Condition \"!pending_peers.has(p_peer)\" is true. "
                                            "Returning: ERR_INVALID_PARAMETER");
            call.return_integer(net_error::invalid_parameter);
            return;
        }
        call.return_integer(
            send_auth_message(*call.engine.network, call.engine, *state, bytes.bytes));
    });
    define_if_described(engine, "SceneMultiplayer", "complete_auth", [](MethodCall& call) {
        MultiplayerState* state = self_multiplayer(call);
        const std::int64_t result =
            call.integer(0) == 1 ? send_auth_message(*call.engine.network, call.engine, *state, {})
                                 : net_error::invalid_parameter;
        if (result == net_error::ok) {
            state->local_done = true;
            if (PeerState* peer = active_peer(call.engine, *state)) {
                call.engine.network->complete(*state, *peer);
            }
        }
        call.return_integer(result);
    });
    define_if_described(engine, "SceneMultiplayer", "disconnect_peer", [](MethodCall& call) {
        MultiplayerState* state = self_multiplayer(call);
        if (call.integer(0) == 1 && state->peer != nullptr) {
            call.engine.network->close_peer(state->peer);
        }
    });

    // Peers.
    for (const char* cls : {"MultiplayerPeer", "ENetMultiplayerPeer", "OfflineMultiplayerPeer"}) {
        define_if_described(engine, cls, "get_unique_id", [](MethodCall& call) {
            call.return_integer(self_peer(call)->unique_id);
        });
        define_if_described(engine, cls, "get_connection_status",
                            [](MethodCall& call) { call.return_integer(self_peer(call)->status); });
        define_if_described(engine, cls, "set_target_peer", [](MethodCall& call) {
            self_peer(call)->target_peer = call.integer(0);
        });
        define_if_described(engine, cls, "set_transfer_mode", [](MethodCall& call) {
            self_peer(call)->transfer_mode = call.integer(0);
        });
        define_if_described(engine, cls, "get_transfer_mode", [](MethodCall& call) {
            call.return_integer(self_peer(call)->transfer_mode);
        });
        define_if_described(engine, cls, "set_transfer_channel", [](MethodCall& call) {
            self_peer(call)->transfer_channel = call.integer(0);
        });
        define_if_described(engine, cls, "get_transfer_channel", [](MethodCall& call) {
            call.return_integer(self_peer(call)->transfer_channel);
        });
        define_if_described(engine, cls, "close",
                            [](MethodCall& call) { call.engine.network->close_peer(call.self); });
    }
    define_if_described(engine, "ENetMultiplayerPeer", "create_client", [](MethodCall& call) {
        auto optional = [&call](std::size_t index) {
            return call.arguments.size() > index ? call.integer(index) : 0;
        };
        call.return_integer(
            call.engine.network->create_client(call.self, call.text(0), call.integer(1),
                                               optional(2), optional(3), optional(4), optional(5)));
    });
    define_if_described(engine, "ENetMultiplayerPeer", "create_server", [](MethodCall& call) {
        call.engine.scene->report_error(net_function,
                                        "ENetMultiplayerPeer.create_server is not available in "
                                        "the stand-in engine: the game is a client only.");
        call.return_integer(net_error::unavailable);
    });
    define_if_described(engine, "ENetMultiplayerPeer", "get_peer", [](MethodCall& call) {
        PeerState* peer = self_peer(call);
        if (call.integer(0) != 1 || (peer->server == nullptr && !peer->installed)) {
            call.engine.scene->report_error(net_function,
                                            "Condition \"!peers.has(p_id)\" is true. Returning: "
                                            "Ref<ENetPacketPeer>()");
            return;
        }
        if (peer->packet_peer == nullptr) {
            const ClassInfo* cls = call.engine.find_class("ENetPacketPeer");
            if (cls == nullptr) {
                return;
            }
            // The host keeps its packet peer referenced while the peer lives, as the engine's
            // peer map does: the game may drop the one it was given and ask again next frame.
            peer->packet_peer = call.engine.construct(*cls, net_function);
            object_reference(peer->packet_peer);
            call.engine.network->make_peer(peer->packet_peer, true);
        }
        call.return_object(peer->packet_peer);
    });
    define_if_described(engine, "ENetPacketPeer", "get_statistic", [](MethodCall& call) {
        // The packet peer of an ENet multiplayer peer reads its owner's statistics.
        constexpr std::int64_t round_trip_time = 3;
        constexpr std::int64_t last_round_trip_time = 5;
        Network& network = *call.engine.network;
        std::int64_t value = 0;
        // An integer argument, as every pointer call passes it, is read in place; any other
        // goes through the engine's conversion.
        const Variant& asked = call.argument(0);
        const std::int64_t which = asked.type == Int ? asked.as<std::int64_t>() : call.integer(0);
        if (which == last_round_trip_time || which == round_trip_time) {
            MultiplayerState* state = network.multiplayer_state(network.tree_multiplayer());
            PeerState* owner = state != nullptr ? active_peer(call.engine, *state) : nullptr;
            if (owner != nullptr && owner->packet_peer == call.self) {
                value = network.round_trip(*owner, which == last_round_trip_time);
            }
        }
        call.return_real(static_cast<double>(value));
    });
    // Spawnable scenes: "_spawnable_scenes" as scene files store it, a PackedStringArray.
    auto spawnable = [](MethodCall& call) -> PackedData* {
        Variant& slot = call.self->properties["_spawnable_scenes"];
        if (slot.type != PackedStringArray) {
            variant_destroy(slot, net_function);
            PackedValue native{};
            packed_make(PackedStringArray, &native, net_function);
            variant_from_native(slot, PackedStringArray, &native, net_function);
            native_destroy(PackedStringArray, &native, net_function);
        }
        return packed_data(PackedStringArray, slot.data, net_function);
    };
    define_if_described(engine, "MultiplayerSpawner", "get_spawnable_scene_count",
                        [spawnable](MethodCall& call) {
                            call.return_integer(static_cast<std::int64_t>(spawnable(call)->size()));
                        });
    define_if_described(
        engine, "MultiplayerSpawner", "get_spawnable_scene", [spawnable](MethodCall& call) {
            PackedData* scenes = spawnable(call);
            const std::int64_t index = call.integer(0);
            if (index < 0 || index >= static_cast<std::int64_t>(scenes->size())) {
                call.engine.scene->report_error(net_function,
                                                "Index p_idx = " + std::to_string(index) +
                                                    " is out of bounds (tracked_scenes.size() "
                                                    "= " +
                                                    std::to_string(scenes->size()) + ").");
                call.return_text(U"");
                return;
            }
            call.return_text(
                string_text(scenes->at(static_cast<std::size_t>(index)), net_function));
        });
    define_if_described(engine, "MultiplayerSpawner", "add_spawnable_scene",
                        [spawnable](MethodCall& call) {
                            PackedData* scenes = spawnable(call);
                            unsigned char text[8] = {};
                            string_make(text, call.text(0), net_function);
                            scenes->bytes.insert(scenes->bytes.end(), text, text + sizeof text);
                        });
    define_if_described(engine, "MultiplayerSpawner", "clear_spawnable_scenes",
                        [spawnable](MethodCall& call) {
                            PackedData* scenes = spawnable(call);
                            for (std::size_t index = 0; index < scenes->size(); ++index) {
                                string_destroy(scenes->at(index), net_function);
                            }
                            scenes->bytes.clear();
                        });
    // A replication config keeps its entries as scene files write them: "properties/N/path",
    // "properties/N/spawn", "properties/N/replication_mode".
    auto entry_of = [](const Object& config, const Variant& path) -> std::int64_t {
        const std::u32string wanted = node_path_text(path.data, net_function);
        for (std::int64_t index = 0;; ++index) {
            auto found = config.properties.find("properties/" + std::to_string(index) + "/path");
            if (found == config.properties.end()) {
                return -1;
            }
            if (found->second.type == NodePathType &&
                node_path_text(found->second.data, net_function) == wanted) {
                return index;
            }
        }
    };
    auto count_of = [](const Object& config) {
        std::int64_t count = 0;
        while (config.properties.count("properties/" + std::to_string(count) + "/path") != 0) {
            ++count;
        }
        return count;
    };
    define_if_described(
        engine, "SceneReplicationConfig", "add_property", [entry_of, count_of](MethodCall& call) {
            if (entry_of(*call.self, call.argument(0)) >= 0) {
                call.engine.scene->report_error(net_function,
                                                "Condition \"properties.find(p_path)\" is true.");
                return;
            }
            const std::string key = "properties/" + std::to_string(count_of(*call.self));
            Variant& path = call.self->properties[key + "/path"];
            variant_copy(path, call.argument(0), net_function);
            variant_set_boolean(call.self->properties[key + "/spawn"], true);
            variant_set_integer(call.self->properties[key + "/replication_mode"], 1);
        });
    define_if_described(engine, "SceneReplicationConfig", "has_property",
                        [entry_of](MethodCall& call) {
                            call.return_boolean(entry_of(*call.self, call.argument(0)) >= 0);
                        });
    define_if_described(
        engine, "SceneReplicationConfig", "get_properties", [count_of](MethodCall& call) {
            unsigned char native[8] = {};
            array_make(native, net_function);
            ArrayValue* array = array_value(native, net_function);
            for (std::int64_t index = 0; index < count_of(*call.self); ++index) {
                Variant copy{};
                variant_copy(
                    copy,
                    call.self->properties.find("properties/" + std::to_string(index) + "/path")
                        ->second,
                    net_function);
                array->shared->elements.push_back(copy);
            }
            variant_from_native(call.result, ArrayType, native, net_function);
            native_destroy(ArrayType, native, net_function);
        });
    for (const char* field : {"spawn", "replication_mode"}) {
        const std::string name(field);
        define_if_described(
            engine, "SceneReplicationConfig", "property_get_" + name,
            [entry_of, name](MethodCall& call) {
                const std::int64_t index = entry_of(*call.self, call.argument(0));
                if (index < 0) {
                    call.engine.scene->report_error(net_function,
                                                    "Condition \"!properties.find(p_path)\" is "
                                                    "true. Returning: false");
                    if (name == "spawn") {
                        call.return_boolean(false);
                    } else {
                        call.return_integer(0);
                    }
                    return;
                }
                call.return_variant(
                    call.self->properties["properties/" + std::to_string(index) + "/" + name]);
            });
        define_if_described(
            engine, "SceneReplicationConfig", "property_set_" + name,
            [entry_of, name](MethodCall& call) {
                const std::int64_t index = entry_of(*call.self, call.argument(0));
                if (index < 0) {
                    call.engine.scene->report_error(
                        net_function, "Condition \"!properties.find(p_path)\" is true.");
                    return;
                }
                Variant& slot =
                    call.self->properties["properties/" + std::to_string(index) + "/" + name];
                variant_destroy(slot, net_function);
                variant_copy(slot, call.argument(1), net_function);
            });
    }

    // Only the server spawns; this engine is always a client of it.
    define_if_described(engine, "MultiplayerSpawner", "spawn", [](MethodCall& call) {
        call.engine.scene->report_error(net_function,
                                        "Condition \"!is_multiplayer_authority()\" is true. "
                                        "Returning: nullptr");
    });
    define_if_described(
        engine, "MultiplayerSynchronizer", "set_visibility_for", [](MethodCall& call) {
            Variant& slot =
                call.self->properties["visibility_for/" + std::to_string(call.integer(0))];
            variant_destroy(slot, net_function);
            variant_set_boolean(slot, call.boolean(1));
        });
    define_if_described(
        engine, "MultiplayerSynchronizer", "get_visibility_for", [](MethodCall& call) {
            auto found =
                call.self->properties.find("visibility_for/" + std::to_string(call.integer(0)));
            call.return_boolean(found != call.self->properties.end() &&
                                found->second.type == Bool && found->second.as<bool>());
        });
}

} // namespace fakeengine
