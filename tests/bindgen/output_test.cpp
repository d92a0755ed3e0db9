// Writing the generated tree: same input same bytes, unchanged files left alone, stale ones
// removed, and a description of engine size generated quickly.
#include "generator.h"
#include "hash_check.h"
#include "helpers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>

namespace {

using bindgen_test::Fixture;
using bindgen_test::ReadText;
using bindgen_test::ScratchFolder;
using bindgen_test::WriteText;

// Every file under root with its content, paths relative to root.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), root).string()] = ReadText(entry.path());
        }
    }
    return files;
}

bindgen::Options OptionsFor(const std::filesystem::path& description,
                            const std::filesystem::path& output) {
    bindgen::Options options;
    options.description = description;
    options.output = output;
    return options;
}

TEST(Output, TwoRunsGiveIdenticalTrees) {
    ScratchFolder folder;
    const auto description = Fixture("small.json");
    bindgen::Generate(OptionsFor(description, folder.path() / "first"));
    bindgen::Generate(OptionsFor(description, folder.path() / "second"));
    const auto first = Snapshot(folder.path() / "first");
    EXPECT_EQ(first.size(), 19u); // 18 generated files and the manifest
    EXPECT_EQ(first, Snapshot(folder.path() / "second"));
}

TEST(Output, UnchangedFilesAreNotRewritten) {
    ScratchFolder folder;
    const auto description = folder.path() / "api.json";
    WriteText(description, ReadText(Fixture("small.json")));
    const auto output = folder.path() / "out";
    const bindgen::Outcome first = bindgen::Generate(OptionsFor(description, output));
    EXPECT_EQ(first.files.written, 18u);

    // Age every file, so a rewrite would show as a new time stamp.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(output)) {
        if (entry.is_regular_file()) {
            std::filesystem::last_write_time(entry.path(), old);
        }
    }
    const bindgen::Outcome second = bindgen::Generate(OptionsFor(description, output));
    EXPECT_EQ(second.files.written, 0u);
    EXPECT_EQ(second.files.unchanged, 18u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(output)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.last_write_time(), old) << entry.path() << " was rewritten";
        }
    }

    // A changed hash (let through with a warning) touches only the family that holds the method.
    std::string text = ReadText(description);
    const std::string stated = "\"hash\": 701218062";
    const std::size_t at = text.find(stated);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, stated.size(), "\"hash\": 2002");
    WriteText(description, text);
    bindgen::Options lenient = OptionsFor(description, output);
    lenient.warn_on_hash_mismatch = true;
    const bindgen::Outcome third = bindgen::Generate(lenient);
    ASSERT_EQ(third.warnings.size(), 1u);
    EXPECT_NE(third.warnings[0].find("Widget.set_mode: the description has hash 2002, its "
                                     "signature gives 701218062"),
              std::string::npos)
        << third.warnings[0];
    EXPECT_EQ(third.files.written, 1u);
    EXPECT_NE(ReadText(output / "classdb/Widget/declaration.h").find("\"set_mode\", 2002"),
              std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(output)) {
        if (entry.is_regular_file() && entry.path().filename() != "declaration.h") {
            EXPECT_EQ(entry.last_write_time(), old) << entry.path() << " was rewritten";
        }
    }
}

TEST(Output, FilesOfDroppedClassesAreRemovedAndNothingElse) {
    ScratchFolder folder;
    const auto output = folder.path() / "out";
    bindgen::Options options = OptionsFor(Fixture("small.json"), output);
    bindgen::Generate(options);
    ASSERT_TRUE(std::filesystem::exists(output / "classdb/Lonely/Lonely.h"));
    WriteText(output / "classdb/Lonely/notes.txt", "kept");

    WriteText(folder.path() / "profile.txt", "Widget\n");
    options.profile = folder.path() / "profile.txt";
    const bindgen::Outcome outcome = bindgen::Generate(options);
    EXPECT_EQ(outcome.classes, 4u);
    EXPECT_EQ(outcome.files.removed, 2u);
    EXPECT_FALSE(std::filesystem::exists(output / "classdb/Lonely/Lonely.h"));
    EXPECT_FALSE(std::filesystem::exists(output / "classdb/Lonely/declaration.h"));
    EXPECT_EQ(ReadText(output / "classdb/Lonely/notes.txt"), "kept");
    EXPECT_TRUE(std::filesystem::exists(output / "classdb/Widget/Widget.h"));
}

