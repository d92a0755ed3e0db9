// The settings record's two outer forms: the exact bytes of the file with every option set, and
// the dictionary the engine's inspector and scripts see, under the file's own keys.
#include "internal/convert/convert.h"
#include "pkg/settings/record.h"
#include "support/engine_session.h"

#include <gtest/gtest.h>
#include <string>

namespace settings_record_cases {
namespace {

using pkg::settings::settings;

// Every member differs from its zero value, so no omit rule hides a key.
settings EverySet() {
    // The groups are filled by position, so these lists depend on the order in which the record
    // declares its members; a reordered struct would move the values to other keys. The numbers
    // run from 1 to 16 without repeats, apart from the frame limit of 144, so two swapped integer
    // members show up in the text comparison.
    settings record;
    record.Auth = {"tok<1>", "Name", "P1"};
    record.Video.Screen = {1, 2, 3, 4, 144, 5};
    record.Video.Shadows = {6, 7, 8, true};
    record.Video.SSAO = {9, true};
    record.Video.Reflections = {10, 11};
    record.Video.Illumination = {12, 13};
    record.Video.AA = {14};
    record.Video.Environment = {true, true, true, 15};
    record.Video.TextureFiltering = {16};
    record.Misc.PlayerModel = "tamsel/other.tscn";
    return record;
}

constexpr std::string_view kEverySetFile =
    "{\n\t\"auth\": {\n\t\t\"token\": \"tok\\u003c1\\u003e\",\n\t\t\"name\": \"Name\",\n"
    "\t\t\"player-id\": \"P1\"\n\t},\n\t\"video\": {\n\t\t\"screen\": {\n\t\t\t\"window\": 1,\n"
    "\t\t\t\"scaling\": 2,\n\t\t\t\"fsr\": 3,\n\t\t\t\"vsync\": 4,\n\t\t\t\"max-fps\": 144,\n"
    "\t\t\t\"ui-scale\": 5\n\t\t},\n\t\t\"shadows\": {\n\t\t\t\"enabled\": 6,\n"
    "\t\t\t\"resolution\": 7,\n\t\t\t\"quality\": 8,\n\t\t\t\"hq-sun\": true\n\t\t},\n"
    "\t\t\"ssao\": {\n\t\t\t\"ssao\": 9,\n\t\t\t\"half-resolution\": true\n\t\t},\n"
    "\t\t\"reflections\": {\n\t\t\t\"quality\": 10,\n\t\t\t\"static-quality\": 11\n\t\t},\n"
    "\t\t\"illumination\": {\n\t\t\t\"sdfgi\": 12,\n\t\t\t\"ssil\": 13\n\t\t},\n"
    "\t\t\"aa\": {\n\t\t\t\"aa\": 14\n\t\t},\n\t\t\"environment\": {\n\t\t\t\"bloom\": true,\n"
    "\t\t\t\"volumetric-fog\": true,\n\t\t\t\"adjustment-enabled\": true,\n"
    "\t\t\t\"debug-draw\": 15\n\t\t},\n\t\t\"texture-filtering\": {\n"
    "\t\t\t\"anisotropic\": 16\n\t\t}\n\t},\n\t\"misc\": {\n"
    "\t\t\"player-model\": \"tamsel/other.tscn\"\n\t}\n}\n";

TEST(SettingsRecord, EveryOptionSetIsWrittenUnderItsFileKey) {
    EXPECT_EQ(pkg::settings::Encode(EverySet()).value(), kEverySetFile);
    // In a zero record the leaf keys vanish but the groups stay as empty objects, so the omit rule
    // works on single values and not on the sections around them.
    EXPECT_EQ(pkg::settings::Encode(settings{}).value(),
              "{\n\t\"auth\": {},\n\t\"video\": {\n\t\t\"screen\": {},\n\t\t\"shadows\": {},\n"
              "\t\t\"ssao\": {},\n\t\t\"reflections\": {},\n\t\t\"illumination\": {},\n"
              "\t\t\"aa\": {},\n\t\t\"environment\": {},\n\t\t\"texture-filtering\": {}\n\t},\n"
              "\t\"misc\": {}\n}\n");

    settings read;
    // Decoding and encoding again compares every member through the text: one that was lost or
    // stored in the wrong place would change the second encoding.
    ASSERT_TRUE(pkg::settings::Decode(kEverySetFile, read));
    EXPECT_EQ(pkg::settings::Encode(read).value(), kEverySetFile);
}

using SettingsVariant = support::EngineSession;

// The engine's text form of the dictionary: every key of the file, every member, also the empty.
constexpr std::string_view kEverySetDictionary =
    "{ \"auth\": { \"token\": \"tok<1>\", \"name\": \"Name\", \"player-id\": \"P1\" }, "
    "\"video\": { \"screen\": { \"window\": 1, \"scaling\": 2, \"fsr\": 3, \"vsync\": 4, "
    "\"max-fps\": 144, \"ui-scale\": 5 }, \"shadows\": { \"enabled\": 6, \"resolution\": 7, "
    "\"quality\": 8, \"hq-sun\": true }, \"ssao\": { \"ssao\": 9, \"half-resolution\": true }, "
    "\"reflections\": { \"quality\": 10, \"static-quality\": 11 }, \"illumination\": { "
    "\"sdfgi\": 12, \"ssil\": 13 }, \"aa\": { \"aa\": 14 }, \"environment\": { \"bloom\": true, "
    "\"volumetric-fog\": true, \"adjustment-enabled\": true, \"debug-draw\": 15 }, "
    "\"texture-filtering\": { \"anisotropic\": 16 } }, \"misc\": { \"player-model\": "
    "\"tamsel/other.tscn\" } }";

TEST_F(SettingsVariant, TheEngineSeesTheFileKeysAndReadsThemBack) {
    const settings record = EverySet();
    // release() gives up the owner's hold on the engine value, so from here the test must destroy
    // raw itself, once for each Put.
    gd::convert::Raw raw = gd::convert::Traits<settings>::Put(record).release();
    EXPECT_EQ(fakeengine::to_utf8(fakeengine::variant_stringify(
                  reinterpret_cast<const fakeengine::Variant&>(raw), "test")),
              kEverySetDictionary);
    // Take only reads raw, which still needs its Destroy. That comes before the assertion, because
    // a failing ASSERT_TRUE returns at once and would leave the value alive.
    gd::Result<settings> back = gd::convert::Traits<settings>::Take(raw);
    gd::convert::Destroy(raw);
    ASSERT_TRUE(back);
    EXPECT_EQ(pkg::settings::Encode(back.value()).value(), kEverySetFile);

    // Zero members are there too: the dictionary has no omit rule.
    raw = gd::convert::Traits<settings>::Put(settings{}).release();
    // The text is copied into a std::string before the value is destroyed, so the checks below can
    // search it afterwards.
    const std::string empty = fakeengine::to_utf8(
        fakeengine::variant_stringify(reinterpret_cast<const fakeengine::Variant&>(raw), "test"));
    gd::convert::Destroy(raw);
    EXPECT_NE(empty.find("\"token\": \"\""), std::string::npos) << empty;
    EXPECT_NE(empty.find("\"hq-sun\": false"), std::string::npos) << empty;
}

} // namespace
} // namespace settings_record_cases
