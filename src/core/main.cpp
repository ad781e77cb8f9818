// Entry point of the client: start-up, command line, frame loop.
#include "core/app.h"

int main(int argc, char** argv) {
    app_startup();
    app_command_line(argc, argv);
    app_run();
    return 0; // the exit handler runs after this
}
