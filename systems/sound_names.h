#pragma once
// Names of the world's sound files: exact look-ups in the sound pack, and the check that a name from
// the map or the server stays inside the pack.
#include <optional>
#include <string>

namespace sound_names {

// `sound::find_sound`, remembered per name: the pack does not change while the game runs, and the
// world's producers ask for the same names on every tick.
std::string find_cached(const std::string& path);
// Forgets what `find_cached` and `exact_file` remembered (tests that change the pack).
void forget();
// The file at exactly `path` (letter case and "\" forgiven, as the pack's resolver does), or none.
// Unlike `sound::find_sound` it never falls back to a file of the same stem elsewhere in the pack;
// remembered per path, as `find_cached` is.
std::optional<std::string> exact_file(const std::string& path);
// True for a relative name without a ".." component or a drive colon: joined to the pack's folder it
// cannot name a file outside it. An empty name is not inside.
bool inside_pack(const std::string& name);
// `folder` and `name` joined with exactly one "/".
std::string join(const std::string& folder, const std::string& name);

}  // namespace sound_names
