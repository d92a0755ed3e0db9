// Deterministic inputs for the compression tests: game-like records and plain noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace compress_test {

// Spawn-style JSON records interleaved with little-endian float positions, as the game sends.
inline std::vector<std::byte> GameLikeData(std::size_t size, std::uint32_t seed = 7) {
    // The count must stay in step with the remainder by 6 that picks a kind below.
    static const char* const kinds[] = {"tower_laser", "tower_cannon", "enemy_walker",
                                        "enemy_flyer", "player",       "core"};
    std::mt19937 random(seed);
    std::vector<std::byte> data;
    // The loop stops only after a whole record, so the data can run past size; the spare 256 bytes
    // hold that last record and its float.
    data.reserve(size + 256);
    char record[256];
    while (data.size() < size) {
        // The ranges used keep a record well under 256 characters. That matters because snprintf
        // returns the full length even when it truncates, and the copy below trusts that number.
        const int length = std::snprintf(
            record, sizeof record, "{\"id\":%u,\"kind\":\"%s\",\"hp\":%u,\"pos\":[%.2f,%.2f,%.2f]}",
            static_cast<unsigned>(random() % 5000), kinds[random() % 6],
            static_cast<unsigned>(random() % 20) * 10, (random() % 2000) / 8.0, 0.0,
            (random() % 2000) / 8.0 - 100.0);
        for (int i = 0; i < length; ++i) {
            data.push_back(static_cast<std::byte>(record[i]));
        }
        // Only 64 different values, 0 to 31.5 in steps of 0.5, so the same four-byte patterns keep
        // coming back for the compressors to find.
        const float position = static_cast<float>(random() % 64) * 0.5f;
        const auto* bytes = reinterpret_cast<const std::byte*>(&position);
        data.insert(data.end(), bytes, bytes + sizeof position);
    }
    // Cuts the last record wherever size falls, so the result has exactly the requested length.
    data.resize(size);
    return data;
}

inline std::vector<std::byte> NoiseData(std::size_t size, std::uint32_t seed = 11) {
    std::mt19937 random(seed);
    std::vector<std::byte> data(size);
    for (std::byte& value : data) {
        // Keeps the low eight bits of one draw per byte.
        value = static_cast<std::byte>(random());
    }
    return data;
}

// Takes ints so that a test can mix hex numbers and characters in one list; only the low eight
// bits of each are kept.
inline std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> data;
    for (int value : values) {
        data.push_back(static_cast<std::byte>(value));
    }
    return data;
}

inline std::vector<std::byte> Text(std::string_view text) {
    std::vector<std::byte> data;
    for (char c : text) {
        data.push_back(static_cast<std::byte>(c));
    }
    return data;
}

} // namespace compress_test
