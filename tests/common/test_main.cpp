// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry point: every test process works in a scratch folder of its own,
// named after the tests it runs, so that tests run side by side by ctest never
// share files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string name = testing::GTEST_FLAG(filter);
    if(name.empty() || name == "*")
        name = "all";
    for(char& c : name)
        if(!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            c = '_';
    if(name.size() > 120)
        name.resize(120);
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::current_path() / name;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if(chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter test folder %s\n", dir.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
