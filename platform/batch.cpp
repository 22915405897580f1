/*
 * Interprets a small subset of Windows batch commands on Linux, enough to wait, loop, move and
 * copy files and start programs. The script is read whole; each line reached is expanded, split
 * into words and run as one command, whose result tells the loop to go on, jump, end or stop as
 * unsupported. Moves and copies keep the file they replace in a backup folder and note it in a
 * journal: a failed folder copy undoes the journal, and the script's end drops it. Waiting,
 * starting and printing go through the caller's options.
 */
#include "platform/batch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "utils/console.h"
#include "utils/text.h"

namespace platform::batch {

namespace fs = std::filesystem;

namespace {

bool iequals(std::string_view a, std::string_view b) { return text::lower_ascii(a) == text::lower_ascii(b); }

// The whole text must be one decimal number: "12" and "-3" are read, while "12x", " 12", "+5" and
// a number beyond long long give nullopt. Callers turn that into an unsupported line.
std::optional<long long> parse_int(std::string_view s) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// The longest wait `timeout` takes, as the command interpreter's own.
constexpr long long MAX_TIMEOUT_S = 99999;

// A word of a command line: quoted words lose their quotes but remember them.
struct Word {
    std::string text;
    bool quoted = false;
};

// Word `i` is the unquoted flag or keyword `f`, in any letters.
bool flag_at(std::span<const Word> w, std::size_t i, std::string_view f) {
    return i < w.size() && !w[i].quoted && iequals(w[i].text, f);
}

// Splits a line into words; nullopt when a quote is left open.
std::optional<std::vector<Word>> split_words(std::string_view line) {
    // A word ends at a blank or at a quote, so a"b c"d gives the three words a, b c and d, with
    // only the middle one marked quoted. Quotes cannot be escaped.
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Word w;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            w.text = std::string(line.substr(i + 1, close - i - 1));
            w.quoted = true;
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '"') ++end;
            w.text = std::string(line.substr(i, end - i));
            i = end;
        }
        words.push_back(std::move(w));
    }
    return words;
}

// Starts `program` with `args` in a new session, detached from this process, with `cwd` as its
// folder. The exec's failure comes back through a pipe that a successful exec closes.
bool spawn_detached(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    // The arguments are built before the fork, since allocating in the child of a threaded process
    // can deadlock. argv points into argv_store, which must not change afterwards.
    std::vector<std::string> argv_store{program.string()};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string();

    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        // The second fork lets this process reap the middle child at once, while the program
        // passes to another reaper and never becomes a zombie here. The middle child's exit status
        // tells only whether this fork worked.
        const pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            const int e = errno;
            (void)!write(report[1], &e, sizeof e);
            _exit(127);
        }
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, 0);
            if (devnull != 0) close(devnull);
        }
        execv(argv[0], argv.data());
        const int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    // The parent must drop its own write end: with it open, the read below would never see the end
    // of the pipe.
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t n;
    while ((n = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // n is 0 when the pipe closed without a report, and above 0 when chdir or exec sent its errno.
    // A failed second fork also closes the pipe silently, so the middle child's status has to be
    // checked too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

// One run of a script: its variables, error level and the files the swap replaced so far.
class Run {
public:
    Run(fs::path script, const Options& options) : script_(std::move(script)), options_(options) {}

    int execute(const std::vector<std::string>& lines) {
        // Labels are gathered before the run, so a goto can jump forward as well as back. The key
        // is everything after the colon, trailing blanks included, and the first of two equal
        // labels wins. An indented label line is skipped when run but cannot be jumped to.
        std::map<std::string, std::size_t> labels;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].empty() && lines[i][0] == ':') labels.emplace(text::lower_ascii(lines[i].substr(1)), i);
        }
        std::size_t pc = 0;
        int result = 0;
        while (pc < lines.size()) {
            // Expansion is done anew each time a line is reached, so a line in a loop sees the
            // current counter. It also comes before the line is examined, so an unknown variable
            // stops the script even in a label line.
            const std::optional<std::string> expanded = expand(lines[pc]);
            if (!expanded) {
                result = stop(lines[pc]);
                break;
            }
            const Step step = command(*expanded);
            if (step.kind == Step::Next) {
                ++pc;
            } else if (step.kind == Step::End) {
                break;
            } else if (step.kind == Step::Goto) {
                const auto it = labels.find(text::lower_ascii(step.label));
                if (it == labels.end()) {
                    result = stop(lines[pc]);
                    break;
                }
                pc = it->second + 1;
            } else {
                result = stop(lines[pc]);
                break;
            }
        }
        // Every way out of the loop ends here, an unsupported line included: files replaced by
        // then stay replaced. Only a failed robocopy puts files back.
        commit();
        return result;
    }

