#include "systems/blackbox.h"

#include <SDL.h>
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#if __has_include(<boost/beast/version.hpp>)
#include <boost/beast/version.hpp>
#endif

#include "config.h"
#include "game_state.h"
#include "platform/com.h"
#include "platform/sapi.h"
#include "platform/threads.h"
#include "systems/audio_devices.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "systems/speech.h"
#include "systems/voice.h"
#include "utils/text.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The recorder's state.

// When the unit was loaded (the program's start): breadcrumbs count their uptime from here.
const Clock::time_point g_t0 = Clock::now();
// The attached log; null until `attach`.
std::atomic<std::FILE*> g_file{nullptr};
// Serialises the writing of lines, so lines of different threads never interleave.
std::mutex g_lock;

// The environment lines are gathered on a thread of their own (`start_environment_lines`): asking
// the audio-device library for its default output probes every sound card, and the voices are asked
// of the speech engine, which takes milliseconds here and can take far longer on a desktop with a
// sound server. The start does not wait for them, and they wait for the start's first frame, so that
// the probe's work does not slow it. Until they are written, the breadcrumbs of every other thread are
// held here, in order, and written right after them, so the log still reads header, environment
// lines, breadcrumbs. The buffer is fixed, so the fatal-signal handler can write what it
// holds; a breadcrumb that does not fit releases the held ones first.
constexpr std::size_t HELD_BYTES = 64 * 1024;
char g_held[HELD_BYTES];
std::atomic<std::size_t> g_held_size{0};
bool g_holding = false;  // under g_lock
// The thread gathering the environment lines writes them straight through, under the name of the
// thread that started the run: they are the start's own lines.
thread_local const char* t_environment_writer = nullptr;
// A plain array: a thread still gathering when the process ends must not find it destroyed.
char g_start_thread_name[64];
// Set once the environment lines are written (or given up), for those that must wait for them.
std::mutex g_environment_lock;
std::condition_variable g_environment_written;
bool g_environment_pending = false;
// Set when the gathering may begin: the first frame is up, or the run ends.
std::condition_variable g_environment_go;
std::atomic<bool> g_environment_may_go{false};  // set and cleared under g_environment_lock

// Lets the gathering of the environment lines begin.
void let_environment_go() {
    if (g_environment_may_go.load()) return;  // every frame asks: no lock once they may go
    std::lock_guard lock(g_environment_lock);
    if (g_environment_may_go) return;
    g_environment_may_go = true;
    g_environment_go.notify_all();
}

void write_line(std::FILE* f, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fflush(f);
}

// Writes the held breadcrumbs and stops holding. Under g_lock.
void release_held_locked() {
    if (std::FILE* f = g_file.load()) write_line(f, std::string_view(g_held, g_held_size.load()));
    g_held_size.store(0);
    g_holding = false;
}

// Holds `line` while the environment lines are being gathered; false when it is to be written now.
// Under g_lock.
bool hold_locked(std::string_view line) {
    if (!g_holding || t_environment_writer) return false;
    const std::size_t size = g_held_size.load();
    if (size + line.size() > HELD_BYTES) {
        release_held_locked();
        return false;
    }
    std::memcpy(g_held + size, line.data(), line.size());
    g_held_size.store(size + line.size(), std::memory_order_release);
    return true;
}

std::string crash_log_path() { return (fs::path(config::APP_PATH) / CRASH_LOG_NAME).string(); }

std::string local_date_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string now_date_time() { return local_date_time(std::time(nullptr)); }

std::string demangle(const char* name) {
    if (!name) return "?";
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string s = (status == 0 && out) ? out : name;
    std::free(out);
    return s;
}

// ---------------------------------------------------------------------------------------------
// The stack at each throw. C++ unwinds the stack before a handler runs, so the only moment the
// thrower's stack can be seen is the throw itself: every throw records its stack here, keyed by
// the exception object, and the crash logger looks the failure up. A small ring per thread keeps
// a failure's stack even when other exceptions are thrown and handled while it unwinds.

constexpr int THROW_FRAMES = 64;  // deeper stacks are cut at the innermost 64 calls
constexpr int THROW_RING = 4;

struct ThrowRecord {
    const void* object = nullptr;
    int frames = 0;
    void* pcs[THROW_FRAMES];
};
thread_local ThrowRecord t_throws[THROW_RING];
thread_local int t_throw_next = 0;

