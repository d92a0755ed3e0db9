// Editor documentation: library_documentation.xml beside the library, read once in the editor,
// merged with what each class declares and handed to the editor; missing, unreadable and
// malformed files.
#include "engine_test.h"
#include "internal/gdclass/documentation.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"
#include "pkg/scenes/projectile/projectile.h"
#include "variant/Callable/Callable.h"
#include "variant/owned.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace documentation_cases {
namespace {

using gd::gdclass::Describe;

// Holds nothing because the tests never call engine methods through it. The parent class that
// matters to the documentation is the string "Node3D" given to Describe, which is what a finished
// record shows as its inherits value.
struct EngineNode3D {};

// Covers the ways a file record and declarations can meet: Health has a text only in the file,
// Reach only here, Fire only in the file, and Fired in neither.
class DocTower : public gd::gdclass::Extension<DocTower, EngineNode3D> {
public:
    std::int64_t health = 10;
    double reach = 1;
    std::int64_t Fire(double power) { return static_cast<std::int64_t>(power); }
    // Doc belongs to the declaration just before it, so the text here goes to Reach and Health
    // stays without one. The names are registered in engine form, "Health" as "health", which is
    // how the file must spell them to match.
    static gd::gdclass::ClassDescription describe() {
        return Describe<DocTower>("DocTower", "Node3D")
            .Property("Health", &DocTower::health)
            .Property("Reach", &DocTower::reach)
            .Doc("How far it shoots.")
            .Method("Fire", &DocTower::Fire)
            .Signal<std::int64_t>("Fired")
            .Done();
    }
};

// Documented only by its own declarations.
class DocWall : public gd::gdclass::Extension<DocWall, EngineNode3D> {
public:
    // A variant property has no fixed type, so its record shows "Nil" where height shows "int".
    gd::OwnedVariant payload;
    std::int64_t height = 0;
    void Raise() {}
    // The text carries a leading tab, a blank line, a tab between two words and trailing spaces,
    // so one string exercises both the split into brief and description and the clean-up of each
    // half.
    static gd::gdclass::ClassDescription describe() {
        return Describe<DocWall>("DocWall", "Node3D")
            .Documentation("\tStops enemies.\n\nA wall the\tlane bends around.  ")
            .Property("Payload", &DocWall::payload)
            .Doc("Anything at all.")
            .Property("Height", &DocWall::height)
            .Method("Raise", &DocWall::Raise)
            .Signal<>("Fallen")
            .Done();
    }
};

// Documented by engine name: a property, an operation, a signal; a later text replaces an
// earlier one of the same name.
class DocGate : public gd::gdclass::Extension<DocGate, EngineNode3D> {
public:
    std::int64_t width = 0;
    void Open() {}
    void Close() {}
    // The keys of DocumentMember are engine names, so "width" reaches the property declared as
    // "Width". That property gets three texts in turn, "Its own text.", "How wide." and "\tWidth
    // in metres.\n", and the last must win with its tab and newline trimmed. Close is left without
    // a text so that its absence from the record can be checked.
    static gd::gdclass::ClassDescription describe() {
        return Describe<DocGate>("DocGate", "Node3D")
            .Property("Width", &DocGate::width)
            .Doc("Its own text.")
            .Method("Open", &DocGate::Open)
            .Method("Close", &DocGate::Close)
            .Signal<std::int64_t>("Opened")
            .DocumentMember("width", "How wide.")
            .DocumentMember("open", "\tOpens the gate. ")
            .DocumentMember("opened", "Sent once open.")
            .DocumentMember("width", "\tWidth in metres.\n")
            .Done();
    }
};

// The first record says inherits "Node" and version "1.0", which differ from what DocTower
// declares and what the record ends up with, so a merge that kept the file's values would show.
// Two tests cut this text by searching for the start of the second record, `<class name="Else`; if
// that spelling changed, find would return npos and the whole text would be kept.
constexpr const char* two_classes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<class name=\"DocTower\" inherits=\"Node\" version=\"1.0\">\n"
    "  <brief_description>Shoots &amp; guards.</brief_description>\n"
    "  <description>A tower.</description>\n"
    "  <tutorials><link title=\"Towers\">https://example.org/towers</link></tutorials>\n"
    "  <methods><method name=\"fire\"><return type=\"int\"/>"
    "<param index=\"0\" name=\"power\" type=\"float\" default=\"\"/>"
    "<description>Fires once.</description></method></methods>\n"
    "  <members><member name=\"health\" type=\"int\" setter=\"\" getter=\"\">Hit points."
    "</member></members>\n"
    "  <constants><constant name=\"MAX\" value=\"3\" enum=\"\">The most.</constant></constants>\n"
    "</class>\n"
    "<class name=\"Elsewhere\" inherits=\"Node\"><description>Never handed over.</description>"
    "</class>\n";

// SetUp only prepares the folder and leaves the engine stopped, since each test decides what lies
// in the folder before start-up. A test that wants its file read at start-up must call Write
// before Start.
class Documentation : public gdclass_test::EngineTest<::testing::Test> {
protected:
    Documentation() : EngineTest(InEditor()) {}
    // Static because it runs to build the argument for the base constructor, before any member of
    // this fixture exists.
    static fakeengine::Options InEditor() {
        fakeengine::Options options;
        options.editor = true;
        return options;
    }
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel processes from sharing
        // a folder and seeing each other's file.
        folder = std::filesystem::temp_directory_path() /
                 ("doc_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    // Classes are unregistered while the engine is still running, and the folder goes last.
    // remove_all also copes with the test that puts a directory where the file would be.
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
        std::filesystem::remove_all(folder);
    }
    // Start-up was reset for the test, so the reader goes back on its list as at library load,
    // and the wrappers are linked at the levels, so the reader can ask the engine whether it is
    // the editor.
    void BeforeLevels() override {
        gd::linking::Install();
        gd::gdclass::docgen::ReadAtStartUp();
    }
    void Write(std::string_view text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the text is on disk when Write returns. An earlier file is replaced.
        std::ofstream(folder / "library_documentation.xml", std::ios::binary) << text;
    }
    // No library is created at this path. Only its folder matters, as the place where
    // library_documentation.xml is looked for.
    void Start() { StartEngine((folder / "libtowerclient.so").string()); }
    // The record handed to the editor for that class, decoded; none when nothing or more than
    // one record came for it.
    std::optional<gd::gdclass::docgen::Class> Handed(std::string_view class_name) {
        std::string handed;
        // The quotes are part of the search text, so asking for "Doc" would not match a record
        // named "DocWall".
        const std::string attribute = "name=\"" + std::string(class_name) + "\"";
        for (const std::string& xml : session.editor_documentation()) {
            if (xml.find(attribute) != std::string::npos) {
                // A later match overwrites an earlier one, so the newest string that names the
                // class is the one decoded.
                handed = xml;
            }
        }
        auto decoded = gd::gdclass::docgen::Decode(handed);
        // When nothing matched, the empty string decodes to no classes without a fault, and ends
        // here as nullopt.
        if (decoded.classes.size() != 1) {
            return std::nullopt;
        }
        return std::move(decoded.classes[0]);
    }
    std::vector<std::string> Errors() {
        std::vector<std::string> out;
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.kind == "error") {
                // Some entries carry their text only in the description, so an empty message falls
                // back to it and the comparison still sees what was reported.
                out.push_back(entry.message.empty() ? entry.description : entry.message);
            }
        }
        return out;
    }

    std::filesystem::path folder;
};

