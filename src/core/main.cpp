// Entry point: start-up order, command line, frame loop and exit handler.
#include "core/log.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    log_set_threshold(LogLevel::Info);
    log_info("Game started!");
    return 0;
}
