// bindgen: engine API description -> engine-class wrapper headers.
#include "description.h"
#include "generator.h"
#include "hash_check.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// Runs one of two jobs from the command line: rewriting the hashes of a description in place, or
// generating wrapper headers from it. Arguments are read left to right into an Options value and
// two locals, and generation starts once the whole line has been parsed and both required paths
// are there. Exceptions thrown by either job end here as a message on stderr. The exit code is 0
// for success, 1 for a failed job and 2 for a command line that does not parse.
void Usage() {
    std::fprintf(stderr, "usage: bindgen --api FILE --output DIR [--profile FILE] "
                         "[--build-configuration NAME] [--stamp FILE] [--quiet] "
                         "[--warn-hash-mismatch]\n"
                         "       bindgen --rewrite-hashes FILE\n");
}

// Replaces the method hashes of a description file with the ones their signatures give. The
// file is read, rewritten and put back in one step, so edits made next to it are kept.
int RewriteHashesInPlace(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are; a text-mode round trip could change bytes that
    // no hash edit touched.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bindgen: cannot read %s\n", path.string().c_str());
        return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Closed before the rename below, because some platforms refuse to replace a file that is
    // still open.
    in.close();
    const std::string text = buffer.str();
    bindgen::RewriteReport report;
    const std::string rewritten = bindgen::RewriteHashes(text, path.string(), report);
    // Identical text skips the write, so the file keeps its modification time and nothing that
    // depends on it looks out of date.
    if (rewritten != text) {
        // The suffix is added to the full path, which puts the temporary in the same directory and
        // lets the rename stay within one file system.
        const std::filesystem::path temporary = path.string() + ".rehash";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << rewritten;
            // Flushing here brings out a full disk while the original is still untouched. The
            // enclosing scope then closes the stream before the rename.
            if (!out.flush()) {
                std::fprintf(stderr, "bindgen: cannot write %s\n", temporary.string().c_str());
                return 1;
            }
        }
        std::filesystem::rename(temporary, path);
    }
    std::printf("bindgen: %s: %zu method hashes checked, %zu changed, %zu added\n",
                path.string().c_str(), report.checked, report.changed, report.added);
    for (const std::string& each : report.unhashable) {
        std::fprintf(stderr, "bindgen: %s: left as it was: %s\n", path.string().c_str(),
                     each.c_str());
    }
    // Methods that cannot be hashed do not hold back the others: the new hashes are already on
    // disk when this gives 1.
    return report.unhashable.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    bindgen::Options options;
    const char* stamp = nullptr;
    bool quiet = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // An option that stands last without its value matches none of the branches that need one
        // and ends in the usage text.
        const bool has_value = index + 1 < argc;
        // Requiring exactly three arguments, program name included, keeps this mode apart:
        // combined with another option it falls through to the usage text and exit code 2.
        if (argument == "--rewrite-hashes" && has_value && argc == 3) {
            try {
                return RewriteHashesInPlace(argv[++index]);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "bindgen: %s\n", error.what());
                return 1;
            }
        } else if (argument == "--api" && has_value) {
            options.description = argv[++index];
        } else if (argument == "--output" && has_value) {
            options.output = argv[++index];
        } else if (argument == "--profile" && has_value) {
            // An empty profile name means every class, so a build can pass its cache variable.
            const char* value = argv[++index];
            if (std::strlen(value) != 0) {
                options.profile = value;
            }
        } else if (argument == "--build-configuration" && has_value) {
            options.build_configuration = argv[++index];
        } else if (argument == "--stamp" && has_value) {
            stamp = argv[++index];
        } else if (argument == "--quiet") {
            quiet = true;
        } else if (argument == "--warn-hash-mismatch") {
            options.warn_on_hash_mismatch = true;

        } else {
            Usage();
            return 2;
        }
    }
    // Tested after the loop so that options may come in any order; an empty value such as --api ""
    // is caught here too.
    if (options.description.empty() || options.output.empty()) {
        Usage();
        return 2;
    }
    try {
        const bindgen::Outcome outcome = bindgen::Generate(options);
        // Warnings are printed even with --quiet, which silences just the summary line.
        for (const std::string& warning : outcome.warnings) {
            std::fprintf(stderr, "bindgen: %s\n", warning.c_str());
        }
        if (!quiet) {
            std::printf("bindgen: %zu classes, %zu files written, %zu unchanged, %zu removed\n",
                        outcome.classes, outcome.files.written, outcome.files.unchanged,
                        outcome.files.removed);
        }
        // Touched last, after generation has returned, so a failed run leaves the old stamp and
        // the build tries again. Opening with "w" creates or empties the file; nothing is written
        // into it.
        if (stamp != nullptr) {
            std::FILE* file = std::fopen(stamp, "w");
            if (file == nullptr) {
                std::fprintf(stderr, "bindgen: cannot write %s\n", stamp);
                return 1;
            }
            std::fclose(file);
        }
    } catch (const bindgen::DescriptionError& error) {
        // JSON paths need the file they are in; other messages already name theirs.
        if (error.what()[0] == '$') {
            std::fprintf(stderr, "bindgen: %s: %s\n", options.description.string().c_str(),
                         error.what());
        } else {
            std::fprintf(stderr, "bindgen: %s\n", error.what());
        }
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bindgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