TEST(DocumentationFile, DecodesItsLayoutAndEncodesItBack) {
    const gd::gdclass::docgen::Decoded decoded = gd::gdclass::docgen::Decode(two_classes);
    // The streamed text is evaluated only when the assertion fails, which is exactly when fault
    // holds a value to dereference.
    ASSERT_FALSE(decoded.fault) << *decoded.fault;
    ASSERT_EQ(decoded.classes.size(), 2u);
    const gd::gdclass::docgen::Class& tower = decoded.classes[0];
    EXPECT_EQ(tower.brief_description, "Shoots & guards.");
    ASSERT_EQ(tower.methods.size(), 1u);
    EXPECT_EQ(tower.methods[0].description, "Fires once.");
    EXPECT_EQ(tower.methods[0].return_type, "int");
    ASSERT_EQ(tower.methods[0].arguments.size(), 1u);
    EXPECT_EQ(tower.methods[0].arguments[0].name, "power");
    // A member's text is its description; a method's sits in its description child.
    ASSERT_EQ(tower.members.size(), 1u);
    EXPECT_EQ(tower.members[0].description, "Hit points.");
    EXPECT_EQ(tower.tutorials[0].value, "https://example.org/towers");
    EXPECT_EQ(tower.constants[0].description, "The most.");
    // Encode has to escape the brief's "&" again, or the second Decode would not give back the
    // same text.
    const auto again = gd::gdclass::docgen::Decode(gd::gdclass::docgen::Encode(tower));
    ASSERT_FALSE(again.fault) << *again.fault;
    ASSERT_EQ(again.classes.size(), 1u);
    EXPECT_EQ(again.classes[0].brief_description, tower.brief_description);
    EXPECT_EQ(again.classes[0].members[0].description, "Hit points.");
}

