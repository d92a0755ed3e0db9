// Running the generator from files on disk to the output tree.
#include "generator.h"

#include "description.h"
#include "hash_check.h"
#include "selection.h"
#include "types.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bindgen {

namespace {

// Binary mode keeps the bytes as stored, with no newline translation on Windows. A file that
// cannot be opened throws, so it is not mistaken for an empty one.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

// The output path is used only by WriteFiles, after the full text exists in memory, so a bad hash,
// profile or description throws before that call is reached.
Outcome Generate(const Options& options) {
    const Description description =
        ReadDescription(ReadFile(options.description), options.description.string());
    std::vector<std::string> warnings;
    std::string refused;
    std::size_t wrong = 0;
    for (const HashDisagreement& each : CheckHashes(description)) {
        const std::string line = options.description.string() + ": " + Describe(each);
        // A disagreement that carries a problem text is a warning whatever the options say; one
        // without it stops the run unless warn_on_hash_mismatch is set.
        if (!each.problem.empty() || options.warn_on_hash_mismatch) {
            warnings.push_back("warning: " + line);
        } else {
            refused += "\n  " + Describe(each);
            ++wrong;
        }
    }
    // Throwing after the loop lets one error list every refused method: three give "3 method
    // hashes" and three indented lines. Warnings collected so far are lost with it, since they
    // travel only in the Outcome.
    if (wrong != 0) {
        throw DescriptionError(options.description.string() + ": " + std::to_string(wrong) +
                               " method hash" + (wrong == 1 ? "" : "es") +
                               " disagree with the engine's rule (the engine would give no "
                               "method for them; fix the signature, or when it is right run "
                               "bindgen --rewrite-hashes on the file):" +
                               refused);
    }
    const TypeMapper types(description);
    std::set<std::string> selected;
    // Without a profile, every class is selected.
    if (options.profile) {
        selected = SelectClasses(description, types, ReadProfile(ReadFile(*options.profile)),
                                 options.profile->string());
    } else {
        selected = AllClasses(description);
    }
    EmitOptions emit;
    emit.build_configuration = options.build_configuration;
    const FileSet files = Emit(description, selected, emit);
    Outcome outcome;
    outcome.classes = selected.size();
    outcome.files = WriteFiles(options.output, files);
    outcome.warnings = std::move(warnings);
    return outcome;
}

} // namespace bindgen
