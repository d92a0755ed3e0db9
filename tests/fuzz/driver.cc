// Runs a fuzz target without libFuzzer: its seeds and the given inputs as they are, then random
// inputs and mutations of them, all from one seed, so a run is the same every time and on every
// machine. A failure leaves the input that caused it in a file named on standard error.
//
//   fuzz_NAME [--inputs N] [--seed S] [--max-size BYTES] [--write-corpus DIR] [FILE|DIR...]
#include "fuzz/fuzz.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with the macro tested above, Clang through __has_feature. That
// test is nested because a preprocessor without __has_feature could not parse the call on one line
// with defined().
#define GD_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GD_FUZZ_SANITIZED 1
#endif
#endif
#if defined(GD_FUZZ_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

// The target linked with this driver defines it. C linkage keeps the plain name that libFuzzer
// calls as well.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using fuzz::Bytes;

// The input being run, for the failure handlers, which may only make system calls.
const Bytes* current = nullptr;
// Filled once by main before the handlers are set, because a signal handler must not build
// strings. An empty path makes SaveCurrent do nothing.
char failurePath[4096] = {};

void SaveCurrent() {
    if (current == nullptr || failurePath[0] == '\0') {
        return;
    }
    const int file = ::open(failurePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) {
        std::size_t written = 0;
        // One write may take fewer bytes than asked, so the loop goes on from where the last one
        // stopped. An error or no progress ends it and keeps what was saved so far.
        while (written < current->size()) {
            const ssize_t step =
                ::write(file, current->data() + written, current->size() - written);
            if (step <= 0) {
                break;
            }
            written += static_cast<std::size_t>(step);
        }
        ::close(file);
    }
    // printf must not be called in a signal handler, so the note goes out in raw writes. The !
    // keeps GCC from warning about an unused result, which a cast to void alone does not.
    constexpr std::string_view kNote = "fuzz: the failing input is in ";
    (void)!::write(STDERR_FILENO, kNote.data(), kNote.size());
    (void)!::write(STDERR_FILENO, failurePath, std::strlen(failurePath));
    (void)!::write(STDERR_FILENO, "\n", 1);
}