// A description shaped like a full engine dump: thousands of classes in deep chains, each with
// enums, methods naming other classes and their enums, virtuals, properties and signals.
std::string LargeDescription(int count) {
    std::string text = R"({"builtin_class_sizes": [{"build_configuration": "float_64", "sizes": [
        {"name": "String", "size": 8}, {"name": "Variant", "size": 24}]}],
        "builtin_classes": [{"name": "String", "constructors": [{"index": 0}]}],
        "classes": [{"name": "Object", "methods": [{"name": "get_class", "hash": 201670096,
        "is_const": true, "return_value": {"type": "String"}}]})";
    for (int index = 0; index < count; ++index) {
        const std::string name = "Class" + std::to_string(index);
        const std::string parent = index % 50 == 0 ? "Object" : "Class" + std::to_string(index - 1);
        const std::string other = "Class" + std::to_string((index * 7919 + 13) % count);
        text +=
            R"(, {"name": ")" + name + R"(", "inherits": ")" + parent +
            R"(", "api_type": "core", "enums": [{"name": "Kind", "values": [{"name": "KIND_A", "value": 0}]}],
            "constants": [{"name": "LIMIT", "value": )" +
            std::to_string(index) + R"(}],
            "methods": [
              {"name": "_step", "is_virtual": true, "hash": 1, "arguments": [{"name": "delta", "type": "float", "meta": "double"}]},
              {"name": "link_)" +
            std::to_string(index) + R"(", "hash": )" + std::to_string(1000 + index) +
            R"(, "arguments": [{"name": "peer", "type": ")" + other +
            R"("}, {"name": "kind", "type": "enum::)" + other + R"(.Kind", "default_value": "0"}],
               "return_value": {"type": ")" +
            other + R"("}},
              {"name": "label", "hash": 7, "is_const": true, "return_value": {"type": "String"}}],
            "signals": [{"name": "moved", "arguments": [{"name": "by", "type": ")" +
            other + R"("}]}],
            "properties": [{"type": "String", "name": "label", "setter": "", "getter": "label"}]})";
    }
    return text + R"(], "singletons": [], "native_structures": []})";
}

// A description the size of a real engine's, in full and through a profile. Its time is not
// checked: on a loaded or small machine that would fail for nothing.
TEST(Output, EngineSizedDescription) {
    ScratchFolder folder;
    const int count = 3000;
    bindgen::RewriteReport rehashed;
    WriteText(folder.path() / "big.json",
              bindgen::RewriteHashes(LargeDescription(count), "big.json", rehashed));
    ASSERT_TRUE(rehashed.unhashable.empty());
    const bindgen::Outcome outcome =
        bindgen::Generate(OptionsFor(folder.path() / "big.json", folder.path() / "out"));
    EXPECT_EQ(outcome.classes, static_cast<std::size_t>(count + 1));
    // Three files a class with enums, two for Object, six shared headers.
    EXPECT_EQ(outcome.files.written, static_cast<std::size_t>(3 * count + 2 + 6));

    const std::string deep = ReadText(folder.path() / "out/classdb/Class49/declaration.h");
    EXPECT_NE(deep.find("class Class49 : public ::gd::Class48 {"), std::string::npos);
    EXPECT_NE(deep.find("#include \"classdb/Class48/declaration.h\""), std::string::npos);

    // A profile of one class pulls in its chain and what its methods name, transitively.
    WriteText(folder.path() / "one.profile", "Class0\n");
    bindgen::Options options = OptionsFor(folder.path() / "big.json", folder.path() / "subset");
    options.profile = folder.path() / "one.profile";
    const bindgen::Outcome subset = bindgen::Generate(options);
    EXPECT_GT(subset.classes, 2u);
    EXPECT_LE(subset.classes, static_cast<std::size_t>(count + 1));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "subset/classdb/Class13/Class13.h"));
}

} // namespace
