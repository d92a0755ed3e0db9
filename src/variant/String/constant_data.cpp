// The read-only ranges of the library's own module, read once from the loader's view of it: the
// program headers of the ELF object on Linux, the section table of the PE image on Windows.
#include "variant/String/constant_data.h"

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <link.h>
#endif

namespace gd::String {
namespace {

struct Segment {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// A module has a handful of read-only segments or sections; any beyond these are left out,
// which only means text in them is copied.
struct ReadOnlySegments {
    static constexpr std::size_t kCapacity = 16;
    Segment segments[kCapacity];
    std::size_t count = 0;
    Segment hull{};
    // Set when no writable part of the module lies between the read-only ones: the hull alone
    // then answers, the gaps being reserved for the module and mapped to nothing else.
    bool solid = false;

    void Add(std::uintptr_t start, std::uintptr_t end) noexcept {
        if (start >= end || count == kCapacity) {
            return;
        }
        segments[count++] = {start, end};
        if (hull.start == 0 || start < hull.start) {
            hull.start = start;
        }
        if (end > hull.end) {
            hull.end = end;
        }
    }

    void Writable(std::uintptr_t start, std::uintptr_t end) noexcept {
        if (start < hull.end && end > hull.start) {
            solid = false;
        }
    }

    bool Contains(std::uintptr_t address) const noexcept {
        if (address < hull.start || address >= hull.end) {
            return false;
        }
        if (solid) {
            return true;
        }
        for (std::size_t index = 0; index < count; ++index) {
            if (address >= segments[index].start && address < segments[index].end) {
                return true;
            }
        }
        return false;
    }
};

// Lies in this module's read-only data itself, so it finds the module.
constexpr char kModuleAnchor[] = "constant data anchor";

#ifdef _WIN32

ReadOnlySegments ReadRanges() noexcept {
    ReadOnlySegments found;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            kModuleAnchor, &module) ||
        module == nullptr) {
        return found;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return found;
    }
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) {
        return found;
    }
    const IMAGE_SECTION_HEADER* const sections = IMAGE_FIRST_SECTION(headers);
    const WORD count = headers->FileHeader.NumberOfSections;
    for (WORD index = 0; index < count; ++index) {
        const DWORD flags = sections[index].Characteristics;
        if ((flags & IMAGE_SCN_MEM_READ) != 0 && (flags & IMAGE_SCN_MEM_WRITE) == 0) {
            const std::uintptr_t start = base + sections[index].VirtualAddress;
            found.Add(start, start + sections[index].Misc.VirtualSize);
        }
    }
    found.solid = found.count > 0;
    for (WORD index = 0; index < count; ++index) {
        if ((sections[index].Characteristics & IMAGE_SCN_MEM_WRITE) != 0) {
            const std::uintptr_t start = base + sections[index].VirtualAddress;
            found.Writable(start, start + sections[index].Misc.VirtualSize);
        }
    }
    return found;
}

#else

int CollectModule(dl_phdr_info* info, std::size_t, void* data) noexcept {
    auto& found = *static_cast<ReadOnlySegments*>(data);
    const auto anchor = reinterpret_cast<std::uintptr_t>(kModuleAnchor);
    bool holdsAnchor = false;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && anchor >= start && anchor < start + segment.p_memsz) {
            holdsAnchor = true;
        }
    }
    if (!holdsAnchor) {
        return 0;
    }
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) == 0) {
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            found.Add(start, start + segment.p_memsz);
        }
    }
    found.solid = found.count > 0;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) != 0) {
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            found.Writable(start, start + segment.p_memsz);
        }
    }
    return 1;
}

ReadOnlySegments ReadRanges() noexcept {
    ReadOnlySegments found;
    dl_iterate_phdr(&CollectModule, &found);
    return found;
}

#endif

} // namespace

bool InConstantData(const void* address) noexcept {
    // The module is mapped once and stays so: reading its layout once is enough.
    static const ReadOnlySegments ranges = ReadRanges();
    return ranges.Contains(reinterpret_cast<std::uintptr_t>(address));
}

} // namespace gd::String
