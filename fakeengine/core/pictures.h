// The stand-in's pictures: SubViewports drawn at the end of each frame as a digest of what they
// show, their textures and images, and PNG files written and read through libpng.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace fakeengine {

class Engine;

// One Image.save_png that wrote its file.
struct SavedImage {
    std::string path; // as given
    std::uint64_t digest = 0;
    std::int64_t frame = 0;
};

class Pictures {
public:
    explicit Pictures(Engine& engine);

    // Draws every SubViewport of the tree whose update mode allows it, in tree order.
    void draw_frame();
    // The FNV-1a 64 digest of what the viewport shows: class, name, scene file path,
    // visibility, text and range value of each visible node under it, in tree order.
    std::uint64_t subtree_digest(const Object& viewport) const;
    // The picture an object carries: a viewport's last drawing, a texture's or image's picture,
    // a button's icon, a texture rectangle's texture; nothing when it has none.
    std::optional<std::uint64_t> digest_of(const Object* object) const;
    // The one ViewportTexture of a viewport, made on first use and kept by the engine.
    Object* texture_of(Object& viewport);
    // A scene's own ViewportTexture shows the viewport its path named when it was instanced.
    void bind_texture(const Object& texture, const Object& viewport);
    // The viewport a ViewportTexture shows, or null.
    Object* viewport_of_texture(const Object& texture) const;

    // Called while an object is destroyed: a viewport lets its texture go.
    void release(Object* object);
    void shutdown();

    std::vector<SavedImage> saved;

private:
    struct ViewportState {
        std::optional<std::uint64_t> digest;
        std::uint64_t texture = 0;
    };
    Engine& engine_;
    std::unordered_map<std::uint64_t, ViewportState> viewports_;        // by viewport id
    std::unordered_map<std::uint64_t, std::uint64_t> texture_viewport_; // texture id -> viewport
};

// The RGBA8 pixels of a picture: a pure function of its digest and size.
std::vector<unsigned char> picture_pixels(std::uint64_t digest, std::int64_t width,
                                          std::int64_t height);
// A PNG file of the picture: fixed compression, no time chunk, the digest in a text chunk, so
// equal pictures give equal bytes.
std::vector<unsigned char> encode_png(std::uint64_t digest, std::int64_t width,
                                      std::int64_t height);
struct DecodedPng {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t digest = 0; // from the text chunk, else of the pixels
    std::vector<unsigned char> pixels;
};
// The picture in PNG bytes; nothing when they are no readable PNG.
std::optional<DecodedPng> decode_png(const std::vector<unsigned char>& bytes);

void install_picture_methods(Engine& engine);

} // namespace fakeengine
