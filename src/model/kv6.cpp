// SPDX-License-Identifier: GPL-3.0-or-later
// KV6 voxel model format: checked reader, writer, normal table and size check.
#include "model/kv6.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/bytes.h"
#include "base/file.h"
#include "base/log.h"

// Converts KV6 voxel models between file bytes and Kv6Model, and maps normal indices to vectors
// and back. Loading hands the file to kv6_decode, which checks the announced sizes before it
// allocates, reads the records, and then has kv6_place_columns give them x and y; a failed check
// leaves the model empty. kv6_encode reverses the z flip and writes records and tables in the same
// layout. Both directions keep voxels sorted by x, y and descending z, the order kv6_find_voxel
// searches by.
const std::array<std::array<float, 3>, 256>& kv6_normals() {
    static const std::array<std::array<float, 3>, 256> table = [] {
        std::array<std::array<float, 3>, 256> t{};
        const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
        for(int i = 0; i < 255; i++) {
            // Cuts z into 255 equal bands and takes their middles: i = 0 gives about -0.996, 127
            // gives 0 and 254 about 0.996, so the exact pole is left to entry 255.
            double tz = (2.0 * i + 1.0) / 255.0 - 1.0;
            double r = std::sqrt(1.0 - tz * tz);
            t[i] = {static_cast<float>(r * std::cos(i * golden)), static_cast<float>(r * std::sin(i * golden)),
                    static_cast<float>(tz)};
        }
        t[255] = {0, 0, 1};
        return t;
    }();
    return table;
}

std::array<int8_t, 3> kv6_normal_render(uint8_t index) {
    const auto& n = kv6_normals()[index];
    // 128 * 1.0 does not fit a signed byte; the table's largest component is 1.
    auto to_byte = [](float v) { return static_cast<int8_t>(std::clamp(std::trunc(128.0F * v), -128.0F, 127.0F)); };
    // File z points down and render y up, hence the swap and the minus sign: index 255, straight
    // down in the file, becomes (0, -128, 0).
    return {to_byte(n[0]), to_byte(-n[2]), to_byte(n[1])};
}

uint8_t kv6_nearest_normal(float tx, float ty, float tz) {
    float length = std::sqrt(tx * tx + ty * ty + tz * tz);
    // Written as a negation so that a NaN length also gives 255.
    if(!(length > 1e-6F))
        return 255;
    uint8_t best = 255;
    // Lower than any cosine, so the first entry replaces it; the strict comparison then keeps the
    // lower index on a tie.
    float best_dot = -2;
    const auto& table = kv6_normals();
    for(int i = 0; i < 256; i++) {
        float d = (table[i][0] * tx + table[i][1] * ty + table[i][2] * tz) / length;
        if(d > best_dot) {
            best_dot = d;
            best = static_cast<uint8_t>(i);
        }
    }
    return best;
}

namespace {

void kv6_clear(Kv6Model& model) {
    model.size_x = model.size_y = model.size_z = 0;
    model.pivot_x = model.pivot_y = model.pivot_z = 0;
    model.voxels.clear();
    model.voxels.shrink_to_fit();
    model.voxel_count = 0;
}

bool kv6_reject(Kv6Model& model, const char* name, const char* why) {
    log_error("Bad kv6 model '%s': %s", name, why);
    kv6_clear(model);
    return false;
}

// Gives each record its column from the column counts; checks that the counts
// add up to the voxel count and that each column runs down in file z without
// repeats (upward z strictly descending).
bool kv6_place_columns(Kv6Model& model, ByteReader& counts, const char* name) {
    size_t next = 0;
    const size_t n = model.voxels.size();
    for(uint32_t x = 0; x < model.size_x; x++) {
        for(uint32_t y = 0; y < model.size_y; y++) {
            uint32_t count = counts.u16();
            // next never exceeds n, so n - next cannot wrap: with 10 records and 8 placed, a count
            // of 3 is refused before it indexes past the end.
            if(count > n - next)
                return kv6_reject(model, name, "column counts add up past the voxel count");
            for(uint32_t k = 0; k < count; k++) {
                Kv6Voxel& v = model.voxels[next + k];
                v.x = static_cast<uint16_t>(x);
                v.y = static_cast<uint16_t>(y);
                // z is already turned upward here, so file depths 3 and 4 in a model 10 deep read
                // as 6 and 5; an equal or larger value means a repeat or a wrong order.
                if(k > 0 && v.z >= model.voxels[next + k - 1].z)
                    return kv6_reject(model, name, "voxels of a column are not sorted");
            }
            next += count;
        }
    }
    if(next != n)
        return kv6_reject(model, name, "column counts add up to less than the voxel count");
    return true;
}

} // namespace

