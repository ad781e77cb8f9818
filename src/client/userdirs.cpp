// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders: the layout chosen from where the program lies and the
// XDG base directory variables.
#include "client/userdirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifndef KORVID_INSTALL_ASSETS
#error "KORVID_INSTALL_ASSETS (the asset folder relative to the installed program's) comes from the build"
#endif

namespace {

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An XDG variable counts only when set to an absolute path; otherwise the default under home.
std::string xdg_base(const UserDirsEnv& env, const char* name, const std::string& home, const char* fallback) {
    const char* value = env(name);
    if(value && value[0] == '/')
        return value;
    return home + "/" + fallback;
}

} // namespace

UserDirs userdirs_choose(const std::string& program_dir, const UserDirsEnv& env, const std::string& home,
                         const std::string& cwd) {
    UserDirs dirs;
    if(program_dir.empty())
        return dirs;
    if(is_dir(program_dir + "/fonts")) {
        // Beside the build: a working directory with its own assets (a test's
        // folder, build/runtime itself) is used as it is; from anywhere else
        // the client works in its own folder, so that it litters nothing.
        if(!is_dir(cwd + "/fonts"))
            dirs.asset_dir = program_dir;
        return dirs;
    }
    const std::string share =
        std::filesystem::path(program_dir + "/" + KORVID_INSTALL_ASSETS).lexically_normal().string();
    if(!is_dir(share + "/fonts"))
        return dirs;
    dirs.installed = true;
    dirs.asset_dir = share;
    std::string base = home;
    const char* env_home = env("HOME");
    if(env_home && env_home[0] == '/')
        base = env_home;
    if(base.empty() || base[0] != '/') {
        // No home at all: the user's files stay in the folder the client was started from.
        const std::string here = cwd.empty() ? std::string("/tmp") : cwd;
        dirs.config_dir = here;
        dirs.config_file = here + "/config.ini";
        dirs.log_dir = here + "/logs";
        dirs.cache_dir = here + "/cache";
        dirs.screenshot_dir = here + "/screenshots";
        dirs.map_dir = here + "/vxl";
        return dirs;
    }
    dirs.config_dir = xdg_base(env, "XDG_CONFIG_HOME", base, ".config") + "/korvid";
    dirs.config_file = dirs.config_dir + "/config.ini";
    dirs.log_dir = xdg_base(env, "XDG_STATE_HOME", base, ".local/state") + "/korvid/logs";
    dirs.cache_dir = xdg_base(env, "XDG_CACHE_HOME", base, ".cache") + "/korvid";
    const std::string data = xdg_base(env, "XDG_DATA_HOME", base, ".local/share") + "/korvid";
    dirs.screenshot_dir = data + "/screenshots";
    dirs.map_dir = data + "/vxl";
    return dirs;
}

std::string userdirs_program_dir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::string userdirs_passwd_home() {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if(getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

std::vector<std::string> userdirs_folders(const UserDirs& dirs) {
    std::vector<std::string> folders;
    for(const std::string* dir :
        {&dirs.config_dir, &dirs.log_dir, &dirs.cache_dir, &dirs.screenshot_dir, &dirs.map_dir})
        if(*dir != ".")
            folders.push_back(*dir);
    return folders;
}

void userdirs_create(const UserDirs& dirs) {
    for(const std::string& folder : userdirs_folders(dirs)) {
        if(is_dir(folder))
            continue;
        // Parents first; new folders are private to the user (0700) when
        // installed, 0755 beside the build as before.
        const mode_t mode = dirs.installed ? 0700 : 0755;
        for(size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
            mkdir(folder.substr(0, at).c_str(), mode);
        mkdir(folder.c_str(), mode);
    }
}

std::string userdirs_path(const std::string& dir, const std::string& name) {
    return dir == "." ? name : dir + "/" + name;
}