TEST(DocumentationFile, MalformedTextKeepsTheRecordsBeforeTheFault) {
    // kept counts the complete records expected before the fault, and an empty fault string means
    // that no fault is expected.
    struct Case {
        std::string text;
        std::size_t kept;
        std::string fault;
    };
    const std::string first = "<class name=\"A\"><description>a</description></class>";
    // Most rows put one complete record ahead of the broken part and expect it to survive. The
    // unquoted title breaks the very first record, so nothing is kept there, and the last row
    // shows that empty text is not an error.
    const Case cases[] = {
        {first + "<class name=\"B\"><description>b", 1, "unexpected EOF"},
        {first + "<member name=\"x\"></member>", 1,
         "unexpected element <member> where <class> was expected"},
        {first + "<class name=\"B\"></klass>", 1, "element <class> closed by </klass>"},
        {"<class name=\"A\" title=unquoted></class>", 0,
         "unquoted or missing attribute value in element class"},
        {first + "<class name=\"B\">&bogus;</class>", 1, "invalid character entity &bogus;"},
        {"", 0, ""},
    };
    for (const Case& each : cases) {
        const auto decoded = gd::gdclass::docgen::Decode(each.text);
        EXPECT_EQ(decoded.classes.size(), each.kept) << each.text;
        EXPECT_EQ(decoded.fault.value_or(""), each.fault) << each.text;
    }
}

