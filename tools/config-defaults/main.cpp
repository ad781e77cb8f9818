// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-config-defaults CONFIG_INI: writes the client's config.ini with every
// built-in default, through the client's own writer, when no file is there
// yet (an existing file is left as it is). scripts/play.sh runs it from the
// build before pointing LAN discovery at loopback, so the first start shows
// the same settings a fresh client writes for itself.
#include <cstdio>

#include "base/config.h"
#include "base/file.h"

int main(int argc, char** argv) {
    if(argc != 2) {
        std::fprintf(stderr, "usage: korvid-config-defaults CONFIG_INI\n");
        return 2;
    }
    if(file_exists(argv[1]))
        return 0;
    config_defaults(settings);
    return config_create_default(argv[1]) ? 0 : 1;
}
