/*
 * Test support that starts a program as a child process, captures its output with arrival times,
 * and sets up the files and environment it needs. The central path is run(): it builds the
 * environment and arguments, forks, then loops over draining the pipes, stamping new lines,
 * optionally signalling the child and checking for its exit. Another thread can follow stdout
 * through a mutex-guarded LiveOutput, which receives its text before it is marked finished.
 * Temporary folders and saved environment variables are undone by their owners, and further
 * helpers run a function in a forked child under a resource limit.
 */
#include "support/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tbtest {

// The condition is tested before the clock, so it runs at least once even with a zero bound. After
// the deadline it gets one last test, because it may have come true during the final sleep.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound, std::chrono::milliseconds every) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    if (part.empty()) return n;
    // Stepping by one character instead of by the length of the part counts overlapping matches:
    // "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Polls by rereading the whole file. A file that does not exist yet reads as empty, so waiting for
// it to appear needs no special case. A non-null program ends the wait early once it has ended, as
// nothing more is then expected.
bool await_in_file(const fs::path& file, const std::string& text, std::size_t times, std::chrono::milliseconds bound,
                   const LiveOutput* program) {
    auto found = [&] { return count_of(read_file(file), text) >= times; };
    return wait_until([&] { return found() || (program && program->ended()); }, bound) && found();
}

std::string LiveOutput::text() const {
    std::lock_guard<std::mutex> g(mutex_);
    return text_;
}

bool LiveOutput::ended() const {
    std::lock_guard<std::mutex> g(mutex_);
    return ended_;
}

bool LiveOutput::await(const std::string& part, std::size_t times, std::chrono::milliseconds bound) const {
    auto found = [&] { return count_of(text(), part) >= times; };
    // The second found() matters: text may arrive and the program may end between the first
    // found() and ended(). Since finish() comes after the last append(), this recheck sees the
    // complete output. ended() stops the wait but does not by itself mean success.
    return wait_until([&] { return found() || ended(); }, bound) && found();
}

void LiveOutput::append(const std::string& more) {
    std::lock_guard<std::mutex> g(mutex_);
    text_ += more;
}

