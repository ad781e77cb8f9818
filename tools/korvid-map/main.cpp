// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-map: command-line tool for 512 x 512 x 64 VXL maps: generate, info,
// roundtrip, overview, mesh and view, on the client's own map store and mesher.
#include <lodepng.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <getopt.h>
#include <unistd.h>

#include "base/bytes.h"
#include "base/constants.h"
#include "base/file.h"
#include "base/log.h"
#include "commands.h"
#include "world/chunk.h"
#include "world/mapgen.h"
#include "world/mapstore.h"
#include "world/mesher.h"
#include "world/tesselator.h"

namespace {

// Runs one map subcommand per process and turns its outcome into an exit status: 0 for success, 1
// for a failed operation, 2 for a usage error. main reads the program-wide options, then hands the
// rest of the argument list to a command function, with the command's name as argv[0]. Those
// functions first call command_args and go on when it returns -1; the ones that read a map then
// fill a LoadedMap through load_map, whose bytes and decoded form both stay available until
// return. The view command instead replaces this process with a separate program.
constexpr uint32_t SIZE = static_cast<uint32_t>(MAP_WIDTH);
constexpr uint32_t DEPTH = static_cast<uint32_t>(MAP_DEPTH);

#ifndef KORVID_VERSION
#error "KORVID_VERSION (the project's version) comes from the build"
#endif

// The stream tells the two uses apart: stdout when help was asked for, stderr when the command
// line was wrong.
void usage(std::FILE* out) {
    std::fprintf(out, "usage: korvid-map generate [--seed N] OUT.vxl\n"
                      "       korvid-map info MAP.vxl\n"
                      "       korvid-map roundtrip IN.vxl OUT.vxl\n"
                      "       korvid-map overview MAP.vxl OUT.png\n"
                      "       korvid-map mesh MAP.vxl [--ao] [--greedy]\n"
                      "       korvid-map view MAP.vxl OUT.png [options]\n"
                      "       korvid-map --help | --version\n");
}

// A usage error: the reason (getopt_long has already named a bad option when
// `reason` is empty), then where help is; exit status 2.
int usage_error(const std::string& reason = "") {
    if(!reason.empty())
        std::fprintf(stderr, "korvid-map: %s\n", reason.c_str());
    std::fprintf(stderr, "Try 'korvid-map --help' for more information.\n");
    return 2;
}

// One command's arguments read with getopt_long: its options (each handed to
// `on_option`, which returns false to refuse the value) and, in order, its
// operands, of which there must be exactly `operand_count`. --help is every
// command's option. Returns -1 to go on, else the exit status.
template <class OnOption>
int command_args(int argc, char** argv, std::vector<option> options, size_t operand_count,
                 std::vector<const char*>& operands, OnOption on_option) {
    // The vector is taken by value so that these entries can be added. The all-zero entry has to
    // be last, because getopt_long finds the end of the table by it.
    options.push_back({"help", no_argument, nullptr, 'h'});
    options.push_back({nullptr, 0, nullptr, 0});
    // getopt_long's messages start with argv[0]: "korvid-map <command>".
    std::string name = std::string("korvid-map ") + argv[0];
    // getopt_long may reorder the pointers it is given, so it works on a copy and argv keeps its
    // order. The operands collected below point at argv's own strings, so they stay valid after
    // this copy is gone.
    std::vector<char*> args(argv, argv + argc);
    args[0] = name.data();
    args.push_back(nullptr);
    // main has already run a scan of its own and left optind at the command's position. Zero makes
    // getopt_long drop that state and start again on this shorter list.
    optind = 0;
    opterr = 1;
    for(int c; (c = getopt_long(argc, args.data(), "", options.data(), nullptr)) != -1;) {
        if(c == 'h') {
            usage(stdout);
            return 0;
        }
        // Either the library or on_option has printed the reason by now, so usage_error is called
        // without one and adds just the pointer to --help.
        if(c == '?' || !on_option(c, optarg))
            return usage_error();
    }
    // Options found after operands have normally been moved ahead of them, so `mesh a.vxl --ao`
    // leaves a.vxl at optind.
    for(int i = optind; i < argc; i++)
        operands.push_back(args[static_cast<size_t>(i)]);
    // A wrong count gives, for `info a.vxl b.vxl`, "info takes 1 file, got 2" and status 2.
    if(operands.size() != operand_count)
        return usage_error(std::string(argv[0]) + " takes " + std::to_string(operand_count) +
                           (operand_count == 1 ? " file" : " files") + ", got " + std::to_string(operands.size()));
    // No exit status used here is negative, so callers can test for `status >= 0` to return early.
    return -1;
}

// Owns a loaded map and frees it on every exit path.
struct LoadedMap {
    Map map;
    // The file as read, kept after decoding: cmd_info walks it to count spans, and cmd_roundtrip
    // reports its size.
    std::vector<uint8_t> bytes;
    ~LoadedMap() { mapstore_free(map); }
};

// Reads and decodes a map file; on failure prints one error line and returns false.
bool load_map(const char* path, LoadedMap& out) {
    FileError error = FileError::None;
    // The size limit bounds how much is read, and the error value picks the message below. Callers
    // just return 1, since the reason is printed here.
    auto bytes = file_read_all(path, MAP_FILE_MAX_BYTES, &error);
    if(!bytes) {
        if(error == FileError::TooLarge)
            std::fprintf(stderr, "error: '%s' is larger than any 512 x 512 x 64 VXL map (%zu bytes)\n", path,
                         MAP_FILE_MAX_BYTES);
        else if(error == FileError::NotRegular)
            std::fprintf(stderr, "error: '%s' is not a regular file\n", path);
        else
            std::fprintf(stderr, "error: cannot read '%s'\n", path);
        return false;
    }
    out.bytes = std::move(*bytes);
    // An empty file gets its own message here, before mapstore_create would be handed an empty
    // buffer.
    if(out.bytes.empty()) {
        std::fprintf(stderr, "error: '%s' is empty, not a VXL map\n", path);
        return false;
    }
    if(!mapstore_create(out.map, SIZE, SIZE, DEPTH, out.bytes.data(), out.bytes.size())) {
        std::fprintf(stderr, "error: '%s' is not a valid 512 x 512 x 64 VXL map (truncated or malformed)\n", path);
        return false;
    }
    return true;
}

// Encodes the whole map in memory, then writes it in a single call. `written` is set on success
// alone; on failure the error line is already printed and the caller has nothing to add.
bool write_map(Map& map, const char* path, size_t& written) {
    const std::vector<uint8_t> encoded = mapstore_encode(map);
    if(!file_write_atomic(path, encoded)) {
        std::fprintf(stderr, "error: cannot write '%s'\n", path);
        return false;
    }
    written = encoded.size();
    return true;
}

int cmd_generate(int argc, char** argv) {
    uint32_t seed = 1;
    std::vector<const char*> files;
    const int status =
        command_args(argc, argv, {{"seed", required_argument, nullptr, 's'}}, 1, files, [&](int, const char* value) {
            char* end = nullptr;
            // strtoul sets errno on overflow but doesn't clear it on success, so an older error
            // would otherwise look like a bad seed.
            errno = 0;
            const unsigned long v = std::strtoul(value, &end, 10);
            // The tests catch, in order, an empty value, trailing text such as "12x", overflow of
            // unsigned long, a value above 32 bits such as 4294967296, and a leading minus, which
            // strtoul would accept and wrap to a large positive number.
            if(!*value || *end || errno || v > UINT32_MAX || value[0] == '-') {
                std::fprintf(stderr, "korvid-map: --seed needs a number from 0 to %u, got '%s'\n", UINT32_MAX, value);
                return false;
            }
            seed = static_cast<uint32_t>(v);
            return true;
        });
    if(status >= 0)
        return status;
    const char* out = files[0];
    Map map;
    // This map is a plain local with no owner to free it, so the failure path and the normal path
    // each call mapstore_free themselves.
    if(!mapgen_generate(map, seed)) {
        std::fprintf(stderr, "error: map generation failed for seed %u\n", seed);
        mapstore_free(map);
        return 1;
    }
    size_t written = 0;
    const bool ok = write_map(map, out, written);
    mapstore_free(map);
    if(!ok)
        return 1;
    std::printf("generated '%s' (seed %u, %zu bytes)\n", out, seed, written);
    return 0;
}

// Spans per column, counted by walking the (already validated) file bytes.
uint64_t count_spans(const std::vector<uint8_t>& bytes) {
    // Returns the total over all columns. Spans have no index in the file, so the position of one
    // follows from the header of the one before, and columns must be walked in order.
    ByteReader r(bytes.data(), bytes.size());
    uint64_t spans = 0;
    for(uint32_t column = 0; column < SIZE * SIZE && r.ok(); column++) {
        for(;;) {
            const size_t start = r.pos;
            // The three reads are separate declarators and so run left to right, matching the byte
            // order. The fourth header byte is read and dropped so that the check below covers a
            // complete header.
            const uint8_t n = r.u8(), s = r.u8(), e = r.u8();
            r.u8();
            if(!r.ok())
                break;
            spans++;
            // Both lengths below count from the start of the header, so the reader first goes back
            // over the four bytes just read.
            r.pos = start;
            // Zero marks the column's last span, whose length comes from its colour range: s = 10
            // and e = 12 give 3 colours, hence 4 * 3 + 4 = 16 bytes. With e below s the range
            // counts as empty and just the header is skipped. Otherwise n is the length in
            // four-byte units, header included.
            if(n == 0) {
                r.skip(4 * static_cast<size_t>(std::max(0, e - s + 1)) + 4);
                break;
            }
            r.skip(4 * static_cast<size_t>(n));
        }
    }
    return spans;
}

// Joins the two 32-bit words of a column into one value, lower word first; x = 3, y = 2 reads
// words 2054 and 2055. Masking wraps coordinates at the map's edges, so x - 1 at x = 0 becomes 511
// even though it underflows. This relies on SIZE being a power of two.
uint64_t column_bits(const Map& map, uint32_t x, uint32_t y) {
    const size_t w = 2 * (static_cast<size_t>(y & (SIZE - 1)) * SIZE + (x & (SIZE - 1)));
    return static_cast<uint64_t>(map.geometry[w]) | static_cast<uint64_t>(map.geometry[w + 1]) << 32;
}

int cmd_info(int argc, char** argv) {
    std::vector<const char*> files;
    const int status = command_args(argc, argv, {}, 1, files, [](int, const char*) { return true; });
    if(status >= 0)
        return status;
    LoadedMap m;
    if(!load_map(files[0], m))
        return 1;
    uint64_t solid = 0, exposed = 0;
    for(uint32_t y = 0; y < SIZE; y++) {
        for(uint32_t x = 0; x < SIZE; x++) {
            const uint64_t c = column_bits(m.map, x, y);
            // A bit is set where at least one of the six neighbours is air, so 64 voxels are
            // tested at once. The left shift brings in a zero, so bit 0 has air beyond it; the bit
            // added after the right shift makes the space beyond bit 63 solid. With bits 62 and 63
            // set and solid columns around, solid grows by 2 and exposed by 1.
            const uint64_t air_near = ~column_bits(m.map, x - 1, y) | ~column_bits(m.map, x + 1, y) |
                                      ~column_bits(m.map, x, y - 1) | ~column_bits(m.map, x, y + 1) | ~(c << 1) |
                                      ~((c >> 1) | uint64_t{1} << 63);
            solid += static_cast<uint64_t>(__builtin_popcountll(c));
            exposed += static_cast<uint64_t>(__builtin_popcountll(c & air_near));
        }
    }
    std::vector<uint32_t> colors;
    // The mask drops the top byte, so entries that differ only there count as one colour.
    for(const MapColorList& list : m.map.color_lists)
        for(int32_t i = 0; i < list.count; i++)
            colors.push_back(list.entries[static_cast<size_t>(i)].color & 0xFFFFFF);
    // unique removes adjacent duplicates only, hence the sort. The vector isn't shortened, as just
    // the distance to the new end is needed.
    std::sort(colors.begin(), colors.end());
    const size_t distinct = static_cast<size_t>(std::unique(colors.begin(), colors.end()) - colors.begin());
    std::printf("file:            %s\n", files[0]);
    std::printf("size:            %zu bytes\n", m.bytes.size());
    std::printf("columns:         %u\n", SIZE * SIZE);
    std::printf("spans:           %llu\n", static_cast<unsigned long long>(count_spans(m.bytes)));
    std::printf("solid voxels:    %llu\n", static_cast<unsigned long long>(solid));
    std::printf("exposed voxels:  %llu\n", static_cast<unsigned long long>(exposed));
    std::printf("distinct colours: %zu\n", distinct);
    return 0;
}

// Decodes and encodes again without comparing the two files: status 0 means that both steps
// worked, and the printed sizes may differ.
int cmd_roundtrip(int argc, char** argv) {
    std::vector<const char*> files;
    const int status = command_args(argc, argv, {}, 2, files, [](int, const char*) { return true; });
    if(status >= 0)
        return status;
    LoadedMap m;
    if(!load_map(files[0], m))
        return 1;
    size_t written = 0;
    if(!write_map(m.map, files[1], written))
        return 1;
    std::printf("read %zu bytes from '%s', wrote %zu bytes to '%s'\n", m.bytes.size(), files[0], written, files[1]);
    return 0;
}

int cmd_overview(int argc, char** argv) {
    std::vector<const char*> files;
    const int status = command_args(argc, argv, {}, 2, files, [](int, const char*) { return true; });
    if(status >= 0)
        return status;
    LoadedMap m;
    if(!load_map(files[0], m))
        return 1;
    std::vector<uint8_t> image(SIZE * SIZE * 4);
    // One snapshot is refilled for each chunk and freed once after the loops.
    MapSnapshot snapshot;
    uint8_t tile[CHUNK_TILE_BYTES];
    for(int32_t cy = 0; cy < CHUNK_GRID; cy++) {
        for(int32_t cx = 0; cx < CHUNK_GRID; cx++) {
            mesher_snapshot(m.map, snapshot, cx, cy);
            chunk_minimap_tile(snapshot, cx, cy, tile);
            // Tiles are narrower than the picture, so they are copied row by row, four bytes per
            // pixel. The tile at cx = 1, cy = 0 starts CHUNK_SIZE pixels into the first row.
            // CHUNK_GRID * CHUNK_SIZE has to equal SIZE for the tiles to fill the picture exactly.
            for(int row = 0; row < CHUNK_SIZE; row++)
                std::memcpy(&image[((static_cast<size_t>(cy) * CHUNK_SIZE + row) * SIZE + cx * CHUNK_SIZE) * 4],
                            &tile[row * CHUNK_SIZE * 4], CHUNK_SIZE * 4);
        }
    }
    mapstore_snapshot_free(snapshot);
    std::vector<unsigned char> png;
    if(lodepng::encode(png, image, SIZE, SIZE) != 0 || !file_write_atomic(files[1], png)) {
        std::fprintf(stderr, "error: cannot write '%s'\n", files[1]);
        return 1;
    }
    std::printf("wrote '%s' (%u x %u)\n", files[1], SIZE, SIZE);
    return 0;
}

int cmd_mesh(int argc, char** argv) {
    int32_t ao = 0, greedy = 0;
    std::vector<const char*> files;
    const int status =
        command_args(argc, argv, {{"ao", no_argument, nullptr, 'a'}, {"greedy", no_argument, nullptr, 'g'}}, 1, files,
                     [&](int c, const char*) {
                         (c == 'a' ? ao : greedy) = 1;
                         return true;
                     });
    if(status >= 0)
        return status;
    const char* path = files[0];
    LoadedMap m;
    if(!load_map(path, m))
        return 1;
    // The workers' source needs a lock to point at; this function neither takes it nor changes the
    // map while they run.
    std::shared_mutex lock;
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    // All jobs are pushed before the first result is popped, so the queues have to absorb that
    // backlog.
    channel_setup(work, 1024);
    channel_setup(results, 1024);
    const ChunkWorkerSource source{&m.map, &lock, &work, &results};
    const int workers = chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    // The measured time includes starting the threads and queueing the jobs, but not stopping the
    // workers.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for(int i = 0; i < workers; i++)
        threads.emplace_back(chunk_worker, &source);
    for(int32_t i = 0; i < CHUNK_COUNT; i++)
        channel_push(work, ChunkJob{i % CHUNK_GRID, i / CHUNK_GRID, ChunkOptions{greedy != 0, ao != 0}, false});
    uint64_t quads = 0;
    // Results may arrive in any order, which a sum doesn't mind. The number of pops must match the
    // number of jobs, and each mesh is freed as soon as it is counted.
    for(int32_t i = 0; i < CHUNK_COUNT; i++) {
        ChunkResult r;
        channel_pop(results, r);
        quads += r.tesselator.quad_count;
        chunk_result_free(r);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A job with the last field true tells a worker to stop, so one is pushed per worker.
    for(int i = 0; i < workers; i++)
        channel_push(work, ChunkJob{0, 0, {}, true});
    // The threads hold pointers to the map, lock, queues and source on this stack frame, so they
    // must end before it does.
    for(auto& t : threads)
        t.join();
    std::printf("meshed %d chunks (%s%s): %llu quads in %.1f ms with %d workers\n", CHUNK_COUNT,
                greedy ? "greedy" : "plain", !greedy && ao ? ", ambient occlusion" : "",
                static_cast<unsigned long long>(quads), ms, workers);
    return 0;
}

} // namespace

// The view command runs korvid-map-view in this process: the helper lies
// beside this program in a build, in the installed helper folder (found by
// its path from this program's folder) once installed.
int run_view(char** sub_argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if(error) {
        std::fprintf(stderr, "error: cannot find korvid-map-view (%s)\n", error.message().c_str());
        return 1;
    }
    std::string viewer = (self.parent_path() / "korvid-map-view").string();
    if(access(viewer.c_str(), X_OK) != 0)
        viewer = (self.parent_path() / KORVID_INSTALL_HELPERS / "korvid-map-view").lexically_normal().string();
    sub_argv[0] = const_cast<char*>(viewer.c_str());
    std::fflush(nullptr);
    execv(viewer.c_str(), sub_argv);
    std::fprintf(stderr, "error: cannot run '%s': %s\n", viewer.c_str(), std::strerror(errno));
    return 1;
}

int main(int argc, char** argv) {
    // The tool reports failures in its own words, one line each; the store's
    // warnings would only repeat them.
    log_set_threshold(LogLevel::Error);
    if(argc < 1)
        return usage_error();
    // The program's own options come before the command ("+": stop at it).
    static const option top_options[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
    // getopt_long's messages start with argv[0]: the program's name, not its path.
    std::string name = "korvid-map";
    std::vector<char*> args(argv, argv + argc);
    args[0] = name.data();
    args.push_back(nullptr);
    opterr = 1;
    for(int c; (c = getopt_long(argc, args.data(), "+", top_options, nullptr)) != -1;) {
        if(c == 'h') {
            usage(stdout);
            return 0;
        }
        if(c == 'V') {
            std::printf("korvid-map %s\n", KORVID_VERSION);
            return 0;
        }
        return usage_error();
    }
    if(optind >= argc) {
        usage(stderr);
        return 2;
    }
    // The "+" scan doesn't reorder arguments, so optind is also the right index into the untouched
    // argv. For `korvid-map info a.vxl` it is 1, giving sub_argc 2 and sub_argv[0] "info".
    const std::string command = argv[optind];
    const int sub_argc = argc - optind;
    char** sub_argv = argv + optind;
    if(command == "generate")
        return cmd_generate(sub_argc, sub_argv);
    if(command == "info")
        return cmd_info(sub_argc, sub_argv);
    if(command == "roundtrip")
        return cmd_roundtrip(sub_argc, sub_argv);
    if(command == "overview")
        return cmd_overview(sub_argc, sub_argv);
    if(command == "mesh")
        return cmd_mesh(sub_argc, sub_argv);
    if(command == "view")
        return run_view(sub_argv);
    if(command == "help") {
        usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "korvid-map: unknown command '%s'\n", command.c_str());
    usage(stderr);
    return 2;
}
