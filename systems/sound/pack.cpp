// The sound pack: names to files, the index of the whole pack, numbered variants and the one manager.
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "systems/sound/sound_internal.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"
#include "utils/console.h"
#include "utils/text.h"

namespace sound {
namespace {

namespace fs = std::filesystem;

// Module state, kept for the whole process (main thread only).
SoundManager* g_manager = nullptr;
using Index = std::map<std::string, std::string>;  // lower-case stem -> first file with that stem
Index g_sound_index;
// The walk of the pack that `init_sound` started on a thread of its own, until its index is taken: a
// large pack takes a while to walk, and only a name the pack lacks needs the index, so the first frame
// does not wait for it; the first look-up that needs it does (`ready_index`).
std::future<Index> g_index_walk;
std::map<std::string, int> g_variant_counts;        // path without extension -> number of variants
// A folder's entries as listed once: their names, and each lower-case name with the entry it stands
// for, for matching names without regard to case. A link that leads nowhere is no entry.
struct Listing {
    std::set<std::string> names;
    std::map<std::string, std::string> folded;
};
std::map<std::string, Listing> g_listings;
// The indexed pack's folder as `build_sound_index` was given it, without a trailing separator; and the
// answers `existing_path` gave for paths inside it, found and missing alike. The pack does not change
// while the game runs: a name is looked for on the disk once, and every later play of it is a lookup.
std::string g_pack_root;
std::unordered_map<std::string, std::optional<std::string>> g_pack_answers;
unsigned g_generation = 0;
// A file that arrives in the pack later is still heard, found within a second: the folders whose
// listings answered are watched (inotify), and once a second at most, when a name is missing, the
// watch is asked whether any of them changed, which asks nothing of the file system; a change forgets
// the missing answers and the listings. Where the watch cannot be had, each missing name is looked for
// again as written, at most once a second (`g_missing_asked`: when the disk was last asked for each,
// monotonic clock, ns).
constexpr std::int64_t MISSING_RECHECK_NS = 1'000'000'000;
int g_watch = -1;                          // the inotify descriptor; -1: none
bool g_watching = false;                   // every listed folder of the pack is watched
std::optional<std::int64_t> g_watch_asked;  // when the watch was last asked; none: not since it began
std::unordered_map<std::string, std::int64_t> g_missing_asked;

// Forgets every remembered answer about the disk.
void forget_answers() {
    g_listings.clear();
    g_pack_answers.clear();
    g_missing_asked.clear();
    ++g_generation;
}

// Watches the pack's folders from now on, as they are listed (none: watches nothing).
void watch_pack(bool pack) {
    if (g_watch >= 0) close(g_watch);
    g_watch = pack ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    g_watching = g_watch >= 0;
    g_watch_asked.reset();
}

// Whether a watched folder changed since the watch was last asked; asked at most once a second, the
// first time a second after the first name found missing (a clock that went back asks at once).
bool pack_changed() {
    const std::int64_t now = world_clock::monotonic_ns();
    if (!g_watch_asked) g_watch_asked = now;
    if (now >= *g_watch_asked && now - *g_watch_asked < MISSING_RECHECK_NS) return false;
    g_watch_asked = now;
    bool changed = false;
    alignas(inotify_event) char events[4096];
    while (read(g_watch, events, sizeof events) > 0) changed = true;
    return changed;
}

// After a change in the pack: what was missing is looked for again, the folders listed anew.
void forget_missing() {
    std::erase_if(g_pack_answers, [](const auto& answer) { return !answer.second; });
    g_listings.clear();
    ++g_generation;
}

// Whether the disk may be asked again for `path`, missing from the pack when last asked; notes the
// asking when it may.
bool may_ask_again(const std::string& path) {
    const std::int64_t now = world_clock::monotonic_ns();
    const auto [it, first] = g_missing_asked.try_emplace(path, now);
    if (first) return true;
    if (now - it->second < MISSING_RECHECK_NS) return false;
    it->second = now;
    return true;
}

// Whether `path` names something inside the indexed pack, written so that its answer cannot depend on
// anything outside it (no ".." component).
bool inside_pack(const std::string& path) {
    if (g_pack_root.empty() || path.size() <= g_pack_root.size() || path.compare(0, g_pack_root.size(), g_pack_root) != 0)
        return false;
    const char next = path[g_pack_root.size()];
    if (next != '/' && next != '\\') return false;
    for (std::size_t at = path.find(".."); at != std::string::npos; at = path.find("..", at + 1)) {
        const bool starts = at == 0 || path[at - 1] == '/' || path[at - 1] == '\\';
        const bool ends = at + 2 == path.size() || path[at + 2] == '/' || path[at + 2] == '\\';
        if (starts && ends) return false;
    }
    return true;
}

bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::path(p), ec);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

const Listing& listing(const std::string& folder) {
    auto it = g_listings.find(folder);
    if (it != g_listings.end()) return it->second;
    std::vector<std::string> names;
    std::error_code ec;
    bool listed = false;
    for (fs::directory_iterator d(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && d != end;
         d.increment(ec)) {
        listed = true;
        std::error_code link_ec;
        if (d->is_symlink(link_ec) && !exists(d->path().string())) continue;
        names.push_back(d->path().filename().string());
    }
    if ((listed || !ec) && g_watching && (folder == g_pack_root || inside_pack(folder)) &&
        inotify_add_watch(g_watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0)
        g_watching = false;
    // Sorted, so that which of two names differing only in case is taken is the same on every machine.
    std::sort(names.begin(), names.end());
    Listing& l = g_listings[folder];
    for (const auto& n : names) {
        l.folded.emplace(text::lower_ascii(n), n);
        l.names.insert(n);
    }
    return l;
}

// The last component of a path, "\" counting as a separator.
std::string_view last_component(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Depth first: a folder's own files (sorted by name) before its subfolders (sorted, each in turn).
void walk(const fs::path& folder, Index& index) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;  // a folder that cannot be read is skipped
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    std::vector<fs::path> subfolders;
    for (const auto& e : entries) {
        std::error_code e1, e2;
        if (e.is_directory(e1)) {
            if (!e.is_symlink(e2)) subfolders.push_back(e.path());  // links to folders are not followed
            continue;
        }
        const fs::path name = e.path().filename();
        const std::string ext = text::lower_ascii(name.extension().string());
        if (ext != ".wav" && ext != ".ogg") continue;
        index.emplace(text::lower_ascii(name.stem().string()), e.path().string());
    }
    for (const auto& s : subfolders) walk(s, index);
}

// Waits for the walk under way, if any, and takes its index. A walk that failed leaves the index
// empty, and says so.
void finish_index_walk() {
    if (!g_index_walk.valid()) return;
    try {
        g_sound_index = g_index_walk.get();
    } catch (const std::exception& e) {
        g_sound_index.clear();
        console::errorf("[Sound] the sound pack could not be indexed: %s", e.what());
    }
}

// The index, once the walk under way has ended.
const Index& ready_index() {
    finish_index_walk();
    return g_sound_index;
}

// Forgets the index and every answer about the old pack (a walk under way is waited for and dropped),
// then takes `sound_path` as the pack's folder: true when it is a folder to walk.
bool set_pack_root(const std::string& sound_path) {
    if (g_index_walk.valid()) g_index_walk.wait();
    g_index_walk = {};
    g_sound_index.clear();
    forget_answers();
    g_pack_root.clear();
    std::error_code ec;
    const bool pack = fs::is_directory(fs::path(sound_path), ec);
    watch_pack(pack);
    if (!pack) return false;
    g_pack_root = sound_path;
    while (g_pack_root.size() > 1 && (g_pack_root.back() == '/' || g_pack_root.back() == '\\')) g_pack_root.pop_back();
    return true;
}

}  // namespace

namespace detail {

std::pair<std::string, std::string> split_extension(const std::string& path) {
    const std::string_view last = last_component(path);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return {path, ""};
    const std::size_t at = path.size() - last.size() + dot;
    return {path.substr(0, at), path.substr(at)};
}

namespace {

std::optional<std::string> existing_path_on_disk(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (exists(path)) return path;
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p != path && exists(p)) return p;
    // Match component by component, each first as written and then without regard to case.
    std::string built = p.front() == '/' ? "/" : "";
    std::size_t i = built.size();
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string comp = p.substr(i, j - i);
        i = j + 1;
        if (comp.empty()) continue;
        const std::string exact = join(built, comp);
        if (comp == "." || comp == ".." || exists(exact)) {
            built = exact;
            continue;
        }
        const auto& entries = listing(built).folded;
        const auto hit = entries.find(text::lower_ascii(comp));
        if (hit == entries.end()) return std::nullopt;
        built = join(built, hit->second);
    }
    if (built.empty() || !exists(built)) return std::nullopt;
    return built;
}

// The same for a path inside the pack, from the listings of its folders alone (each read once): the
// path as written when each of its names is there as written, else matched without regard to case.
std::optional<std::string> existing_path_in_pack(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    std::string built = g_pack_root;
    bool as_written = true;
    for (std::size_t i = g_pack_root.size() + 1; i <= p.size();) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string comp = p.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        const Listing& entries = listing(built);
        if (entries.names.contains(comp)) {
            built = join(built, comp);
            continue;
        }
        const auto hit = entries.folded.find(text::lower_ascii(comp));
        if (hit == entries.folded.end()) return std::nullopt;
        built = join(built, hit->second);
        as_written = false;
    }
    return as_written ? p : built;
}

}  // namespace

