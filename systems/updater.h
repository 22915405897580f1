#pragma once
// The updater.

namespace updater {

// Checks for a newer build and speaks every outcome; when an update was staged it starts the update script and ends the process with status 0.
void maybe_update(bool manual);

}  // namespace updater