void LiveOutput::finish() {
    std::lock_guard<std::mutex> g(mutex_);
    ended_ = true;
}

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() / ("tarrowby-test-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so a name clash leads
        // to another random name and never to sharing a folder.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Every filesystem call here takes an error_code, because an exception leaving a destructor would
// end the test process. A subfolder gets its permissions when visited, before the iterator steps
// down into it.
TempDir::~TempDir() {
    std::error_code ec;
    // A test may have made parts read-only; give write access back before removing.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, const std::string& bytes) const {
    const fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
    return p;
}

// Records the value from before the change, with nullopt meaning the variable was not set, which
// differs from set but empty. The text is copied because a later setenv may invalidate the pointer
// from getenv.
void ScopedEnv::remember(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

void ScopedEnv::restore() {
    // Newest first, so that a variable changed twice ends at its first value: with X=1, set to 2
    // and then 3, the saved values are 1 and 2, and undoing writes 2 and then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
    saved_.clear();
}

fs::path built_game_dir() { return TB_GAME_DIR; }
fs::path built_tools_dir() { return TB_TOOLS_DIR; }
fs::path source_dir() { return TB_SOURCE_DIR; }
fs::path demo_sound_pack() { return TB_DEMO_SOUNDS_DIR; }

bool copy_demo_sound_pack(const fs::path& sounds) {
    std::error_code ec;
    // Checked before anything is created, so a false return leaves the target folder untouched.
    if (!fs::is_regular_file(demo_sound_pack() / "Menu" / "Menu.ogg", ec)) return false;
    fs::create_directories(sounds);
    fs::copy(demo_sound_pack(), sounds, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return true;
}

ProgramFolder::ProgramFolder() {
    fs::copy(built_game_dir(), path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Player files a developer's own runs left in the build tree are not part of a fresh install.
    for (const char* f : {"progress.ini", "keyconfig.ini", "volumes.txt", "beacons.json", "Chatlog.txt",
                          "tarrowby2_crash.log", "tarrowby2_crash.log.old", "fonts.cache"}) {
        std::error_code ec;
        fs::remove(path() / f, ec);
    }
}

std::map<std::string, std::string> headless_env() {
    return {
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"ALSOFT_DRIVERS", "null"},
        {"SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock"},
    };
}

namespace {

// Reads until nothing is left for now, end of file or an error; the three are not told apart. The
// descriptor must be non-blocking, or the last read would wait for the writer.
void drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        return;
    }
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

// Gives each newly completed line the current time, so out_line_at keeps one entry per newline in
// out. Lines that arrive in the same drain get nearly equal times, and an unfinished last line
// gets none until its newline comes.
void stamp_lines(RunResult& r, std::chrono::steady_clock::time_point start) {
    const auto lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    while (r.out_line_at.size() < lines) r.out_line_at.push_back(since(start));
}

// Returns the stamp of the first completed line holding the text, or ended_at if there is none.
// With out "a\nb\n" and stamps 10 and 30 ms, "b" gives 30 ms. Bounding the loop by the number of
// stamps also keeps it off an unterminated last line, where find would return npos. Text that
// spans a newline is not matched.
std::chrono::milliseconds RunResult::seen_at(const std::string& text) const {
    std::size_t line = 0;
    for (std::size_t at = 0; at < out.size() && line < out_line_at.size(); ++line) {
        const std::size_t end = out.find('\n', at);
        if (out.substr(at, end - at).find(text) != std::string::npos) return out_line_at[line];
        at = end + 1;
    }
    return ended_at;
}

RunResult run(const fs::path& program, const RunOptions& o) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) throw std::runtime_error("pipe failed");

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : o.env) env[k] = v;
    // Removal comes after the overrides, so a name in both o.env and o.unset ends up absent.
    for (const std::string& k : o.unset) env.erase(k);
    std::vector<std::string> env_strings;
    for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers refer into env_strings, so that vector must be complete first; growing it later
    // could move the strings. All of this is built before fork, leaving the child with plain
    // system calls, which matters when other threads may hold the allocator's lock.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const fs::path cwd = o.cwd.empty() ? program.parent_path() : o.cwd;

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its copy of the stdin write end, or it would never see end of file
        // on its own input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // A process group of its own lets the timeout kill reach the program's descendants too,
        // without touching the test process.
        setpgid(0, 0);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!o.stdin_text.empty()) {
        ssize_t ignored = ::write(in_pipe[1], o.stdin_text.data(), o.stdin_text.size());
        (void)ignored;
    }
    // Closing the write end gives the program end of file after stdin_text, or at once when that
    // is empty.
    close(in_pipe[1]);
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

    RunResult r;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + o.timeout;
    int status = 0;
    bool done = false;
    bool closed = false;
    while (!done) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        // Waits at most 20 ms, so exit, deadline and close conditions are still checked while the
        // program is silent.
        poll(fds, 2, 20);
        const std::size_t had = r.out.size();
        drain(out_pipe[0], r.out);
        if (o.live && r.out.size() > had) o.live->append(r.out.substr(had));
        drain(err_pipe[0], r.err);
        stamp_lines(r, start);
        // The signal is sent once at most, to the program itself and not its group. close_once is
        // called on each pass until then, unless close_when has already matched.
        if (!closed && ((!o.close_when.empty() && r.out.find(o.close_when) != std::string::npos) ||
                        (o.close_once && o.close_once()))) {
            closed = true;
            kill(pid, o.close_signal);
        }
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            done = true;
        } else if (std::chrono::steady_clock::now() > deadline) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
            // Reaps the killed child so that no zombie stays behind; its status is then reported
            // as 128 + 9 = 137.
            waitpid(pid, &status, 0);
            done = true;
        }
    }
    // The program may have written between the last drain and its exit. That output is still in
    // the pipe, so it is collected before finish() tells waiting readers that no more will come.
    const std::size_t had = r.out.size();
    drain(out_pipe[0], r.out);
    if (o.live && r.out.size() > had) o.live->append(r.out.substr(had));
    if (o.live) o.live->finish();
    drain(err_pipe[0], r.err);
    stamp_lines(r, start);
    r.ended_at = r.out_line_at.empty() ? since(start) : std::max(since(start), r.out_line_at.back());
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
    return r;
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

namespace {

// The process's address space now, in bytes (VmSize); 0 when unknown.
std::size_t address_space() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Runs work in a forked child so the limit never applies to the test process. Returns the child's
// exit code, 128 plus the signal number if a signal ended it, -1 if fork failed, or 90 if the
// limit could not be set.
int run_limited(int resource, std::size_t bytes, void (*work)(const std::string&), const std::string& arg) {
    // Without this flush, text still buffered in stdout would be copied into the child and printed
    // twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of ending the child
        // The address-space limit covers what is already mapped, so current use is added to make
        // bytes the room for further growth.
        if (resource == RLIMIT_AS) bytes += address_space();
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (::setrlimit(resource, &limit) != 0) ::_exit(90);
        work(arg);
        // _exit does not flush stdio buffers, so what work printed would otherwise be lost.
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int run_with_file_size_limit(std::size_t max_bytes, void (*work)(const std::string&), const std::string& arg) {
    return run_limited(RLIMIT_FSIZE, max_bytes, work, arg);
}

int run_with_memory_limit(std::size_t more_bytes, void (*work)(const std::string&), const std::string& arg) {
    return run_limited(RLIMIT_AS, more_bytes, work, arg);
}

int ended_process_id() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Once reaped, the id no longer names even a zombie, though the system may later reuse it.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return child;
}

// A final newline adds no empty entry, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace tbtest
