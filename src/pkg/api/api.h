// The process-wide connection flag: whether the client is connected to the game server.
#pragma once

namespace pkg::api {

// True from the controller's "connected" event until the connection ends or a menu leaves it.
[[nodiscard]] bool online() noexcept;

// Sets the flag.
void SetOnline() noexcept;

// Clears the flag.
void SetOffline() noexcept;

} // namespace pkg::api
