// Message packets: the header, the kind byte and the kind's fields, each an encoded value.
#include "protocol/message.h"

namespace fakeserver::protocol {

namespace {

// Turns messages into packets and back: two 32-bit peer numbers, low byte first, then a kind byte,
// then the kind's fields as encoded values. Each direction has two routes that must agree on the
// bytes. A direct one serves Rpc, Sync and SyncBatch without building a value tree, and a general
// one serves the other kinds and whatever the direct route turns down. The general route relies on
// fields_of, field_types and the switch in decode_message listing the same fields in the same
// order, so a changed field touches all three, and the direct routes where they carry it.
void put32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// The inverse of put32: bytes 02 01 00 00 give 258, and FE FF FF FF give -2. Bounds are not tested
// here, so the caller must have four bytes from `offset` on; read_header checks the size first.
std::int32_t get32(std::span<const std::uint8_t> data, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int index = 0; index < 4; ++index) {
        bits |= static_cast<std::uint32_t>(data[offset + index]) << (8 * index);
    }
    return static_cast<std::int32_t>(bits);
}

// Flattens the pairs, so two pairs become four items: path, value, path, value. encode_state must
// write this same shape.
Value state_value(const std::vector<std::pair<std::string, Value>>& state) {
    Value list;
    list.type = Type::Array;
    for (const auto& [path, value] : state) {
        list.items.push_back(Value::from_string(path, Type::NodePath));
        list.items.push_back(value);
    }
    return list;
}

// The fields after the kind byte, in order, as values.
std::vector<Value> fields_of(const Message& message) {
    // The order here is the order on the wire. Spawn's data goes in as it is, being a Value
    // already, which is why field_types admits any type in that place.
    switch (message.kind) {
    case Kind::Hello:
        return {Value::from_int(message.peer)};
    case Kind::Auth:
        return {Value::from_bytes(message.bytes)};
    case Kind::Rpc:
        return {Value::from_string(message.path, Type::NodePath), Value::from_int(message.id),
                Value::from_string(message.name, Type::StringName),
                Value::from_array(message.arguments)};
    case Kind::Relay:
        return {Value::from_int(message.origin), Value::from_bytes(message.bytes)};
    case Kind::Spawn:
        return {Value::from_string(message.path, Type::NodePath), Value::from_string(message.name),
                message.data, state_value(message.state), Value::from_int(message.scene)};
    case Kind::Despawn:
        return {Value::from_string(message.path, Type::NodePath), Value::from_string(message.name)};
    case Kind::Sync:
        return {Value::from_string(message.path, Type::NodePath), Value::from_int(message.sequence),
                state_value(message.state)};
    case Kind::SyncBatch: {
        Value list;
        list.type = Type::Array;
        for (const Message& entry : message.batch) {
            list.items.push_back(
                Value::from_array({Value::from_string(entry.path, Type::NodePath),
                                   Value::from_int(entry.sequence), state_value(entry.state)}));
        }
        return {list};
    }
    }
    return {};
}

// The types the fields of each kind must have; Nil admits any type.
std::vector<Type> field_types(Kind kind) {
    // The length of the list also tells decode_message how many fields to read, so its switch may
    // index that many without a test.
    switch (kind) {
    case Kind::Hello:
        return {Type::Int};
    case Kind::Auth:
        return {Type::PackedByteArray};
    case Kind::Rpc:
        return {Type::NodePath, Type::Int, Type::StringName, Type::Array};
    case Kind::Relay:
        return {Type::Int, Type::PackedByteArray};
    case Kind::Spawn:
        return {Type::NodePath, Type::String, Type::Nil, Type::Array, Type::Int};
    case Kind::Despawn:
        return {Type::NodePath, Type::String};
    case Kind::Sync:
        return {Type::NodePath, Type::Int, Type::Array};
    case Kind::SyncBatch:
        return {Type::Array};
    }
    return {};
}

// Takes the paths and values out of the decoded list.
bool read_state(Value& list, std::vector<std::pair<std::string, Value>>& state,
                std::string& error) {
    // An odd count would leave the last path without a value, and the loop below would read one
    // item past the end.
    if (list.items.size() % 2 != 0) {
        error = "state without a value for its last path";
        return false;
    }
    state.reserve(list.items.size() / 2);
    for (std::size_t index = 0; index < list.items.size(); index += 2) {
        if (list.items[index].type != Type::NodePath) {
            error = "state path is not a NodePath";
            return false;
        }
        // Text and value are moved out, so the decoded list is used up afterwards. After an error
        // `state` may hold the pairs before the bad one.
        state.emplace_back(std::move(list.items[index].text), std::move(list.items[index + 1]));
    }
    return true;
}

// The state list, (path, value) pairs flattened, written straight from the message; `depth` is
// that of the list itself.
bool encode_state(const std::vector<std::pair<std::string, Value>>& state,
                  std::vector<std::uint8_t>& out, int depth) {
    // The direct route has to apply the depth limit itself, since it writes the list header
    // without going through encode. The values sit one level deeper than the list.
    if (depth >= max_depth) {
        return false;
    }
    // The header counts items and not pairs, hence twice the size: three pairs announce six items.
    encode_container_header(Type::Array, state.size() * 2, out);
    for (const auto& [path, value] : state) {
        if (!encode_text(Type::NodePath, path, out) || !encode_nested(value, out, depth + 1)) {
            return false;
        }
    }
    return true;
}

// The kinds sent many times a frame are written without first copying them into a value tree;
// the bytes are the ones the general path writes. False: the general path decides.
bool encode_direct(const Message& message, std::vector<std::uint8_t>& packet) {
    // May return false with part of the fields already written; encode_message cuts them off
    // before it takes the general route.
    switch (message.kind) {
    case Kind::Rpc: {
        if (!encode_text(Type::NodePath, message.path, packet) ||
            !encode(Value::from_int(message.id), packet) ||
            !encode_text(Type::StringName, message.name, packet)) {
            return false;
        }
        encode_container_header(Type::Array, message.arguments.size(), packet);
        for (const Value& argument : message.arguments) {
            // The argument list is at depth 0, so its arguments are at depth 1. decode_direct
            // reads them with the same number.
            if (!encode_nested(argument, packet, 1)) {
                return false;
            }
        }
        return true;
    }
    case Kind::Sync:
        return encode_text(Type::NodePath, message.path, packet) &&
               encode(Value::from_int(message.sequence), packet) &&
               encode_state(message.state, packet, 0);
    case Kind::SyncBatch:
        encode_container_header(Type::Array, message.batch.size(), packet);
        for (const Message& entry : message.batch) {
            // The batch list is at depth 0 and each entry at depth 1, so the entry's three fields,
            // the state list among them, are at depth 2 and the state's values at depth 3. With
            // other numbers the two routes would disagree on how deep a value may nest.
            encode_container_header(Type::Array, 3, packet);
            if (!encode_text(Type::NodePath, entry.path, packet) ||
                !encode_nested(Value::from_int(entry.sequence), packet, 2) ||
                !encode_state(entry.state, packet, 2)) {
                return false;
            }
        }
        return true;
    default:
        return false;
    }
}

// A value as a fresh one is, but with the room its own lists had.
void clear_keeping_room(Value& value) {
    // Everything is reset whatever the type was, because the reader then fills the value in place
    // and old content would show through. Clearing a string or vector keeps its capacity, which
    // saves allocations when like messages follow each other. A field added to Value needs its
    // reset here too.
    value.type = Type::Nil;
    value.boolean = false;
    value.integer = 0;
    value.real = 0;
    value.text.clear();
    value.reals.clear();
    value.integers.clear();
    value.bytes.clear();
    value.texts.clear();
    value.items.clear();
    value.entries.clear();
}

// The state list read straight into the message; `depth` is that of the list itself.
bool decode_state(FieldReader& reader, std::vector<std::pair<std::string, Value>>& state,
                  int depth) {
    std::uint32_t count = 0;
    // An odd count has no valid pairing; returning false leaves it to read_state on the general
    // route to give the reason.
    if (depth >= max_depth || !reader.container(Type::Array, count) || count % 2 != 0) {
        return false;
    }
    // Entries left from an earlier message keep the room of their strings and lists.
    state.resize(count / 2);
    for (auto& [path, value] : state) {
        clear_keeping_room(value);
        if (!reader.text(Type::NodePath, path) || !reader.value(value, depth + 1)) {
            return false;
        }
    }
    return true;
}

// The frequent kinds read without the general value tree; false for anything unusual, which
// the general path then reads (and refuses with its reason).
bool decode_direct(std::span<const std::uint8_t> packet, Message& message) {
    // Starts just behind the kind byte, so the caller must have checked that the packet holds at
    // least the header and that byte, and must have set message.kind.
    FieldReader reader(packet.subspan(header_size + 1));
    switch (message.kind) {
    case Kind::Rpc: {
        std::uint32_t count = 0;
        if (!reader.text(Type::NodePath, message.path) || !reader.integer(message.id) ||
            !reader.text(Type::StringName, message.name) || !reader.container(Type::Array, count) ||
            count > max_arguments) {
            return false;
        }
        // Resizing keeps the arguments that are already there, and with them their storage; each
        // is cleared before it is read again.
        message.arguments.resize(count);
        for (Value& argument : message.arguments) {
            clear_keeping_room(argument);
            if (!reader.value(argument, 1)) {
                return false;
            }
        }
        break;
    }
    case Kind::Sync:
        if (!reader.text(Type::NodePath, message.path) || !reader.integer(message.sequence) ||
            !decode_state(reader, message.state, 0)) {
            return false;
        }
        break;
    case Kind::SyncBatch: {
        std::uint32_t count = 0;
        if (!reader.container(Type::Array, count)) {
            return false;
        }
        message.batch.resize(count);
        for (Message& entry : message.batch) {
            std::uint32_t fields = 0;
            // Entries carry no header of their own on the wire. They take source and target from
            // the packet and become Sync messages, as on the general route.
            entry.source = message.source;
            entry.target = message.target;
            entry.kind = Kind::Sync;
            if (!reader.container(Type::Array, fields) || fields != 3 ||
                !reader.text(Type::NodePath, entry.path) || !reader.integer(entry.sequence) ||
                !decode_state(reader, entry.state, 2)) {
                return false;
            }
        }
        break;
    }
    default:
        return false;
    }
    // Bytes left over make the direct read fail, and decode_message then reports them as trailing.
    return reader.at_end();
}

} // namespace