bool kv6_decode(Kv6Model& model, std::span<const uint8_t> bytes, float scale, const char* name) {
    model.colorize = 0;
    model.scale = scale;
    kv6_clear(model);
    if(bytes.size() < KV6_MAGIC.size() || !std::equal(KV6_MAGIC.begin(), KV6_MAGIC.end(), bytes.begin())) {
        log_error("Data not in kv6 format");
        return false;
    }
    ByteReader in(bytes);
    in.skip(KV6_MAGIC.size());
    const uint32_t xsize = in.u32(), ysize = in.u32(), zsize = in.u32();
    const float pivot_x = in.f32(), pivot_y = in.f32(), pivot_z = in.f32();
    const uint32_t n = in.u32();
    if(!in.ok())
        return kv6_reject(model, name, "file shorter than its header");
    if(xsize > UINT16_MAX || ysize > UINT16_MAX || zsize > UINT16_MAX)
        return kv6_reject(model, name, "size above 65535");
    // Everything the header announces must lie inside the file.
    const uint64_t needed = KV6_HEADER_BYTES + uint64_t{KV6_RECORD_BYTES} * n + 4ULL * xsize + 2ULL * xsize * ysize;
    if(needed > bytes.size())
        return kv6_reject(model, name, "counts run past the end of the file");
    if(n > uint64_t{xsize} * ysize * zsize)
        return kv6_reject(model, name, "more voxels than the model has cells");

    model.size_x = static_cast<uint16_t>(xsize);
    model.size_y = static_cast<uint16_t>(ysize);
    model.size_z = static_cast<uint16_t>(zsize);
    model.pivot_x = pivot_x;
    model.pivot_y = pivot_y;
    model.pivot_z = static_cast<float>(zsize) - pivot_z;
    model.voxels.resize(n);
    for(Kv6Voxel& v : model.voxels) {
        uint8_t b = in.u8(), g = in.u8(), r = in.u8();
        in.u8();
        uint32_t file_z = in.u16();
        uint8_t faces = in.u8(), normal = in.u8();
        if(file_z >= zsize)
            return kv6_reject(model, name, "voxel z at or below the model's depth");
        v.z = static_cast<uint16_t>(zsize - 1 - file_z);
        v.visible_faces = faces & KV6_FACES_ALL;
        v.color = kv6_color(r, g, b, normal);
    }
    in.skip(4ULL * xsize); // per-x counts: not needed, the column counts say it all
    if(!kv6_place_columns(model, in, name))
        return false;
    model.voxel_count = n;
    return true;
}

bool kv6_load(Kv6Model& model, const char* path, float scale) {
    std::vector<char> file = file_load(path);
    // file_load appends one zero byte that is not part of the file.
    size_t length = file.empty() ? 0 : file.size() - 1;
    return kv6_decode(model, std::span(reinterpret_cast<const uint8_t*>(file.data()), length), scale, path);
}

void kv6_check_size(Kv6Model& model, float limit) {
    float largest = std::max({model.size_x, model.size_y, model.size_z});
    if(largest * model.scale > limit) {
        log_error("Model dimensions too large");
        // The voxels stay in memory, but the mesh builders stop at voxel_count and so emit
        // nothing.
        model.voxel_count = 0;
    }
}

std::vector<uint8_t> kv6_encode(const Kv6Model& model) {
    std::vector<Kv6Voxel> voxels;
    voxels.reserve(model.voxels.size());
    // Voxels outside must go before the tables are filled, since x and y index those tables and z
    // is subtracted from the size.
    for(const Kv6Voxel& v : model.voxels)
        if(v.x < model.size_x && v.y < model.size_y && v.z < model.size_z)
            voxels.push_back(v);
    // Stable, so among repeats the one that came first in the model survives the unique pass.
    std::stable_sort(voxels.begin(), voxels.end(), [](const Kv6Voxel& a, const Kv6Voxel& b) {
        if(a.x != b.x)
            return a.x < b.x;
        if(a.y != b.y)
            return a.y < b.y;
        return a.z > b.z;
    });
    // A cell holds one voxel: keep the first of any repeats.
    voxels.erase(
        std::unique(voxels.begin(), voxels.end(),
                    [](const Kv6Voxel& a, const Kv6Voxel& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }),
        voxels.end());

    ByteWriter out;
    out.write(KV6_MAGIC.data(), KV6_MAGIC.size());
    out.u32(model.size_x);
    out.u32(model.size_y);
    out.u32(model.size_z);
    out.f32(model.pivot_x);
    out.f32(model.pivot_y);
    out.f32(static_cast<float>(model.size_z) - model.pivot_z);
    out.u32(static_cast<uint32_t>(voxels.size()));
    std::vector<uint32_t> per_x(model.size_x, 0);
    // Laid out in the order kv6_place_columns reads: with size_y 4, column x 2, y 1 is entry 9. A
    // column holds at most size_z distinct voxels, so 16 bits are enough.
    std::vector<uint16_t> per_column(size_t{model.size_x} * model.size_y, 0);
    for(const Kv6Voxel& v : voxels) {
        out.u8(static_cast<uint8_t>(v.color));
        out.u8(static_cast<uint8_t>(v.color >> 8));
        out.u8(static_cast<uint8_t>(v.color >> 16));
        out.u8(128);
        out.u16(static_cast<uint16_t>(model.size_z - 1 - v.z));
        out.u8(v.visible_faces & KV6_FACES_ALL);
        out.u8(kv6_color_normal(v.color));
        per_x[v.x]++;
        per_column[size_t{v.x} * model.size_y + v.y]++;
    }
    for(uint32_t c : per_x)
        out.u32(c);
    for(uint16_t c : per_column)
        out.u16(c);
    // out.bytes is a member, so without the move it would be copied.
    return std::move(out.bytes);
}
