// Malformed descriptions and profiles: each fails with a message that names the place.
#include "description.h"
#include "emit.h"
#include "generator.h"
#include "helpers.h"
#include "selection.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Checks how the generator fails on bad input, both in process and through the built program. The
// in-process table builds small JSON texts with WithClasses, sends each through ErrorOf, which
// reads the description and emits from it, and compares the start of the resulting message with
// the expected one. A profile naming an unknown class is tested through SelectClasses directly.
// The program tests run the executable through the shell, with their input files in a scratch
// folder where they need one, and look at the exit status and, for bad input, the exact output.
struct Malformed {
    const char* what;
    // Owned by the row, because many rows join their text at run time and a pointer into that
    // temporary string would dangle.
    std::string json;
    const char* message; // the whole message must start with this
};

// Turns a failure into its text so that the table can compare strings. Only DescriptionError is
// caught; an exception of another type leaves this function and fails the test.
std::string ErrorOf(const std::string& json) {
    try {
        const bindgen::Description description = bindgen::ReadDescription(json, "bad.json");
        // The emitted files are dropped. Emit runs so that a fault noticed only during generation,
        // after reading has succeeded, still yields its message.
        bindgen::Emit(description, bindgen::AllClasses(description), {});
    } catch (const bindgen::DescriptionError& error) {
        return error.what();
    }
    // Matches the start of no expected message, so a description that is wrongly accepted fails
    // its row.
    return "(no error)";
}

// Always the first entry of the class list that WithClasses builds, so rows can inherit from
// Object without declaring it.
const char* const object_class =
    R"({"name": "Object", "is_refcounted": false, "is_instantiable": true, "api_type": "core"})";

// Builds a whole description around the given class entries. Object takes index 0, so a caller's
// first class is reported as $.classes[1]. The text in extra goes in front of the "classes" member
// and must end with its own comma; an empty classes adds no separator, which keeps the JSON valid.
std::string WithClasses(const std::string& classes, const std::string& extra = "") {
    return R"({"builtin_class_sizes": [{"build_configuration": "float_64", "sizes": []}],)" +
           extra + R"("classes": [)" + std::string(object_class) + (classes.empty() ? "" : ", ") +
           classes + "]}";
}

TEST(MalformedDescription, NamesThePlace) {
    // Opens a Node class and its method list but closes neither, so each row using it must end
    // with "]}" after its methods. The first method is then $.classes[1].methods[0].
    const std::string m = R"({"name": "Node", "inherits": "Object", "methods": [)";
    // Rows that need a top-level member after the classes cut the final brace off WithClasses("")
    // and append the member with a new brace. Positions in unparsable text count from 1: in the
    // first row the stray comma follows four spaces and a brace on the third line, hence 3:6.
    const Malformed table[] = {
        {"not JSON at all", "{\n  \"classes\": [\n    {,\n", "bad.json:3:6: not valid JSON"},
        {"top level not an object", "[]", "$: expected an object, found an array"},
        {"no classes", R"({"builtin_classes": []})", "$: missing member \"classes\""},
        {"classes not an array", R"({"classes": {}})", "$.classes: expected an array"},
        {"class name a number", WithClasses(R"({"name": 7})"),
         "$.classes[1].name: expected a string, found an integer"},
        {"class name not an identifier", WithClasses(R"({"name": "Two Words"})"),
         "$.classes[1].name: \"Two Words\" is not an identifier"},
        {"unknown parent", WithClasses(R"({"name": "Node", "inherits": "Nope"})"),
         "$.classes[1].inherits: unknown class \"Nope\""},
        {"inheritance cycle",
         WithClasses(R"({"name": "A", "inherits": "B"}, {"name": "B", "inherits": "A"})"),
         "$.classes[1].inherits: inheritance cycle through \"A\""},
        {"class twice", WithClasses(R"({"name": "Object"})"),
         "$.classes[1].name: class \"Object\" appears twice"},
        {"method without hash", WithClasses(m + R"({"name": "f"}]})"),
         "$.classes[1].methods[0]: missing member \"hash\""},
        {"hash as text", WithClasses(m + R"({"name": "f", "hash": "12"}]})"),
         "$.classes[1].methods[0].hash: expected an integer, found a string"},
        {"negative hash", WithClasses(m + R"({"name": "f", "hash": -4}]})"),
         "$.classes[1].methods[0].hash: negative hash"},
        {"hash beyond 64 signed bits",
         WithClasses(m + R"({"name": "f", "hash": 18446744073709551615}]})"),
         "$.classes[1].methods[0].hash: integer does not fit 64 signed bits"},
        {"flag as text", WithClasses(m + R"({"name": "f", "hash": 1, "is_const": "yes"}]})"),
         "$.classes[1].methods[0].is_const: expected a boolean, found a string"},
        {"method twice", WithClasses(m + R"({"name": "f", "hash": 1}, {"name": "f", "hash": 2}]})"),
         "$.classes[1].methods[1].name: method \"f\" appears twice"},
        {"argument without type",
         WithClasses(m + R"({"name": "f", "hash": 1, "arguments": [{"name": "x"}]}]})"),
         "$.classes[1].methods[0].arguments[0]: missing member \"type\""},
        {"unknown argument type",
         WithClasses(m +
                     R"({"name": "f", "hash": 1, "arguments": [{"name": "x", "type": "Frob"}]}]})"),
         "$.classes[1].methods[0].arguments[0].type: unknown type \"Frob\""},
        {"unknown result type",
         WithClasses(m + R"({"name": "f", "hash": 1, "return_value": {"type": "Frob"}}]})"),
         "$.classes[1].methods[0].return_value.type: unknown type \"Frob\""},
        {"unknown enum",
         WithClasses(
             m +
             R"({"name": "f", "hash": 1, "arguments": [{"name": "x", "type": "enum::Node.Nope"}]}]})"),
         "$.classes[1].methods[0].arguments[0].type: unknown enum \"Node.Nope\""},
        {"unknown integer meta",
         WithClasses(
             m +
             R"({"name": "f", "hash": 1, "arguments": [{"name": "x", "type": "int", "meta": "int7"}]}]})"),
         "$.classes[1].methods[0].arguments[0].type: unknown integer meta \"int7\""},
        {"unknown pointer type",
         WithClasses(
             m + R"({"name": "f", "hash": 1, "arguments": [{"name": "x", "type": "Frob*"}]}]})"),
         "$.classes[1].methods[0].arguments[0].type: unknown pointer type \"Frob*\""},
        {"enum value not an integer",
         WithClasses(
             R"({"name": "Node", "enums": [{"name": "E", "values": [{"name": "A", "value": 1.5}]}]})"),
         "$.classes[1].enums[0].values[0].value: expected an integer, found a real number"},
        {"singleton of no class",
         (WithClasses("").substr(0, WithClasses("").size() - 1) +
          R"(, "singletons": [{"name": "OS", "type": "OS"}]})"),
         "$.singletons[0].type: unknown class \"OS\""},
        {"constructor out of order",
         WithClasses("",
                     R"("builtin_classes": [{"name": "String", "constructors": [{"index": 1}]}],)"),
         "$.builtin_classes[0].constructors[0].index: constructor index 1 out of order"},
        {"native structure field unreadable",
         (WithClasses("").substr(0, WithClasses("").size() - 1) +
          R"(, "native_structures": [{"name": "S", "format": "Frob thing"}]})"),
         "$.native_structures[0].format: cannot read field \"Frob thing\" of S"},
        {"no such build configuration", R"({"classes": []})",
         "$.builtin_class_sizes: no build configuration \"float_64\""},
    };
    for (const Malformed& row : table) {
        const std::string message = ErrorOf(row.json);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; whatever follows the expected text is left free.
        EXPECT_EQ(message.rfind(row.message, 0), 0u)
            << row.what << ": got \"" << message << "\", wanted it to start with \"" << row.message
            << "\"";
    }
}

