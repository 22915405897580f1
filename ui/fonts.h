#pragma once
// Faces for the text the window shows (the status panel, the menus, the input box), looked up
// among the installed faces by family name.
#include <SDL_ttf.h>

#include <optional>
#include <string>

namespace fonts {

// The face drawn when the one asked for is not installed, and its file when fontconfig knows none.
inline constexpr const char* DEFAULT_FACE = "DejaVu Sans Mono";
inline constexpr const char* DEFAULT_FACE_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Where the face read ahead is remembered from one run to the next: "fonts.cache" in the program folder.
inline constexpr const char* MEMORY_FILE = "fonts.cache";
std::string memory_path();

// Starts, on a thread of its own, finding the face `family` opens from and reading that face's file, so
// that the first face opened does not wait for them; a face opened meanwhile waits for that thread
// instead. The face is found as the last run remembered it in the file `memory` while nothing it
// depends on has changed since (fontconfig's configuration files, the font folders, the face file, the
// environment fontconfig reads), else by reading the installed faces' configuration (fontconfig's
// files, which takes milliseconds), and then remembered there ("": never remembered). Returns once the
// thread runs. Nothing while a standard stream is not open (a file of fontconfig's would take its
// number), nor once started.
void read_ahead(const std::string& family, const std::string& memory);

// The installed face `family` (letter case ignored) at `points`, else the default face; which face a
// family opens is looked up once per run. nullptr
// while the media layer's text is not initialised, or when no face opens (a console line with
// `what`, such as "[HUD] no panel font", says so).
TTF_Font* open_face(const std::string& family, int points, const std::string& what);

// `open_face` for a face kept for the whole run (the menus', the input box's). It takes its own
// reference on the text library, starting it if need be, so that a window which quits the library
// when it closes (the start-up screens', a test's game) never frees a face still in use.
TTF_Font* open_kept_face(const std::string& family, int points, const std::string& what);

namespace detail {
// The face file remembered in `memory` for `family` (letter case ignored), while nothing it depends on
// has changed since; none otherwise.
std::optional<std::string> remembered_face(const std::string& memory, const std::string& family);
// Remembers in `memory` that `family` opens from `file`, with the state of all the answer depends on;
// fontconfig's configuration must have been read. The file is written only when that changed.
void remember_face(const std::string& memory, const std::string& family, const std::string& file);
}  // namespace detail

}  // namespace fonts