std::optional<std::string> existing_path(const std::string& path) {
    if (!inside_pack(path)) return existing_path_on_disk(path);
    const auto known = g_pack_answers.find(path);
    if (known != g_pack_answers.end()) return known->second;
    return g_pack_answers.emplace(path, existing_path_in_pack(path)).first->second;
}

void forget_folder_listings() { forget_answers(); }

unsigned pack_generation() { return g_generation; }

void build_sound_index(const std::string& sound_path) {
    if (set_pack_root(sound_path)) walk(fs::path(sound_path), g_sound_index);
}

void start_sound_index(const std::string& sound_path) {
    if (!set_pack_root(sound_path)) return;
    try {
        g_index_walk = std::async(std::launch::async, [folder = fs::path(sound_path)] {
            pthread_setname_np(pthread_self(), "sound-index");
            Index index;
            walk(folder, index);
            return index;
        });
    } catch (const std::system_error&) {
        walk(fs::path(sound_path), g_sound_index);  // no thread to spare: walked here
    }
}

const std::map<std::string, std::string>& sound_index() { return ready_index(); }
const std::map<std::string, int>& variant_counts() { return g_variant_counts; }

void reset_positional_state() {
    reset_handover();
    reset_tracked();
    reset_tremolo();
}

void reset_sound_module(SoundManager* manager) {
    g_manager = manager;
    set_pack_root("");
    g_variant_counts.clear();
    reset_positional_state();
}

}  // namespace detail