// A broken property gets here through fuzz::Fail, whose abort raises SIGABRT. The default action
// is restored before raising again, so the process ends with the original signal instead of
// returning to this handler.
void OnSignal(int number) {
    SaveCurrent();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

// The handlers read the input through a pointer, not a copy, so it must stay alive and unchanged
// until the target returns. Clearing the pointer afterwards keeps a failure between runs from
// saving bytes that did not cause it.
void Run(const Bytes& input) {
    current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    current = nullptr;
}

bool ReadFile(const std::filesystem::path& path, Bytes& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    // istreambuf_iterator hands over the raw bytes, where istream_iterator would skip whitespace.
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Inputs given on the command line: files, and every file of a folder in name order.
bool ReadInputs(const std::vector<std::string>& names, std::vector<Bytes>& out) {
    for (const std::string& name : names) {
        std::vector<std::filesystem::path> paths;
        // A name that does not exist is no directory either, so it goes on to ReadFile and is
        // reported there.
        if (std::filesystem::is_directory(name)) {
            for (const auto& entry : std::filesystem::directory_iterator(name)) {
                if (entry.is_regular_file()) {
                    paths.push_back(entry.path());
                }
            }
            // Folder iteration has no fixed order, and the mutator picks inputs by index, so an
            // unsorted list could change the whole run for the same seed.
            std::sort(paths.begin(), paths.end());
        } else {
            paths.emplace_back(name);
        }
        for (const auto& path : paths) {
            Bytes bytes;
            if (!ReadFile(path, bytes)) {
                std::fprintf(stderr, "fuzz: cannot read %s\n", path.c_str());
                return false;
            }
            out.push_back(std::move(bytes));
        }
    }
    return true;
}

class Mutator {
public:
    // The pool and the tokens are held by reference: both must outlive the mutator and must not
    // change while it is in use.
    Mutator(std::uint32_t seed, std::size_t maxSize, const std::vector<Bytes>& pool,
            const std::vector<Bytes>& tokens)
        : random_(seed), maxSize_(maxSize), pool_(pool), tokens_(tokens) {}

    Bytes Next() {
        // Of 16 choices, 0 gives random bytes, 1 a row of tokens, 2 to 4 edit the previous mutant
        // and the rest edit a pool input. Without tokens, 1 joins 2 to 4. An empty pool always
        // gives random bytes, so Mutate and Piece can count on an input to pick.
        const std::uint32_t choice = Below(16);
        Bytes data;
        if (choice == 0 || pool_.empty()) {
            data = RandomBytes();
        } else if (choice == 1 && !tokens_.empty()) {
            data = RandomTokens();
        } else {
            // Now and then mutations are stacked on the previous mutant, to reach further.
            data = (choice < 5 && !last_.empty()) ? last_ : pool_[Below(pool_.size())];
            // Half the time one or two edits, otherwise one to eight.
            const std::uint32_t edits = 1 + Below(Below(2) == 0 ? 2 : 8);
            for (std::uint32_t edit = 0; edit < edits; ++edit) {
                Mutate(data);
            }
        }
        // Edits and tokens can grow the data past the limit, so it is cut here, before it is kept
        // as the base for later mutants.
        if (data.size() > maxSize_) {
            data.resize(maxSize_);
        }
        last_ = data;
        return data;
    }

private:
    // A plain remainder is used because the standard fixes the numbers of mt19937 but not those of
    // its distributions. A bound of 0 gives 0 without drawing a number.
    std::uint32_t Below(std::size_t bound) {
        return bound == 0 ? 0 : static_cast<std::uint32_t>(random_() % bound);
    }

    Bytes RandomBytes() {
        // Half of the inputs are at most 16 bytes long, the others anything up to the limit.
        const std::size_t size = Below(2) == 0 ? Below(17) : Below(maxSize_ + 1);
        Bytes data(size);
        for (auto& byte : data) {
            byte = static_cast<std::uint8_t>(random_());
        }
        return data;
    }

    Bytes RandomTokens() {
        Bytes data;
        const std::uint32_t count = 1 + Below(24);
        for (std::uint32_t index = 0; index < count; ++index) {
            const Bytes& token = tokens_[Below(tokens_.size())];
            data.insert(data.end(), token.begin(), token.end());
        }
        return data;
    }

    // A piece of another input of the pool.
    Bytes Piece() {
        const Bytes& other = pool_[Below(pool_.size())];
        if (other.empty()) {
            return {};
        }
        const std::size_t from = Below(other.size());
        // At least one byte and at most 64, never past the end: with 10 bytes and from 8, the size
        // is 1 or 2.
        const std::size_t size = 1 + Below(std::min<std::size_t>(other.size() - from, 64));
        return Bytes(other.begin() + static_cast<std::ptrdiff_t>(from),
                     other.begin() + static_cast<std::ptrdiff_t>(from + size));
    }

    void Mutate(Bytes& data) {
        static constexpr std::array<std::uint8_t, 6> kBytes = {0, 1, 0x7f, 0x80, 0xfe, 0xff};
        static constexpr std::array<std::uint32_t, 7> kWords = {
            0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x10000u, 0x3fffffffu};
        // The position may equal the size, so that insertions can append. The cases that overwrite
        // check for it, and empty data always gives 0.
        const std::size_t at = Below(data.size() + 1);
        const auto where = data.begin() + static_cast<std::ptrdiff_t>(at);
        switch (Below(11)) {
        case 0: // flip a bit
            if (at < data.size()) {
                data[at] ^= static_cast<std::uint8_t>(1U << Below(8));
            }
            break;
        case 1: // any byte
            if (at < data.size()) {
                data[at] = static_cast<std::uint8_t>(random_());
            }
            break;
        case 2: // a byte at an edge of its range
            if (at < data.size()) {
                data[at] = kBytes[Below(kBytes.size())];
            }
            break;
        case 3: // a count, length or size word at an edge, little-endian
            if (at + 4 <= data.size()) {
                // The last bit is flipped half the time, which adds the neighbours of the edges:
                // 0x7fffffff also gives 0x7ffffffe, and 0x80000000 also gives 0x80000001.
                const std::uint32_t word = kWords[Below(kWords.size())] ^ Below(2);
                for (int shift = 0; shift < 4; ++shift) {
                    data[at + static_cast<std::size_t>(shift)] =
                        static_cast<std::uint8_t>(word >> (8 * shift));
                }
            }
            break;
        case 4: { // insert random bytes
            const std::uint32_t count = 1 + Below(8);
            for (std::uint32_t index = 0; index < count; ++index) {
                // The iterator is made anew each time because an insertion may reallocate the data
                // and leave the old one dangling.
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(at),
                            static_cast<std::uint8_t>(random_()));
            }
            break;
        }
        case 5: { // erase a run
            const std::size_t count = std::min<std::size_t>(data.size() - at, 1 + Below(16));
            data.erase(where, where + static_cast<std::ptrdiff_t>(count));
            break;
        }
        case 6: { // repeat a run in place
            const std::size_t count = std::min<std::size_t>(data.size() - at, 1 + Below(32));
            // The run is copied first, since a vector cannot insert a range of its own elements.
            const Bytes run(where, where + static_cast<std::ptrdiff_t>(count));
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        case 7: { // splice in a piece of another input
            const Bytes piece = Piece();
            data.insert(where, piece.begin(), piece.end());
            break;
        }
        case 8: { // overwrite with a piece of another input
            const Bytes piece = Piece();
            for (std::size_t index = 0; index < piece.size() && at + index < data.size(); ++index) {
                data[at + index] = piece[index];
            }
            break;
        }
        case 9: // cut short
            data.resize(at);
            break;
        default: // insert a token of the format
            if (!tokens_.empty()) {
                const Bytes& token = tokens_[Below(tokens_.size())];
                data.insert(where, token.begin(), token.end());
            }
            break;
        }
    }

    std::mt19937 random_;
    std::size_t maxSize_;
    const std::vector<Bytes>& pool_;
    const std::vector<Bytes>& tokens_;
    Bytes last_;
};

bool WriteCorpus(const std::string& folder, const std::vector<Bytes>& inputs) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        char name[32];
        // The padded number keeps name order equal to pool order up to 9999, so ReadInputs loads
        // the folder in the same order.
        std::snprintf(name, sizeof name, "seed-%04zu", index);
        std::ofstream file(std::filesystem::path(folder) / name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(inputs[index].data()),
                   static_cast<std::streamsize>(inputs[index].size()));
        // A failed open also leaves the stream in a failed state, so this test covers it too.
        if (!file) {
            std::fprintf(stderr, "fuzz: cannot write %s/%s\n", folder.c_str(), name);
            return false;
        }
    }
    return true;
}

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--inputs N] [--seed S] [--max-size BYTES] [--write-corpus DIR] "
                 "[FILE|DIR...]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t inputs = 10000;
    std::uint32_t seed = 1;
    std::size_t maxSize = 4096;
    std::string corpusOut;
    std::vector<std::string> given;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // An option that comes last without its value matches none of the valued branches and ends
        // in the usage message.
        const bool valued = index + 1 < argc;
        if (argument == "--inputs" && valued) {
            inputs = std::strtoull(argv[++index], nullptr, 10);
        } else if (argument == "--seed" && valued) {
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++index], nullptr, 10));
        } else if (argument == "--max-size" && valued) {
            maxSize = std::strtoull(argv[++index], nullptr, 10);
        } else if (argument == "--write-corpus" && valued) {
            corpusOut = argv[++index];
        } else if (argument.starts_with("--")) {
            return Usage(argv[0]);
        } else {
            given.emplace_back(argument);
        }
    }

    const std::string program = std::filesystem::path(argv[0]).filename().string();
    std::snprintf(failurePath, sizeof failurePath, "%s/%s-failure.bin",
                  std::filesystem::current_path().c_str(), program.c_str());
    ::unlink(failurePath); // a file left by an earlier run would name the wrong input
