// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the repository's maintenance scripts run for real on small
// checkouts built here: the licence-line script, the fuzz runner (on a real
// libFuzzer program built here); and the manual pages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/shell_quote.h"

namespace fs = std::filesystem;

namespace {

// Taken from the build, so the scripts, the licence and the manual pages are found whatever
// directory the tests run in.
const std::string source_dir = KORVID_SOURCE_DIR;

// Gives the command's exit status, or -1 when the shell could not be started or did not exit
// normally. No test expects -1, so either case shows up as a failure.
int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A missing file reads as "", like an empty one.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent directories, so nested paths need no preparation. The stream is a temporary
// that closes at the end of the statement, so the text is written out before a following shell
// command reads the file.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(LicenceLines, AddedOnceToEveryTrackedSourceAndScriptOnly) {
    // The space in the name checks that the script quotes its paths.
    const fs::path repo = fs::current_path() / "spdx repo";
    // An earlier run's checkout would bring along its git index, so the test starts from nothing.
    fs::remove_all(repo);
    struct File {
        const char* path;
        const char* text;
        const char* expected; // nullptr: left exactly as it was
    };
    const std::string cpp = "// SPDX-License-Identifier: GPL-3.0-or-later\n";
    const std::string hash = "# SPDX-License-Identifier: GPL-3.0-or-later\n";
    // Where expected is nullptr, the loop below works out the result from the path and the first
    // line, with one licence line added. Where it holds text, the file must come out equal to that
    // text: corpus and reference files, a README, and a source that already has its line.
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
    // grep keeps untracked.cpp out of the index, which lets the test show that the script touches
    // tracked files only. The shell splits the file list at white space, so the paths in the table
    // must hold none.
    ASSERT_EQ(shell("cd " + test_shell_quote(repo.string()) +
                    " && git init -q && git add $(git ls-files -o --exclude-standard | grep -v untracked)"),
              0);
    const std::string script = "bash " + test_shell_quote(source_dir + "/scripts/spdx.sh");
    // Before the first run lines are missing, so --check must report 1. The same call after the
    // runs must give 0.
    EXPECT_EQ(shell(script + " --check " + test_shell_quote(repo.string()) + " >/dev/null 2>&1"), 1);

