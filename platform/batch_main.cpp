// update_runner: the stand-in for the command interpreter that runs the updater's swap script.
// The updater starts it detached on "apply_update.bat" and ends; it runs the script to its end.
//
//   update_runner <script>

#include "platform/batch.h"
#include "utils/console.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        console::error("usage: update_runner <script>");
        return 2;
    }
    return platform::batch::run_script(std::filesystem::absolute(argv[1]), platform::batch::runner_options());
}
