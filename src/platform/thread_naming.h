#pragma once

// Connects core's named threads to the system's thread names. Called once at
// start-up, before threads are started.
namespace platform {

void install_thread_naming();

}  // namespace platform