TEST_F(Documentation, PreloadedRecordIsCompletedWithTheDeclaredMembersAndHandedToTheEditor) {
    Write(two_classes);
    Start();
    ASSERT_TRUE(gd::gdclass::Register<DocTower>().ok());
    // Registration only queues the record; the editor receives it when deferred calls are drained.
    gd::Callable::DrainDeferred();
    std::string handed;
    // This walks the records itself instead of using Handed because it must also check that no
    // string mentions Elsewhere, whose class is never registered.
    for (const std::string& xml : session.editor_documentation()) {
        if (xml.find("name=\"DocTower\"") != std::string::npos) {
            handed = xml;
        }
        EXPECT_EQ(xml.find("Elsewhere"), std::string::npos) << "a record without its class";
    }
    ASSERT_FALSE(handed.empty());
    const auto decoded = gd::gdclass::docgen::Decode(handed);
    ASSERT_EQ(decoded.classes.size(), 1u);
    const gd::gdclass::docgen::Class& record = decoded.classes[0];
    // The declared parent replaces the file's "Node", and the version becomes "4.0" in place of
    // the file's "1.0".
    EXPECT_EQ(record.inherits, "Node3D");
    EXPECT_EQ(record.version, "4.0");
    EXPECT_EQ(record.brief_description, "Shoots & guards.");
    ASSERT_EQ(record.members.size(), 2u);
    EXPECT_EQ(record.members[0].name, "health");
    // A member's description begins with its engine name.
    EXPECT_EQ(record.members[0].description, "health Hit points.");
    // reach is missing from the file, so it is added after the file's member with the text from
    // its own declaration.
    EXPECT_EQ(record.members[1].description, "reach How far it shoots.");
    ASSERT_EQ(record.methods.size(), 1u);
    EXPECT_EQ(record.methods[0].name, "fire");
    // Unlike a member's text, a method's text gets no name in front.
    EXPECT_EQ(record.methods[0].description, "Fires once.");
    EXPECT_EQ(record.methods[0].arguments[0].type, "float");
    ASSERT_EQ(record.signals.size(), 1u);
    // The signal is declared by type alone, so its one parameter receives a numbered name.
    EXPECT_EQ(record.signals[0].params[0].name, "arg1");
    // Tutorials and constants have no counterpart in the declarations and must pass through the
    // merge from the file unchanged.
    EXPECT_EQ(record.tutorials.size(), 1u);
    EXPECT_EQ(record.constants.size(), 1u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Documentation, MembersAreListedInTheOrderTheEngineRegisteredThem) {
    // No file was written, so the record is built from the declarations alone.
    Start();
    ASSERT_TRUE(gd::gdclass::Register<pkg::scenes::projectile::GoProjectilePool>().ok());
    gd::Callable::DrainDeferred();
    const auto record = Handed("GoProjectilePool");
    ASSERT_TRUE(record.has_value());
    std::vector<std::string> documented;
    for (const gd::gdclass::docgen::Member& member : record->members) {
        documented.push_back(member.name);
    }
    // The ungrouped properties first, then each group's.
    const std::vector<std::string> expected = {
        "move_speed", "TTL",          "disable_sound", "projectile", "projectile_scale",
        "impact",     "impact_scale", "flash",         "flash_scale"};
    EXPECT_EQ(documented, expected);
    // The engine's own property list is compared with the same expected list, which ties the
    // documented order to the registered order.
    std::vector<std::string> registered;
    for (const auto& property : session.registered_class("GoProjectilePool")->properties) {
        registered.push_back(property.name);
    }
    EXPECT_EQ(registered, expected);
}

TEST_F(Documentation, TheClassesOwnTextsFollowTheEditorsLayout) {
    Start();
    ASSERT_TRUE(gd::gdclass::Register<DocWall>().ok());
    gd::Callable::DrainDeferred();
    const std::optional<gd::gdclass::docgen::Class> handed = Handed("DocWall");
    ASSERT_TRUE(handed);
    const gd::gdclass::docgen::Class& record = *handed;
    // Split at the first blank line, tabs gone, the brief after the class name.
    EXPECT_EQ(record.brief_description, "DocWall Stops enemies.");
    // The tab between "the" and "lane" is removed, not turned into a space, so the two words join.
    EXPECT_EQ(record.description, "A wall thelane bends around.");
    struct Expected {
        const char* name;
        const char* type;
        const char* description;
    };
    // An undocumented property still gets an entry. Its description is empty, without the engine
    // name that begins a documented one.
    const Expected members[] = {
        {"payload", "Nil", "payload Anything at all."},
        {"height", "int", ""},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists by the same number.
    ASSERT_EQ(record.members.size(), std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
        EXPECT_EQ(record.members[i].name, members[i].name);
        EXPECT_EQ(record.members[i].type, members[i].type) << members[i].name;
        EXPECT_EQ(record.members[i].description, members[i].description) << members[i].name;
    }
    // An undocumented method has no entry; a signal always has one.
    EXPECT_TRUE(record.methods.empty());
    ASSERT_EQ(record.signals.size(), 1u);
    EXPECT_EQ(record.signals[0].name, "fallen");
}

TEST_F(Documentation, MembersDocumentedByEngineNameTakeThatText) {
    Start();
    ASSERT_TRUE(gd::gdclass::Register<DocGate>().ok());
    gd::Callable::DrainDeferred();
    const std::optional<gd::gdclass::docgen::Class> handed = Handed("DocGate");
    ASSERT_TRUE(handed);
    const gd::gdclass::docgen::Class& record = *handed;
    ASSERT_EQ(record.members.size(), 1u);
    // Text given through DocumentMember is used without the engine name in front, whereas a Doc
    // text would have begun with "width ".
    EXPECT_EQ(record.members[0].description, "Width in metres.");
    // Only the documented operation has an entry.
    ASSERT_EQ(record.methods.size(), 1u);
    EXPECT_EQ(record.methods[0].name, "open");
    EXPECT_EQ(record.methods[0].description, "Opens the gate.");
    ASSERT_EQ(record.signals.size(), 1u);
    EXPECT_EQ(record.signals[0].description, "Sent once open.");
}

TEST_F(Documentation, HandedOverRecordsReachTheEditorAtTheNextDrainInOrder) {
    Start();
    // Counts are taken relative to this, so records already handed over by start-up would not
    // upset the test.
    const std::size_t before = session.editor_documentation().size();
    gd::gdclass::docgen::Class first;
    first.name = "First";
    first.brief_description = "one & only";
    gd::gdclass::docgen::Class second;
    second.name = "Second";
    gd::gdclass::docgen::HandOver(first);
    gd::gdclass::docgen::HandOver(second);
    EXPECT_EQ(session.editor_documentation().size(), before) << "handed over before the drain";
    gd::Callable::DrainDeferred();
    // A second drain must add nothing; a queue that was not emptied would send both records again
    // and raise the count above before + 2.
    gd::Callable::DrainDeferred();
    const std::vector<std::string> handed = session.editor_documentation();
    ASSERT_EQ(handed.size(), before + 2);
    EXPECT_EQ(handed[before], gd::gdclass::docgen::Encode(first));
    EXPECT_EQ(handed[before + 1], gd::gdclass::docgen::Encode(second));

    // Records still waiting when the library forgets its documentation never reach the editor.
    gd::gdclass::docgen::HandOver(first);
    // Forget drops the record queued just above, so the drain that follows leaves the count at
    // before + 2 instead of before + 3.
    gd::gdclass::docgen::Forget();
    gd::Callable::DrainDeferred();
    EXPECT_EQ(session.editor_documentation().size(), before + 2);
}

TEST_F(Documentation, MissingFileIsIgnoredAndMalformedOneReportedOnce) {
    Start();
    ASSERT_TRUE(gd::gdclass::Register<DocTower>().ok());
    EXPECT_TRUE(Errors().empty());
    // Unregistering everything also ends the earlier read, so the file written next is picked up
    // by the following Register without restarting the engine.
    gd::gdclass::UnregisterAll();

    // Keeps the text up to the second record and then adds a second record that stops inside its
    // description, giving one complete record followed by a fault.
    Write(std::string(two_classes).substr(0, std::string(two_classes).find("<class name=\"Else")) +
          "<class name=\"Elsewhere\"><description>cut");
    ASSERT_TRUE(gd::gdclass::Register<DocTower>().ok());
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "failed to unmarshal library documentation: unexpected EOF"});
    gd::Callable::DrainDeferred();
    // The record before the fault still documents its class.
    const std::vector<std::string> handed = session.editor_documentation();
    ASSERT_FALSE(handed.empty());
    // The editor receives encoded XML, so the ampersand is looked for in its escaped form. The
    // last string is the one from the registration that followed the file.
    EXPECT_NE(handed.back().find("Shoots &amp; guards."), std::string::npos);
}

