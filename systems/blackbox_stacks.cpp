// The stack at each throw, and a failure's report: the crash blocks show where a failure was thrown.
#include "systems/blackbox.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <typeinfo>
#include <vector>

#include "systems/blackbox_local.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using local::demangle;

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

std::string failure_text(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

}  // namespace

namespace detail {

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
