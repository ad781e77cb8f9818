// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-map subcommands: each takes the arguments after its name's position
// (argv[0] is the subcommand name) and returns the process exit status.
#pragma once

// Renders one frame of a map to PNG through the client's renderer.
int korvidmap_view(int argc, char** argv);
