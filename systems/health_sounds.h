#pragma once
// The low-health heartbeat.

namespace health_sounds {

// One primary tick of the low-health heartbeat.
void process_heartbeat();

}  // namespace health_sounds
