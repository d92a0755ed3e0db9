// JSON lines for messages, authentications, refusals and match events.
#include "game/event_log.h"

namespace fakeserver::game {

namespace {

// Decides whether value_json() shows a byte array as text or as hex. An empty array counts as
// text.
bool is_text(const std::vector<std::uint8_t>& bytes) {
    // Valid UTF-8 without control characters other than tab and newline.
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::uint8_t lead = bytes[index];
        // The high bits of the lead byte give the sequence length: 0xC3 shifted right by 5 is 6,
        // so two bytes follow the two-byte pattern. A continuation byte such as 0x80 in lead
        // position matches no pattern and yields 0.
        std::size_t length = lead < 0x80         ? 1
                             : (lead >> 5) == 6  ? 2
                             : (lead >> 4) == 14 ? 3
                             : (lead >> 3) == 30 ? 4
                                                 : 0;
        // The length is checked against the end of the array first, so the loop below can read the
        // continuation bytes without a bounds check of its own.
        if (length == 0 || index + length > bytes.size()) {
            return false;
        }
        if (length == 1 && lead < 0x20 && lead != '\t' && lead != '\n') {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            if ((bytes[index + next] >> 6) != 2) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

} // namespace

// Recurses through arrays and dictionaries, so the depth of the result follows the depth of the
// value.
Json value_json(const protocol::Value& value) {
    using protocol::Type;
    switch (value.type) {
    case Type::Nil:
        return nullptr;
    case Type::Bool:
        return value.boolean;
    case Type::Int:
    case Type::RID:
        return value.integer;
    case Type::Float:
        return value.real;
    case Type::String:
    case Type::StringName:
    case Type::NodePath:
        return value.text;
    case Type::PackedByteArray:
        if (is_text(value.bytes)) {
            return Json{{"bytes", std::string(value.bytes.begin(), value.bytes.end())}};
        } else {
            static constexpr char digits[] = "0123456789abcdef";
            std::string hex;
            for (std::uint8_t byte : value.bytes) {
                // High half first: the byte 0x2F is written as 2 and then f.
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
            return Json{{"hex", hex}};
        }
    case Type::PackedStringArray:
        return value.texts;
    case Type::Array: {
        Json list = Json::array();
        for (const protocol::Value& item : value.items) {
            list.push_back(value_json(item));
        }
        return list;
    }
    case Type::Dictionary: {
        // Written as a list of key and value pairs, because a wire key can be any value while a
        // JSON object takes only text keys. The order of the entries is kept as well.
        Json list = Json::array();
        for (const auto& [key, item] : value.entries) {
            list.push_back(Json::array({value_json(key), value_json(item)}));
        }
        return Json{{"dictionary", list}};
    }
    default:
        break;
    }
    // Types without a case of their own, such as vectors and transforms, are shown by whichever
    // number list is filled. A value with neither comes out as an empty list.
    if (!value.reals.empty()) {
        return value.reals;
    }
    return value.integers;
}

// Each log method ends here. The text is made before the lock is taken, so the mutex covers just
// the output. JSON escapes newlines and zero bytes inside strings, which keeps one object on one
// line and lets fputs write all of it.
void EventLog::write(const Json& line) {
    // Invalid UTF-8 from a client is replaced, never a reason to lose the line.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fputs(text.c_str(), file_);
        std::fputc('\n', file_);
        // Flushed after each line, so a reader following the file sees it at once and a crash does
        // not lose lines still in the buffer.
        std::fflush(file_);
    }
    if (keep_) {
        lines_.push_back(std::move(text));
    }
}

void EventLog::message(std::int64_t tick, std::string_view direction, std::int32_t peer,
                       std::int64_t channel, bool reliable, const protocol::Message& message) {
    Json line = Json::object();
    line["tick"] = tick;
    line["dir"] = direction;
    line["peer"] = peer;
    line["channel"] = channel;
    line["mode"] = reliable ? "reliable" : "unreliable";
    line["kind"] = protocol::kind_name(message.kind);
    // The fields above are common to every kind; each case adds the ones its kind carries. An Rpc
    // and a Sync therefore have different keys after "kind".
    switch (message.kind) {
    case protocol::Kind::Rpc: {
        line["path"] = message.path;
        line["method"] = message.name;
        line["id"] = message.id;
        Json arguments = Json::array();
        for (const protocol::Value& argument : message.arguments) {
            arguments.push_back(value_json(argument));
        }
        line["args"] = std::move(arguments);
        break;
    }
    case protocol::Kind::Spawn:
        line["path"] = message.path;
        line["name"] = message.name;
        line["data"] = value_json(message.data);
        break;
    case protocol::Kind::Despawn:
        line["path"] = message.path;
        line["name"] = message.name;
        break;
    case protocol::Kind::Sync: {
        line["path"] = message.path;
        line["sequence"] = message.sequence;
        Json state = Json::object();
        for (const auto& [path, value] : message.state) {
            state[path] = value_json(value);
        }
        line["state"] = std::move(state);
        break;
    }
    // One log line stands for the whole batch, with each entry's path, sequence and state kept
    // apart under "syncs".
    case protocol::Kind::SyncBatch: {
        Json syncs = Json::array();
        for (const protocol::Message& entry : message.batch) {
            Json state = Json::object();
            for (const auto& [path, value] : entry.state) {
                state[path] = value_json(value);
            }
            syncs.push_back({{"path", entry.path}, {"sequence", entry.sequence}, {"state", state}});
        }
        line["syncs"] = std::move(syncs);
        break;
    }
    case protocol::Kind::Relay:
        line["origin"] = message.origin;
        break;
    // These two get the common fields alone; the content of a login is logged through auth(),
    // which hides the password.
    case protocol::Kind::Auth:
    case protocol::Kind::Hello:
        break;
    }
    write(line);
}

// Parses the payload again instead of taking the parsed form from the accounts check, so refused
// and broken payloads can be logged too.
void EventLog::auth(std::int64_t tick, std::int32_t peer, std::span<const std::uint8_t> payload,
                    std::string_view outcome) {
    Json line = Json::object();
    line["tick"] = tick;
    line["peer"] = peer;
    Json shown;
    Json parsed = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (parsed.is_object()) {
        // ordered_json keeps the keys in the order the client wrote them.
        shown = Json::object();
        for (auto& [key, value] : parsed.items()) {
            shown[key] = key == "p" ? Json("<redacted>") : value;
        }
    } else {
        // An unreadable payload may still hold a password: only its size is written.
        shown = Json{{"unreadable", payload.size()}};
    }
    line["auth"] = std::move(shown);
    line["outcome"] = outcome;
    write(line);
}

void EventLog::refusal(std::int64_t tick, std::int32_t peer, std::string_view reason,
                       std::string_view path, std::string_view method, std::string_view detail) {
    Json line = Json::object();
    line["tick"] = tick;
    line["peer"] = peer;
    line["refused"] = reason;
    line["path"] = path;
    line["method"] = method;
    line["detail"] = detail;
    {
        // The inner block releases the mutex before write() locks it again. std::mutex is not
        // recursive, so holding it across that call would deadlock.
        std::lock_guard lock(mutex_);
        ++refusals_;
    }
    write(line);
}

// The extra fields are merged into the line at top level, after "tick" and "event". A field with
// one of those two names would overwrite it.
void EventLog::event(std::int64_t tick, std::string_view name, Json fields) {
    Json line = Json::object();
    line["tick"] = tick;
    line["event"] = name;
    for (auto& [key, value] : fields.items()) {
        line[key] = value;
    }
    write(line);
}

// Returns a copy made under the lock, so the caller can walk it while the serving thread goes on
// logging.
std::vector<std::string> EventLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t EventLog::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

} // namespace fakeserver::game