#if defined(GD_FUZZ_SANITIZED)
    // The sanitizers report memory faults themselves, from handlers of their own.
    __sanitizer_set_death_callback(SaveCurrent);
#else
    std::signal(SIGSEGV, OnSignal);
    std::signal(SIGFPE, OnSignal);
#endif
    // Needed in both builds, as fuzz::Fail ends in abort.
    std::signal(SIGABRT, OnSignal);

    // The handlers are already set but no input is current, so a check that fails while seeds are
    // made ends the run without writing a file.
    fuzz::Seeds seeds = fuzz::MakeSeeds(GD_SOURCE_DIR);
    std::vector<Bytes> pool = seeds.inputs;
    if (!ReadInputs(given, pool)) {
        return 2;
    }
    if (!corpusOut.empty()) {
        return WriteCorpus(corpusOut, pool) ? 0 : 1;
    }

    // The pool runs unchanged first, so --inputs 0 still checks every seed and given file.
    for (const Bytes& input : pool) {
        Run(input);
    }
    Mutator mutator(seed, maxSize, pool, seeds.tokens);
    for (std::uint64_t index = 0; index < inputs; ++index) {
        // The temporary mutant lives until Run returns, which is as long as the failure handlers
        // need it.
        Run(mutator.Next());
    }
    std::printf("%s: %zu seeds and %llu generated inputs (seed %u), every property held\n",
                program.c_str(), pool.size(), static_cast<unsigned long long>(inputs), seed);
    return 0;
}
