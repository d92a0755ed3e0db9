// The store's RPC the inventory screens send, ending the game when the engine refuses it.
#pragma once

#include "classdb/Node/Node.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/nodes.h"

#include <source_location>
#include <string>
#include <string_view>

namespace pkg::inventory {

// Sends the store's RPC to the server. A call the engine refuses is logged at the caller's place
// and ends the game: the store's copy would no longer follow the server's.
template <typename... Arguments>
bool SendOrExit(const gd::Node& node, logger::Logger& log, const std::source_location& location,
                std::string_view method, const Arguments&... arguments) {
    const gd::Result<void> sent = node.rpc(method, arguments...);
    if (!sent) {
        log.Err("RPC", std::string(method) + ": " + sent.error().message(), location);
        nodes::Exit(node, nodes::ExitCode::Error);
        return false;
    }
    return true;
}

} // namespace pkg::inventory