private:
    struct Step {
        enum Kind { Next, Goto, End, Unknown };
        // Not explicit, so that a command can return {} to go on with the next line. The label is
        // set for Goto alone.
        Step(Kind k = Next, std::string l = {}) : kind(k), label(std::move(l)) {}
        Kind kind;
        std::string label;
    };
    // A file the swap replaced or created: put back by a rollback.
    struct Replaced {
        fs::path target;
        fs::path backup;      // where the file it replaced was kept; empty: there was none
        fs::path moved_from;  // a moved file goes back here; empty: a copy, removed on rollback
    };

    int stop(const std::string& line) {
        options_.print("Unsupported line in " + script_.filename().string() + ": " + line);
        return 1;
    }

    // `%name%` and `%~f0` (the script's own full path); an unknown variable is an error.
    std::optional<std::string> expand(const std::string& line) const {
        // With tries at 3, "echo %tries% left" has its percent signs at 5 and 11, so the name is
        // tries and the result is "echo 3 left". Inserted text is not expanded again. "%%" gives
        // an empty name, which set_arith never stores, so it stops the script.
        std::string out;
        std::size_t i = 0;
        while (i < line.size()) {
            if (line[i] != '%') {
                out += line[i++];
                continue;
            }
            if (line.compare(i, 4, "%~f0") == 0) {
                out += script_.string();
                i += 4;
                continue;
            }
            const std::size_t close = line.find('%', i + 1);
            if (close == std::string::npos) return std::nullopt;
            const auto it = vars_.find(text::lower_ascii(line.substr(i + 1, close - i - 1)));
            if (it == vars_.end()) return std::nullopt;
            out += std::to_string(it->second);
            i = close + 1;
        }
        return out;
    }

    Step command(std::string line) {
        line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.empty() || line[0] == ':') return {};
        if (line == "@echo off") return {};
        if (iequals(line.substr(0, 5), "echo.") && line.size() == 5) {
            options_.print("");
            return {};
        }
        // echo is handled before the split into words, so its text keeps its blanks and may hold
        // an unpaired quote mark, which would make another command unsupported.
        if (iequals(line.substr(0, 5), "echo ")) {
            options_.print(line.substr(5));
            return {};
        }
        // "> nul" at the end discards the command's output.
        bool quiet = false;
        if (line.size() >= 5) {
            std::string tail = line;
            while (!tail.empty() && tail.back() == ' ') tail.pop_back();
            if (tail.size() >= 5 && iequals(tail.substr(tail.size() - 5), "> nul")) {
                quiet = true;
                line = tail.substr(0, tail.size() - 5);
            }
        }
        const auto words = split_words(line);
        if (!words || words->empty()) return {Step::Unknown};
        return run_words(*words, quiet);
    }

    // Runs the command in `w`. An `if` whose condition holds goes on with the rest of the same words,
    // so nested conditions cost one pass over the line.
    Step run_words(std::span<const Word> w, bool quiet) {
        const auto flag = [&](std::size_t i, std::string_view f) { return flag_at(w, i, f); };
        while (!w.empty() && iequals(w[0].text, "if")) {
            // i walks past the condition to the command behind it. In if not exist "a" goto :b it
            // starts at 1, steps over not to 2, then over exist and the path to 4, where goto
            // stands. The size test of each form leaves at least one word for the command.
            std::size_t i = 1;
            const bool negate = flag(i, "not");
            if (negate) ++i;
            bool holds = false;
            if (flag(i, "exist") && i + 2 < w.size() && w[i + 1].quoted) {
                std::error_code ec;
                holds = fs::exists(fs::symlink_status(w[i + 1].text, ec));
                i += 2;
            } else if (flag(i, "errorlevel") && i + 2 < w.size()) {
                const auto n = parse_int(w[i + 1].text);
                if (!n) return {Step::Unknown};
                // As in batch files, this holds for n and all levels above it: at level 8,
                // errorlevel 1 holds too, so scripts test the higher levels first.
                holds = errorlevel_ >= *n;
                i += 2;
            } else if (!negate && i + 3 < w.size() && flag(i + 1, "lss")) {
                const auto a = parse_int(w[i].text), b = parse_int(w[i + 2].text);
                if (!a || !b) return {Step::Unknown};
                holds = *a < *b;
                i += 3;
            } else {
                return {Step::Unknown};
            }
            // The command behind a condition that fails is not looked at, so an unsupported one
            // stops the script only once its condition holds.
            if (holds == negate) return {};
            w = w.subspan(i);
        }
        if (w.empty()) return {Step::Unknown};
        return run_command(w, quiet);
    }

    Step run_command(std::span<const Word> w, bool quiet) {
        // A command must match its form exactly, with a fixed number of words (robocopy's options
        // aside) and its paths in quotes. Anything else stops the script rather than run a
        // half-understood command on files. set, timeout, move and robocopy write the error level;
        // the others leave it as it was.
        const std::string verb = text::lower_ascii(w[0].text);
        const auto flag = [&](std::size_t i, std::string_view f) { return flag_at(w, i, f); };

        if (verb == "goto" && w.size() == 2 && !w[1].quoted && w[1].text.size() > 1 && w[1].text[0] == ':') {
            const std::string label = w[1].text.substr(1);
            if (iequals(label, "eof")) return {Step::End};
            return {Step::Goto, label};
        }
        if (verb == "set" && w.size() == 3 && flag(1, "/a")) return set_arith(w[2].text) ? Step{} : Step{Step::Unknown};
        if (verb == "timeout" && w.size() == 4 && flag(1, "/t") && flag(3, "/nobreak")) {
            const auto n = parse_int(w[2].text);
            if (!n || *n < 0 || *n > MAX_TIMEOUT_S) return {Step::Unknown};
            options_.sleep(static_cast<double>(*n));
            errorlevel_ = 0;
            return {};
        }
        if (verb == "move" && w.size() == 4 && flag(1, "/y") && w[2].quoted && w[3].quoted) {
            errorlevel_ = move(w[2].text, w[3].text, quiet) ? 0 : 1;
            return {};
        }
        if (verb == "robocopy" && w.size() >= 4 && w[1].quoted && w[2].quoted) {
            const auto opts = robocopy_options(w.subspan(3));
            if (!opts) return {Step::Unknown};
            errorlevel_ = robocopy(w[1].text, w[2].text, opts->first, opts->second);
            return {};
        }
        if (verb == "rmdir" && w.size() == 4 && flag(1, "/s") && flag(2, "/q") && w[3].quoted) {
            std::error_code ec;
            fs::remove_all(w[3].text, ec);
            return {};
        }
        if (verb == "start" && w.size() == 3 && w[1].quoted && w[1].text.empty() && w[2].quoted) {
            // A program that does not start is only reported: the script goes on, with the error
            // level unchanged.
            if (!options_.start(w[2].text) && !quiet) options_.print("Could not start " + w[2].text);
            return {};
        }
        if (verb == "del" && w.size() == 2 && w[1].quoted) {
            std::error_code ec;
            fs::remove(w[1].text, ec);
            return {};
        }
        return {Step::Unknown};
    }

    bool set_arith(const std::string& expr) {
        // "+=" is sought first because it contains the "=" of a plain assignment. In n+=2 the name
        // ends at 1 and the number starts at 3; in n=2 it starts at 2. The right side is one
        // literal number, not an expression, and an unset variable counts as 0 when added to.
        const bool add = expr.find("+=") != std::string::npos;
        const std::size_t at = add ? expr.find("+=") : expr.find('=');
        if (at == std::string::npos || at == 0) return false;
        const std::string name = text::lower_ascii(expr.substr(0, at));
        const auto value = parse_int(std::string_view(expr).substr(at + (add ? 2 : 1)));
        if (!value || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
            return false;
        if (add) {
            const auto it = vars_.find(name);
            long long sum = 0;
            // A sum the variable cannot hold stops the script rather than wrap to some other count.
            if (__builtin_add_overflow(it == vars_.end() ? 0LL : it->second, *value, &sum)) return false;
            vars_[name] = sum;
        } else {
            vars_[name] = *value;
        }
        errorlevel_ = 0;
        return true;
    }

    // (retries, wait seconds) from "/E /R:n /W:n /NFL /NDL /NJH /NJS"; /E is required.
    static std::optional<std::pair<int, int>> robocopy_options(std::span<const Word> words) {
        bool subfolders = false;
        int retries = 1000000, wait = 30;  // robocopy's own defaults
        for (const Word& w : words) {
            const std::string f = text::lower_ascii(w.text);
            if (w.quoted) return std::nullopt;
            if (f == "/e") {
                subfolders = true;
            } else if (f.rfind("/r:", 0) == 0 || f.rfind("/w:", 0) == 0) {
                // The upper bound keeps both values within int for the cast below.
                const auto n = parse_int(std::string_view(f).substr(3));
                if (!n || *n < 0 || *n > 1000000) return std::nullopt;
                (f[1] == 'r' ? retries : wait) = static_cast<int>(*n);
            } else if (f != "/nfl" && f != "/ndl" && f != "/njh" && f != "/njs") {
                return std::nullopt;
            }
        }
        if (!subfolders) return std::nullopt;
        return std::make_pair(retries, wait);
    }

    fs::path backup_dir() const { return script_.parent_path() / ".update_backup"; }

    // Moves `target` aside into the backup folder; the empty path when there was nothing to keep.
    std::optional<fs::path> keep_aside(const fs::path& target) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(target, ec))) return fs::path();
        fs::create_directories(backup_dir(), ec);
        // The sum rises with each backup until a rollback empties the journal, so the rename does
        // not overwrite an earlier backup. A rename cannot cross file systems: a target on another
        // one than the script's folder cannot be kept, and its move or copy fails.
        const fs::path backup = backup_dir() / std::to_string(journal_.size() + backups_made_++);
        fs::rename(target, backup, ec);
        // Unlike the empty path, nullopt means a file is there and could not be kept. Callers must
        // give up then, or they would overwrite its only copy.
        if (ec) return std::nullopt;
        return backup;
    }

    bool move(const fs::path& from, const fs::path& to, bool quiet) {
        const auto fail = [&](const std::string& why) {
            if (!quiet) options_.print(why);
            return false;
        };
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(from, ec))) return fail("The system cannot find the file specified.");
        if (fs::is_directory(fs::symlink_status(to, ec))) return fail("Access is denied.");
        // Linux lets the file of a running program be renamed, so this check is what refuses it,
        // and a script can retry until the program has ended. It comes before keep_aside, so a
        // refused move changes nothing.
        if (file_in_use(from) || file_in_use(to))
            return fail("The process cannot access the file because it is being used by another process.");
        const auto backup = keep_aside(to);
        if (!backup) return fail("Access is denied.");
        fs::rename(from, to, ec);
        if (ec) {
            // The old target was already set aside, so it has to go back. The journal gets an
            // entry only for a move that succeeded.
            if (!backup->empty()) fs::rename(*backup, to, ec);
            return fail("Access is denied.");
        }
        journal_.push_back({to, *backup, from});
        if (!quiet) options_.print("        1 file(s) moved.");
        return true;
    }

    // Copies one file under a temporary name beside its target, then renames it into place.
    bool place_copy(const fs::path& source, const fs::path& target) {
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(target, ec)) || file_in_use(target)) return false;
        // The temporary file, lib/.~update-a.so for lib/a.so, lies in the target's folder, so the
        // last rename stays on one file system and the target's name never shows a half-written
        // file. Copying before the old file is set aside keeps the time without a target short.
        const fs::path temp = target.parent_path() / (".~update-" + target.filename().string());
        fs::remove(temp, ec);
        if (!fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec)) {
            fs::remove(temp, ec);
            return false;
        }
        const auto backup = keep_aside(target);
        if (!backup) {
            fs::remove(temp, ec);
            return false;
        }
        fs::rename(temp, target, ec);
        if (ec) {
            fs::remove(temp, ec);
            if (!backup->empty()) fs::rename(*backup, target, ec);
            return false;
        }
        journal_.push_back({target, *backup, {}});
        return true;
    }

    // robocopy /E: every file and folder below `from` into `to`. Error level 0 (nothing copied) or
    // 1 (files copied); 8 when a file failed all its retries (the swap is then rolled back); 16 when
    // the source is not a folder.
    int robocopy(const fs::path& from, const fs::path& to, int retries, int wait) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(from, ec))) return 16;
        bool copied = false;
        std::vector<fs::path> made_dirs;
        // Creates one level only. That is enough below the destination, as the walk yields a
        // folder before its contents, but the destination's own parent must exist.
        const auto ensure_dir = [&](const fs::path& dir) {
            std::error_code e;
            if (fs::is_directory(fs::symlink_status(dir, e))) return true;
            if (!fs::create_directory(dir, e) || e) return false;
            made_dirs.push_back(dir);
            return true;
        };
        bool ok = ensure_dir(to);
        fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end;
        if (ec) ok = false;
        for (; ok && it != end; it.increment(ec)) {
            if (ec) {
                ok = false;
                break;
            }
            const fs::path rel = it->path().lexically_relative(from);
            const fs::file_status st = it->symlink_status(ec);
            if (fs::is_directory(st)) {
                ok = ensure_dir(to / rel);
            } else if (fs::is_regular_file(st)) {
                bool placed = false;
                // With 2 retries and a wait of 1 there are up to three attempts, with a second's
                // pause before the second and the third. Files are copied even when an equal one
                // is there, so level 0 means the source held no regular file.
                for (int attempt = 0; attempt <= retries && !placed; ++attempt) {
                    if (attempt > 0) options_.sleep(static_cast<double>(wait));
                    placed = place_copy(it->path(), to / rel);
                }
                ok = placed;
                copied = copied || placed;
            }
            // Links and special files are not part of a library tree: passed over.
        }
        if (ok) return copied ? 1 : 0;
        // The journal covers the whole run, so files moved by earlier lines go back too. This must
        // come before the folders are removed, since only then can they be empty; their reverse
        // order takes inner folders before outer ones.
        rollback();
        for (auto d = made_dirs.rbegin(); d != made_dirs.rend(); ++d) fs::remove(*d, ec);  // only if empty
        return 8;
    }

    // Puts back everything the swap replaced, newest first.
    void rollback() {
        std::error_code ec;
        // The order matters for a file replaced twice: the newer entry's backup is the version the
        // older entry put there, so undoing the newer one first lets the older one end with the
        // original.
        for (auto r = journal_.rbegin(); r != journal_.rend(); ++r) {
            // The new file must leave the target's name before the backup takes it. Errors are
            // passed over, so one file that cannot be put back does not keep the others from being
            // restored.
            if (!r->moved_from.empty()) fs::rename(r->target, r->moved_from, ec);
            else fs::remove(r->target, ec);
            if (!r->backup.empty()) fs::rename(r->backup, r->target, ec);
        }
        journal_.clear();
    }

    // The script ended: what was kept aside is no longer needed.
    void commit() {
        std::error_code ec;
        // A rollback does not reset this count, so the backup folder it leaves behind is removed
        // as well.
        if (backups_made_ > 0) fs::remove_all(backup_dir(), ec);
        journal_.clear();
    }

    fs::path script_;
    // Held by reference, so the options must outlive the run.
    const Options& options_;
    std::map<std::string, long long> vars_;
    long long errorlevel_ = 0;
    std::vector<Replaced> journal_;
    std::size_t backups_made_ = 0;
};

}  // namespace