TEST_F(Documentation, AFileThatCannotBeReadIsReportedWithThePlatformError) {
    // A directory under the file's name makes reading fail whatever rights the test runs with,
    // which removing permissions would not do for a superuser.
    std::filesystem::create_directories(folder / "library_documentation.xml");
    Start();
    ASSERT_TRUE(gd::gdclass::Register<DocTower>().ok());
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("library_documentation.xml: Is a directory"), std::string::npos)
        << errors[0];
}

TEST_F(Documentation, WithoutALibraryLocationNothingIsReadFromTheWorkingFolder) {
    Write("<broken");
    // The working folder belongs to the whole process. It is put back before the first assertion,
    // because a failed ASSERT returns at once and would leave later tests in a folder that has
    // been deleted.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    StartEngine(); // the engine knows no library file
    const bool registered = gd::gdclass::Register<DocTower>().ok();
    std::filesystem::current_path(previous);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(Documentation, TheFileIsReadOnceAtTheSceneLevelBeforeAnyClassRegisters) {
    Write(std::string(two_classes).substr(0, std::string(two_classes).find("<class name=\"Else")) +
          "<class name=\"Elsewhere\"><description>cut");
    Start();
    // Read and reported during start-up, with no class registered yet.
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "failed to unmarshal library documentation: unexpected EOF"});
    // Preloaded finds a record by class name, and an empty name in the result means that there is
    // none.
    EXPECT_EQ(gd::gdclass::docgen::Preloaded("DocTower").brief_description, "Shoots & guards.");
    EXPECT_TRUE(gd::gdclass::docgen::Preloaded("Elsewhere").name.empty()) << "cut off: dropped";
    // The file changed since is not read again for the classes that register after.
    Write(std::string(two_classes));
    ASSERT_TRUE(gd::gdclass::Register<DocTower>().ok());
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_TRUE(gd::gdclass::docgen::Preloaded("Elsewhere").name.empty());
}

// Uses the base fixture's default options in place of the editor ones, which is the difference
// under test.
class OutsideTheEditor : public gdclass_test::EngineTest<::testing::Test> {
protected:
    // Linked as in the editor fixture, so nothing is read because the engine says it is a game.
    void BeforeLevels() override {
        gd::linking::Install();
        gd::gdclass::docgen::ReadAtStartUp();
    }
};

TEST_F(OutsideTheEditor, TheFileIsNotReadAndNothingIsHandedOver) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("doc_test_game_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The text is malformed on purpose: any attempt to read it would log an error and be caught by
    // the loop below.
    std::ofstream(folder / "library_documentation.xml") << "<broken";
    StartEngine((folder / "libtowerclient.so").string());
    ASSERT_TRUE(gd::gdclass::Register<DocTower>().ok());
    gd::Callable::DrainDeferred();
    EXPECT_TRUE(session.editor_documentation().empty());
    for (const fakeengine::LogEntry& entry : session.log()) {
        EXPECT_NE(entry.kind, "error") << entry.message;
    }
    // The folder is local to this test, so the clean-up happens here, in the same order as in the
    // editor fixture's TearDown.
    gd::gdclass::UnregisterAll();
    StopEngine();
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace documentation_cases
