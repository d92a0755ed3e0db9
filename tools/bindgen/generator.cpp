// Running the generator from files on disk to the output tree.
#include "generator.h"

#include "description.h"
#include "selection.h"
#include "types.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bindgen {

namespace {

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

Outcome Generate(const Options& options) {
    const Description description =
        ReadDescription(ReadFile(options.description), options.description.string());
    const TypeMapper types(description);
    std::set<std::string> selected;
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
    return outcome;
}

} // namespace bindgen
