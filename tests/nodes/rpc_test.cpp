// RPC presets: their four values, and the engine Dictionary made from them.
#include "fixture.h"
#include "internal/convert/convert.h"
#include "pkg/rpc/rpc.h"

#include <gtest/gtest.h>

namespace {

using pkg::rpc::ConfigData;

// The two presets differ only in rpc_mode, so that is the one expected value a case carries.
struct PresetCase {
    const char* name;
    const ConfigData* preset;
    std::int64_t rpc_mode;
};

TEST(Presets, HoldTheirModesReliableOnChannelTwoNotLocal) {
    for (const PresetCase& each : {PresetCase{"Config", &pkg::rpc::Config, 2},
                                   PresetCase{"ConfigClient", &pkg::rpc::ConfigClient, 1}}) {
        SCOPED_TRACE(each.name);
        // The integers are written as std::int64_t so that each entry holds the integer
        // alternative, and false holds the boolean one. The list is compared in order.
        const std::vector<ConfigData::Entry> expected = {
            {"rpc_mode", std::int64_t{each.rpc_mode}},
            {"transfer_mode", std::int64_t{2}},
            {"call_local", false},
            {"channel", std::int64_t{2}},
        };
        EXPECT_EQ(each.preset->entries(), expected);
    }
}

TEST(Presets, SetReplacesAKeyInPlace) {
    // Starts from four entries. Setting the existing "rpc_mode" overwrites entry 0 (0 becomes 2)
    // and keeps its place, while the new key "extra" goes to the end as entry 4, which makes five.
    ConfigData config = pkg::rpc::GetRPCConfig(0, 0, true, 5);
    config.Set("rpc_mode", std::int64_t{2});
    config.Set("extra", true);
    ASSERT_EQ(config.entries().size(), 5u);
    EXPECT_EQ(config.entries()[0].key, "rpc_mode");
    EXPECT_EQ(std::get<std::int64_t>(*config.Find("rpc_mode")), 2);
    EXPECT_EQ(config.entries()[4].key, "extra");
    // An unknown key gives a null pointer, so callers have to test the result before reading
    // through it.
    EXPECT_EQ(config.Find("missing"), nullptr);
}

// Unlike the preset tests above, these build engine values and therefore need a running engine.
class RPCDictionary : public EngineFixture {};

TEST_F(RPCDictionary, HasOneStringKeyPerEntryWithIntegerAndBooleanValuesInOrder) {
    namespace convert = gd::convert;
    // As the engine is given it: the library's Dictionary crossed into an engine variant.
    const gd::internal::Variant crossed =
        convert::NewVariant(gd::Any::New(pkg::rpc::Config.ToDictionary()));
    ASSERT_EQ(crossed.Type(), gd::Type::Dictionary);
    convert::Raw dictionary = crossed.Resolve();
    // release() hands the key array to this test, which is why it is destroyed by hand at the end.
    convert::Raw keys = convert::Keys(dictionary).release();
    ASSERT_EQ(convert::SizeOf(gd::Type::Array, keys), 4);
    const char* const names[] = {"rpc_mode", "transfer_mode", "call_local", "channel"};
    for (std::int64_t index = 0; index < 4; ++index) {
        const convert::Raw key = convert::ElementAt(keys, index);
        EXPECT_EQ(convert::TypeOf(key), gd::Type::String);
        EXPECT_EQ(convert::TextOf(key), names[index]);
        const convert::Raw value = convert::EntryAt(dictionary, key);
        // Only index 2, "call_local", is a boolean; a boolean passed as an integer would fail
        // here.
        EXPECT_EQ(convert::TypeOf(value), index == 2 ? gd::Type::Bool : gd::Type::Int);
    }
    const convert::Raw mode_key = convert::ElementAt(keys, 0);
    // Reads one value back as a number: the Config preset has rpc_mode 2.
    EXPECT_EQ(convert::Traits<std::int64_t>::Take(convert::EntryAt(dictionary, mode_key)).value(),
              2);
    convert::Destroy(keys);
}

} // namespace
