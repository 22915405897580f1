// update_runner: the stand-in for the command interpreter that runs the updater's swap script.
// The updater starts it detached on "apply_update.bat" and ends; it runs the script to its end.
//
//   update_runner <script>
#include <iostream>

#include "platform/batch.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: update_runner <script>\n";
        return 2;
    }
    return platform::batch::run_script(std::filesystem::absolute(argv[1]), platform::batch::runner_options());
}
