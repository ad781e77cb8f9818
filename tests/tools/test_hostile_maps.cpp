// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-map and korvid-server given things that are not map files, or maps
// past the largest possible size: one clear error line and a failing exit,
// never a wait on a FIFO or a read that fills memory. A complete map with
// extra bytes after its last column is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/file.h"
#include "common/shell_quote.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1; // exit status, -1 when the program did not exit normally
    std::string err;
};

// Runs `program args` with a time bound and, outside sanitizer builds (which
// reserve huge address ranges), a 2 GiB memory bound, so a reader that does
// not stop ends in a failure instead of taking the machine's memory.
ProgramRun run(const std::string& program, const std::string& args) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 2097152; ";
#endif
    const std::string cmd = limit + "timeout 60 " + test_shell_quote(KORVID_RUNTIME_DIR "/" + program) + " " + args +
                            " >hm_out.txt 2>hm_err.txt";
    const int raw = std::system(cmd.c_str());
    ProgramRun r;
    if(raw != -1 && WIFEXITED(raw))
        r.status = WEXITSTATUS(raw);
    std::ifstream f("hm_err.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    r.err = s.str();
    return r;
}

} // namespace

TEST(HostileMaps, NonFilesAndOversizedFilesAreRefusedByTheToolAndTheServer) {
    fs::create_directory("folder.vxl");
    ASSERT_EQ(mkfifo("fifo.vxl", 0600), 0); // no writer: a blocking open waits forever
    int fd = open("huge.vxl", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(MAP_FILE_MAX_BYTES) + 1), 0); // sparse: no disk space
    close(fd);
    struct Case {
        const char* path;
        const char* why; // in the error line
    };
    const Case cases[] = {
        {"/dev/zero", "not a regular file"},
        {"folder.vxl", "not a regular file"},
        {"fifo.vxl", "not a regular file"},
        {"huge.vxl", "larger than any 512 x 512 x 64 VXL map"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun tool = run("korvid-map", std::string("info ") + c.path);
        EXPECT_EQ(tool.status, 1) << tool.err;
        EXPECT_EQ(tool.err.rfind("error: ", 0), 0u) << tool.err;
        EXPECT_NE(tool.err.find(c.why), std::string::npos) << tool.err;
        const ProgramRun server = run("korvid-server", std::string("--port 0 --map ") + c.path);
        EXPECT_EQ(server.status, 1) << server.err;
        EXPECT_NE(server.err.find(c.why), std::string::npos) << server.err;
    }
    EXPECT_TRUE(fs::is_fifo("fifo.vxl"));
    fs::remove("huge.vxl");
}

TEST(HostileMaps, CompleteMapWithTrailingBytesIsRead) {
    ASSERT_EQ(run("korvid-map", "generate --seed 3 clean.vxl").status, 0);
    auto bytes = file_read_all("clean.vxl");
    ASSERT_TRUE(bytes.has_value());
    bytes->insert(bytes->end(), {0, 0, 0, 0, 0x55});
    ASSERT_TRUE(file_write_atomic("padded.vxl", *bytes));
    const ProgramRun info = run("korvid-map", "info padded.vxl");
    EXPECT_EQ(info.status, 0) << info.err;
    const ProgramRun roundtrip = run("korvid-map", "roundtrip padded.vxl again.vxl");
    EXPECT_EQ(roundtrip.status, 0) << roundtrip.err;
    auto again = file_read_all("again.vxl");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->size(), bytes->size() - 5) << "the rewritten map drops the extra bytes";
}