std::string_view kind_name(Kind kind) noexcept {
    switch (kind) {
    case Kind::Hello:
        return "HELLO";
    case Kind::Auth:
        return "AUTH";
    case Kind::Rpc:
        return "RPC";
    case Kind::Relay:
        return "RELAY";
    case Kind::Spawn:
        return "SPAWN";
    case Kind::Despawn:
        return "DESPAWN";
    case Kind::Sync:
        return "SYNC";
    case Kind::SyncBatch:
        return "SYNC_BATCH";
    }
    return "UNKNOWN";
}

std::vector<std::uint8_t> encode_message(const Message& message) {
    // Checked for every kind before anything is written. An empty result means failure, which
    // cannot be mistaken for a packet because even one without fields has its header and kind
    // byte.
    if (message.arguments.size() > max_arguments) {
        return {};
    }
    // Room for a usual message at once: grown a few bytes at a time, the buffer would be
    // allocated again and again while one small packet is written.
    std::vector<std::uint8_t> packet;
    packet.reserve(256);
    put32(packet, message.source);
    put32(packet, message.target);
    packet.push_back(static_cast<std::uint8_t>(message.kind));
    if (!encode_direct(message, packet)) {
        // Drops what a failed direct write left behind and keeps the header and the kind byte, so
        // the general route appends its fields at the right place.
        packet.resize(header_size + 1);
        for (const Value& field : fields_of(message)) {
            if (!encode(field, packet)) {
                return {};
            }
        }
    }
    // The size is known only after encoding, so an oversized message is fully written and then
    // given up.
    if (packet.size() > max_packet) {
        return {};
    }
    return packet;
}

