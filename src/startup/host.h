// Host mode: the game's main function run on the host program's thread.
#pragma once

namespace gd::startup {

// Runs the game's main function, driving an engine loaded as a library; returns when it returns.
// The exported host-mode entry forwards here.
void HostMain();

} // namespace gd::startup
