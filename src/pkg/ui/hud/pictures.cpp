// The belt's tower pictures: file times asked of the engine, textures made from the files.
#include "pkg/ui/hud/pictures.h"

#include "classdb/FileAccess/FileAccess.h"
#include "classdb/Image/Image.h"
#include "pkg/objects/paths.h"

namespace pkg::ui::hud {

// Keeps one entry per tower, holding the path, the file time last seen and the id of the texture
// made from it. `Get` and `Reload` both run through `picture`, which takes its entry from `find`,
// decides whether the old texture still serves and otherwise decodes the file in `read`. `find`
// also marks the entry as used, and `ForgetUnused` sweeps by that mark.
TowerPictures::Entry* TowerPictures::find(const ids::TowerID& towerID, logger::Logger& log) {
    auto found = entries.find(towerID);
    if (found == entries.end()) {
        const gd::Result<std::string> path = objects::TowerPreviewPath(towerID);
        if (!path) {
            log.Err("GetTowerPreview", path.error());
            return nullptr;
        }
        Entry entry;
        entry.path = gd::String::Unicode(path.value());
        found = entries.emplace(towerID, std::move(entry)).first;
    }
    found->second.used = true;
    return &found->second;
}

// Clears the old result before decoding, so a file that fails to load leaves its time with
// `readable` false, and `Get` does not decode it again until that time changes.
TowerPictures::Picture TowerPictures::read(Entry& entry, std::uint64_t modified) {
    entry.modified = modified;
    entry.readable = false;
    entry.texture = {};
    const gd::Image image = gd::Image::load_from_file(entry.path);
    if (image.is_null()) {
        return {};
    }
    const gd::ImageTexture texture = gd::ImageTexture::create_from_image(image);
    if (texture.is_null()) {
        return {};
    }
    entry.readable = true;
    entry.texture = gd::ID<gd::ImageTexture>(texture);
    return {texture, entry.texture};
}

TowerPictures::Picture TowerPictures::picture(const ids::TowerID& towerID, logger::Logger& log,
                                              std::optional<std::uint64_t> frame) {
    Entry* entry = find(towerID, log);
    if (entry == nullptr) {
        return {};
    }
    const bool reuse = frame.has_value();
    // `reuse` is needed here: after one `Reload`, `checked` is empty, and two empty optionals
    // compare equal, so a second `Reload` would be answered from the cache.
    if (reuse && entry->checked == frame && (!entry->readable || entry->texture.value != 0)) {
        return {{}, entry->readable ? entry->texture : gd::ID<gd::ImageTexture>{}};
    }
    // `Reload` stores none here, so a `Get` later in the same frame asks for the file time again.
    entry->checked = frame;
    // The engine logs an error when asked the time of a file that is not there.
    if (!gd::FileAccess::file_exists(entry->path)) {
        entry->modified = 0;
        entry->readable = false;
        entry->texture = {};
        return {};
    }
    const std::uint64_t modified = gd::FileAccess::get_modified_time(entry->path);
    // Time 0 never matches, since it is also the value of a fresh entry and of a missing file.
    if (reuse && modified != 0 && modified == entry->modified) {
        if (!entry->readable) {
            return {};
        }
        if (auto [texture, alive] = entry->texture.Instance(); alive) {
            return {texture, entry->texture};
        }
    }
    return read(*entry, modified);
}

TowerPictures::Picture TowerPictures::Get(const ids::TowerID& towerID, logger::Logger& log,
                                          std::uint64_t frame) {
    return picture(towerID, log, frame);
}

TowerPictures::Picture TowerPictures::Reload(const ids::TowerID& towerID, logger::Logger& log) {
    return picture(towerID, log, std::nullopt);
}

// An entry outlives the first call after its use and goes at the next one, unless `find` marked it
// again in between.
void TowerPictures::ForgetUnused() {
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (!entry->second.used) {
            entry = entries.erase(entry);
        } else {
            entry->second.used = false;
            ++entry;
        }
    }
}

} // namespace pkg::ui::hud
