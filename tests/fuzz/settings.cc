// The settings file's reader on any text, over the all-zero record and over the medium preset:
// text that is not JSON changes nothing, the error names no part of the text, and whatever was
// read saves as a file that reads back to the same record; the saved model path never leaves
// the model folder.
#include "fuzz/fuzz.h"
#include "pkg/settings/record.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using pkg::settings::settings;

std::string Saved(const settings& record) {
    gd::Result<std::string> text = pkg::settings::Encode(record);
    fuzz::Check(text.ok(), "a settings record cannot be saved");
    return text.value();
}

void ReadOver(settings record, std::string_view text) {
    const std::string before = Saved(record);
    const gd::Result<void> read = pkg::settings::Decode(text, record);
    const std::string after = Saved(record);
    if (!read.ok()) {
        fuzz::Check(read.error().message().find("last read") == std::string::npos,
                    "the error quotes the file's text");
    }
    if (!nlohmann::json::accept(text)) {
        fuzz::Check(!read.ok(), "text that is not JSON was read without an error");
        fuzz::Check(after == before, "text that is not JSON changed the settings");
    }
    settings again;
    fuzz::Check(pkg::settings::Decode(after, again).ok(), "a saved file does not read back");
    fuzz::Check(Saved(again) == after, "a saved file reads back to other settings");

    bool refused = false;
    const std::string model = pkg::settings::PlayerModelPath(record.Misc.PlayerModel, &refused);
    fuzz::Check(model == pkg::settings::kDefaultPlayerModel ||
                    (model == record.Misc.PlayerModel && !refused),
                "the model path is neither the saved one nor the default");
    fuzz::Check(model.find("..") == std::string::npos && model.find("://") == std::string::npos &&
                    !model.starts_with('/'),
                "the model path reaches outside the model folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Guarded([&] {
        const std::string_view text = fuzz::AsText({data, size});
        ReadOver(settings{}, text);
        settings medium;
        medium.Video = pkg::settings::MediumVideo();
        medium.Auth.Token = "SAVEDTOKEN";
        ReadOver(medium, text);
    });
    return 0;
}

fuzz::Seeds fuzz::MakeSeeds(std::string_view) {
    fuzz::Seeds seeds;
    settings record;
    record.Auth = {"TOKEN", "Name", "PLAYER1"};
    record.Video = pkg::settings::MediumVideo();
    record.Misc.PlayerModel = "tamsel/player_tamsel.tscn";
    seeds.inputs.push_back(FromText(Saved(record)));
    seeds.inputs.push_back(FromText(Saved(settings{})));
    // What an older version or a person may have left: other key case, a missing group, a
    // member of the wrong type.
    seeds.inputs.push_back(FromText(R"({"auth":{"token":"T"},"VIDEO":{"Screen":{"Window":"2"}}})"));
    seeds.inputs.push_back(FromText(R"({"Misc":{"PlayerModel":"../../x.tscn"},"Video":null})"));
    for (std::string_view token : {"{",
                                   "}",
                                   "[",
                                   "]",
                                   ",",
                                   ":",
                                   "\"",
                                   "null",
                                   "true",
                                   "0",
                                   "-1",
                                   "1e400",
                                   "2.5",
                                   "9223372036854775808",
                                   "\"Auth\"",
                                   "\"Token\"",
                                   "\"Video\"",
                                   "\"Screen\"",
                                   "\"Shadows\"",
                                   "\"Misc\"",
                                   "\"PlayerModel\"",
                                   "\"a.tscn\"",
                                   "\"\\\\x.tscn\"",
                                   "\"\\u0000\"",
                                   "\t",
                                   "\n"}) {
        seeds.tokens.push_back(FromText(token));
    }
    return seeds;
}
