// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers of the model tests: small models built in code and log capture.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "base/log.h"
#include "model/kv6.h"

// A model of the given size whose voxels are listed as (x, y, z up, faces, colour word).
struct FixtureVoxel {
    uint16_t x, y, z;
    uint8_t faces;
    uint32_t color;
};
inline Kv6Model fixture_model(uint16_t sx, uint16_t sy, uint16_t sz, std::initializer_list<FixtureVoxel> voxels,
                              float scale = 1.0F) {
    Kv6Model m;
    m.size_x = sx;
    m.size_y = sy;
    m.size_z = sz;
    m.pivot_x = sx / 2.0F;
    m.pivot_y = sy / 2.0F;
    m.pivot_z = 0.5F;
    m.scale = scale;
    for(const FixtureVoxel& v : voxels)
        m.voxels.push_back({v.x, v.y, v.z, v.faces, v.color});
    m.voxel_count = static_cast<uint32_t>(m.voxels.size());
    return m;
}

// Routes the log into a file of its own and reads back what was written since.
class ModelLogCapture {
  public:
    explicit ModelLogCapture(const char* name) : path_(std::string(name) + ".log") {
        std::ofstream(path_, std::ios::trunc).close();
        log_open_file(path_.c_str());
    }
    bool contains(const std::string& needle) const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(needle) != std::string::npos;
    }

  private:
    std::string path_;
};