Options runner_options() {
    double scale = 1.0;
    if (const char* s = std::getenv("TARROWBY_BATCH_TIME_SCALE")) {
        char* end = nullptr;
        const double v = std::strtod(s, &end);
        // Text that does not start with a number, a negative value or one that is not finite
        // leaves waits at full length. With 0.1 a wait of 5 seconds takes half a second, and 0
        // removes the waits.
        if (end != s && std::isfinite(v) && v >= 0.0) scale = v;
    }
    Options o;
    o.sleep = [scale](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds * scale));
    };
    o.start = [](const fs::path& program) {
        std::error_code ec;
        return spawn_detached(program, {}, fs::current_path(ec));
    };
    o.print = [](const std::string& line) { console::line(line); };
    return o;
}

int run_script(const fs::path& script, const Options& options) {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
        options.print("Cannot open " + script.string());
        return 1;
    }
    // All lines are read before the first one runs, so a script may delete or replace its own file
    // and still run to its end.
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // The result is 0 when the script reached an end, whatever its last error level, and 1 when a
    // line stopped it.
    return Run(script, options).execute(lines);
}

// Only a program running from this file counts as use, not a file that is merely open or loaded as
// a library. Processes whose exe link cannot be read are passed over. For an existing file each
// call walks /proc, a cost a folder copy pays for every file it replaces.
bool file_in_use(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return false;
    // Links are resolved because /proc names a program by its resolved path.
    const fs::path wanted = fs::weakly_canonical(file, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        std::error_code e;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", e);
        if (!e && exe == wanted) return true;
    }
    return false;
}

bool open_script(const fs::path& runner, const fs::path& script, const fs::path& cwd) {
    // True means that the runner was started; how the script ends is not passed back.
    return spawn_detached(runner, {script.string()}, cwd);
}

}  // namespace platform::batch
