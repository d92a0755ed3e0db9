// libFuzzer entry over the value reader, built by hand (not part of the CMake suite):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I src \
//     -include tests/variant/fuzz/source_location_shim.h \
//     tests/variant/fuzz/encoding.cc src/variant/*.cpp src/variant/{Angle,Basis}/*.cpp \
//     src/variant/encoding/encoding.cpp -o /tmp/encoding_fuzz
#include "variant/encoding/encoding.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        auto decoded = gd::encoding::Decode(bytes);
        auto sized = gd::encoding::UnmarshalSize(bytes);
        if (decoded.ok()) {
            // A value read must report a size within the data (a final text's padding aside)...
            if (decoded.value().size > size + 3) {
                std::abort();
            }
            // ...and print, and write back out when it is of a writable type.
            (void)decoded.value().value.String();
            auto again = gd::encoding::Marshal(decoded.value().value);
            if (again.ok()) {
                auto reread = gd::encoding::Decode(again.value());
                if (!reread.ok() || reread.value().size != again.value().size()) {
                    std::abort();
                }
            }
        }
        (void)sized;
    } catch (...) {
        std::abort(); // the reader reports errors as results, never by throwing
    }
    return 0;
}
