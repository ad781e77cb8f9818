// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator, models: korvid-assetgen writes every KV6 file the client
// loads; each reads back with the size and voxel count it was sculpted with,
// passes the size limit it is loaded with, and the player parts have the
// sizes and pivots of the players' hit boxes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "model/kv6.h"
#include "models.h"

namespace fs = std::filesystem;

namespace {

// Runs korvid-assetgen once per process and compares each KV6 file it writes with the same model
// sculpted again in memory through models_entries(). Files are read as raw bytes, checked against
// kv6_encode(), then passed through kv6_decode() so that writer and reader are both exercised. The
// second test ignores the sculptors and holds the decoded player parts against fixed box sizes and
// pivots. Decoding must succeed before a model's fields are looked at, hence the assertions around
// it.
const std::string generator = std::string(KORVID_RUNTIME_DIR) + "/../tools/assetgen/korvid-assetgen";

// A missing file reads as an empty vector, so it surfaces at the comparison or the decode rather
// than here.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One generated set per test process, removed when the process ends.
struct ModelSet {
    fs::path dir;
    ModelSet() {
        std::string tmpl = (fs::current_path() / "models-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        dir = made ? fs::path(made) : fs::path();
        std::string cmd = "'" + generator + "' '" + dir.string() + "' >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        // WEXITSTATUS has meaning only after WIFEXITED, so the order matters. The failure is
        // recorded without stopping, since a constructor cannot return from an ASSERT.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "korvid-assetgen failed at " << generator;
    }
    ~ModelSet() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};
const fs::path& generated() {
    // Built on the first call and shared by later ones; std::system waits for the generator, so
    // the files are complete when the path is returned.
    static ModelSet set;
    return set.dir;
}

struct Loaded {
    const char* path;
    float scale;
    float limit; // 0: loaded without a size limit
    bool team;   // carries team-coloured voxels
};
// The models the client loads, with the scale and limit it loads each with.
const Loaded model_list[] = {
    {"kv6/playerdead.kv6", 0.1F, 0, true},
    {"kv6/playerhead.kv6", 0.1F, 1.2F, true},
    {"kv6/playertorso.kv6", 0.1F, 1.8F, true},
    {"kv6/playertorsoc.kv6", 0.1F, 1.6F, true},
    {"kv6/playerarms.kv6", 0.1F, 2.0F, true},
    {"kv6/playerleg.kv6", 0.1F, 2.0F, false},
    {"kv6/playerlegc.kv6", 0.1F, 1.6F, false},
    {"kv6/intel.kv6", 0.2F, 0, true},
    {"kv6/cp.kv6", 0.278F, 0, true},
    {"kv6/semi.kv6", 0.05F, 2.25F, false},
    {"kv6/smg.kv6", 0.05F, 2.25F, false},
    {"kv6/shotgun.kv6", 0.05F, 2.25F, false},
    {"kv6/spade.kv6", 0.05F, 2.25F, false},
    {"kv6/block.kv6", 0.05F, 2.25F, false},
    {"kv6/grenade.kv6", 0.05F, 2.25F, false},
    {"kv6/semitracer.kv6", 0.05F, 0, false},
    {"kv6/smgtracer.kv6", 0.05F, 0, false},
    {"kv6/shotguntracer.kv6", 0.05F, 0, false},
    {"kv6/semicasing.kv6", 0.0125F, 0, false},
    {"kv6/smgcasing.kv6", 0.0125F, 0, false},
    {"kv6/shotguncasing.kv6", 0.0125F, 0, false},
};

// Matches the whole relative path, such as "kv6/semi.kv6", and hands back a copy of the entry, or
// nothing if no sculptor is registered under it.
std::optional<ModelEntry> entry_for(const std::string& path) {
    for(const ModelEntry& e : models_entries())
        if(path == e.path)
            return e;
    return std::nullopt;
}

} // namespace

TEST(AssetGeneratorModels, EveryModelReadsBackAsSculptedAndFitsItsLimit) {
    // Together with the lookup in the loop this checks both directions: each of the 21 listed
    // models needs a sculptor, and an extra sculptor makes the counts differ.
    EXPECT_EQ(models_entries().size(), std::size(model_list)) << "a model the client does not load";
    for(const Loaded& l : model_list) {
        SCOPED_TRACE(l.path);
        auto entry = entry_for(l.path);
        ASSERT_TRUE(entry) << "no sculptor";
        Kv6Model sculpted = entry->make();
        std::vector<uint8_t> bytes = read_file(generated() / l.path);
        // Sculpting happens again in this process, so this also requires make() to give the same
        // voxels each time it runs.
        EXPECT_EQ(bytes, kv6_encode(sculpted)) << "the file is the writer's encoding of the sculpt";
        Kv6Model m;
        ASSERT_TRUE(kv6_decode(m, bytes, l.scale, l.path));
        EXPECT_EQ(m.size_x, sculpted.size_x);
        EXPECT_EQ(m.size_y, sculpted.size_y);
        EXPECT_EQ(m.size_z, sculpted.size_z);
        EXPECT_EQ(m.voxel_count, sculpted.voxel_count);
        EXPECT_GT(m.voxel_count, 0u);
        if(l.limit > 0) {
            // The check reports nothing back to this test. A rejected model is recognised by its
            // changed voxel count, which is why the count is compared a second time. A limit of 0
            // skips this.
            kv6_check_size(m, l.limit);
            EXPECT_EQ(m.voxel_count, sculpted.voxel_count) << "rejected by its size limit";
        }
        bool team = std::any_of(m.voxels.begin(), m.voxels.end(),
                                [](const Kv6Voxel& v) { return kv6_is_team_colored(v.color); });
        // Checked both ways: a team part without such a voxel fails, and so does a weapon or leg
        // that contains one by accident.
        EXPECT_EQ(team, l.team);
        // Only surface voxels are stored, and each shows a face.
        for(const Kv6Voxel& v : m.voxels)
            ASSERT_NE(v.visible_faces, 0);
    }
}

TEST(AssetGeneratorModels, PlayerPartsHaveTheSizesAndPivotsOfTheHitBoxes) {
    struct Box {
        const char* path;
        // Pivot and size are in voxels, and pivots may fall between voxels or outside the model:
        // the torso's z pivot of 9.5 lies beyond its 9 layers.
        float px, py, pz;
        uint16_t sx, sy, sz;
    };
    const Box boxes[] = {
        {"kv6/playerhead.kv6", 2.5F, 2.5F, 0.5F, 6, 6, 6},   {"kv6/playertorso.kv6", 3.5F, 1.5F, 9.5F, 8, 4, 9},
        {"kv6/playertorsoc.kv6", 3.5F, 6.5F, 6.5F, 8, 8, 7}, {"kv6/playerleg.kv6", 1, 1.5F, 12, 3, 5, 12},
        {"kv6/playerlegc.kv6", 1, 1.5F, 7, 3, 7, 8},
    };
    for(const Box& b : boxes) {
        SCOPED_TRACE(b.path);
        Kv6Model m;
        ASSERT_TRUE(kv6_decode(m, read_file(generated() / b.path), 0.1F, b.path));
        EXPECT_EQ(m.size_x, b.sx);
        EXPECT_EQ(m.size_y, b.sy);
        EXPECT_EQ(m.size_z, b.sz);
        EXPECT_FLOAT_EQ(m.pivot_x, b.px);
        EXPECT_FLOAT_EQ(m.pivot_y, b.py);
        EXPECT_FLOAT_EQ(m.pivot_z, b.pz);
    }
    // The arms hold both arm boxes: (pivot -3.5, 4.25, 1.5; size 3, 14, 2) and
    // (5.5, -0.5, 5.5; 2, 9, 6), each spanning -pivot to size - pivot.
    Kv6Model arms;
    ASSERT_TRUE(kv6_decode(arms, read_file(generated() / "kv6/playerarms.kv6"), 0.1F, "arms"));
    // Gives the model coordinate where a box begins. A box starts at -box_pivot from the shared
    // pivot, and the shared pivot sits at model_pivot, so the start is their difference.
    auto span_lo = [](float model_pivot, float box_pivot) { return model_pivot - box_pivot; };
    // With the x pivot at 5.5, the first box starts at 5.5 + 3.5 = 9 and ends at 12, which must be
    // the model's width. The second then covers 0 to 2, leaving a gap between the arms.
    EXPECT_FLOAT_EQ(span_lo(arms.pivot_x, -3.5F) + 3, arms.size_x) << "first box ends at the model's +x side";
    EXPECT_FLOAT_EQ(span_lo(arms.pivot_x, 5.5F), 0) << "second box starts at the model's -x side";
    // With the z pivot at 5.5, the first box covers 4 to 6 and the second 0 to 6, so the model is
    // 6 high.
    EXPECT_FLOAT_EQ(span_lo(arms.pivot_z, 1.5F) + 2, arms.size_z) << "first box at the top";
    EXPECT_FLOAT_EQ(span_lo(arms.pivot_z, 5.5F), 0) << "second box from the bottom";
    // This puts the y pivot at 4.25. The second box then runs from 4.75 to 13.75, within the 14
    // voxels the first one needs, so the first alone sets the depth.
    EXPECT_FLOAT_EQ(span_lo(arms.pivot_y, 4.25F), 0) << "first box from the back";
    EXPECT_EQ(arms.size_y, 14);
}
