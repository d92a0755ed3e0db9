// What the engine learns of the match classes at start-up, against the committed golden dump.
// GD_UPDATE_GOLDEN=1 rewrites the golden file instead of comparing.
#include "fixture.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace match_test {
namespace {

// The dump's blocks of the named classes, in the dump's order: each a "class" line and the
// indented lines under it.
std::string BlocksOf(const std::string& dump, const std::vector<std::string>& names) {
    std::istringstream lines(dump);
    std::string out;
    bool keeping = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("class ", 0) == 0) {
            keeping = false;
            for (const std::string& name : names) {
                keeping = keeping || line.rfind("class " + name + " ", 0) == 0;
            }
        } else if (line.rfind("  ", 0) != 0) {
            keeping = false;
        }
        if (keeping) {
            out += line + "\n";
        }
    }
    return out;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Match, TheMatchClassesMatchTheGoldenDump) {
    const fs::path path = project / "classes.txt";
    ASSERT_EQ(fakeengine::write_class_dump(engine(), path.string()), "");
    const std::string dump =
        BlocksOf(ReadWhole(path),
                 {"GoController", "GoControllerUI", "GoLoader", "GoCore", "GoMenuLoading",
                  "GoMenuAuth", "GoPortal", "LaneGuide", "GoSpawner", "GoLevel", "GoEnemy"});
    const fs::path golden = fs::path(GD_TEST_DATA_DIR) / "golden" / "match_classes.txt";
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(golden, std::ios::binary) << dump;
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_EQ(dump, ReadWhole(golden));
}

} // namespace
} // namespace match_test
