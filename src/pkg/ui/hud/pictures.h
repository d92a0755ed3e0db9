// The belt's tower pictures, kept by tower id and the picture file's time.
#pragma once

#include "classdb/ImageTexture/ImageTexture.h"
#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace pkg::ui::hud {

// Every tower table the player's store reports rebuilds the belt; reading and decoding six
// picture files each time would cost far more than the table itself. A texture is made again
// only when its file's time changed or nothing holds the texture any more: the cache keeps the
// texture's object id, not the texture, so a picture no button shows is freed as usual.
class TowerPictures {
public:
    struct Picture {
        gd::ImageTexture texture; // null when there is none
        gd::ID<gd::ImageTexture> id;
    };

    // The picture of `towerID`, or null when its file is missing or does not load. An id that
    // could change the path is logged through `log` under "GetTowerPreview" and read from nowhere.
    Picture Get(const ids::TowerID& towerID, logger::Logger& log);
    // The picture read from its file whatever the time says: the renderer announces a new picture,
    // and it may carry the same second as the one it replaced.
    Picture Reload(const ids::TowerID& towerID, logger::Logger& log);
    // Forgets the towers not asked for since the last call, so the cache holds what the belt
    // shows, not every tower a table ever named.
    void ForgetUnused();

    std::size_t Size() const noexcept { return entries.size(); }

private:
    struct Entry {
        nodes::Value path; // the picture's "user://" path as an engine String
        std::uint64_t modified = 0;
        bool readable = false; // the file of that time gave a picture
        gd::ID<gd::ImageTexture> texture;
        bool used = false;
    };

    Entry* find(const ids::TowerID& towerID, logger::Logger& log);
    Picture picture(const ids::TowerID& towerID, logger::Logger& log, bool reuse);
    static Picture read(Entry& entry, std::uint64_t modified);

    std::map<ids::TowerID, Entry, std::less<>> entries;
};

} // namespace pkg::ui::hud
