#pragma once
// The one writer of the player's files. A save that a key or a menu causes hands the file's whole new
// content over here and returns at once; the writer's thread ("file-writer") writes it as
// `files::write_replacing` does (a temporary file flushed to the disk, then renamed over the file;
// never through a link planted at either name), so a slow or stalled disk never holds up play.
//
// Only the newest content of a file is kept: content handed over while an older one of the same file
// still waits replaces it, so ten presses of a volume key in a row write the file once or twice, not
// ten times. What is handed over is written before the process ends and before the file is read
// again: `files::read_capped` waits for a save of the same path still under way. The end of a run
// (std::exit, a return from main) waits at most EXIT_WAIT for it, so a stalled disk never keeps the game
// from ending; the crash paths wait a bounded time of their own (see systems/blackbox.cpp).
//
// Paths are compared as given: the modules name their files through their own `default_path()`.
#include <chrono>
#include <functional>
#include <string>

namespace file_writer {

struct Save {
    std::string path;
    std::string bytes;  // the whole file
    // On the writer's thread, just before this content is written (not when newer content of the same
    // file replaced it first): false writes nothing (the hook has said why), and the outcome is ECANCELED.
    std::function<bool()> before;
    // On the writer's thread, with the outcome: 0, or the `errno` of the failure. The owner's console
    // line goes here.
    std::function<void(int err)> after;
    // On the main thread, through `deliver`, with the outcome: for a caller that must tell the player.
    // When newer content of the same file replaces this one before it is written, this is kept and
    // told the newer content's outcome: the file ends as that one leaves it.
    std::function<void(int err)> then;
};

// How long the end of a run waits for the writer. A save is a few kilobytes, written in milliseconds
// even on a busy disk; a disk that has not finished after this has stalled. The process then ends with
// its exit status at once (no further exit handlers or destructors run, as the writer's thread still
// holds its file), after one console line for each file left unwritten: "[files] {path} was not
// written: ...". Such a file keeps the content it had, whole.
inline constexpr std::chrono::seconds EXIT_WAIT{5};

// Hands the content over; the writer's thread is started on first use.
void save(Save save);

// Waits until no content handed over for `path` waits or is being written. On the writer's own thread
// (its hooks read files too) it returns at once.
void flush(const std::string& path);
// Waits until nothing waits; at most `limit`. True when nothing waits.
bool flush_all(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

// Runs the `then` of every save finished since the last call. The game's main loop calls it once a
// frame.
void deliver();

// For a fatal-signal handler: waits up to `limit_ns` for the writer's thread to finish what it has in
// hand. Async-signal-safe: it reads one lock-free counter and sleeps; the writing stays on the
// writer's thread, which is not the one that failed (from the writer's own thread it returns at once).
void await_from_signal_handler(long limit_ns) noexcept;

namespace detail {
// Tests: while one lives, the writer's thread writes nothing (it finishes a write already begun), as if
// the disk had stalled. What is handed over meanwhile waits and is written once it ends, or once
// `lapse` has passed: a test that waits for a held-back save then goes on and sees `lapsed()`.
class HoldBack {
public:
    explicit HoldBack(std::chrono::milliseconds lapse);
    ~HoldBack();
    HoldBack(const HoldBack&) = delete;
    HoldBack& operator=(const HoldBack&) = delete;
    // The hold ran out while something waited for the writer.
    bool lapsed() const;
};
// How many files have content waiting or being written.
int busy_files();
}  // namespace detail

}  // namespace file_writer
