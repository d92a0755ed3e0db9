// The belt's tower pictures, kept by tower id and the picture file's time.
#pragma once

#include "classdb/ImageTexture/ImageTexture.h"
#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace pkg::ui::hud {

// Every tower table the player's store reports rebuilds the belt; reading and decoding six
// picture files each time would cost far more than the table itself. A texture is made again
// only when its file's time changed or nothing holds the texture any more: the cache keeps the
// texture's object id, not the texture, so a picture no button shows is freed as usual.
class TowerPictures {
public:
    struct Picture {
        // Null when there is none, and from Get also when it is the texture this frame already
        // handed out: `id` names it, and the caller resolves it only if it needs the texture.
        gd::ImageTexture texture;
        gd::ID<gd::ImageTexture> id; // empty when there is no picture
    };

    // The picture of `towerID`, or null when its file is missing or does not load. An id that
    // could change the path is logged through `log` under "GetTowerPreview" and read from nowhere.
    // The file's time is asked once per engine frame (`frame`): tables that arrive within one
    // frame share the answer, and a picture written meanwhile comes with the renderer's
    // check_preview, which reloads.
    Picture Get(const ids::TowerID& towerID, logger::Logger& log, std::uint64_t frame);
    // The picture read from its file whatever the time says: the renderer announces a new picture,
    // and it may carry the same second as the one it replaced.
    Picture Reload(const ids::TowerID& towerID, logger::Logger& log);
    // Forgets the towers not asked for since the last call, so the cache holds what the belt
    // shows, not every tower a table ever named.
    void ForgetUnused();

    std::size_t Size() const noexcept { return entries.size(); }

private:
    struct Entry {
        gd::String::Unicode path; // the picture's "user://" path
        std::uint64_t modified = 0;
        bool readable = false; // the file of that time gave a picture
        gd::ID<gd::ImageTexture> texture;
        bool used = false;
        // The engine frame whose file time `modified` and `readable` describe; none when they
        // must be asked again.
        std::optional<std::uint64_t> checked;
    };

    Entry* find(const ids::TowerID& towerID, logger::Logger& log);
    // `frame` is the engine frame asking, none for a read that must go to the file.
    Picture picture(const ids::TowerID& towerID, logger::Logger& log,
                    std::optional<std::uint64_t> frame);
    static Picture read(Entry& entry, std::uint64_t modified);

    std::map<ids::TowerID, Entry, std::less<>> entries;
};

} // namespace pkg::ui::hud