TEST(MalformedProfile, UnknownClassNamesFileAndLine) {
    const bindgen::Description description = bindgen::ReadDescription(
        bindgen_test::ReadText(bindgen_test::Fixture("small.json")), "small.json");
    // Built outside the try block, so a DescriptionError raised while preparing the valid
    // description fails the test instead of passing for the expected one.
    const bindgen::TypeMapper types(description);
    try {
        bindgen::SelectClasses(description, types, bindgen::ReadProfile("Widget\n\nWidgit\n"),
                               "game.profile");
        // Without this, a selection that throws nothing would let the test pass.
        FAIL() << "an unknown class was accepted";
    } catch (const bindgen::DescriptionError& error) {
        EXPECT_STREQ(error.what(), "game.profile:3: unknown class \"Widgit\"");
    }
}

// The program itself: a bad description exits with status 1 and the place on standard error.
TEST(Program, ReportsTheDescriptionAndThePlace) {
    bindgen_test::ScratchFolder folder;
    const auto description = folder.path() / "broken.json";
    bindgen_test::WriteText(description, WithClasses(R"({"name": "Node", "inherits": "Nope"})"));
    // The pipe carries standard output only, so 2>&1 is needed to bring the error text into it.
    const std::string command = std::string(GD_BINDGEN_PATH) + " --api " + description.string() +
                                " --output " + (folder.path() / "out").string() + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // Reads to the end before closing, so the program can finish writing. A line longer than the
    // buffer arrives in pieces and is joined again here.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // Waits for the program to end and returns a wait status, from which WEXITSTATUS takes the
    // exit code.
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Compares the entire output, so an extra line on either stream fails too.
    EXPECT_EQ(output, "bindgen: " + description.string() +
                          ": $.classes[1].inherits: unknown class \"Nope\"\n");
    // A rejected description must not leave even an empty output folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out"));
}

TEST(Program, ProfileErrorsNameTheProfile) {
    bindgen_test::ScratchFolder folder;
    const auto profile = folder.path() / "game.profile";
    bindgen_test::WriteText(profile, "Widget\nNope\n");
    const std::string command = std::string(GD_BINDGEN_PATH) + " --api " +
                                bindgen_test::Fixture("small.json").string() + " --output " +
                                (folder.path() / "out").string() + " --profile " +
                                profile.string() + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // The closing call sits inside the check, which evaluates it once; it has to follow the
    // reading loop because the pipe is gone afterwards.
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 1);
    EXPECT_EQ(output, "bindgen: " + profile.string() + ":2: unknown class \"Nope\"\n");
}

// The command gives --output no value. Status 2 keeps a wrong command line apart from bad input,
// which exits with 1; the message is discarded, so its wording is not tested.
TEST(Program, UsageErrorsExitWithTwo) {
    const std::string command = std::string(GD_BINDGEN_PATH) + " --output 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