// Inlined into __cxa_throw in every build, so the stack it takes starts there (a sanitizer build would
// otherwise keep a frame of its own above the thrower's).
[[gnu::always_inline]] inline void record_throw(const void* object) {
    ThrowRecord& r = t_throws[t_throw_next];
    t_throw_next = (t_throw_next + 1) % THROW_RING;
    r.object = object;
    r.frames = backtrace(r.pcs, THROW_FRAMES);
    // The thrower is the frame __cxa_throw returns to. What lies above it beyond __cxa_throw's own frame
    // (a sanitizer's wrapper of backtrace) is dropped, so the thrower is always the second frame.
    void* const thrower = __builtin_return_address(0);
    for (int k = 2; k < r.frames; ++k) {
        if (r.pcs[k] != thrower) continue;
        std::memmove(r.pcs + 1, r.pcs + k, static_cast<std::size_t>(r.frames - k) * sizeof r.pcs[0]);
        r.frames -= k - 1;
        break;
    }
}

const ThrowRecord* find_throw(const void* object) {
    if (!object) return nullptr;
    // Newest first: a freed exception's address is soon reused by the next one.
    for (int k = 1; k <= THROW_RING; ++k) {
        const ThrowRecord& r = t_throws[(t_throw_next - k + THROW_RING) % THROW_RING];
        if (r.object == object) return &r;
    }
    return nullptr;
}

// The thrown object behind an exception_ptr (libstdc++ holds exactly that pointer).
static_assert(sizeof(std::exception_ptr) == sizeof(void*));
const void* thrown_object(const std::exception_ptr& p) {
    const void* object = nullptr;
    std::memcpy(&object, &p, sizeof object);
    return object;
}

// Function names of a module, read from its symbol table (the program's own functions are hidden
// from the dynamic linker, so dladdr alone cannot name them).
struct SymbolTable {
    struct Entry {
        std::uintptr_t start, size;
        std::string name;
    };
    std::vector<Entry> entries;

    explicit SymbolTable(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st{};
        if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
            ::close(fd);
            return;
        }
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return;
        read(static_cast<const unsigned char*>(map), size);
        munmap(map, size);
    }

    void read(const unsigned char* base, std::size_t size) {
        const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
        if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return;
        if (eh->e_shoff == 0 || eh->e_shoff + std::size_t(eh->e_shnum) * sizeof(Elf64_Shdr) > size) return;
        const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
        for (int pass = 0; pass < 2 && entries.empty(); ++pass) {
            const unsigned type = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
            for (unsigned i = 0; i < eh->e_shnum; ++i) {
                if (sh[i].sh_type != type || sh[i].sh_link >= eh->e_shnum) continue;
                const Elf64_Shdr& strs = sh[sh[i].sh_link];
                if (sh[i].sh_offset + sh[i].sh_size > size || strs.sh_offset + strs.sh_size > size) continue;
                const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
                const std::size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
                for (std::size_t k = 0; k < count; ++k) {
                    if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || syms[k].st_value == 0) continue;
                    if (syms[k].st_name >= strs.sh_size) continue;
                    const char* name = reinterpret_cast<const char*>(base + strs.sh_offset + syms[k].st_name);
                    entries.push_back({syms[k].st_value, syms[k].st_size, name});
                }
            }
        }
    }

    const Entry* find(std::uintptr_t address) const {
        for (const Entry& e : entries)
            if (address >= e.start && address < e.start + std::max<std::uintptr_t>(e.size, 1)) return &e;
        return nullptr;
    }
};

