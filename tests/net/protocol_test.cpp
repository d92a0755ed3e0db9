// The wire protocol: values round-tripped through the engine's serialization, cross-read with the
// library's own codec where the two share type codes, messages round-tripped, and malformed
// packets refused without reading past their end.
#include "protocol/message.h"
#include "protocol/value.h"
#include "variant/encoding/encoding.h"

#include <gtest/gtest.h>
#include <random>

namespace {

namespace protocol = fakeserver::protocol;
using protocol::Type;
using protocol::Value;
using Bytes = std::vector<std::uint8_t>;

// A refusal is reported as a failure that names the value, but whatever was written still comes
// back, so a test goes on with those bytes instead of stopping here.
Bytes Encode(const Value& value) {
    Bytes out;
    EXPECT_TRUE(protocol::encode(value, out)) << protocol::describe(value);
    return out;
}

// Entries are a list of pairs and not a map, so a key can be any Value and the pairs stay in the
// order given. The round trip uses this with a String key beside an Int key.
Value Dictionary(std::vector<std::pair<Value, Value>> entries) {
    Value made;
    made.type = Type::Dictionary;
    made.entries = std::move(entries);
    return made;
}

// Depth counts the arrays around the innermost int: Nested(0) is plain 1 and Nested(2) is [[1]].
// The tests for the nesting limit rely on this count when they go one under max_depth or one over
// it.
Value Nested(int depth) {
    Value value = Value::from_int(1);
    for (int level = 0; level < depth; ++level) {
        value = Value::from_array({value});
    }
    return value;
}

// Three loops walk this table: the round trip, the cut prefixes and the random mutations, so a new
// row joins them all. A row must encode without error and decode to an equal value, and no shorter
// prefix of its bytes may be a valid value itself.
std::vector<Value> RoundTripTable() {
    // Filled field by field, with an empty text, one shorter than a four-byte word and one longer
    // than it, so that elements of unequal length follow one another.
    Value packed_strings;
    packed_strings.type = Type::PackedStringArray;
    packed_strings.texts = {"", "a", "abcde"};
    // INT64_MAX does not fit in 32 bits, and -1 shows that the sign survives, so elements read at
    // half width would not compare equal.
    Value packed_int64 = Value::from_integers(Type::PackedInt64Array, {1, -1, INT64_MAX});
    // The reals are one flat list of components: these six make two vectors.
    Value packed_vectors = Value::from_reals(Type::PackedVector3Array, {1, 2, 3, 4, 5, 6});
    Value rid;
    rid.type = Type::RID;
    // This number needs 37 bits. An id cut to 32 would come back as 0x34567890 and fail the
    // comparison.
    rid.integer = 0x1234567890;
    // Several rows sit on either side of a width choice: -2 fits in 32 bits while INT64_MIN needs
    // 64, and 0.5 is exact in single precision while 0.1 is not. Components of single-precision
    // types such as Vector3 must be exact in that precision, or the row would come back rounded
    // and unequal; 0.1 appears in a packed array only where the elements are 64-bit. The last row
    // has max_depth values one inside the other, max_depth - 1 arrays and the int.
    return {
        Value::nil(),
        Value::from_bool(true),
        Value::from_int(-2),
        Value::from_int(INT64_MIN),
        Value::from_float(0.5),
        Value::from_float(0.1), // needs 64 bits
        Value::from_string(""),
        Value::from_string("héllo"),
        Value::from_string("hit", Type::StringName),
        Value::from_string("/root/Main/Pawn", Type::NodePath),
        Value::from_string("Pawn:position", Type::NodePath),
        Value::from_string(".:coordinates", Type::NodePath),
        // Sub-names only, several sub-names, and names of each padding length.
        Value::from_string(":position", Type::NodePath),
        Value::from_string("/root/A:b:cd", Type::NodePath),
        Value::from_string("a/bc/def/ghij/klmno", Type::NodePath),
        Value::from_reals(Type::Vector2, {1.5, -2}),
        Value::from_reals(Type::Vector3, {1, 2, 3}),
        Value::from_reals(Type::Transform3D, {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6}),
        Value::from_reals(Type::Color, {1, 0.5, 0.25, 1}),
        Value::from_integers(Type::Vector3i, {-1, 0, 7}),
        rid,
        Value::from_bytes({}),
        Value::from_bytes({'{', '}', 1, 2, 3}),
        packed_strings,
        packed_int64,
        packed_vectors,
        Value::from_reals(Type::PackedFloat64Array, {0.1, 2}),
        Value::from_array({Value::from_int(1), Value::from_string("x"), Value::nil()}),
        Dictionary({{Value::from_string("a"), Value::from_int(1)},
                    {Value::from_int(2), Value::from_array({})}}),
        Nested(protocol::max_depth - 1),
    };
}

// Equality alone would accept a decoder that stops early, so the size it reports is compared too.
TEST(ProtocolValues, RoundTripEveryType) {
    for (const Value& value : RoundTripTable()) {
        Bytes bytes = Encode(value);
        // Values follow one another on the wire without separators, and padding keeps them on
        // four-byte boundaries. A text of one byte therefore takes four after its length.
        EXPECT_EQ(bytes.size() % 4, 0u) << protocol::describe(value);
        protocol::DecodeResult back = protocol::decode(bytes);
        // This has to stop the test and not just report, because the next lines dereference the
        // decoded value.
        ASSERT_TRUE(back.decoded) << protocol::describe(value) << ": " << back.error;
        EXPECT_EQ(back.decoded->value, value) << protocol::describe(value);
        // The reported size tells a caller where the next value starts, so it must take in the
        // final padding as well.
        EXPECT_EQ(back.decoded->size, bytes.size()) << protocol::describe(value);
    }
}

// A round trip passes even if writer and reader share the same mistake. Comparing with bytes
// written out by hand fixes the format itself.
TEST(ProtocolValues, EngineByteForms) {
    struct Case {
        Value value;
        Bytes bytes;
    };
    // The header is a little-endian word with the type code in its low byte, and bit 16 marks a
    // 64-bit payload. So -2 takes eight bytes in all, while 1 << 40 has a 1 in the header's third
    // byte and takes twelve, with its set bit in the sixth payload byte. A text carries its
    // unpadded length: "abc" is written as 3, three letters and one zero.
    const std::vector<Case> cases = {
        {Value::from_int(-2), {2, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}},
        {Value::from_int(1ll << 40), {2, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {Value::from_float(1), {3, 0, 0, 0, 0, 0, 0x80, 0x3f}},
        {Value::from_string("abc"), {4, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0}},
        // Godot 4 numbering: Vector3 is 9, StringName 21, Array 28, PackedByteArray 29.
        {Value::from_reals(Type::Vector3, {1, 0, 0}),
         {9, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0}},
        {Value::from_string("a", Type::StringName), {21, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0}},
        {Value::from_array({}), {28, 0, 0, 0, 0, 0, 0, 0}},
        {Value::from_bytes({7}), {29, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0}},
        {Value::from_string("/a", Type::NodePath),
         {22, 0, 0, 0, 1, 0, 0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(Encode(item.value), item.bytes) << protocol::describe(item.value);
    }
}

// A node path in the engine's form: a header word, the name count (with its new-form flag), the
// sub-name count, the flags, then every part as a padded text. Messages write their paths
// through encode_text, which must give the same bytes as a NodePath value.
TEST(ProtocolValues, NodePathByteForms) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    // Take "A/b:c:d": the name count is 2 with its top bit set, which gives 2, 0, 0, 0x80, then
    // come 2 sub-names and flags of 0, then the four parts, each a length of 1 and a letter padded
    // to four bytes. A leading slash sets the flags to 1 and adds no name, so "/:x" has no names
    // and one sub-name.
    const std::vector<Case> cases = {
        {"", {22, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"A/b:c:d",
         {22, 0, 0, 0, 2,   0, 0, 0x80, 2, 0, 0, 0, 0,   0, 0, 0, 1, 0, 0, 0, 'A', 0, 0, 0,
          1,  0, 0, 0, 'b', 0, 0, 0,    1, 0, 0, 0, 'c', 0, 0, 0, 1, 0, 0, 0, 'd', 0, 0, 0}},
        // An empty name between two separators is a part of its own.
        {"a//b", {22, 0, 0,   0, 3, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0,   0, 1, 0,
                  0,  0, 'a', 0, 0, 0, 0, 0,    0, 0, 1, 0, 0, 0, 'b', 0, 0, 0}},
        {"/:x", {22, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0}},
        {"/root/Level",
         {22, 0, 0,   0,   2,   0,   0, 0x80, 0, 0, 0,   0,   1,   0,   0,   0, 4, 0,
          0,  0, 'r', 'o', 'o', 't', 5, 0,    0, 0, 'L', 'e', 'v', 'e', 'l', 0, 0, 0}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(Encode(Value::from_string(item.text, Type::NodePath)), item.bytes) << item.text;
        // One byte already in the buffer shows that encode_text appends. It also puts the text off
        // a four-byte boundary, so padding worked out from the buffer's size instead of the part's
        // own length would give different bytes.
        Bytes written = {0xAA};
        ASSERT_TRUE(protocol::encode_text(Type::NodePath, item.text, written)) << item.text;
        EXPECT_EQ(Bytes(written.begin() + 1, written.end()), item.bytes) << item.text;
    }
}

// The library's codec numbers its types as the engine does only below 6 (Rect2 is 6 there):
// the shared codes must read the same both ways.
TEST(ProtocolValues, AgreesWithTheLibraryCodecOnSharedCodes) {
    // Integers and floats come in both widths here, since the 64-bit flag must be understood the
    // same way as the type code. Only types with a case in the switch below, or Vector2, can be
    // added.
    const std::vector<Value> shared = {
        Value::nil(),
        Value::from_bool(false),
        Value::from_int(123456),
        Value::from_int(-(1ll << 40)),
        Value::from_float(0.25),
        Value::from_float(0.1),
        Value::from_string("tower"),
        Value::from_reals(Type::Vector2, {3, -4}),
    };
    for (const Value& value : shared) {
        // The bytes come from this codec and are read by the library, so an error made alike in
        // this codec's own writer and reader still shows.
        auto decoded = gd::encoding::UnmarshalAny(Encode(value));
        ASSERT_TRUE(decoded.ok()) << protocol::describe(value);
        const gd::Any& any = decoded.value();
        switch (value.type) {
        case Type::Nil:
            EXPECT_TRUE(any.IsNil());
            break;
        case Type::Bool:
            EXPECT_EQ(any.Bool(), value.boolean);
            break;
        case Type::Int:
            EXPECT_EQ(any.Int(), value.integer);
            break;
        case Type::Float:
            // The library keeps the float's width as its kind, so the kind is asked before a
            // getter is chosen. Widening a single to a double is exact, so 0.25 compares equal
            // whichever width it travelled in.
            EXPECT_EQ(any.Kind() == gd::AnyKind::Float32 ? any.Float32() : any.Float64(),
                      value.real);
            break;
        case Type::String:
            EXPECT_EQ(any.String(), value.text);
            break;
        // Vector2 is the only type in the table that reaches this branch. Another type without a
        // case of its own would be read as a Vector2.
        default:
            EXPECT_EQ(any.Vector2().X, value.reals[0]);
            EXPECT_EQ(any.Vector2().Y, value.reals[1]);
        }
    }
    // And the other way: what the library writes, this codec reads.
    struct FromLibrary {
        gd::Any any;
        Value expected;
    };
    // The library's side starts from C++ types of both widths, and this codec must fold them into
    // one Int and one Float: -7 from a 32-bit integer equals Value::from_int(-7), and 0.5f equals
    // Value::from_float(0.5).
    const std::vector<FromLibrary> written = {
        {gd::Any::New(std::int64_t{5}), Value::from_int(5)},
        {gd::Any::New(std::int32_t{-7}), Value::from_int(-7)},
        {gd::Any::New(1.0), Value::from_float(1)},
        {gd::Any::New(0.5f), Value::from_float(0.5)},
        {gd::Any::New(true), Value::from_bool(true)},
        {gd::Any::New("abcd"), Value::from_string("abcd")},
        {gd::Any::New(gd::Vector2{1, 2}), Value::from_reals(Type::Vector2, {1, 2})},
    };
    for (const FromLibrary& item : written) {
        auto bytes = gd::encoding::Marshal(item.any);
        ASSERT_TRUE(bytes.ok());
        protocol::DecodeResult back = protocol::decode(bytes.value());
        ASSERT_TRUE(back.decoded) << back.error;
        EXPECT_EQ(back.decoded->value, item.expected) << protocol::describe(item.expected);
        // The library's own padding must be consumed as well, or a value after this one would be
        // read from the wrong place.
        EXPECT_EQ(back.decoded->size, bytes.value().size());
    }
}

TEST(ProtocolValues, RefusesWhatTheWireCannotCarry) {
    // The three refusals share this buffer, and it must still be empty after them. A refused value
    // may leave no partial bytes behind, even when the fault is found only deep inside nested
    // arrays, after the outer ones were entered.
    Bytes out;
    Value object;
    object.type = Type::Object;
    EXPECT_FALSE(protocol::encode(object, out));
    EXPECT_FALSE(protocol::encode(Nested(protocol::max_depth + 1), out));
    // The type fixes how many reals there must be. With two instead of three the encoder has to
    // refuse, as it has no third component to write.
    EXPECT_FALSE(protocol::encode(Value::from_reals(Type::Vector3, {1, 2}), out));
    EXPECT_TRUE(out.empty());
}

// Every prefix of every valid encoding is refused, read from a buffer of exactly that size
// (the sanitizer build sees any over-read), and so are seeded mutations of them.
TEST(ProtocolValues, MalformedBuffersAreRefusedWithoutOverRead) {
    for (const Value& value : RoundTripTable()) {
        Bytes bytes = Encode(value);
        // Length 0 is tried too, so an empty buffer must be refused, and the loop stops one short
        // of the full size, which is the valid encoding.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            protocol::DecodeResult result = protocol::decode(prefix);
            if (result.decoded) {
                // A shorter valid value is possible only where the value ends early (never here).
                ADD_FAILURE() << protocol::describe(value) << " cut at " << length;
            }
        }
    }
    // The counts here promise far more than the few bytes behind them, so each must be checked
    // against what is left in the buffer. A byte count of 0xffffffff is also a trap for 32-bit
    // sums: rounded up to a multiple of four it wraps to 0. The last row is a node path whose name
    // count lacks the top bit.
    const std::vector<std::pair<Bytes, std::string>> hostile = {
        {{200, 0, 0, 0}, "unknown type 200"},
        {{24, 0, 0, 0}, "type Object does not travel"},
        {{28, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}, "truncated Array"},
        {{29, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, "truncated PackedByteArray"},
        {{4, 0, 0, 0, 0xf0, 0xff, 0xff, 0xff, 'a'}, "truncated String"},
        {{22, 0, 0, 0, 1, 0, 0, 0}, "node path in the old form"},
    };
    for (const auto& [bytes, error] : hostile) {
        EXPECT_EQ(protocol::decode(bytes).error, error);
    }
    // The deepest nesting in the round-trip table decodes without error, which shows that the
    // refusal below is not set too low.
    EXPECT_EQ(protocol::decode(Encode(Nested(protocol::max_depth - 1))).error, "");
    // Built by hand because the encoder refuses to write it. Each pass adds the header of an array
    // with one element, and as the loop includes max_depth there is one array more than that
    // number; the four zero bytes at the end are a nil inside the innermost.
    Bytes deep;
    for (int level = 0; level <= protocol::max_depth; ++level) {
        deep.insert(deep.end(), {28, 0, 0, 0, 1, 0, 0, 0});
    }
    deep.insert(deep.end(), {0, 0, 0, 0});
    EXPECT_EQ(protocol::decode(deep).error, "nesting deeper than 8");

    // The seed is fixed and the standard defines this generator's output, so a failing mutation
    // comes back on the next run. Adding a row to the table shifts the numbers drawn for the rows
    // after it.
    std::mt19937 random(22);
    for (const Value& value : RoundTripTable()) {
        const Bytes bytes = Encode(value);
        for (int round = 0; round < 200; ++round) {
            Bytes mutated = bytes;
            mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
            // The + 1 lets the length be anything from 0 to the full size, so some mutations keep
            // all their bytes. The changed byte may itself be cut away.
            mutated.resize(random() % (mutated.size() + 1));
            protocol::DecodeResult result = protocol::decode(mutated);
            // A mutation can still be a valid value, for example an int with another digit, so
            // success is allowed. What must hold is that the decoder never claims more bytes than
            // it was given.
            if (result.decoded) {
                EXPECT_LE(result.decoded->size, mutated.size());
            }
        }
    }
}

// The bytes of this message are also the raw material for the malformed packets below, which copy
// its first eight or nine bytes and add fields of their own.
protocol::Message Rpc(std::vector<Value> arguments) {
    protocol::Message message;
    message.source = 1;
    message.target = 0x12345;
    message.kind = protocol::Kind::Rpc;
    message.path = "/root/Main/Level";
    message.id = 0x8003;
    message.name = "hit";
    message.arguments = std::move(arguments);
    return message;
}

// A message sets only some fields and leaves the others at their defaults, and the comparison at
// the end is between whole messages, as sent and as read back.
TEST(ProtocolMessages, RoundTripEveryKind) {
    std::vector<protocol::Message> messages;
    protocol::Message hello;
    hello.kind = protocol::Kind::Hello;
    hello.peer = 77;
    messages.push_back(hello);
    protocol::Message auth;
    auth.kind = protocol::Kind::Auth;
    auth.bytes = {'{', '}'};
    messages.push_back(auth);
    messages.push_back(Rpc({Value::from_int(3), Value::from_string("x")}));
    protocol::Message relay;
    relay.kind = protocol::Kind::Relay;
    relay.origin = 7;
    // A relay carries another complete packet as plain bytes. The inner call has no arguments, so
    // an empty argument list is encoded here as well.
    relay.bytes = protocol::encode_message(Rpc({}));
    messages.push_back(relay);
    protocol::Message spawn;
    spawn.kind = protocol::Kind::Spawn;
    spawn.path = "/root/Main/Spawner";
    spawn.name = "Enemy7";
    spawn.data = Value::from_bytes({'{', '}'});
    spawn.state = {{".:coordinates", Value::from_reals(Type::Vector3, {1, 2, 3})}};
    messages.push_back(spawn);
    protocol::Message despawn;
    despawn.kind = protocol::Kind::Despawn;
    despawn.path = spawn.path;
    despawn.name = spawn.name;
    messages.push_back(despawn);
    protocol::Message sync;
    sync.kind = protocol::Kind::Sync;
    sync.path = "/root/Main/Enemy7/Sync";
    sync.sequence = 12;
    sync.state = {{"Pawn:position", Value::from_reals(Type::Vector3, {0, 1, 0})},
                  {".:health", Value::from_int(5)}};
    messages.push_back(sync);
    protocol::Message batch;
    batch.kind = protocol::Kind::SyncBatch;
    // Two copies of one update, then the second gets another path and loses its last property.
    // With entries of unequal length, a reader that mixes them up cannot produce an equal message.
    batch.batch = {sync, sync};
    batch.batch[1].path = "/root/Main/Enemy8/Sync";
    batch.batch[1].state.pop_back();
    messages.push_back(batch);
    for (const protocol::Message& message : messages) {
        Bytes packet = protocol::encode_message(message);
        // An empty packet is how the encoder reports a refusal, so it is checked before decoding
        // to keep the two kinds of failure apart.
        ASSERT_FALSE(packet.empty()) << protocol::kind_name(message.kind);
        protocol::MessageResult back = protocol::decode_message(packet);
        ASSERT_TRUE(back.message) << back.error;
        EXPECT_EQ(*back.message, message) << protocol::kind_name(message.kind);
    }
}

TEST(ProtocolMessages, LimitsAndMalformedPackets) {
    // The limit is inclusive: 255 arguments are written, and 256 give an empty packet.
    EXPECT_FALSE(protocol::encode_message(Rpc(std::vector<Value>(255))).empty());
    EXPECT_TRUE(protocol::encode_message(Rpc(std::vector<Value>(256))).empty());
    // The payload alone already has max_packet bytes, so the header and the other fields take the
    // packet over the limit.
    EXPECT_TRUE(
        protocol::encode_message(Rpc({Value::from_bytes(Bytes(protocol::max_packet, 0))})).empty());

    Bytes good = protocol::encode_message(Rpc({Value::from_int(1)}));
    Bytes unknown_kind = good;
    // The kind is the byte at index 8, right after the packet's first eight. That is why other
    // cases copy eight bytes to choose a kind of their own and nine to stay an RPC.
    unknown_kind[8] = 99;
    Bytes trailing = good;
    // Four zero bytes are a well-formed nil, so this is refused only because nothing may follow
    // the last field, not because the extra bytes are unreadable.
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    Bytes wrong_field(good.begin(), good.begin() + 8);
    wrong_field.push_back(static_cast<std::uint8_t>(protocol::Kind::Hello));
    // The text looks like a number, but the field must arrive as an int and is not converted.
    protocol::encode(Value::from_string("7"), wrong_field);
    Bytes oversized(protocol::max_packet + 1, 0);
    // 256 arguments, made by hand past the writer's own limit.
    Bytes too_many(good.begin(), good.begin() + 9);
    // The fields follow the kind in the order path, id, name, arguments. The first three are
    // valid, so the reader gets as far as the argument count before it has anything to refuse.
    protocol::encode(Value::from_string("/root", Type::NodePath), too_many);
    protocol::encode(Value::from_int(0x8000), too_many);
    protocol::encode(Value::from_string("hit", Type::StringName), too_many);
    protocol::encode(Value::from_array(std::vector<Value>(256)), too_many);
    // A batch entry that is not a synchronizer's update.
    Bytes bad_batch(good.begin(), good.begin() + 8);
    bad_batch.push_back(static_cast<std::uint8_t>(protocol::Kind::SyncBatch));
    // The single entry is an array holding one int, so it has neither the right number of fields
    // nor a path in first place.
    protocol::encode(Value::from_array({Value::from_array({Value::from_int(1)})}), bad_batch);
    // Error texts are compared in full, including the kind's name and the field's index. An empty
    // packet and one of exactly eight bytes give the same answer, since neither reaches the kind.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {Bytes{}, "truncated packet"},
        {bad_batch, "SYNC_BATCH: an entry is not (NodePath, Int, Array)"},
        {Bytes(good.begin(), good.begin() + 8), "truncated packet"},
        {unknown_kind, "unknown message kind 99"},
        {trailing, "RPC: trailing bytes"},
        {wrong_field, "HELLO: field 0 is String, not int"},
        {oversized, "packet of 65537 bytes is over the limit"},
        {too_many, "RPC: more than 255 arguments"},
    };
    for (const auto& [packet, error] : cases) {
        EXPECT_EQ(protocol::decode_message(packet).error, error);
    }
    // A cut can fall in the header, between two fields or inside one, so only the refusal is
    // checked here and not its wording.
    for (std::size_t length = 0; length < good.size(); ++length) {
        Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(protocol::decode_message(prefix).message) << length;
    }
}

} // namespace
