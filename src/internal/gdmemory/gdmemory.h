// Engine-owned memory handed to a callback: reads and writes go through the engine's memory
// operations. The typed arrays over it, which refuse access anywhere but inside the callback it
// was lent to, are in view.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gd::gdmemory {

// The engine's stereo audio frame.
struct AudioFrame {
    float Left;
    float Right;
};
static_assert(sizeof(AudioFrame) == 8);

// Copies bytes into engine memory (8, 4, 2, then 1 at a time) and returns the destination.
std::uintptr_t CopyIntoEngine(std::size_t count, const void* source, std::uintptr_t destination);

// Fills the buffer from engine memory (4, 2, then 1 at a time), then releases the engine block.
void CopyBufferToLibrary(std::uintptr_t address, std::span<std::uint8_t> buffer);

// Reads bytes out of engine memory without releasing it.
void CopyFromEngine(std::uintptr_t address, std::span<std::uint8_t> buffer);

} // namespace gd::gdmemory
