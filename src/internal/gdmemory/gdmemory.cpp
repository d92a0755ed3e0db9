// Copies between library and engine memory through the engine's memory operations.
#include "internal/gdmemory/gdmemory.h"

#include "internal/gdextension/host.h"

#include <cstring>

namespace gd::gdmemory {

namespace {

// Copies the bytes out because `source` may not be aligned for Word, which a direct cast and read
// would require.
template <typename Word>
Word ReadWord(const std::uint8_t* source) noexcept {
    Word word;
    std::memcpy(&word, source, sizeof word);
    return word;
}
} // namespace

// A zero destination fails even when count is 0, while a null source is accepted if there is
// nothing to copy.
std::uintptr_t CopyIntoEngine(std::size_t count, const void* source, std::uintptr_t destination) {
    if (destination == 0) {
        Fail("nil pointer dereference");
    }
    if (count > 0 && source == nullptr) {
        Fail("nil pointer dereference");
    }
    const auto& edit = gdextension::Host.Memory.Edit;
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    std::size_t offset = 0;
    // Each pass takes the widest write that still fits, so nothing past count is touched: 15 bytes
    // go as 8, 4, 2 and 1 at offsets 0, 8, 12 and 14.
    while (offset < count) {
        void* at = reinterpret_cast<void*>(destination + offset);
        const std::size_t left = count - offset;
        if (left >= 8) {
            edit.Uint64(at, ReadWord<std::uint64_t>(bytes + offset));
            offset += 8;
        } else if (left >= 4) {
            edit.Uint32(at, ReadWord<std::uint32_t>(bytes + offset));
            offset += 4;
        } else if (left >= 2) {
            edit.Uint16(at, ReadWord<std::uint16_t>(bytes + offset));
            offset += 2;
        } else {
            edit.Byte(at, bytes[offset]);
            offset += 1;
        }
    }
    return destination;
}

// The buffer's size alone sets how much is read, so the caller must know the engine block is at
// least that long. A zero address fails even for an empty buffer.
void CopyFromEngine(std::uintptr_t address, std::span<std::uint8_t> buffer) {
    if (address == 0) {
        Fail("nil pointer dereference");
    }
    const auto& load = gdextension::Host.Memory.Load;
    std::size_t offset = 0;
    while (offset < buffer.size()) {
        const void* at = reinterpret_cast<const void*>(address + offset);
        const std::size_t left = buffer.size() - offset;
        // The widest read is 4 bytes, so an 8-byte AudioFrame takes two reads here but a single
        // write in CopyIntoEngine.
        if (left > 3) {
            const std::uint32_t word = load.Uint32(at);
            std::memcpy(buffer.data() + offset, &word, 4);
            offset += 4;
        } else if (left >= 2) {
            const std::uint16_t word = load.Uint16(at);
            std::memcpy(buffer.data() + offset, &word, 2);
            offset += 2;
        } else {
            buffer[offset] = load.Byte(at);
            offset += 1;
        }
    }
}

void CopyBufferToLibrary(std::uintptr_t address, std::span<std::uint8_t> buffer) {
    CopyFromEngine(address, buffer);
    // Must follow the copy, which still reads the block; the caller must not use `address`
    // afterwards.
    gdextension::Host.Memory.Free(reinterpret_cast<void*>(address));
}

} // namespace gd::gdmemory
