// A description shaped like a real engine's dump: the four builtin size configurations, a
// builtin enum listed without values, arguments named by C++ keywords, a global enum with a
// dotted name, and a class outside the profile that uses types the description does not know.
#include "description.h"
#include "generator.h"
#include "helpers.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using bindgen_test::Fixture;
using bindgen_test::ReadText;
using bindgen_test::ScratchFolder;
using bindgen_test::WriteText;

bindgen::Outcome GenerateWith(const ScratchFolder& folder, const std::string& profile,
                              const std::string& configuration) {
    bindgen::Options options;
    options.description = Fixture("real_shaped.json");
    options.output = folder.path() / ("out-" + configuration);
    options.profile = folder.path() / "profile.txt";
    options.build_configuration = configuration;
    WriteText(*options.profile, profile);
    return bindgen::Generate(options);
}

TEST(RealShapedDump, EveryBuildConfigurationGeneratesTheProfiledClasses) {
    ScratchFolder folder;
    for (const char* configuration : {"float_32", "float_64", "double_32", "double_64"}) {
        SCOPED_TRACE(configuration);
        const bindgen::Outcome outcome = GenerateWith(folder, "Node\n", configuration);
        EXPECT_EQ(outcome.classes, 2u) << "Node and its parent Object";
        const auto out = folder.path() / ("out-" + std::string(configuration));
        EXPECT_FALSE(std::filesystem::exists(out / "classdb" / "AudioEffectThing"))
            << "a class outside the profile is skipped";
        const std::string values = ReadText(out / "api" / "values.h");
        EXPECT_NE(values.find("Build configuration " + std::string(configuration)),
                  std::string::npos);
    }
    // The pointer size of the configuration reaches the raw layouts.
    const std::string narrow = ReadText(folder.path() / "out-float_32" / "api" / "values.h");
    const std::string wide = ReadText(folder.path() / "out-double_64" / "api" / "values.h");
    EXPECT_NE(narrow, wide);
}

TEST(RealShapedDump, KeywordArgumentsAndValuelessEnumsAreKept) {
    ScratchFolder folder;
    GenerateWith(folder, "Object\n", "float_64");
    const auto out = folder.path() / "out-float_64";
    const std::string object = ReadText(out / "classdb" / "Object" / "declaration.h");
    // connect(signal, default, class, type): the C++ keywords are renamed, not dropped.
    EXPECT_NE(object.find("default_"), std::string::npos) << object;
    EXPECT_NE(object.find("class_"), std::string::npos);
    const std::string values = ReadText(out / "api" / "values.h");
    EXPECT_NE(values.find("Reserved"), std::string::npos) << "the builtin enum without values";
}

TEST(RealShapedDump, AnUnknownTypeInAProfiledClassStopsWithItsPlace) {
    ScratchFolder folder;
    std::string message = "(no error)";
    try {
        GenerateWith(folder, "AudioEffectThing\n", "float_64");
    } catch (const bindgen::DescriptionError& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("unknown type \"MysteryServer\""), std::string::npos) << message;
    EXPECT_NE(message.find("$.classes[2].methods[1]"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out-float_64" / "classdb"))
        << "nothing is written when generation stops";
}

} // namespace
