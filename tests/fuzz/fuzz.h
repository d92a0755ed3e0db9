// What every fuzz target gives its driver besides its libFuzzer entry: starting inputs, a few
// tokens worth splicing in, and the one way a broken property ends the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

struct Seeds {
    // Valid inputs (made by the library's own writers, or read from files the project ships),
    // mutated by the driver; libFuzzer starts from the same set written out by the driver.
    std::vector<Bytes> inputs;
    // Pieces of the format the driver inserts whole: keywords, hostile numbers, headers.
    std::vector<Bytes> tokens;
};

// Defined by each target. `source_dir` is the repository, for the files it ships.
Seeds MakeSeeds(std::string_view source_dir);

// Ends the run on a broken property. Aborting lets libFuzzer and the driver alike keep the input.
[[noreturn]] inline void Fail(std::string_view what) {
    std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::abort();
}

inline void Check(bool holds, std::string_view what) {
    if (!holds) {
        Fail(what);
    }
}

// The decoders report bad input as error values: anything thrown past them is a fault.
template <typename Body>
void Guarded(Body&& body) {
    try {
        body();
    } catch (const std::exception& thrown) {
        Fail(std::string("a decoder threw: ") + thrown.what());
    } catch (...) {
        Fail("a decoder threw something that is not an exception");
    }
}

inline Bytes FromText(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One target over several readers: the first byte picks the reader, the rest is its text, so the
// mutations of one seed stay with the reader that seed was made for.
template <std::size_t Count>
void RunPicked(const std::array<void (*)(std::string_view), Count>& readers,
               std::span<const std::uint8_t> input) {
    if (input.empty()) {
        return;
    }
    Guarded([&] { readers[input[0] % Count](AsText(input.subspan(1))); });
}

} // namespace fuzz
