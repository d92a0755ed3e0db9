// The layer order of src/ (written in src/LAYERS): the binding includes only downward, and game
// code only the binding's public face. The rules are checked on small trees first, so a scan of
// the real sources that finds nothing means the rules were able to find something.
#include "include_rules.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using layers_test::BreachesOf;
using layers_test::Include;
using layers_test::Lines;
using layers_test::QuotedIncludes;

// A tree of sources written for one case under the system's temporary folder, removed after it.
class Tree {
public:
    // Writes each pair of path and text below a fresh root. Folders come first because opening a
    // stream does not create them, and each temporary stream closes at the end of its statement,
    // so the text is on disk before a scan reads it.
    explicit Tree(const std::vector<std::pair<std::string, std::string>>& files) {
        std::random_device seed;
        // Two random numbers in the name keep test processes that run at the same time out of each
        // other's folders.
        root_ = std::filesystem::temp_directory_path() /
                ("layers-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        for (const auto& [path, text] : files) {
            std::filesystem::create_directories((root_ / path).parent_path());
            std::ofstream(root_ / path, std::ios::binary) << text;
        }
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program; a folder that can't be removed is left behind.
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // The object owns its folder, and a copy would remove it a second time, perhaps while the
    // other is still in use.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

// A well-ordered tree: each file includes its own layer or one below, and the game its face.
const std::vector<std::pair<std::string, std::string>> kOrdered = {
    {"internal/base/result.h", "#pragma once\n#include <string>\n"},
    {"internal/gdextension/host.h", "#pragma once\n#include \"internal/base/result.h\"\n"},
    {"internal/gdreference/gdreference.h", "#include \"internal/gdextension/host.h\"\n"},
    {"variant/Vector3/Vector3.h", "#include \"internal/gdreference/gdreference.h\"\n"},
    {"variant/Vector3/engine.h", "#include \"variant/Vector3/Vector3.h\"\n"},
    {"classdb/Node/extra.h", "#include \"variant/Vector3/engine.h\"\n"},
    {"internal/gdclass/gdclass.h", "#include \"classdb/Node/extra.h\"\n"},
    {"startup/startup.cpp", "#include \"internal/gdclass/gdclass.h\"\n"},
    {"pkg/level/level.cpp",
     "#include \"pkg/level/level.h\"\n#include \"classdb/Node/Node.h\"\n"
     "#  include \"variant/Vector3/Vector3.h\"\n#include \"internal/json/json.h\"\n"
     "#include \"internal/base/result.h\"\n#include \"internal/gdclass/gdclass.h\"\n"
     "#include <vector>\n"},
};

// Paths alone decide the layer, so a target need not exist: level.cpp includes pkg/level/level.h,
// which is not written. The count is seven single includes in the binding files plus six in
// level.cpp, 13 in all.
TEST(LayerRules, AnOrderedTreeHasNoBreach) {
    const Tree tree(kOrdered);
    const std::vector<Include> includes = QuotedIncludes(tree.Root());
    // Every quoted include was read, the indented one too, and the system one was not.
    EXPECT_EQ(includes.size(), 13U);
    // BreachesOf looks at one side at a time, so both the binding's files and the game's must be
    // asked about.
    EXPECT_EQ(Lines(BreachesOf(includes, false)), "");
    EXPECT_EQ(Lines(BreachesOf(includes, true)), "");
}

struct Planted {
    // A label for the failure message; no rule reads it.
    const char* what;
    // Relative to the tree's root, and different from the paths in kOrdered, since the same path
    // would overwrite that file and change the tree.
    const char* file;
    const char* text;
    // Which side the breach counts for; it has to be true exactly when the file lies under pkg/,
    // as that prefix is what BreachesOf filters on.
    bool game;
    const char* breach; // the whole report line for the planted include
};

// One bad include planted in the ordered tree per case; each must be the one breach found.
const Planted kPlanted[] = {
    {"the engine interface reaching for start-up", "internal/gdextension/engine.cpp",
     "#include \"internal/gdextension/host.h\"\n#include \"startup/host.h\"\n", false,
     "src/internal/gdextension/engine.cpp:2: includes \"startup/host.h\": upward include: "
     "engine interface may not include start-up"},
    {"handles reaching for a value type", "internal/gdmemory/gdmemory.h",
     "#include \"variant/Array/Array.h\"\n", false,
     "src/internal/gdmemory/gdmemory.h:1: includes \"variant/Array/Array.h\": upward include: "
     "handles and references may not include values and conversions"},
    {"registration reaching for start-up", "internal/gdclass/registrar.cpp",
     "#include \"startup/engine_calls.h\"\n", false,
     "src/internal/gdclass/registrar.cpp:1: includes \"startup/engine_calls.h\": upward "
     "include: class registration may not include start-up"},
    {"a value reaching for a non-root wrapper", "variant/Object/calls.cpp",
     "#include \"classdb/Node/Node.h\"\n", false,
     "src/variant/Object/calls.cpp:1: includes \"classdb/Node/Node.h\": upward include: values "
     "and conversions may not include generated wrappers"},
    {"the base reaching for the engine", "internal/json/json.cpp",
     "#include \"internal/gdextension/interface.h\"\n", false,
     "src/internal/json/json.cpp:1: includes \"internal/gdextension/interface.h\": upward "
     "include: base vocabulary may not include engine interface"},
    {"the binding reaching for the game", "startup/modes.cpp", "#include \"pkg/pkg.h\"\n", false,
     "src/startup/modes.cpp:1: includes \"pkg/pkg.h\": upward include: start-up may not include "
     "game"},
    {"a file in no layer", "internal/loose.cpp", "#include \"internal/base/result.h\"\n", false,
     "src/internal/loose.cpp:1: includes \"internal/base/result.h\": the including file is in no "
     "layer"},
    {"an include of a file in no layer", "internal/ring/ring.cpp",
     "#include \"internal/nowhere.h\"\n", false,
     "src/internal/ring/ring.cpp:1: includes \"internal/nowhere.h\": the included file is in no "
     "layer"},
    {"the game reaching for the operation table", "pkg/tower/tower.cpp",
     "#include \"classdb/Node/Node.h\"\n#include \"internal/gdextension/host.h\"\n", true,
     "src/pkg/tower/tower.cpp:2: includes \"internal/gdextension/host.h\": game code includes "
     "only the binding's public face, and this is engine interface internals"},
    {"the game reaching for raw variants", "pkg/tower/tower.cpp",
     "#include \"internal/convert/engine.h\"\n", true,
     "src/pkg/tower/tower.cpp:1: includes \"internal/convert/engine.h\": game code includes "
     "only the binding's public face, and this is values and conversions internals"},
    {"the game reaching for a value's engine side", "pkg/tower/tower.cpp",
     "#include \"variant/Vector3/engine.h\"\n", true,
     "src/pkg/tower/tower.cpp:1: includes \"variant/Vector3/engine.h\": game code includes "
     "only the binding's public face, and this is values and conversions internals"},
    {"the game reaching for the ring", "pkg/tower/tower.h", "#include \"internal/ring/ring.h\"\n",
     true,
     "src/pkg/tower/tower.h:1: includes \"internal/ring/ring.h\": game code includes only the "
     "binding's public face, and this is engine interface internals"},
    {"the game reaching for reference internals", "pkg/tower/tower.h",
     "#include \"internal/gdreference/gdreference.h\"\n", true,
     "src/pkg/tower/tower.h:1: includes \"internal/gdreference/gdreference.h\": game code "
     "includes only the binding's public face, and this is handles and references internals"},
    {"the game reaching past registration's public header", "pkg/hpbar/hpbar.h",
     "#include \"internal/gdclass/children.h\"\n", true,
     "src/pkg/hpbar/hpbar.h:1: includes \"internal/gdclass/children.h\": game code includes "
     "only the binding's public face, and this is class registration internals"},
    {"the game reaching for start-up", "pkg/pkg.cpp", "#include \"startup/startup.h\"\n", true,
     "src/pkg/pkg.cpp:1: includes \"startup/startup.h\": game code includes only the binding's "
     "public face, and this is start-up internals"},
};

// Carries one row of kPlanted into the test as its parameter, so each row passes or fails by
// itself.
class PlantedInclude : public testing::TestWithParam<Planted> {};

TEST_P(PlantedInclude, IsTheOneBreachFound) {
    const Planted& planted = GetParam();
    // A copy, so the bad file of one case does not reach the next.
    std::vector<std::pair<std::string, std::string>> files = kOrdered;
    files.emplace_back(planted.file, planted.text);
    const Tree tree(files);
    const std::vector<Include> includes = QuotedIncludes(tree.Root());
    // The whole report is compared, so a second breach, a wrong line number or a wrong layer name
    // fails the case just as a missing breach does.
    EXPECT_EQ(Lines(BreachesOf(includes, planted.game)), std::string(planted.breach) + "\n")
        << planted.what;
    // A breach of one kind is never reported as the other.
    EXPECT_EQ(Lines(BreachesOf(includes, !planted.game)), "") << planted.what;
}

// One test is made per row, so a new rule needs just a new row in kPlanted.
INSTANTIATE_TEST_SUITE_P(Planted, PlantedInclude, testing::ValuesIn(kPlanted));

// The root is src/ itself and not its parent, because the layer prefixes and the pkg/ check are
// written relative to src/.
std::filesystem::path Sources() {
    return std::filesystem::path(GD_SOURCE_DIR) / "src";
}

// Sanity of the real scan: it reads the tree it is meant to guard.
TEST(LayerOrder, ScansTheLibrarySources) {
    const std::vector<Include> includes = QuotedIncludes(Sources());
    // No includes would mean no breaches, so a scan of the wrong or an empty folder would let the
    // two tests below pass. The number is a floor well above what a partial scan might give, not
    // an exact count.
    ASSERT_GT(includes.size(), 1000U);
    // The scan records includes, not files, so pkg/pkg.cpp shows up here because it has at least
    // one quoted include. It also proves that paths come out relative to src/.
    EXPECT_TRUE(std::any_of(includes.begin(), includes.end(),
                            [](const Include& include) { return include.file == "pkg/pkg.cpp"; }));
}

// Comparing the joined lines with empty text, rather than counting them, makes a failure print
// every breach with its file and line. Files that belong to no layer are reported here as well, so
// a new folder must be given a layer in BindingLayers.
TEST(LayerOrder, TheBindingIncludesOnlyDownward) {
    EXPECT_EQ(Lines(BreachesOf(QuotedIncludes(Sources()), false)), "");
}

// The same scan for files under pkg/. Here the list in GameMayInclude decides, not the order of
// layers, so a header that lies below the game can still be refused.
TEST(LayerOrder, GameCodeIncludesOnlyThePublicFace) {
    EXPECT_EQ(Lines(BreachesOf(QuotedIncludes(Sources()), true)), "");
}

} // namespace
