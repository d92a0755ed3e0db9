// fakeserver: the game server stand-in as a program, serving on loopback until stopped.
#include "core/server.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    fakeserver::ServerOptions options;
    bool have_port = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        const char* next = index + 1 < argc ? argv[index + 1] : nullptr;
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
        } else if (argument == "--lossy") {
            options.lossy = std::atof(need("--lossy").c_str());
        } else if (argument == "--hostile") {
            options.hostile = need("--hostile");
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
        } else {
            std::fprintf(stderr, "fakeserver: unknown option %s\n", argv[index]);
            return 2;
        }
    }
    if (!have_port || options.port < 0 || options.port > 65535) {
        std::fprintf(stderr,
                     "usage: fakeserver --port N|0 [--seed S --tick-ms T --lossy P --hostile CASE "
                     "--exit-when-empty]\n");
        return 2;
    }
    fakeserver::Server server(options);
    if (!server.bind()) {
        std::fprintf(stderr, "fakeserver: cannot bind 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("LISTENING %d\n", server.port());
    std::fflush(stdout);
    server.run();
    return 0;
}
