// zlib-backed deflate and gzip: whole-buffer compression, bounded and fault-reporting inflation.
#include "internal/compress/zlib_stream.h"

#include "internal/base/abort.h"

#include <algorithm>
#include <climits>
#include <string>
#include <zlib.h>

namespace gd::compress {
namespace {

int WindowBits(Framing framing) noexcept {
    return framing == Framing::Gzip ? 15 + 16 : -15;
}

// zlib counts in uInt; larger buffers are fed in pieces.
constexpr std::size_t MaxPiece = UINT_MAX;

uInt Piece(std::size_t remaining) noexcept {
    return static_cast<uInt>(std::min(remaining, MaxPiece));
}

Bytef* Writable(const std::byte* data) noexcept {
    // zlib's input pointer is not const-qualified but is only read.
    return reinterpret_cast<Bytef*>(const_cast<std::byte*>(data));
}

// One call of the codec over what is left of the input, into what is left of the output; the
// counts move on by what it took and gave.
template <typename Code>
int Step(z_stream& stream, std::span<const std::byte> input, std::size_t& read,
         std::vector<std::byte>& output, std::size_t& written, Code code) {
    stream.next_in = Writable(input.data() + read);
    stream.avail_in = Piece(input.size() - read);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
    stream.avail_out = Piece(output.size() - written);
    const uInt in_before = stream.avail_in;
    const uInt out_before = stream.avail_out;
    const int status = code(stream);
    read += in_before - stream.avail_in;
    written += out_before - stream.avail_out;
    return status;
}

} // namespace

std::vector<std::byte> Deflate(std::span<const std::byte> input, Framing framing, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, WindowBits(framing), 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        Fail("deflate: cannot start compressor");
    }
    std::vector<std::byte> output(deflateBound(&stream, static_cast<uLong>(input.size())) + 64);
    std::size_t read = 0;
    std::size_t written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (written == output.size()) {
            output.resize(output.size() * 2);
        }
        status = Step(stream, input, read, output, written, [&](z_stream& open) {
            const bool last = input.size() - read == open.avail_in;
            return deflate(&open, last ? Z_FINISH : Z_NO_FLUSH);
        });
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            Fail("deflate: compressor failed");
        }
    }
    deflateEnd(&stream);
    output.resize(written);
    return output;
}

Result<std::vector<std::byte>> Inflate(std::span<const std::byte> input, Framing framing,
                                       std::size_t limit) {
    std::vector<std::byte> output;
    if (limit == 0) {
        return output;
    }
    if (framing == Framing::Gzip &&
        (input.size() < 2 || input[0] != std::byte{0x1f} || input[1] != std::byte{0x8b})) {
        return Error("gzip: data does not start with a gzip header");
    }
    z_stream stream{};
    if (inflateInit2(&stream, WindowBits(framing)) != Z_OK) {
        return Error("inflate: cannot start decompressor");
    }
    // Start near what the data is likely to expand to and grow by doubling up to the limit.
    output.resize(std::min(limit, std::max<std::size_t>(4096, input.size() * 4)));
    std::size_t read = 0;
    std::size_t written = 0;
    std::string fault;
    for (;;) {
        if (written == output.size()) {
            if (written == limit) {
                break; // the caller asked for no more
            }
            output.resize(std::min(limit, output.size() * 2));
        }
        const int status = Step(stream, input, read, output, written,
                                [](z_stream& open) { return inflate(&open, Z_NO_FLUSH); });
        if (status == Z_STREAM_END) {
            // Gzip members may follow one another; anything after a raw stream is not ours.
            if (framing == Framing::Gzip && read < input.size()) {
                inflateReset(&stream);
                continue;
            }
            break;
        }
        if (status == Z_DATA_ERROR) {
            fault = std::string("inflate: corrupt data: ") +
                    (stream.msg != nullptr ? stream.msg : "unreadable stream");
            break;
        }
        if (status == Z_MEM_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
            fault = "inflate: decompressor failed";
            break;
        }
        if (read == input.size() && stream.avail_out != 0) {
            fault = "inflate: data is cut short before the end of the stream";
            break;
        }
    }
    inflateEnd(&stream);
    if (!fault.empty()) {
        return Error(fault + " (after " + std::to_string(written) + " bytes)");
    }
    output.resize(written);
    return output;
}

} // namespace gd::compress
