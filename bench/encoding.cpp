// Encoding and decoding a 1 KiB mixed record against a memcpy of its bytes.
#include "variant/encoding/encoding.h"

#include "ratio.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// Numbers, vectors, a transform, texts and packed lists: 1032 bytes encoded.
std::vector<gd::Any> MixedRecord() {
    // Ends up with 54 fields: 16 rounds of three, then six single ones.
    std::vector<gd::Any> fields;
    for (int index = 0; index < 16; ++index) {
        // The explicit std::int32_t fixes the type the Any is made from, just as the cast to float
        // does on the next line.
        fields.push_back(gd::Any::New(std::int32_t{index * 7}));
        fields.push_back(gd::Any::New(static_cast<float>(index) * 0.5f));
        fields.push_back(gd::Any::New(gd::Vector3{1.0f * index, 2, 3}));
    }
    fields.push_back(gd::Any::New(gd::Transform3D::Identity));
    // Widened before the shift, since 1 << 40 would overflow an int. The value does not fit in 32
    // bits, so it needs the full 64-bit form.
    fields.push_back(gd::Any::New(std::int64_t{1} << 40));
    fields.push_back(gd::Any::New("tower-head-laser"));
    fields.push_back(gd::Any::New("enemy-spawn-portal-west"));
    // The two lists carry 64 * 4 = 256 and 32 * 4 = 128 bytes of elements, over a third of the
    // encoded record.
    fields.push_back(gd::Any::New(std::vector<float>(64, 0.25f)));
    fields.push_back(gd::Any::New(std::vector<std::int32_t>(32, -3)));
    return fields;
}

// MarshalTo appends, so after the last field the buffer's length is the size of the whole record.
// Measuring it lets BM_Memcpy follow any change to MixedRecord.
std::size_t EncodedSize(const std::vector<gd::Any>& fields) {
    std::vector<std::uint8_t> out;
    for (const gd::Any& field : fields) {
        (void)gd::encoding::MarshalTo(field, out);
    }
    return out.size();
}

void BM_EncodeDecode(benchmark::State& state) {
    const std::vector<gd::Any> fields = MixedRecord();
    std::vector<std::uint8_t> out;
    // Room for about twice the record. clear() keeps the capacity, so the timed passes do not
    // reallocate the output buffer.
    out.reserve(2048);
    for (auto _ : state) {
        // Needed because MarshalTo appends: without it each pass would also decode everything
        // written by the passes before.
        out.clear();
        for (const gd::Any& field : fields) {
            if (!gd::encoding::MarshalTo(field, out).ok()) {
                state.SkipWithError("encode failed");
                return;
            }
        }
        // A view into out, valid only while out is not changed, so decoding starts after the last
        // field is written.
        std::span<const std::uint8_t> rest(out);
        while (!rest.empty()) {
            auto decoded = gd::encoding::Decode(rest);
            if (!decoded.ok()) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(decoded.value().value);
            // Each decode reports how many bytes it used, and the view moves on by that amount. If
            // the first value took 8 of 1032 bytes, 1024 would remain. The loop ends when nothing
            // is left, so no field count is stored.
            rest = rest.subspan(decoded.value().size);
        }
    }
    // out still holds the last pass's record, so its size is the bytes per iteration. One encode
    // and decode together count those bytes once, as one copy does in BM_Memcpy.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_EncodeDecode);

void BM_Memcpy(benchmark::State& state) {
    // Worked out before the loop, so neither the record nor its encoding adds to the copy's time.
    const std::size_t size = EncodedSize(MixedRecord());
    std::vector<std::uint8_t> source(size, 7);
    std::vector<std::uint8_t> target(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        std::memcpy(target.data(), source.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Memcpy);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"encode_decode_over_memcpy", "BM_EncodeDecode", "BM_Memcpy"}});
}
