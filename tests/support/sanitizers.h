#pragma once
// What a test must know of the sanitizer build (scripts/sanitize.sh).

namespace tbtest {

// AddressSanitizer reserves terabytes of address space for its shadow memory, so no address-space
// limit can hold a process, and an allocation that fails ends the process with a report instead of
// throwing std::bad_alloc. Tests of running out of memory cannot run there; bounds on memory use are
// checked by the plain build.
inline constexpr bool UNDER_ADDRESS_SANITIZER =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

}  // namespace tbtest
