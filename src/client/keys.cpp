// SPDX-License-Identifier: GPL-3.0-or-later
// Key actions: key_state, the UI text keys and clipboard paste, and the global
// actions full screen (F11), screenshot (F5) and map save (F9).
#include "client/keys.h"

#include "base/file.h"
#include "base/log.h"
#include "client/app.h"
#include "client/chat.h"
#include "client/screens.h"
#include "client/userdirs.h"
#include "microui/microui.h"
#include "platform/window.h"
#include "render/render.h"
#include "world/map.h"

#include <lodepng.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

// Bound key events become changes to key_state, text-key events for microui and one-off global
// actions. keys() checks the action's range, sends the UI actions through the active screen's
// context if it has one, and leaves the state change to on_press and on_release. An ordinary
// binding reads 1 from press to release, whereas a toggle binding flips on press and ignores
// release. Screenshots and map saves take their file names from the time in seconds and report
// through the chat.
std::array<int32_t, ACTION_COUNT> key_state = {};

namespace {

constexpr uint32_t CHAT_RED = 0x0000FF; // 0x00BBGGRR

// The toolkit key bit of a UI key action, 0 for actions 32..41 that have none.
int ui_key_bit(int action) {
    switch(action) {
    case ACTION_ENTER: return MU_KEY_RETURN;
    case ACTION_BACKSPACE: return MU_KEY_BACKSPACE;
    case ACTION_SHIFT: return MU_KEY_SHIFT;
    default: return 0;
    }
}

void paste_clipboard(mu_Context* ctx) {
    const char* clip = window_clipboard();
    if(!clip || !clip[0])
        return;
    // The toolkit keeps at most 31 characters of input per frame and drops the rest.
    mu_input_text(ctx, clip);
}

void toggle_fullscreen() {
    int width, height;
    window_monitor_size(width, height);
    // settings.fullscreen is the record of the current mode and picks the branch. Leaving full
    // screen asks for 800 by 600, whatever size the window had before.
    if(!settings.fullscreen) {
        window_fullscreen(true, width, height);
        settings.fullscreen = 1;
    } else {
        window_fullscreen(false, 800, 600);
        settings.fullscreen = 0;
    }
}

void on_press(App& app, int action) {
    KeyBinding* binding = config_find_binding(action);
    auto index = static_cast<size_t>(action);
    if(binding && binding->toggle) {
        if(app.chat.mode == CHAT_MODE_CLOSED)
            key_state[index] = key_state[index] ? 0 : 1;
    } else {
        key_state[index] = 1;
    }
    switch(action) {
    case ACTION_FULLSCREEN: toggle_fullscreen(); break;
    case ACTION_SCREENSHOT: keys_screenshot(app); break;
    case ACTION_SAVE_MAP: keys_save_map(app); break;
    default: break;
    }
}

void on_release(int action) {
    KeyBinding* binding = config_find_binding(action);
    // A toggle must outlive the release, or it would act like a held key.
    if(!binding || !binding->toggle)
        key_state[static_cast<size_t>(action)] = 0;
}

} // namespace

void keys(App& app, int action, int program_action, int ctrl) {
    if(action <= 0 || action >= ACTION_COUNT)
        return;
    mu_Context* ctx = app.screen ? app.screen->ctx : nullptr;
    if(ctx && action >= ACTION_ENTER && action <= ACTION_SHIFT) {
        int bit = ui_key_bit(action);
        if(bit) {
            if(program_action == WINDOW_RELEASE) {
                mu_input_keyup(ctx, bit);
                on_release(action);
            } else if(program_action == WINDOW_PRESS || program_action == WINDOW_REPEAT) {
                mu_input_keydown(ctx, bit);
                if(program_action == WINDOW_PRESS)
                    on_press(app, action);
            }
            return;
        }
        if(program_action == WINDOW_PRESS) {
            if(action == ACTION_PASTE && ctrl == 2)
                paste_clipboard(ctx);
            on_press(app, action);
        } else if(program_action == WINDOW_RELEASE) {
            on_release(action);
        }
        return;
    }
    if(program_action == WINDOW_PRESS)
        on_press(app, action);
    else if(program_action == WINDOW_RELEASE)
        on_release(action);
}

namespace {

// A saved file's chat and log line: where it really is, or what failed.
bool keys_report_save(App& app, const char* what, const std::string& path, bool saved, const std::string& why) {
    const std::string where = file_absolute(path);
    if(saved) {
        chat_add(app, ("Saved " + std::string(what) + " as " + where).c_str(), CHAT_RED);
        return true;
    }
    const std::string line = "Could not save " + std::string(what) + " as " + where + ": " + why;
    log_error("%s", line.c_str());
    chat_list_add(app.chat.lines, line, CHAT_RED, window_time());
    return false;
}

} // namespace

bool keys_screenshot(App& app) {
    long t = static_cast<long>(time(nullptr));
    char name[32];
    snprintf(name, sizeof(name), "%ld.png", t);
    const std::string path = userdirs_path(app.dirs.screenshot_dir, name);

    int w = settings.window_width;
    int h = settings.window_height;
    if(w <= 0 || h <= 0)
        return keys_report_save(app, "screenshot", path, false, "the window has no size");
    size_t row = static_cast<size_t>(w) * 4;
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> image;
    try {
        pixels.resize(row * static_cast<size_t>(h));
        image.resize(row * static_cast<size_t>(h));
    } catch(const std::bad_alloc&) {
        log_alloc_failure("keys", __LINE__);
    }

    render_read_pixels(w, h, pixels.data());
    // GL rows run bottom up; the PNG runs top down. Alpha is forced opaque.
    for(int y = 0; y < h; y++) {
        unsigned char* src = pixels.data() + static_cast<size_t>(y) * row;
        for(int x = 0; x < w; x++)
            src[x * 4 + 3] = 255;
        memcpy(image.data() + static_cast<size_t>(h - 1 - y) * row, src, row);
    }

    std::vector<unsigned char> png;
    if(const unsigned error = lodepng::encode(png, image, static_cast<unsigned>(w), static_cast<unsigned>(h)))
        return keys_report_save(app, "screenshot", path, false, lodepng_error_text(error));
    std::string why;
    const bool saved = file_write_atomic(path.c_str(), std::span<const uint8_t>(png.data(), png.size()), &why);
    return keys_report_save(app, "screenshot", path, saved, why);
}

bool keys_save_map(App& app) {
    long t = static_cast<long>(time(nullptr));
    char name[32];
    snprintf(name, sizeof(name), "%ld.vxl", t);
    const std::string path = userdirs_path(app.dirs.map_dir, name);
    std::vector<uint8_t> vxl;
    {
        World& world = app.world;
        std::shared_lock lock(world.lock);
        vxl = mapstore_encode(world.map);
    }
    std::string why;
    const bool saved = file_write_atomic(path.c_str(), vxl, &why);
    return keys_report_save(app, "map", path, saved, why);
}
