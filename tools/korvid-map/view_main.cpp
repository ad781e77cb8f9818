// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-map-view: the `view` command of korvid-map as a program of its own,
// so that korvid-map itself links no window or GL library. korvid-map runs it
// from its own folder with the command's arguments.
#include "base/log.h"
#include "commands.h"

int main(int argc, char** argv) {
    log_set_threshold(LogLevel::Error);
    return korvidmap_view(argc, argv);
}
