// The server's event log: one JSON object a line for every message in and out, every
// authentication (its password never written) and every refused request.
#pragma once

#include "game/records.h"
#include "protocol/message.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fakeserver::game {

// A wire value as the log shows it: numbers, texts and bools as themselves, vectors and
// transforms as number lists, byte arrays as {"bytes": text} when they are UTF-8 text.
Json value_json(const protocol::Value& value);

class EventLog {
public:
    // Lines go to the file (not owned; may be null) and, when `keep`, into lines().
    explicit EventLog(std::FILE* file = nullptr, bool keep = true) : file_(file), keep_(keep) {}

    // A message the server received ("in") or sent ("out").
    void message(std::int64_t tick, std::string_view direction, std::int32_t peer,
                 std::int64_t channel, bool reliable, const protocol::Message& message);
    // An authentication payload: its keys in the order sent, the password as "<redacted>";
    // `outcome` is "accepted" or the reason of the refusal.
    void auth(std::int64_t tick, std::int32_t peer, std::span<const std::uint8_t> payload,
              std::string_view outcome);
    // A refused request: the reason code and what was asked.
    void refusal(std::int64_t tick, std::int32_t peer, std::string_view reason,
                 std::string_view path, std::string_view method, std::string_view detail);
    // Anything else worth a line: connections, level changes, waves.
    void event(std::int64_t tick, std::string_view name, Json fields = Json::object());

    std::vector<std::string> lines() const;
    std::size_t refusals() const;

private:
    void write(const Json& line);

    std::FILE* file_;
    bool keep_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::size_t refusals_ = 0;
};

} // namespace fakeserver::game
