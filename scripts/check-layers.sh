#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Layering check, in two modes.
#
#   check-layers.sh PROGRAM...
#     Fails when any program given lists libGL, libGLEW or libglfw in ldd
#     (korvid-server, korvid-map and the pure layers' tests must not).
#
#   check-layers.sh --includes LINK_GRAPH SOURCE_ROOT
#     Fails when a source file includes a header of a library its folder does
#     not link. LINK_GRAPH is written by the build from CMake's own link lists,
#     one library a line: "FOLDER TARGET LINKED...", FOLDER relative to
#     SOURCE_ROOT (src/model korvid_model korvid_world). A folder may include
#     its own headers and those of every library it links, directly or through
#     another (render links model, which links world: render may include
#     world/). Our headers are named by their folder under src/
#     ("world/map.h"); the system headers of the graphics, window, sound and
#     network libraries count as those libraries.
set -uo pipefail

check_programs() {
  local status=0
  for program in "$@"; do
    if [ ! -x "$program" ]; then
      echo "check-layers: $program is missing" >&2
      status=1
      continue
    fi
    found=$(ldd "$program" | grep -E 'lib(GL|GLX|OpenGL|GLEW|glfw)[.-]' || true)
    if [ -n "$found" ]; then
      echo "check-layers: $(basename "$program") links a graphics library:" >&2
      echo "$found" >&2
      status=1
    fi
  done
  [ "$status" = 0 ] && echo "check-layers: $# programs link no GL, GLEW or GLFW library"
  return "$status"
}

check_includes() {
  local graph=$1 root=$2
  if [ ! -r "$graph" ] || [ ! -d "$root" ]; then
    echo "check-layers: cannot read the link graph $graph or the sources in $root" >&2
    return 2
  fi
  # One awk pass: the graph first, then every include line of the sources
  # ("path:line:text" from grep).
  local sources=()
  local folder
  while read -r folder _; do
    [ -n "$folder" ] && [ -d "$root/$folder" ] && sources+=("$folder")
  done <"$graph"
  if [ "${#sources[@]}" = 0 ]; then
    echo "check-layers: the link graph $graph names no source folder" >&2
    return 2
  fi
  local files=()
  shopt -s nullglob
  for folder in "${sources[@]}"; do
    files+=("$root/$folder"/*.h "$root/$folder"/*.cpp "$root/$folder"/*.c)
  done
  shopt -u nullglob
  files=("${files[@]#"$root/"}")
  if [ "${#files[@]}" = 0 ]; then
    echo "check-layers: no source files in the folders of $graph under $root" >&2
    return 2
  fi
  (cd "$root" && grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' -- "${files[@]}") |
    awk -v graph="$graph" '
      BEGIN {
        # System header folders and the libraries (CMake targets) they belong to.
        sys_lib["GL"] = "OpenGL::GL PkgConfig::GLEW"
        sys_lib["GLFW"] = "PkgConfig::GLFW"
        sys_lib["AL"] = "PkgConfig::OPENAL"
        sys_lib["enet"] = "PkgConfig::ENET"
        sys_lib["curl"] = "PkgConfig::CURL"
        while((getline line < graph) > 0) {
          n = split(line, f, " ")
          if(n < 2)
            continue
          folder_of[f[2]] = f[1]
          target_of[f[1]] = f[2]
          links[f[2]] = ""
          for(i = 3; i <= n; i++)
            links[f[2]] = links[f[2]] " " f[i]
        }
        # Everything each library reaches, through any number of links.
        for(t in links) {
          reach[t] = " " t " "
          todo = links[t]
          while(todo != "") {
            m = split(todo, q, " ")
            todo = ""
            for(i = 1; i <= m; i++) {
              if(index(reach[t], " " q[i] " ") == 0) {
                reach[t] = reach[t] q[i] " "
                if(q[i] in links)
                  todo = todo " " links[q[i]]
              }
            }
          }
        }
        status = 0
      }
      {
        file = $0
        sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        lineno = rest
        sub(/:.*/, "", lineno)
        text = substr(rest, length(lineno) + 2)
        folder = file
        sub(/\/[^\/]*$/, "", folder)
        target = target_of[folder]
        if(match(text, /"[^"]*"/)) {
          header = substr(text, RSTART + 1, RLENGTH - 2)
          if(index(header, "/") == 0)
            next
          top = header
          sub(/\/.*/, "", top)
          wanted = "korvid_" top
          if(!(wanted in folder_of) || wanted == target)
            next
          if(index(reach[target], " " wanted " ") == 0) {
            printf "check-layers: %s:%s includes %s, but %s does not link %s\n", file, lineno, header, target,
                   wanted > "/dev/stderr"
            status = 1
          }
        } else if(match(text, /<[^>]*>/)) {
          header = substr(text, RSTART + 1, RLENGTH - 2)
          top = header
          if(sub(/\/.*/, "", top) == 0 || !(top in sys_lib))
            next
          m = split(sys_lib[top], owners, " ")
          ok = 0
          for(i = 1; i <= m; i++)
            if(index(reach[target], " " owners[i] " ") > 0)
              ok = 1
          if(!ok) {
            printf "check-layers: %s:%s includes <%s>, but %s does not link %s\n", file, lineno, header, target,
                   sys_lib[top] > "/dev/stderr"
            status = 1
          }
        }
      }
      END { exit status }'
  local status=${PIPESTATUS[1]}
  [ "$status" = 0 ] &&
    echo "check-layers: every include of ${#files[@]} files in ${#sources[@]} folders reaches a library the folder links"
  return "$status"
}

if [ "${1:-}" = "--includes" ]; then
  if [ $# != 3 ]; then
    echo "usage: check-layers.sh --includes LINK_GRAPH SOURCE_ROOT" >&2
    exit 2
  fi
  check_includes "$2" "$3"
  exit $?
fi
check_programs "$@"
exit $?