// On a short packet this returns false and leaves both outputs untouched.
bool read_header(std::span<const std::uint8_t> packet, std::int32_t& source, std::int32_t& target) {
    if (packet.size() < header_size) {
        return false;
    }
    source = get32(packet, 0);
    target = get32(packet, 4);
    return true;
}

// Decodes into a message the caller may use again and again, so that its strings and lists keep
// their storage. After false the message may hold parts of the new packet and should not be read.
bool decode_message_into(std::span<const std::uint8_t> packet, Message& message,
                         std::string& error) {
    // The size tests come before the header is read. decode_message is called here only for its
    // error text: the same size tests fail there too.
    if (packet.size() > max_packet || packet.size() < header_size + 1 ||
        !read_header(packet, message.source, message.target)) {
        MessageResult general = decode_message(packet);
        error = std::move(general.error);
        return false;
    }
    const std::uint8_t kind = packet[header_size];
    const bool direct = kind == static_cast<std::uint8_t>(Kind::Rpc) ||
                        kind == static_cast<std::uint8_t>(Kind::Sync) ||
                        kind == static_cast<std::uint8_t>(Kind::SyncBatch);
    if (direct) {
        // Only what the kind carries is read; the other fields are set back to their defaults.
        const Message defaults;
        message.kind = static_cast<Kind>(kind);
        message.peer = defaults.peer;
        message.origin = defaults.origin;
        message.id = defaults.id;
        message.sequence = defaults.sequence;
        message.scene = defaults.scene;
        message.bytes.clear();
        message.data = defaults.data;
        // An Rpc overwrites name and arguments, so clearing them here would give up the room of
        // the old arguments. The other direct kinds do not read them and must not show those of an
        // earlier message.
        if (message.kind != Kind::Rpc) {
            message.name.clear();
            message.arguments.clear();
        }
        if (message.kind == Kind::Rpc) {
            message.state.clear();
        }
        // The same rule for the lists: a batch is kept only for SyncBatch, which reuses its
        // entries. SyncBatch reads no path or state at the top level, so both are cleared for it,
        // while Sync fills them anew.
        if (message.kind != Kind::SyncBatch) {
            message.batch.clear();
        } else {
            message.path.clear();
            message.state.clear();
        }
        if (decode_direct(packet, message)) {
            return true;
        }
    }
    // Reached by the other kinds and by direct reads that failed. The result replaces the whole
    // message, so nothing half-read remains after success.
    MessageResult general = decode_message(packet);
    if (!general.message) {
        error = std::move(general.error);
        return false;
    }
    message = std::move(*general.message);
    return true;
}

