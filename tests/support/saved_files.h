#pragma once
// Reading back what the program saved. The player's files are written by the program's writer on a
// thread of its own (systems/file_writer.h), so a test that reads one waits for every save handed over
// so far to be written first, as the program's own reads do.
#include <string>

#include "support/harness.h"
#include "systems/file_writer.h"

namespace tbtest {

inline std::string read_saved(const fs::path& p) {
    file_writer::flush_all();
    return read_file(p);
}

}  // namespace tbtest
