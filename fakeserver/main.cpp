// fakeserver: the game server stand-in as a program, serving on loopback until stopped. With
// a match and accounts it is the game's server; without them, the bare transport core.
#include "core/server.h"
#include "game/game_server.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Reads the command line, then runs one of two servers until its run call returns. Options are
// checked before any file is opened; a wrong command line exits with 2, a failed file or bind with
// 1. Without a match file the bare server starts at once, while with one the match and accounts
// are read through read_json and handed to the game server. Both ways print the bound port on
// stdout once bind has succeeded and before run takes over. read_json parses with exceptions off,
// so bad JSON comes back as an error text.
bool read_json(const std::string& file, fakeserver::game::Json& json, std::string& error) {
    std::ifstream input(file);
    if (!input) {
        error = "cannot read " + file;
        return false;
    }
    json = fakeserver::game::Json::parse(input, nullptr, false);
    if (json.is_discarded()) {
        error = file + " is not JSON";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    fakeserver::ServerOptions options;
    bool have_port = false;
    bool have_tick = false;
    std::string match_file;
    std::string accounts_file;
    std::string log_file;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        const char* next = index + 1 < argc ? argv[index + 1] : nullptr;
        // Takes the option's value and moves index past it, so the loop does not read the value as
        // an option. It must be called at most once per option, since `next` is fixed for the
        // round. The text is printed through data(), so `what` has to be a terminated literal.
        auto need = [&](std::string_view what) {
            if (next == nullptr) {
                std::fprintf(stderr, "fakeserver: %s needs a value\n", what.data());
                std::exit(2);
            }
            ++index;
            return std::string(next);
        };
        if (argument == "--port") {
            options.port = std::atoi(need("--port").c_str());
            have_port = true;
        } else if (argument == "--seed") {
            options.seed =
                static_cast<std::uint32_t>(std::strtoul(need("--seed").c_str(), nullptr, 10));
        } else if (argument == "--tick-ms") {
            options.tick_ms = std::atoi(need("--tick-ms").c_str());
            have_tick = true;
        } else if (argument == "--lossy") {
            options.lossy = std::atof(need("--lossy").c_str());
        } else if (argument == "--hostile") {
            options.hostile = need("--hostile");
            // An unknown case is refused here, before a server starts with a name it does not
            // know.
            bool known = false;
            for (const std::string& name : fakeserver::hostile_cases()) {
                known = known || name == options.hostile;
            }
            if (!known) {
                std::fprintf(stderr, "fakeserver: unknown hostile case %s\n",
                             options.hostile.c_str());
                return 2;
            }
        } else if (argument == "--exit-when-empty") {
            options.exit_when_empty = true;
        } else if (argument == "--match") {
            match_file = need("--match");
        } else if (argument == "--accounts") {
            accounts_file = need("--accounts");
        } else if (argument == "--log") {
            log_file = need("--log");
        } else {
            std::fprintf(stderr, "fakeserver: unknown option %s\n", argv[index]);
            return 2;
        }
    }
    // A match needs accounts and the other way round, so giving just one of the two files is a
    // usage error. The tick length is tested even when it was not given, in which case it is the
    // default from ServerOptions.
    if (!have_port || options.port < 0 || options.port > 65535 || options.tick_ms < 1 ||
        match_file.empty() != accounts_file.empty()) {
        std::fprintf(stderr,
                     "usage: fakeserver --port N|0 [--match FILE --accounts FILE --log FILE|-] "
                     "[--seed S --tick-ms T --lossy P --hostile CASE --exit-when-empty]\n");
        return 2;
    }
    if (match_file.empty()) {
        fakeserver::Server server(options);
        if (!server.bind()) {
            std::fprintf(stderr, "fakeserver: cannot bind 127.0.0.1:%d\n", options.port);
            return 1;
        }
        std::printf("LISTENING %d\n", server.port());
        // A stdout that is a pipe or a file is buffered in full, so without the flush a program
        // waiting for this line would not see it while run holds control.
        std::fflush(stdout);
        server.run();
        return 0;
    }
    // The match clock runs at 20 ticks a second unless told otherwise.
    if (!have_tick) {
        // 1000 ms / 50 ms gives the 20 ticks. have_tick is needed because a given value may equal
        // the default and must still be kept.
        options.tick_ms = 50;
    }
    fakeserver::game::Json match_json;
    fakeserver::game::Json accounts_json;
    std::string error;
    fakeserver::game::MatchConfig match;
    fakeserver::game::Accounts accounts(fakeserver::game::secure_id);
    // The steps run left to right and stop at the first failure, so `error` holds that step's
    // text. Paths in the match are given the match file's own folder as their base, not the
    // working directory.
    if (!read_json(match_file, match_json, error) ||
        !fakeserver::game::read_match(match_json, std::filesystem::path(match_file).parent_path(),
                                      match, error) ||
        !read_json(accounts_file, accounts_json, error) || !accounts.load(accounts_json, error)) {
        std::fprintf(stderr, "fakeserver: %s\n", error.c_str());
        return 1;
    }
    std::FILE* log_output = nullptr;
    // Owns only a file opened here; stdout is never put in it and so is not closed. It is declared
    // before the log and the server, which are destroyed first, so the file outlives both.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(nullptr, std::fclose);
    if (log_file == "-") {
        log_output = stdout;
    } else if (!log_file.empty()) {
        // Mode "w" empties an existing log at each start.
        owned.reset(std::fopen(log_file.c_str(), "w"));
        if (!owned) {
            std::fprintf(stderr, "fakeserver: cannot write %s\n", log_file.c_str());
            return 1;
        }
        log_output = owned.get();
    }
    fakeserver::game::EventLog log(log_output, false);
    fakeserver::game::GameServer server(options, std::move(match), accounts, log);
    if (!server.bind()) {
        std::fprintf(stderr, "fakeserver: cannot bind 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("LISTENING %d\n", server.port());
    std::fflush(stdout);
    server.run();
    return 0;
}
