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

constexpr uint32_t SIZE = static_cast<uint32_t>(MAP_WIDTH);
constexpr uint32_t DEPTH = static_cast<uint32_t>(MAP_DEPTH);

void usage() {
    std::fprintf(stderr, "usage: korvid-map generate [--seed N] OUT.vxl\n"
                         "       korvid-map info MAP.vxl\n"
                         "       korvid-map roundtrip IN.vxl OUT.vxl\n"
                         "       korvid-map overview MAP.vxl OUT.png\n"
                         "       korvid-map mesh MAP.vxl [--ao] [--greedy]\n"
                         "       korvid-map view MAP.vxl OUT.png [options]\n");
}

// Owns a loaded map and frees it on every exit path.
struct LoadedMap {
    Map map;
    std::vector<uint8_t> bytes;
    ~LoadedMap() { mapstore_free(map); }
};

// Reads and decodes a map file; on failure prints one error line and returns false.
bool load_map(const char* path, LoadedMap& out) {
    FileError error = FileError::None;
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
    const char* out = nullptr;
    for(int i = 1; i < argc; i++) {
        if(!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            if(!end || *end) {
                std::fprintf(stderr, "error: --seed needs a number, got '%s'\n", argv[i]);
                return 2;
            }
            seed = static_cast<uint32_t>(v);
        } else if(!out && argv[i][0] != '-') {
            out = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if(!out) {
        usage();
        return 2;
    }
    Map map;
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
    ByteReader r(bytes.data(), bytes.size());
    uint64_t spans = 0;
    for(uint32_t column = 0; column < SIZE * SIZE && r.ok(); column++) {
        for(;;) {
            const size_t start = r.pos;
            const uint8_t n = r.u8(), s = r.u8(), e = r.u8();
            r.u8();
            if(!r.ok())
                break;
            spans++;
            r.pos = start;
            if(n == 0) {
                r.skip(4 * static_cast<size_t>(std::max(0, e - s + 1)) + 4);
                break;
            }
            r.skip(4 * static_cast<size_t>(n));
        }
    }
    return spans;
}

uint64_t column_bits(const Map& map, uint32_t x, uint32_t y) {
    const size_t w = 2 * (static_cast<size_t>(y & (SIZE - 1)) * SIZE + (x & (SIZE - 1)));
    return static_cast<uint64_t>(map.geometry[w]) | static_cast<uint64_t>(map.geometry[w + 1]) << 32;
}

int cmd_info(int argc, char** argv) {
    if(argc != 2) {
        usage();
        return 2;
    }
    LoadedMap m;
    if(!load_map(argv[1], m))
        return 1;
    uint64_t solid = 0, exposed = 0;
    for(uint32_t y = 0; y < SIZE; y++) {
        for(uint32_t x = 0; x < SIZE; x++) {
            const uint64_t c = column_bits(m.map, x, y);
            const uint64_t air_near = ~column_bits(m.map, x - 1, y) | ~column_bits(m.map, x + 1, y) |
                                      ~column_bits(m.map, x, y - 1) | ~column_bits(m.map, x, y + 1) | ~(c << 1) |
                                      ~((c >> 1) | uint64_t{1} << 63);
            solid += static_cast<uint64_t>(__builtin_popcountll(c));
            exposed += static_cast<uint64_t>(__builtin_popcountll(c & air_near));
        }
    }
    std::vector<uint32_t> colors;
    for(const MapColorList& list : m.map.color_lists)
        for(int32_t i = 0; i < list.count; i++)
            colors.push_back(list.entries[static_cast<size_t>(i)].color & 0xFFFFFF);
    std::sort(colors.begin(), colors.end());
    const size_t distinct = static_cast<size_t>(std::unique(colors.begin(), colors.end()) - colors.begin());
    std::printf("file:            %s\n", argv[1]);
    std::printf("size:            %zu bytes\n", m.bytes.size());
    std::printf("columns:         %u\n", SIZE * SIZE);
    std::printf("spans:           %llu\n", static_cast<unsigned long long>(count_spans(m.bytes)));
    std::printf("solid voxels:    %llu\n", static_cast<unsigned long long>(solid));
    std::printf("exposed voxels:  %llu\n", static_cast<unsigned long long>(exposed));
    std::printf("distinct colours: %zu\n", distinct);
    return 0;
}

int cmd_roundtrip(int argc, char** argv) {
    if(argc != 3) {
        usage();
        return 2;
    }
    LoadedMap m;
    if(!load_map(argv[1], m))
        return 1;
    size_t written = 0;
    if(!write_map(m.map, argv[2], written))
        return 1;
    std::printf("read %zu bytes from '%s', wrote %zu bytes to '%s'\n", m.bytes.size(), argv[1], written, argv[2]);
    return 0;
}

int cmd_overview(int argc, char** argv) {
    if(argc != 3) {
        usage();
        return 2;
    }
    LoadedMap m;
    if(!load_map(argv[1], m))
        return 1;
    std::vector<uint8_t> image(SIZE * SIZE * 4);
    MapSnapshot snapshot;
    uint8_t tile[CHUNK_TILE_BYTES];
    for(int32_t cy = 0; cy < CHUNK_GRID; cy++) {
        for(int32_t cx = 0; cx < CHUNK_GRID; cx++) {
            mesher_snapshot(m.map, snapshot, cx, cy);
            chunk_minimap_tile(snapshot, cx, cy, tile);
            for(int row = 0; row < CHUNK_SIZE; row++)
                std::memcpy(&image[((static_cast<size_t>(cy) * CHUNK_SIZE + row) * SIZE + cx * CHUNK_SIZE) * 4],
                            &tile[row * CHUNK_SIZE * 4], CHUNK_SIZE * 4);
        }
    }
    mapstore_snapshot_free(snapshot);
    std::vector<unsigned char> png;
    if(lodepng::encode(png, image, SIZE, SIZE) != 0 || !file_write_atomic(argv[2], png)) {
        std::fprintf(stderr, "error: cannot write '%s'\n", argv[2]);
        return 1;
    }
    std::printf("wrote '%s' (%u x %u)\n", argv[2], SIZE, SIZE);
    return 0;
}

int cmd_mesh(int argc, char** argv) {
    const char* path = nullptr;
    int32_t ao = 0, greedy = 0;
    for(int i = 1; i < argc; i++) {
        if(!std::strcmp(argv[i], "--ao"))
            ao = 1;
        else if(!std::strcmp(argv[i], "--greedy"))
            greedy = 1;
        else if(!path && argv[i][0] != '-')
            path = argv[i];
        else {
            usage();
            return 2;
        }
    }
    if(!path) {
        usage();
        return 2;
    }
    LoadedMap m;
    if(!load_map(path, m))
        return 1;
    std::shared_mutex lock;
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    channel_setup(work, 1024);
    channel_setup(results, 1024);
    const ChunkWorkerSource source{&m.map, &lock, &work, &results};
    const int workers = chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for(int i = 0; i < workers; i++)
        threads.emplace_back(chunk_worker, &source);
    for(int32_t i = 0; i < CHUNK_COUNT; i++)
        channel_push(work, ChunkJob{i % CHUNK_GRID, i / CHUNK_GRID, ChunkOptions{greedy != 0, ao != 0}, false});
    uint64_t quads = 0;
    for(int32_t i = 0; i < CHUNK_COUNT; i++) {
        ChunkResult r;
        channel_pop(results, r);
        quads += r.tesselator.quad_count;
        chunk_result_free(r);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for(int i = 0; i < workers; i++)
        channel_push(work, ChunkJob{0, 0, {}, true});
    for(auto& t : threads)
        t.join();
    std::printf("meshed %d chunks (%s%s): %llu quads in %.1f ms with %d workers\n", CHUNK_COUNT,
                greedy ? "greedy" : "plain", !greedy && ao ? ", ambient occlusion" : "",
                static_cast<unsigned long long>(quads), ms, workers);
    return 0;
}

} // namespace

// The view command: korvid-map-view beside this program, in this process.
int run_view(char** sub_argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if(error) {
        std::fprintf(stderr, "error: cannot find korvid-map-view (%s)\n", error.message().c_str());
        return 1;
    }
    const std::string viewer = (self.parent_path() / "korvid-map-view").string();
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
    if(argc < 2) {
        usage();
        return 2;
    }
    const std::string command = argv[1];
    const int sub_argc = argc - 1;
    char** sub_argv = argv + 1;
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
    if(command == "--help" || command == "help") {
        usage();
        return 0;
    }
    std::fprintf(stderr, "error: unknown command '%s'\n", command.c_str());
    usage();
    return 2;
}
