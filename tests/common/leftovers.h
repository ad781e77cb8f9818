// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: finds temporary files that a safe save ("NAME.XXXXXX" beside
// NAME) left behind.
#pragma once

#include <filesystem>
#include <string>

inline bool temp_files_left(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = fs::absolute(path);
    std::string prefix = p.filename().string() + ".";
    std::error_code ec;
    for(const auto& entry : fs::directory_iterator(p.parent_path(), ec))
        if(entry.path().filename().string().rfind(prefix, 0) == 0)
            return true;
    return false;
}
