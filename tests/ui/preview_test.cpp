// Tower pictures from the picture cache: a texture of the picture when there is one, the null
// texture when not, and a bad id logged without any engine call on its path.
#include "../nodes/fixture.h"
#include "core/pictures.h"
#include "pkg/objects/objects.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class TowerPreview : public EngineFixture {
protected:
    // A PNG picture of the given size (an empty file, which is no PNG, for a zero size).
    void Picture(const std::string& name, std::uint8_t width, std::uint8_t height) {
        const fs::path folder = fs::path(session->engine().user_dir) / "previews" / "towers";
        fs::create_directories(folder);
        const std::vector<unsigned char> bytes = fakeengine::encode_png(1, width, height);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    pkg::logger::Logger Log() {
        return pkg::logger::NewNodeLog(
            "GoInventory", {nullptr, [this](std::string_view line) { lines.emplace_back(line); }});
    }

    std::vector<std::string> lines;
};

TEST_F(TowerPreview, ATextureOfTheCachedPicture) {
    Picture("TOWER1.png", 64, 32);
    pkg::logger::Logger log = Log();
    const gd::ImageTexture texture = pkg::objects::GetTowerPreview("TOWER1", log);
    ASSERT_FALSE(texture.is_null());
    EXPECT_EQ(texture.get_width(), 64);
    EXPECT_EQ(texture.get_height(), 32);
    // A new texture each call.
    const gd::ImageTexture again = pkg::objects::GetTowerPreview("TOWER1", log);
    EXPECT_NE(again.engine_pointer(), texture.engine_pointer());
    EXPECT_TRUE(lines.empty());
}

TEST_F(TowerPreview, NoPictureOrAnUnreadableOneGivesTheNullTexture) {
    Picture("BROKEN.png", 0, 0);
    pkg::logger::Logger log = Log();
    EXPECT_TRUE(pkg::objects::GetTowerPreview("MISSING", log).is_null());
    const std::size_t before = session->log().size();
    EXPECT_TRUE(pkg::objects::GetTowerPreview("BROKEN", log).is_null());
    // The unreadable one is the engine's own report; a missing one reports nothing.
    EXPECT_EQ(session->log().size(), before + 1);
    EXPECT_TRUE(lines.empty());
}

TEST_F(TowerPreview, AnIDThatCouldChangeThePathIsLoggedAndNeverLoaded) {
    Picture("x.png", 8, 8);
    pkg::logger::Logger log = Log();
    for (const char* bad : {"../towers/x", "x/../x", "", "x.png"}) {
        SCOPED_TRACE(bad);
        lines.clear();
        EXPECT_TRUE(pkg::objects::GetTowerPreview(bad, log).is_null());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("GetTowerPreview"), std::string::npos);
        EXPECT_NE(lines[0].find("ERROR"), std::string::npos);
    }
    EXPECT_TRUE(session->log().empty());
}

} // namespace