MessageResult decode_message(std::span<const std::uint8_t> packet) {
    MessageResult result;
    if (packet.size() > max_packet) {
        result.error = "packet of " + std::to_string(packet.size()) + " bytes is over the limit";
        return result;
    }
    Message message;
    if (packet.size() < header_size + 1 || !read_header(packet, message.source, message.target)) {
        result.error = "truncated packet";
        return result;
    }
    const std::uint8_t kind = packet[header_size];
    // The range test stands for a list of the known kinds, so it holds only while Hello has the
    // lowest number, SyncBatch the highest and there are no gaps. The cast below depends on it.
    if (kind < static_cast<std::uint8_t>(Kind::Hello) ||
        kind > static_cast<std::uint8_t>(Kind::SyncBatch)) {
        result.error = "unknown message kind " + std::to_string(kind);
        return result;
    }
    message.kind = static_cast<Kind>(kind);
    if (decode_direct(packet, message)) {
        result.message = std::move(message);
        return result;
    }
    // Whatever the direct read left half-filled is read again from the start.
    message.path.clear();
    message.name.clear();
    message.id = 0;
    message.sequence = 0;
    message.arguments.clear();
    message.state.clear();
    message.batch.clear();
    const std::vector<Type> wanted_types = field_types(message.kind);
    std::vector<Value> fields;
    fields.reserve(wanted_types.size());
    std::size_t offset = header_size + 1;
    for (Type wanted : wanted_types) {
        // Each decode sees the rest of the packet and reports how many bytes it took, which moves
        // offset to the next field.
        DecodeResult field = decode(packet.subspan(offset));
        if (!field.decoded) {
            result.error = std::string(kind_name(message.kind)) + ": " + field.error;
            return result;
        }
        // The field number in the error counts from 0, as `fields` holds those already accepted:
        // an Rpc whose name has the wrong type reports field 2.
        if (wanted != Type::Nil && field.decoded->value.type != wanted) {
            result.error = std::string(kind_name(message.kind)) + ": field " +
                           std::to_string(fields.size()) + " is " +
                           std::string(type_name(field.decoded->value.type)) + ", not " +
                           std::string(type_name(wanted));
            return result;
        }
        offset += field.decoded->size;
        fields.push_back(std::move(field.decoded->value));
    }
    // All fields were read but bytes remain. Refusing them means a packet cannot carry content
    // that the decoder passes over in silence.
    if (offset != packet.size()) {
        result.error = std::string(kind_name(message.kind)) + ": trailing bytes";
        return result;
    }
    // Encoded integers are wider than the peer numbers of a message, so the range is tested before
    // the cast; 2147483648 is refused instead of wrapping to a negative number. Ids, sequences and
    // scenes are taken without this test.
    auto int32_field = [&](const Value& field, std::int32_t& out) {
        if (field.integer < INT32_MIN || field.integer > INT32_MAX) {
            result.error = std::string(kind_name(message.kind)) + ": peer id out of range";
            return false;
        }
        out = static_cast<std::int32_t>(field.integer);
        return true;
    };
    switch (message.kind) {
    case Kind::Hello:
        if (!int32_field(fields[0], message.peer)) {
            return result;
        }
        break;
    case Kind::Auth:
        message.bytes = std::move(fields[0].bytes);
        break;
    case Kind::Rpc:
        message.path = std::move(fields[0].text);
        message.id = fields[1].integer;
        message.name = std::move(fields[2].text);
        // decode_direct refuses such a count without a reason, so the limit is tested again here
        // to supply the text.
        if (fields[3].items.size() > max_arguments) {
            result.error = "RPC: more than " + std::to_string(max_arguments) + " arguments";
            return result;
        }
        message.arguments = std::move(fields[3].items);
        break;
    case Kind::Relay:
        if (!int32_field(fields[0], message.origin)) {
            return result;
        }
        message.bytes = std::move(fields[1].bytes);
        break;
    case Kind::Spawn:
        message.path = std::move(fields[0].text);
        message.name = std::move(fields[1].text);
        message.data = std::move(fields[2]);
        // read_state writes its reason straight into result.error. result.message is still unset
        // at that point, which is how callers recognise the failure.
        if (!read_state(fields[3], message.state, result.error)) {
            return result;
        }
        message.scene = fields[4].integer;
        break;
    case Kind::Despawn:
        message.path = std::move(fields[0].text);
        message.name = std::move(fields[1].text);
        break;
    case Kind::Sync:
        message.path = std::move(fields[0].text);
        message.sequence = fields[1].integer;
        if (!read_state(fields[2], message.state, result.error)) {
            return result;
        }
        break;
    case Kind::SyncBatch:
        message.batch.reserve(fields[0].items.size());
        for (Value& item : fields[0].items) {
            // field_types can only say that the batch is an array, so the shape of each entry is
            // tested here, before items 0 to 2 are used. One bad entry refuses the whole batch.
            if (item.type != Type::Array || item.items.size() != 3 ||
                item.items[0].type != Type::NodePath || item.items[1].type != Type::Int ||
                item.items[2].type != Type::Array) {
                result.error = "SYNC_BATCH: an entry is not (NodePath, Int, Array)";
                return result;
            }
            Message entry;
            entry.source = message.source;
            entry.target = message.target;
            entry.kind = Kind::Sync;
            entry.path = std::move(item.items[0].text);
            entry.sequence = item.items[1].integer;
            if (!read_state(item.items[2], entry.state, result.error)) {
                return result;
            }
            message.batch.push_back(std::move(entry));
        }
        break;
    }
    // Set only at the end, so a result holds either a complete message or an error text.
    result.message = std::move(message);
    return result;
}

} // namespace fakeserver::protocol