SoundManager& init_sound(const std::string& sound_path) {
    if (g_manager) {
        if (ready_index().empty()) detail::start_sound_index(sound_path);
        return *g_manager;
    }
    // The pack is walked while the manager opens the output device.
    detail::start_sound_index(sound_path);
    // The manager lives until the process ends; it is never freed, so no sound outlives the mixer.
    g_manager = new SoundManagerImpl(sound_path);
    return *g_manager;
}

SoundManager& get_sound_manager() {
    if (!g_manager) g_manager = new SoundManagerImpl(DEFAULT_SOUND_PATH);
    return *g_manager;
}

std::string find_sound(const std::string& path) {
    if (path.empty()) return "";
    if (auto found = detail::existing_path(path)) return *found;
    // A name the pack lacked is looked for again once its folders changed (asked of the watch at most
    // once a second), so a file that arrives later is found; found names and plays never touch the
    // disk. Without the watch it is looked for as written, at most once a second.
    if (inside_pack(path)) {
        if (g_watching && pack_changed()) {
            forget_missing();
            if (auto found = detail::existing_path(path)) return *found;
        } else if (!g_watching && may_ask_again(path) && exists(path)) {
            g_missing_asked.erase(path);
            return *(g_pack_answers[path] = path);
        }
    }
    const std::string stem = detail::split_extension(std::string(last_component(path))).first;
    const Index& index = ready_index();
    const auto it = index.find(text::lower_ascii(stem));
    return it == index.end() ? "" : it->second;
}

std::string numbered_variant(const std::string& path) {
    const auto [base, ext] = detail::split_extension(path);
    auto it = g_variant_counts.find(base);
    if (it == g_variant_counts.end()) {
        int k = 0;
        while (detail::existing_path(base + std::to_string(k + 1) + ext)) ++k;
        it = g_variant_counts.emplace(base, k).first;
    }
    if (it->second == 0) return path;
    return base + std::to_string(world_random::uniform(1, it->second)) + ext;
}

}  // namespace sound