    // Both passes compare with a text built from the original contents, so a second run that added
    // another line would fail.
    for(int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "first run" : "second run");
        ASSERT_EQ(shell(script + " " + test_shell_quote(repo.string()) + " >/dev/null"), 0);
        for(const File& f : files) {
            SCOPED_TRACE(f.path);
            const std::string text = f.text, got = slurp(repo / f.path);
            // The order of the cases matters: the fixed text comes first, then scripts, then CMake
            // files, and the rest get the C++ form. In a script the line goes after the "#!" line,
            // which must stay first to work: "#!/bin/sh\necho ci\n" gets its line between the two.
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
    EXPECT_EQ(shell(script + " --check " + test_shell_quote(repo.string()) + " >/dev/null 2>&1"), 0);
    // A wrong option gives 2, so a caller can tell it from the 1 that means missing lines.
    EXPECT_EQ(shell(script + " --frobnicate >/dev/null 2>&1"), 2);
}

TEST(LicenceLines, TheRepositoryShipsTheLicenceText) {
    const std::string licence = slurp(source_dir + "/LICENSE");
    EXPECT_NE(licence.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(licence.find("Version 3, 29 June 2007"), std::string::npos);
}

TEST(ManualPages, EveryPageFormatsWithoutWarningsUnderItsOwnName) {
    if(shell("command -v groff >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed";
    const fs::path man = source_dir + "/man";
    int pages = 0;
    for(const auto& entry : fs::directory_iterator(man)) {
        const std::string file = entry.path().filename().string();
        SCOPED_TRACE(file);
        // extension() keeps its dot, so ".6" becomes "6".
        const std::string section = entry.path().extension().string().substr(1);
        ASSERT_TRUE(section == "1" || section == "6") << "pages go into man1 or man6";
        pages++;
        // The title line names the page as its file does: korvid-map.1 -> "KORVID-MAP 1".
        std::string title = entry.path().stem().string();
        // toupper is undefined for negative values other than EOF, and a plain char can be
        // negative, hence the cast to unsigned char.
        for(char& c : title)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The newline before .TH ties the match to the start of a line, and the space at the end
        // makes the section match whole.
        EXPECT_NE(slurp(entry.path()).find("\n.TH " + title + " " + section + " "), std::string::npos);
        const fs::path warnings = fs::current_path() / (file + ".warnings");
        // -ww turns on all of groff's warnings and -z drops the formatted page. A page can give
        // warnings and still exit with 0, so the status and the warning text are both checked.
        EXPECT_EQ(shell("groff -man -ww -z -Tutf8 " + test_shell_quote(entry.path().string()) + " 2>" +
                        test_shell_quote(warnings.string())),
                  0);
        EXPECT_EQ(slurp(warnings), "");
    }
    // Without this count an empty directory would pass, as the loop would check nothing.
    EXPECT_GE(pages, 2) << "korvid.6 and korvid-map.1";
}

// The pages' title lines agree on the date and the version (the project's),
// and every page they refer to is one of them, in its section.
TEST(ManualPages, TitlesAgreeAndReferencesNamePagesThatExist) {
    const std::string cmake = slurp(source_dir + "/CMakeLists.txt");
    const size_t at = cmake.find("project(korvid VERSION ");
    ASSERT_NE(at, std::string::npos);
    const std::string version = cmake.substr(at + 23, cmake.find_first_of(" )", at + 23) - at - 23);
    std::set<std::string> pages;
    for(const auto& entry : fs::directory_iterator(source_dir + "/man"))
        pages.insert(entry.path().stem().string() + "(" + entry.path().extension().string().substr(1) + ")");
    std::set<std::string> dates;
    for(const auto& entry : fs::directory_iterator(source_dir + "/man")) {
        const std::string file = entry.path().filename().string();
        SCOPED_TRACE(file);
        const std::string text = slurp(entry.path());
        // .TH NAME SECTION "DATE" "Korvid VERSION" "MANUAL"
        const size_t th = text.find("\n.TH ");
        ASSERT_NE(th, std::string::npos);
        const std::string title = text.substr(th + 1, text.find('\n', th + 1) - th - 1);
        std::vector<std::string> quoted;
        for(size_t q = title.find('"'); q != std::string::npos; q = title.find('"', title.find('"', q + 1) + 1))
            quoted.push_back(title.substr(q + 1, title.find('"', q + 1) - q - 1));
        ASSERT_EQ(quoted.size(), 3U) << title;
        dates.insert(quoted[0]);
        EXPECT_EQ(quoted[1], "Korvid " + version) << title;
        // ".BR name (N)" references, the name written with \- for its dashes.
        for(size_t r = text.find("\n.BR "); r != std::string::npos; r = text.find("\n.BR ", r + 1)) {
            const std::string line = text.substr(r + 5, text.find('\n', r + 1) - r - 5);
            const size_t open = line.find(" (");
            if(open == std::string::npos || open + 3 >= line.size() ||
               !std::isdigit(static_cast<unsigned char>(line[open + 2])))
                continue;
            std::string name;
            for(size_t i = 0; i < open; i++)
                if(line[i] != '\\')
                    name += line[i];
            const std::string ref = name + "(" + line.substr(open + 2, 1) + ")";
            if(name.rfind("korvid", 0) == 0) {
                EXPECT_TRUE(pages.count(ref)) << ref << " is no page of man/";
            }
        }
    }
    EXPECT_EQ(dates.size(), 1U) << "one date on every page";
}

// install-deps.sh: the play command's set builds and runs, the test set adds
// the test, fuzz and package tools; no package that nothing uses.
TEST(InstallDeps, RunSetIsTheBuildAndRunPackagesOnly) {
    const std::string script = test_shell_quote(source_dir + "/scripts/install-deps.sh");
    const fs::path run = fs::current_path() / "deps-run.txt", all = fs::current_path() / "deps-all.txt";
    ASSERT_EQ(shell("bash " + script + " --list --run >" + test_shell_quote(run.string())), 0);
    ASSERT_EQ(shell("bash " + script + " --list >" + test_shell_quote(all.string())), 0);
    auto set_of = [](const std::string& text) {
        std::set<std::string> out;
        std::istringstream in(text);
        for(std::string p; in >> p;)
            out.insert(p);
        return out;
    };
    const std::set<std::string> run_set = set_of(slurp(run)), all_set = set_of(slurp(all));
    for(const char* needed : {"cmake", "libglfw3-dev", "libenet-dev", "libstb-dev", "libsndfile1-dev", "fontconfig",
                              "fonts-terminus", "fonts-dejavu-core", "libgl1-mesa-dri"})
        EXPECT_TRUE(run_set.count(needed)) << needed;
    for(const char* test_only :
        {"libgtest-dev", "libbenchmark-dev", "xvfb", "xdotool", "clang", "lintian", "appstream"}) {
        EXPECT_FALSE(run_set.count(test_only)) << test_only;
        EXPECT_TRUE(all_set.count(test_only)) << test_only;
    }
    for(const std::string& p : run_set)
        EXPECT_TRUE(all_set.count(p)) << p;
    for(const char* unused : {"libglu1-mesa-dev", "mesa-utils"})
        EXPECT_FALSE(all_set.count(unused)) << unused;
    // Playing on a machine without a display adds only the virtual X server.
    const fs::path headless = fs::current_path() / "deps-headless.txt";
    ASSERT_EQ(shell("bash " + script + " --list --run --headless >" + test_shell_quote(headless.string())), 0);
    std::set<std::string> added = set_of(slurp(headless));
    for(const std::string& p : run_set)
        added.erase(p);
    EXPECT_EQ(added, (std::set<std::string>{"xauth", "xvfb"}));
    EXPECT_EQ(shell("bash " + script + " --frobnicate >/dev/null 2>&1"), 2);
}

// FNV-1a of `text` in hexadecimal.
std::string fnv(const std::string& text) {
    // The product must wrap at 32 bits, as FNV-1a requires. The generated target.cpp repeats this
    // loop, and the two have to stay the same or "KO!" would no longer crash it.
    uint32_t h = 2166136261U;
    for(unsigned char c : text)
        h = (h ^ c) * 16777619U;
    // Eight digits and the final zero need 9 of the 16 bytes.
    char out[16];
    std::snprintf(out, sizeof out, "%08x", h);
    return out;
}

// A real libFuzzer program, built here with clang, that crashes on the input
// "KO!" and is fine otherwise.
class FuzzRun : public testing::Test {
  protected:
    // Each test gets a fresh directory and its own build of the program. A skip in SetUp also
    // skips the test body, so the tests can rely on fuzz_demo being there.
    void SetUp() override {
        dir = fs::current_path() / "fuzz run";
        fs::remove_all(dir);
        fs::create_directories(dir / "corpus");
        // The crash needs the FNV-1a hash of "KO!": no short run of mutations finds it.
        put(dir / "target.cpp", "#include <cstddef>\n#include <cstdint>\n#include <cstdlib>\n"
                                "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {\n"
                                "  uint32_t h = 2166136261u;\n"
                                "  for(size_t i = 0; i < n; i++) h = (h ^ d[i]) * 16777619u;\n"
                                "  if(h == 0x" +
                                    fnv("KO!") + "u) abort();\n  return 0;\n}\n");
        if(shell("clang++ -fsanitize=fuzzer -o " + test_shell_quote((dir / "fuzz_demo").string()) + " " +
                 test_shell_quote((dir / "target.cpp").string()) + " >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "clang++ with libFuzzer is not installed";
    }
    // Runs the script; its whole output lands in `report`.
    int fuzz(const std::string& seconds) {
        // The script takes the program, the corpus, the directory for failing inputs and the time
        // in seconds. 2>&1 stands after the redirection to the report so that both streams end up
        // in it.
        return shell("bash " + test_shell_quote(source_dir + "/scripts/fuzz-run.sh") + " " +
                     test_shell_quote((dir / "fuzz_demo").string()) + " " +
                     test_shell_quote((dir / "corpus").string()) + " " + test_shell_quote((dir / "kept").string()) +
                     " " + seconds + " >" + test_shell_quote((dir / "report").string()) + " 2>&1");
    }
    fs::path dir;
};

TEST_F(FuzzRun, ACrashPrintsTheWholeReportAndKeepsTheInput) {
    // The seed is itself the crashing input, so the crash comes while libFuzzer loads the corpus
    // and does not depend on a lucky mutation.
    put(dir / "corpus/seed", "KO!");
    EXPECT_EQ(fuzz("20"), 1);
    const std::string report = slurp(dir / "report");
    // The report whole: libFuzzer's first line and the sanitizer's summary, not a tail.
    EXPECT_NE(report.find("INFO: Seed:"), std::string::npos) << report;
    // This is how libFuzzer reports the signal raised by abort().
    EXPECT_NE(report.find("deadly signal"), std::string::npos) << report;
    EXPECT_NE(report.find("---- end of the report of fuzz_demo ----"), std::string::npos) << report;
    // Iterating over a missing directory would throw, so the test stops here with the report
    // instead.
    ASSERT_TRUE(fs::is_directory(dir / "kept")) << report;
    std::vector<fs::path> kept;
    for(const auto& e : fs::directory_iterator(dir / "kept"))
        kept.push_back(e.path());
    // Stops the test before kept[0] is used on an empty list.
    ASSERT_EQ(kept.size(), 1U) << report;
    EXPECT_EQ(slurp(kept[0]), "KO!");
    EXPECT_NE(report.find("the input that failed is kept as " + kept[0].string()), std::string::npos) << report;
    // The seed corpus is read, never written.
    EXPECT_EQ(slurp(dir / "corpus/seed"), "KO!");
    // libFuzzer adds new inputs to the first corpus directory it is given, so a count of one shows
    // that the script keeps it away from the seeds.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "corpus"), fs::directory_iterator()), 1);
}

TEST_F(FuzzRun, ACleanRunShowsItsStatisticsAndKeepsNothing) {
    put(dir / "corpus/seed", "ok");
    EXPECT_EQ(fuzz("1"), 0);
    const std::string report = slurp(dir / "report");
    EXPECT_NE(report.find("stat::number_of_executed_units"), std::string::npos) << report;
    // The directory must not even be created when no input failed.
    EXPECT_FALSE(fs::exists(dir / "kept"));
    // Too few arguments give 2, apart from the 1 of a crash.
    EXPECT_EQ(shell("bash " + test_shell_quote(source_dir + "/scripts/fuzz-run.sh") + " only-one >/dev/null 2>&1"), 2);
}

TEST(PlayConfig, AFirstRunGetsTheClientsDefaultsThenLoopbackAndTheLocalListService) {
    // What scripts/play.sh does to build/runtime/config.ini: the client's own
    // defaults where no file is, then LAN discovery and the browser's hosts.
    const fs::path dir = fs::current_path() / "play config";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string defaults = test_shell_quote(std::string(KORVID_RUNTIME_DIR) + "/korvid-config-defaults");
    const std::string loopback = "bash " + test_shell_quote(source_dir + "/scripts/loopback-config.sh");
    const std::string ini = test_shell_quote((dir / "config.ini").string());
    ASSERT_EQ(shell(defaults + " " + ini + " > /dev/null 2>&1"), 0);
    const std::string fresh = slurp(dir / "config.ini");
    ASSERT_EQ(shell(loopback + " " + ini + " serverlist_host http://127.0.0.1:40123 website_host http://127.0.0.1:40123"),
              0);
    const std::string text = slurp(dir / "config.ini");
    for(const char* line : {"[client]\r\n", "xres                           = 800\r\n",
                            "lan_address                    = 127.0.0.1\r\n",
                            "serverlist_host                = http://127.0.0.1:40123\r\n",
                            "website_host                   = http://127.0.0.1:40123\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    std::string without = text;
    const size_t added = without.find("lan_address");
    without.erase(added, without.find("[controls]") - added);
    EXPECT_EQ(without, fresh.substr(0, fresh.find("\r\n[controls]")) + fresh.substr(fresh.find("[controls]")))
        << "the defaults stay as written, the keys go at the end of [client]";

    // A second run keeps the user's file and changes only the keys it sets.
    put(dir / "config.ini", "[client]\r\nxres = 1024\r\nserverlist_host = http://127.0.0.1:1\r\n");
    ASSERT_EQ(shell(defaults + " " + ini), 0);
    ASSERT_EQ(shell(loopback + " " + ini + " serverlist_host http://127.0.0.1:40124"), 0);
    EXPECT_EQ(slurp(dir / "config.ini"), "[client]\r\nxres = 1024\r\n"
                                         "serverlist_host                = http://127.0.0.1:40124\r\n"
                                         "lan_address                    = 127.0.0.1\r\n");
    EXPECT_EQ(shell(loopback + " " + ini + " odd > /dev/null 2>&1"), 2) << "a key without a value";
}
