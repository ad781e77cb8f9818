// Tests of the repository's maintenance scripts run for real on small
// checkouts built here: the licence-line script.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string source_dir = KORVID_SOURCE_DIR;

// Single-quotes `s` for the shell, so paths with spaces pass whole.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for(char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(LicenceLines, AddedOnceToEveryTrackedSourceAndScriptOnly) {
    const fs::path repo = fs::current_path() / "spdx repo";
    fs::remove_all(repo);
    struct File {
        const char* path;
        const char* text;
        const char* expected; // nullptr: left exactly as it was
    };
    const std::string cpp = "// SPDX-License-Identifier: GPL-3.0-or-later\n";
    const std::string hash = "# SPDX-License-Identifier: GPL-3.0-or-later\n";
    const File files[] = {
        {"src/base/a.cpp", "// A: owns a.\nint a;\n", nullptr},
        {"server/b.h", "// B.\n#pragma once\n", nullptr},
        {"tests/tools/c.c", "int c;\n", nullptr},
        {"CMakeLists.txt", "project(x)\n", nullptr},
        {"tools/x/CMakeLists.txt", "add_executable(x)\n", nullptr},
        {"scripts/run.sh", "#!/usr/bin/env bash\necho run\n", nullptr},
        {".ci/run", "#!/bin/sh\necho ci\n", nullptr},
        {"fuzz/corpus/kv6/seed.cpp", "not code\n", "not code\n"},
        {"tests/client/reference/shot.h", "picture\n", "picture\n"},
        {"README.md", "# x\n", "# x\n"},
        {"src/world/done.cpp", "// SPDX-License-Identifier: GPL-3.0-or-later\n// Done.\n",
         "// SPDX-License-Identifier: GPL-3.0-or-later\n// Done.\n"},
    };
    for(const File& f : files)
        put(repo / f.path, f.text);
    put(repo / "src/untracked.cpp", "int u;\n");
    ASSERT_EQ(shell("cd " + quoted(repo.string()) +
                    " && git init -q && git add $(git ls-files -o --exclude-standard | grep -v untracked)"),
              0);
    const std::string script = "bash " + quoted(source_dir + "/scripts/spdx.sh");
    EXPECT_EQ(shell(script + " --check " + quoted(repo.string()) + " >/dev/null 2>&1"), 1);

    for(int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "first run" : "second run");
        ASSERT_EQ(shell(script + " " + quoted(repo.string()) + " >/dev/null"), 0);
        for(const File& f : files) {
            SCOPED_TRACE(f.path);
            const std::string text = f.text, got = slurp(repo / f.path);
            if(f.expected)
                EXPECT_EQ(got, f.expected);
            else if(text.rfind("#!", 0) == 0)
                EXPECT_EQ(got, text.substr(0, text.find('\n') + 1) + hash + text.substr(text.find('\n') + 1));
            else if(std::string(f.path).find("CMakeLists") != std::string::npos)
                EXPECT_EQ(got, hash + text);
            else
                EXPECT_EQ(got, cpp + text);
        }
        EXPECT_EQ(slurp(repo / "src/untracked.cpp"), "int u;\n");
    }
    EXPECT_EQ(shell(script + " --check " + quoted(repo.string()) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(shell(script + " --frobnicate >/dev/null 2>&1"), 2);
}

TEST(LicenceLines, TheRepositoryShipsTheLicenceText) {
    const std::string licence = slurp(source_dir + "/LICENSE");
    EXPECT_NE(licence.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(licence.find("Version 3, 29 June 2007"), std::string::npos);
}