// One frame as "module+0xoffset function+0xoffset".
std::string describe_frame(void* pc, std::map<std::string, SymbolTable>& tables) {
    // A return address points after the call; look up the call itself.
    const auto address = reinterpret_cast<std::uintptr_t>(pc) - 1;
    Dl_info info{};
    char buf[64];
    if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fname) {
        std::snprintf(buf, sizeof buf, "0x%zx", static_cast<std::size_t>(address));
        return buf;
    }
    std::string module = info.dli_fname;
    // The program itself may be named by how it was started; its file is always /proc/self/exe.
    std::string file = module;
    if (Dl_info self{}; dladdr(reinterpret_cast<void*>(&describe_frame), &self) && self.dli_fbase == info.dli_fbase)
        file = "/proc/self/exe";
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    const std::uintptr_t offset = address - base;
    std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<std::size_t>(offset));
    std::string line = fs::path(module).filename().string() + buf;
    auto it = tables.find(file);
    if (it == tables.end()) it = tables.emplace(file, SymbolTable(file.c_str())).first;
    if (const auto* e = it->second.find(offset)) {
        std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<std::size_t>(offset - e->start));
        line += " " + demangle(e->name.c_str()) + buf;
    } else if (info.dli_sname) {
        std::snprintf(buf, sizeof buf, "+0x%zx",
                      static_cast<std::size_t>(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
        line += " " + demangle(info.dli_sname) + buf;
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// Async-signal-safe output for the fatal-signal handler: plain write(2) of texts and numbers.

void put_bytes(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void put(int fd, const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    put_bytes(fd, s, n);
}

void put_number(int fd, long v) {
    char buf[24];
    char* p = buf + sizeof buf - 1;
    *p = '\0';
    const bool negative = v < 0;
    unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) *--p = '-';
    put(fd, p);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// ---------------------------------------------------------------------------------------------
// The fatal-signal handler: the thread that receives a fatal signal writes its own stack, then asks
// every other thread in turn, with a real-time signal, to write its stack, and finally lets the
// signal end the process.

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int DUMP_FRAMES = 64;
// How long the dumping thread waits for each other thread to write its stack; a thread that blocks
// signals never answers, and the dump must not hang the dying process.
constexpr long DUMP_ANSWER_NS = 500'000'000;
constexpr long DUMP_POLL_NS = 1'000'000;
constexpr std::size_t MAIN_SIGNAL_STACK_BYTES = 64 * 1024;
// How long a dying process waits for the player's saves still being written: a write takes
// milliseconds; a disk that needs longer is one the dying program cannot help.
constexpr std::chrono::seconds FATAL_SAVE_WAIT{2};
constexpr long FATAL_SAVE_WAIT_NS = std::chrono::nanoseconds(FATAL_SAVE_WAIT).count();

int g_fatal_fd = -1;
int g_dump_signal = 0;
std::atomic<pid_t> g_dumper{0};  // the thread writing the dump
std::atomic<pid_t> g_asked{0};   // the thread asked to write its stack now; 0 once it has
alignas(16) char g_main_signal_stack[MAIN_SIGNAL_STACK_BYTES];

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void dump_own_stack(int fd, const char* heading) {
    char name[64];
    platform::copy_current_thread_name(name, sizeof name);
    put(fd, heading);
    put(fd, " thread '");
    put(fd, name);
    put(fd, "' (tid ");
    put_number(fd, current_tid());
    put(fd, "):\n");
    void* pcs[DUMP_FRAMES];
    const int n = backtrace(pcs, DUMP_FRAMES);
    backtrace_symbols_fd(pcs, n, fd);
}

void on_dump_signal(int) {
    const int saved_errno = errno;
    if (g_asked.load() == current_tid() && g_fatal_fd >= 0) {
        dump_own_stack(g_fatal_fd, "\n---");
        g_asked.store(0);
    }
    errno = saved_errno;
}

void sleep_ns(long ns) {
    timespec ts{0, ns};
    nanosleep(&ts, nullptr);
}

// Asks each other thread of the process, one at a time, to write its stack.
void dump_other_threads(int fd) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const pid_t self = current_tid();
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buf + off);
            off += d->d_reclen;
            pid_t tid = 0;
            bool number = d->d_name[0] != '\0';
            for (const char* c = d->d_name; *c; ++c) {
                if (*c < '0' || *c > '9') number = false;
                else tid = tid * 10 + (*c - '0');
            }
            if (!number || tid == self) continue;
            g_asked.store(tid);
            if (syscall(SYS_tgkill, getpid(), tid, g_dump_signal) != 0) continue;
            // A thread on its way out blocks every signal and never answers; one that has ended by
            // the time the wait is over had nothing left to show and is not reported as silent.
            long waited = 0;
            bool ended = false;
            while (g_asked.load() == tid && waited < DUMP_ANSWER_NS && !ended) {
                sleep_ns(DUMP_POLL_NS);
                waited += DUMP_POLL_NS;
                ended = syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
            }
            if (g_asked.exchange(0) == tid && !ended) {
                put(fd, "\n--- thread tid ");
                put_number(fd, tid);
                put(fd, " did not answer\n");
            }
        }
    }
    ::close(dir);
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
    const int fd = g_fatal_fd;
    pid_t expected = 0;
    const pid_t self = current_tid();
    if (fd >= 0 && g_dumper.compare_exchange_strong(expected, self)) {
        // Breadcrumbs held for the environment lines come first: they arose before the fault.
        put_bytes(fd, g_held, g_held_size.load(std::memory_order_acquire));
        put(fd, "\n===== FATAL ");
        put(fd, signal_name(sig));
        put(fd, " (signal ");
        put_number(fd, sig);
        put(fd, ") =====\n");
        dump_own_stack(fd, "Stack of the");
        dump_other_threads(fd);
        put(fd, "===== END OF FATAL DUMP =====\n");
    } else if (fd >= 0 && expected != self) {
        // Another thread is writing the dump and will end the process; this one answers its
        // request for a stack from here and waits.
        for (;;) pause();
    }
    // The player's saves the writer has in hand reach the disk before the process goes. The writing
    // stays on the writer's own thread, where it may take locks and allocate; this only waits for it,
    // reading one lock-free counter between sleeps (async-signal-safe), and not when the writer's
    // thread is the one that failed.
    file_writer::await_from_signal_handler(FATAL_SAVE_WAIT_NS);
    // Let the signal end the process the way it would have without us.
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_fatal_handler(int fd) {
    g_fatal_fd = fd;
    // The first backtrace loads the unwinder, which a signal handler must not do.
    void* warm[4];
    backtrace(warm, 4);
    stack_t ss{};
    ss.ss_sp = g_main_signal_stack;
    ss.ss_size = sizeof g_main_signal_stack;
    sigaltstack(&ss, nullptr);

    // A real-time signal the program uses for nothing else (glibc keeps the first ones for itself
    // and SIGRTMIN already accounts for them).
    g_dump_signal = SIGRTMIN + 3;
    struct sigaction dump{};
    dump.sa_handler = on_dump_signal;
    dump.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&dump.sa_mask);
    sigaction(g_dump_signal, &dump, nullptr);

    struct sigaction fatal{};
    fatal.sa_sigaction = on_fatal_signal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (int sig : FATAL_SIGNALS) sigaction(sig, &fatal, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The fatal path's wait, replaceable by tests.

std::mutex g_wait_lock;
std::function<void(std::chrono::milliseconds)> g_fatal_wait;

void fatal_wait(std::chrono::milliseconds d) {
    std::function<void(std::chrono::milliseconds)> w;
    {
        std::lock_guard lock(g_wait_lock);
        w = g_fatal_wait;
    }
    if (w) w(d);
    else std::this_thread::sleep_for(d);
}

// ---------------------------------------------------------------------------------------------
// Environment lines.

std::string yes_no(bool v) { return v ? "True" : "False"; }

// The speech voices, as the SAPI voice stand-in reports them: every voice's description (absent
// where it cannot be read) and the current voice's. Throws when the voices cannot be enumerated.
struct VoiceReport {
    std::vector<std::optional<std::string>> voices;
    std::optional<std::string> current;
};
VoiceReport describe_speech_voices() {
    // A voice object of its own, under a COM initialisation of its own, only to describe the voices.
    if (!platform::com::initialize()) throw std::runtime_error("COM could not be initialised");
    struct Uninitialize {
        ~Uninitialize() { platform::com::uninitialize(); }
    } uninitialize;
    auto object = platform::com::create_object("SAPI.SpVoice");
    auto* voice = dynamic_cast<platform::sapi::SpVoice*>(object.get());
    if (!voice) throw std::runtime_error("SAPI.SpVoice is not a voice");
    VoiceReport report;
    for (const auto& description : voice->GetVoices()) report.voices.emplace_back(description);
    if (voice->HasVoice())
        report.current = voice->GetDescription();
    else if (!report.voices.empty())
        report.current = report.voices.front();
    return report;
}

// The speech manager's current mode name.
std::string speech_mode_name() { return speech::get_speech_manager().current_mode(); }

// Voice chat's flags (talking, monitor, available).
std::string voice_flag(const char* which) {
    const auto& v = voice::get_voice();
    const std::string_view w = which;
    const bool on = w == "talking" ? v.talking() : w == "monitor" ? v.monitor() : v.available();
    return on ? "True" : "False";
}

std::string failure_text(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

void env_line(const std::string& text) { bc("ENV " + text); }

void env_os() {
    utsname u{};
    std::string os = "?";
    if (uname(&u) == 0) os = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
    const bool packaged = fs::is_directory(fs::path(config::APP_PATH) / "_internal");
    env_line("os=" + os + " runtime=g++-" + __VERSION__ + "/glibc-" + gnu_get_libc_version() +
             " packaged=" + yes_no(packaged));
}

void env_build() {
    env_line("build=" + std::to_string(config::BUILD_VERSION) + " game_version=" + std::to_string(config::GAME_VERSION));
}

void env_libraries() {
    // The program keeps sample frames in plain vectors and has no array library, so that line is
    // never written.
    SDL_version v{};
    SDL_GetVersion(&v);
    env_line("SDL2=" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch));
    // Voice chat's audio-device library, loaded here when it can be.
    if (const audio_devices::Calls* pa = audio_devices::calls()) {
        const char* version = pa->GetVersionText();
        env_line(std::string("PortAudio=") + (version && *version ? version : "?"));
    }
#ifdef BOOST_BEAST_VERSION
    env_line("Boost.Beast=" + std::to_string(BOOST_BEAST_VERSION));
#endif
}

// While it lives, ALSA reports its probing of absent devices to nobody instead of standard error.
// Unlike voice chat's QuietStderr it leaves standard error itself alone: the device query runs beside
// the start, whose threads may write there meanwhile.
class QuietAlsa {
public:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    QuietAlsa() {
        // The audio-device library brought ALSA in; only the loaded copy is asked.
        library_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (library_) set_ = reinterpret_cast<void (*)(Handler)>(dlsym(library_, "snd_lib_error_set_handler"));
        if (set_) set_(&nothing);
    }
    ~QuietAlsa() {
        if (set_) set_(nullptr);  // ALSA's own handler again
        if (library_) dlclose(library_);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    static void nothing(const char*, int, const char*, int, const char*, ...) {}
    void* library_ = nullptr;
    void (*set_)(Handler) = nullptr;
};

// Voice chat's default output device, from its audio-device library.
void env_audio_out() {
    std::string name = "?";
    double sr = 0.0;
    int hostapi = -1;
    bool found = false;
    const audio_devices::Calls* pa = audio_devices::calls();
    if (!pa) {
        env_line(std::string("audio_out query failed: PortAudioError: ") + audio_devices::load_error());
        return;
    }
    {
        std::lock_guard lock(voice::portaudio_lock());
        QuietAlsa quiet;
        const PaError init = pa->Initialize();
        if (init != paNoError) {
            env_line(std::string("audio_out query failed: PortAudioError: ") + pa->GetErrorText(init));
            return;
        }
        const PaDeviceIndex index = pa->GetDefaultOutputDevice();
        if (const PaDeviceInfo* info = index == paNoDevice ? nullptr : pa->GetDeviceInfo(index)) {
            found = true;
            if (info->name && *info->name) name = info->name;
            sr = info->defaultSampleRate;
            hostapi = info->hostApi;
        }
        pa->Terminate();
    }
    if (!found) {
        env_line("audio_out query failed: PortAudioError: no default output device");
    } else {
        const std::string rate = sr > 0 ? std::to_string(static_cast<long>(sr)) : "?";
        env_line("audio_out='" + name + "' default_sr=" + rate + " hostapi=" + std::to_string(hostapi));
    }
}

void env_voices() {
    VoiceReport report;
    try {
        report = describe_speech_voices();
    } catch (const std::exception& e) {
        env_line("SAPI voice enum failed: " + std::string(e.what()));
        return;
    }
    std::string line = "SAPI " + std::to_string(report.voices.size()) + " voice(s): ";
    for (std::size_t i = 0; i < report.voices.size(); ++i) {
        if (i) line += " | ";
        line += report.voices[i].value_or("<undescribable>");
    }
    env_line(line);
    if (report.current) env_line("SAPI current voice: " + *report.current);
}

// ---------------------------------------------------------------------------------------------
// The start of the run.

std::atomic<bool> g_interrupted{false};

void on_interrupt(int) {
    // A second Ctrl+C before the main loop took the first ends the process the usual way.
    if (g_interrupted.exchange(true)) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

void on_thread_failure(const std::string& thread, std::exception_ptr failure) {
    detail::crash_log(failure, "background thread '" + thread + "'", false);
}

bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The test hook's failures, a few calls deep so that the logged stack shows more than one frame.
[[gnu::noinline]] void throw_test_fault(const char* what) { throw std::runtime_error(what); }
[[gnu::noinline]] void fail_on_main_thread() { throw_test_fault("test fault on the main thread"); }
int* volatile g_nowhere = nullptr;
// A real invalid write, which the sanitizer build's null check would otherwise report before it happens.
[[gnu::noinline]] __attribute__((no_sanitize("null"))) void write_nowhere() { *g_nowhere = 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------

void attach(std::FILE* file) { g_file.store(file); }

void bc(std::string_view event) {
    try {
        if (!g_file.load()) return;
        const double uptime = std::chrono::duration<double>(Clock::now() - g_t0).count();
        std::string line = detail::format_breadcrumb(
            std::chrono::system_clock::now(), uptime,
            t_environment_writer ? std::string(t_environment_writer) : platform::current_thread_name(), event);
        line += '\n';
        std::lock_guard lock(g_lock);
        if (hold_locked(line)) return;
        if (std::FILE* f = g_file.load()) write_line(f, line);
    } catch (...) {
        // Silent: a breadcrumb is best effort: the crash log never stops the game, and has no log of its own to report
        // to.
    }
}

void first_frame_shown() { let_environment_go(); }

void startup_info() {
    if (!g_file.load()) return;
    for (void (*item)() : {env_os, env_build, env_libraries, env_audio_out, env_voices}) {
        try {
            item();
        } catch (...) {
            // Silent: one missing start-up fact (a library, a device) leaves its line out; the others are still
            // written.
        }
    }
}

namespace detail {

void start_environment_lines(std::function<void()> gather) {
    if (!g_file.load()) return;
    platform::copy_current_thread_name(g_start_thread_name, sizeof g_start_thread_name);
    {
        std::lock_guard lock(g_environment_lock);
        g_environment_pending = true;
        g_environment_may_go = false;
    }
    {
        std::lock_guard lock(g_lock);
        g_holding = true;
    }
    // Gathers and writes the lines, then the held breadcrumbs, on whichever thread runs it.
    const auto gather_and_write = [gather = std::move(gather)] {
        t_environment_writer = g_start_thread_name;
        try {
            gather();
        } catch (...) {
            // Silent: the lines gathered so far are written; the held breadcrumbs follow them.
        }
        t_environment_writer = nullptr;
        {
            std::lock_guard lock(g_lock);
            if (g_holding) release_held_locked();
        }
        std::lock_guard lock(g_environment_lock);
        g_environment_pending = false;
        g_environment_written.notify_all();
    };
    try {
        platform::start_thread("startup-info", [gather_and_write] {
            {
                std::unique_lock lock(g_environment_lock);
                g_environment_go.wait_for(lock, ENVIRONMENT_HOLD_BACK, [] { return g_environment_may_go.load(); });
            }
            gather_and_write();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the start gathers them itself.
        gather_and_write();
    }
}

bool finish_environment_lines(std::chrono::milliseconds limit) {
    let_environment_go();
    bool done = false;
    {
        std::unique_lock lock(g_environment_lock);
        done = g_environment_written.wait_for(lock, limit, [] { return !g_environment_pending; });
    }
    std::lock_guard lock(g_lock);
    if (g_holding) release_held_locked();
    return done;
}

}  // namespace detail

void snapshot(std::string_view reason) {
    try {
        if (!g_file.load()) return;
        std::string line = "STATE [" + std::string(reason) + "] reader=" + speech_mode_name();
        const GameState* s = gs;
        line += " echo_typed=" + (s ? std::to_string(s->echo_typed) : "?");
        line += " talking=" + voice_flag("talking") + " monitor=" + voice_flag("monitor") +
                " available=" + voice_flag("available");
        line += " pos=(" + (s ? text::repr(s->mya) : "?") + "," + (s ? text::repr(s->myb) : "?") + ")";
        line += " dead=" + (s ? yes_no(s->isdead) : "?");
        bc(line);
    } catch (...) {
        // Silent: a state line is best effort, like every breadcrumb.
    }
}

void check_interrupt() {
    if (g_interrupted.exchange(false)) throw KeyboardInterrupt{};
}

void open_crash_log() {
    // Standard streams that do not exist (the program runs without a console) are given /dev/null
    // first, so that no file opened from here on takes their numbers and receives console lines.
    bool had_stdout = true, had_stderr = true;
    try {
        had_stdout = fd_is_open(1);
        had_stderr = fd_is_open(2);
        for (int fd = 0; fd <= 2; ++fd) {
            if (fd_is_open(fd)) continue;
            const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                ::close(null);
            }
        }
        // A console that went away must not end the program when it writes a line.
        signal(SIGPIPE, SIG_IGN);
    } catch (...) {
        // Silent: standard streams that cannot be checked or replaced are left as they are; the game runs on.
    }

    const std::string path = crash_log_path();
    try {
        detail::rotate(path);
    } catch (...) {
        // Silent: a log that cannot be rotated is appended to as it is.
    }

    std::FILE* log = nullptr;
    try {
        log = std::fopen(path.c_str(), "ae");
        if (log) {
            const std::string header = "\n===== SESSION START " + now_date_time() + " =====\n";
            std::fwrite(header.data(), 1, header.size(), log);
            std::fflush(log);
            install_fatal_handler(fileno(log));
            attach(log);
            detail::start_environment_lines(startup_info);
            // A run that ends at once still has its environment lines and the breadcrumbs held for them.
            std::atexit([] { detail::finish_environment_lines(ENVIRONMENT_EXIT_WAIT); });
        }
    } catch (...) {
        // Silent: without a crash log the game runs on; nothing else can record that it is missing.
    }

    try {
        // Without a console, standard output stays discarded and standard error goes to the log.
        if (!had_stderr && log) dup2(fileno(log), 2);
        (void)had_stdout;
    } catch (...) {
        // Silent: standard error stays where it is.
    }

    try {
        platform::set_thread_exception_handler(on_thread_failure);
    } catch (...) {
        // Silent: thread failures are then reported on standard error by the thread runner itself.
    }
}

int run_guarded(const std::function<int()>& body) {
    struct sigaction previous{};
    struct sigaction interrupt{};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = SA_RESTART;
    sigaction(SIGINT, &interrupt, &previous);
    try {
        const int status = body();
        sigaction(SIGINT, &previous, nullptr);
        return status;
    } catch (...) {
        detail::crash_log(std::current_exception());
    }
    // No shutdown on this path: the parts that would shut down may be what failed. The player's saves
    // the writer has in hand are waited for (its own thread writes them), for a bounded time.
    file_writer::flush_all(FATAL_SAVE_WAIT);
    // Only the console: flushing every stream would wait on a stream another thread holds, such as
    // the speech daemon's connection while it does not answer.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

void run_test_fault_hook() {
    // TEST HOOK: lets program tests make the real program fail. Never set outside the tests.
    const char* value = std::getenv("TARROWBY_TEST_FAULT");
    if (!value) return;
    // The faults come after the environment lines, as they would in a run that has been going a while.
    detail::finish_environment_lines(std::chrono::seconds(30));
    const std::string_view fault = value;
    if (fault == "main") {
        fail_on_main_thread();
    } else if (fault == "thread") {
        platform::start_thread("test-worker", [] { throw_test_fault("test fault in a background thread"); }).join();
        std::printf("[Test] the main thread goes on\n");
        std::fflush(stdout);
    } else if (fault == "segv") {
        platform::start_thread("test-worker", [] { write_nowhere(); }).join();
    } else if (fault == "console") {
        std::printf("[Test] a console line\n");
        std::fflush(stdout);
        std::fprintf(stderr, "[Test] an error line\n");
    } else if (fault == "hold") {
        // The worker has its name before the test hears that the program is ready.
        std::promise<void> named;
        auto ready = named.get_future();
        platform::start_thread("test-worker", [&named] {
            named.set_value();
            std::this_thread::sleep_for(std::chrono::seconds(60));
        }).detach();
        ready.wait();
        std::printf("[Test] holding\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
    }
}

namespace detail {

void set_fatal_wait(std::function<void(std::chrono::milliseconds)> wait) {
    std::lock_guard lock(g_wait_lock);
    g_fatal_wait = std::move(wait);
}

bool rotate(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size <= CRASH_LOG_ROTATE_BYTES) return false;
    fs::rename(path, path + ".old", ec);
    return !ec;
}

std::string format_breadcrumb(std::chrono::system_clock::time_point now, double uptime, std::string_view thread,
                              std::string_view event) {
    using namespace std::chrono;
    std::tm tm{};
    // Milliseconds of the current second, truncated (floor also for times before 1970).
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const long long within = ((ms % 1000) + 1000) % 1000;
    const std::time_t whole = static_cast<std::time_t>((ms - within) / 1000);
    localtime_r(&whole, &tm);
    char head[64];
    std::snprintf(head, sizeof head, "[%02d:%02d:%02d.%03lld +%7.1fs ", tm.tm_hour, tm.tm_min, tm.tm_sec, within, uptime);
    std::string line = head;
    line += thread;
    line += "] ";
    line += event;
    return line;
}

std::string describe_failure(std::exception_ptr failure) {
    std::string report;
    if (const ThrowRecord* r = find_throw(thrown_object(failure)); r && r->frames > 1) {
        report += "Stack at the throw (outermost call first):\n";
        std::map<std::string, SymbolTable> tables;
        // Frame 0 is the recording itself.
        for (int i = r->frames - 1; i >= 1; --i) report += "  " + describe_frame(r->pcs[i], tables) + "\n";
    } else {
        report += "(no stack was recorded for this failure)\n";
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        report += failure_text(e);
    } catch (...) {
        report += demangle(abi::__cxa_current_exception_type() ? abi::__cxa_current_exception_type()->name() : nullptr);
        report += ": (no message)";
    }
    return report + "\n";
}

void crash_log(std::exception_ptr failure, const std::string& where, bool fatal) {
    try {
        // Breadcrumbs held for the environment lines arose before the failure: they go first.
        std::lock_guard lock(g_lock);
        if (g_holding) release_held_locked();
    } catch (...) {
        // Silent: they are written with the environment lines then.
    }
    try {
        if (!failure) failure = std::current_exception();
        std::string block = "\n===== CRASH in " + where + " " + now_date_time() + " =====\n";
        block += failure ? describe_failure(failure) : "(no failure)\n";
        const std::string path = crash_log_path();
        std::FILE* f = std::fopen(path.c_str(), "ae");
        bool written = false;
        int error = errno;
        if (f) {
            written = std::fwrite(block.data(), 1, block.size(), f) == block.size();
            if (std::fflush(f) != 0) written = false;
            error = errno;
            if (std::fclose(f) != 0) written = false;
        }
        if (written) {
            std::printf("[Crash] Logged (%s)\n", where.c_str());
            std::fflush(stdout);
        } else {
            // The failure and then what kept it from the log, so neither is lost.
            std::fprintf(stderr, "%s[Crash] Could not write %s: %s\n", block.c_str(), path.c_str(), std::strerror(error));
        }
    } catch (...) {
        // Silent: the crash block could not be written or shown: nothing is left to report it with.
    }
    if (!fatal) return;
    try {
        speech::sayit(i18n::t("main.crash",
                              "The game hit an error and must close. A crash log was saved next to the game; "
                              "please send it to the developer."),
                      true);
    } catch (...) {
        // Silent: speech may be what failed; the crash block above already holds the failure.
    }
    try {
        fatal_wait(std::chrono::duration_cast<std::chrono::milliseconds>(FATAL_EXIT_DELAY));
    } catch (...) {
        // Silent: the process ends next whatever the wait does.
    }
}

}  // namespace detail
}  // namespace blackbox

// Every throw passes through here first, to record the thrower's stack (see record_throw). The
// program exports it, so throws in the extension libraries and in the C++ library come here too.
namespace __cxxabiv1 {
extern "C" __attribute__((visibility("default"))) void __cxa_throw(void* object, std::type_info* type,
                                                                  void (*destroy)(void*)) {
    using Real = void (*)(void*, std::type_info*, void (*)(void*));
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_throw"));
    blackbox::record_throw(object);
    real(object, type, destroy);
    __builtin_unreachable();
}
}  // namespace __cxxabiv1

namespace blackbox {

std::string call_site(const std::source_location& where) {
    // The bare function name: "choose" of "void ui::chooser::choose(int)".
    std::string f = where.function_name();
    for (std::size_t p; (p = f.find("(anonymous namespace)")) != std::string::npos;)
        f.erase(p, std::string_view("(anonymous namespace)").size());
    if (auto p = f.find('('); p != std::string::npos) f.resize(p);
    if (auto p = f.rfind("::"); p != std::string::npos) f.erase(0, p + 2);
    if (auto p = f.rfind(' '); p != std::string::npos) f.erase(0, p + 1);
    return std::filesystem::path(where.file_name()).filename().string() + ":" + std::to_string(where.line()) + " " + f;
}

const Api& api() {
    static const Api table{.bc = bc,
                           .snapshot = snapshot};
    return table;
}

}  // namespace blackbox
