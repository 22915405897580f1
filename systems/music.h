#pragma once
// Music.

namespace music {

// One secondary tick of the music.
void tick_music();

}  // namespace music
