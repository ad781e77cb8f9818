// SPDX-License-Identifier: GPL-3.0-or-later
// Window layer: GLFW window creation, the window operations and the hand-off
// of GLFW input callbacks to the handlers the client installed.
#include "platform/window.h"
#include "platform/windowsize.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "base/config.h"
#include "base/log.h"
#include "base/process.h"
#include "base/version.h"

#include <lodepng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

GLFWwindow* window = nullptr;
// Starts with empty slots, so events that arrive before window_set_input are dropped.
WindowInput window_input = {};

// GLFW calls this from inside the call that failed, so that call does not return until getchar has
// read a character or met end of input.
void on_error(int code, const char* description) {
    log_fatal("Major error occured: [%i] %s", code, description);
    // Pause so the message can be read on a console; the program goes on.
    (void)getchar();
}

void glfw_framebuffer_size(GLFWwindow*, int width, int height) {
    if(window_input.on_framebuffer_size)
        window_input.on_framebuffer_size(window_input.user, width, height);
}
void glfw_cursor(GLFWwindow*, double x, double y) {
    if(window_input.on_cursor)
        window_input.on_cursor(window_input.user, x, y);
}
void glfw_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    if(window_input.on_key)
        window_input.on_key(window_input.user, key, scancode, action, mods);
}
void glfw_mouse_button(GLFWwindow*, int button, int action, int mods) {
    if(window_input.on_mouse_button)
        window_input.on_mouse_button(window_input.user, button, action, mods);
}
void glfw_scroll(GLFWwindow*, double x, double y) {
    if(window_input.on_scroll)
        window_input.on_scroll(window_input.user, x, y);
}
void glfw_char(GLFWwindow*, unsigned int codepoint) {
    if(window_input.on_char)
        window_input.on_char(window_input.user, codepoint);
}

} // namespace

// The numbers differ between the two sides: GLFW has release 0 and press 1, the program has press
// 0 and release 1. A GLFW press (1) thus becomes 0, so the values must not be passed through
// unconverted.
int window_program_action(int glfw_action) {
    switch(glfw_action) {
    case GLFW_RELEASE: return WINDOW_RELEASE;
    case GLFW_PRESS: return WINDOW_PRESS;
    case GLFW_REPEAT: return WINDOW_REPEAT;
    default: return -1;
    }
}

namespace {

// English names for keys the layout service does not name (non-printable keys).
struct KeyName {
    int key;
    const char* name;
};

// Searched from the top by fallback_keyname before its range rules. The punctuation entries serve
// when GLFW returns no name for those keys.
constexpr KeyName key_names[] = {
    {GLFW_KEY_SPACE, "Space"},
    {GLFW_KEY_ESCAPE, "Escape"},
    {GLFW_KEY_ENTER, "Enter"},
    {GLFW_KEY_TAB, "Tab"},
    {GLFW_KEY_BACKSPACE, "Backspace"},
    {GLFW_KEY_INSERT, "Insert"},
    {GLFW_KEY_DELETE, "Delete"},
    {GLFW_KEY_RIGHT, "Right"},
    {GLFW_KEY_LEFT, "Left"},
    {GLFW_KEY_DOWN, "Down"},
    {GLFW_KEY_UP, "Up"},
    {GLFW_KEY_PAGE_UP, "Page Up"},
    {GLFW_KEY_PAGE_DOWN, "Page Down"},
    {GLFW_KEY_HOME, "Home"},
    {GLFW_KEY_END, "End"},
    {GLFW_KEY_CAPS_LOCK, "Caps Lock"},
    {GLFW_KEY_SCROLL_LOCK, "Scroll Lock"},
    {GLFW_KEY_NUM_LOCK, "Num Lock"},
    {GLFW_KEY_PRINT_SCREEN, "Print Screen"},
    {GLFW_KEY_PAUSE, "Pause"},
    {GLFW_KEY_KP_DECIMAL, "Keypad ."},
    {GLFW_KEY_KP_DIVIDE, "Keypad /"},
    {GLFW_KEY_KP_MULTIPLY, "Keypad *"},
    {GLFW_KEY_KP_SUBTRACT, "Keypad -"},
    {GLFW_KEY_KP_ADD, "Keypad +"},
    {GLFW_KEY_KP_ENTER, "Keypad Enter"},
    {GLFW_KEY_KP_EQUAL, "Keypad ="},
    {GLFW_KEY_LEFT_SHIFT, "Left Shift"},
    {GLFW_KEY_LEFT_CONTROL, "Left Control"},
    {GLFW_KEY_LEFT_ALT, "Left Alt"},
    {GLFW_KEY_LEFT_SUPER, "Left Super"},
    {GLFW_KEY_RIGHT_SHIFT, "Right Shift"},
    {GLFW_KEY_RIGHT_CONTROL, "Right Control"},
    {GLFW_KEY_RIGHT_ALT, "Right Alt"},
    {GLFW_KEY_RIGHT_SUPER, "Right Super"},
    {GLFW_KEY_MENU, "Menu"},
    {GLFW_KEY_APOSTROPHE, "'"},
    {GLFW_KEY_COMMA, ","},
    {GLFW_KEY_MINUS, "-"},
    {GLFW_KEY_PERIOD, "."},
    {GLFW_KEY_SLASH, "/"},
    {GLFW_KEY_SEMICOLON, ";"},
    {GLFW_KEY_EQUAL, "="},
    {GLFW_KEY_LEFT_BRACKET, "["},
    {GLFW_KEY_BACKSLASH, "\\"},
    {GLFW_KEY_RIGHT_BRACKET, "]"},
    {GLFW_KEY_GRAVE_ACCENT, "`"},
};

// Tries the table, then the ranges of consecutive key codes, and ends with the bare number, so the
// result is never empty. GLFW_KEY_UNKNOWN (-1), for example, gives "Key -1".
std::string fallback_keyname(int key) {
    for(const KeyName& k : key_names)
        if(k.key == key)
            return k.name;
    char text[32];
    // GLFW's codes for letters and digits equal their ASCII codes, so the key prints directly as a
    // character: 65 gives "A".
    if((key >= GLFW_KEY_A && key <= GLFW_KEY_Z) || (key >= GLFW_KEY_0 && key <= GLFW_KEY_9))
        snprintf(text, sizeof(text), "%c", key);
    else if(key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25)
        snprintf(text, sizeof(text), "F%i", key - GLFW_KEY_F1 + 1);
    else if(key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9)
        snprintf(text, sizeof(text), "Keypad %i", key - GLFW_KEY_KP_0);
    else
        snprintf(text, sizeof(text), "Key %i", key);
    return text;
}

// All three values stay 0 when there is no primary monitor or no mode for it; callers test for 0
// to detect this.
void primary_mode(int& width, int& height, int& refresh) {
    width = height = refresh = 0;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if(mode) {
        width = mode->width;
        height = mode->height;
        refresh = mode->refreshRate;
    }
}

// Opens the window at the configured size bounded to the monitor and GL
// (settings follow the size used); when that fails, once more at 800 x 600
// in a window without multisampling. Ends the process when neither opens.
void window_open_bounded(int mode_w, int mode_h) {
    const WindowSize size = window_size_bound(settings.window_width, settings.window_height, mode_w, mode_h);
    if(size.width != settings.window_width || size.height != settings.window_height)
        log_warn("Window size %ix%i is out of range, using %ix%i", settings.window_width, settings.window_height,
                 size.width, size.height);
    settings.window_width = size.width;
    settings.window_height = size.height;
    window = glfwCreateWindow(size.width, size.height, "Korvid v" KORVID_VERSION,
                              settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
    if(!window) {
        log_warn("Could not open a %ix%i%s window, trying %ix%i", size.width, size.height,
                 settings.fullscreen ? " full screen" : "", WINDOW_FALLBACK_SIZE.width, WINDOW_FALLBACK_SIZE.height);
        glfwWindowHint(GLFW_SAMPLES, 0);
        settings.window_width = WINDOW_FALLBACK_SIZE.width;
        settings.window_height = WINDOW_FALLBACK_SIZE.height;
        settings.fullscreen = 0;
        window = glfwCreateWindow(settings.window_width, settings.window_height, "Korvid v" KORVID_VERSION, nullptr, nullptr);
    }
    if(!window) {
        log_fatal("Could not open window");
        glfwTerminate();
        process_exit(1);
    }
}

// The program icon at the sizes window managers pick from, from the asset
// folder (the working directory); a missing or unreadable one is left out.
void window_set_icon() {
    static const char* const files[] = {"png/icon/16.png", "png/icon/32.png", "png/icon/48.png"};
    std::vector<std::vector<unsigned char>> pixels;
    std::vector<GLFWimage> images;
    for(const char* file : files) {
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        if(lodepng::decode(rgba, w, h, file) != 0 || w == 0 || w > 256 || h != w) {
            log_warn("Window icon %s could not be read; left out", file);
            continue;
        }
        pixels.push_back(std::move(rgba));
        images.push_back(GLFWimage{static_cast<int>(w), static_cast<int>(h), pixels.back().data()});
    }
    if(!images.empty())
        glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

// The driver gives the nearest multisampled format it has (or none): the
// setting follows what the window really got, so the log and the settings
// screen say what is used.
void window_settle_multisamples() {
    if(settings.multisamples <= 0)
        return;
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if(samples == settings.multisamples)
        return;
    if(samples > 0)
        log_warn("Multisamples %i are more than the driver offers, using %i", settings.multisamples, samples);
    else
        log_warn("Multisamples %i: the driver offers no multisampling, it stays off", settings.multisamples);
    settings.multisamples = samples > 0 ? samples : 0;
}

} // namespace

// --- window lifetime ---

void window_create() {
    glfwSetErrorCallback(on_error);
    if(!glfwInit()) {
        log_fatal("GLFW3 init failed");
        process_exit(1);
    }
    // Hints need an initialised library, so they follow glfwInit.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    // A stable window class, whatever the title says, for desktops and window rules.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "korvid");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "korvid");
    if(settings.multisamples > 0)
        glfwWindowHint(GLFW_SAMPLES, settings.multisamples);

    int mode_w, mode_h, refresh;
    primary_mode(mode_w, mode_h, refresh);
    window_open_bounded(mode_w, mode_h);
    if(mode_w > 0)
        glfwSetWindowPos(window, static_cast<int>((mode_w - settings.window_width) * 0.5),
                         static_cast<int>((mode_h - settings.window_height) * 0.5));

    window_set_icon();
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    window_settle_multisamples();

    glfwSetFramebufferSizeCallback(window, glfw_framebuffer_size);
    glfwSetCursorPosCallback(window, glfw_cursor);
    glfwSetKeyCallback(window, glfw_key);
    glfwSetMouseButtonCallback(window, glfw_mouse_button);
    glfwSetScrollCallback(window, glfw_scroll);
    glfwSetCharCallback(window, glfw_char);

    if(glfwRawMouseMotionSupported())
        glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
}

GLFWwindow* window_handle() {
    return window;
}

// A missing window counts as closed, so a loop testing this also ends after window_terminate.
bool window_closed() {
    return !window || glfwWindowShouldClose(window);
}

// Needs an open window: there is no null check here. Input handlers run on the calling thread
// before this returns.
void window_update() {
    glfwSwapBuffers(window);
    glfwPollEvents();
}

// glfwTerminate destroys the window too, so the pointer is cleared to keep the guarded functions
// from using a dead handle.
void window_terminate() {
    glfwTerminate();
    window = nullptr;
}

// --- operations ---

float window_time() {
    return static_cast<float>(glfwGetTime());
}

void window_title(const char* title) {
    if(window)
        glfwSetWindowTitle(window, title);
}

// Any cursor mode other than disabled, including no window at all, reads as Normal.
MouseMode window_mousemode() {
    if(window && glfwGetInputMode(window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED)
        return MouseMode::Captured;
    return MouseMode::Normal;
}

void window_mousemode(MouseMode mode) {
    if(window)
        glfwSetInputMode(window, GLFW_CURSOR, mode == MouseMode::Captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

void window_mouseloc(double& x, double& y) {
    // Zeroed first so that the caller gets defined values when there is no window.
    x = y = 0.0;
    if(window)
        glfwGetCursorPos(window, &x, &y);
}

std::string window_keyname(int key) {
    // Only key codes with a scan code on this keyboard reach the name service:
    // the library reports any other as an error.
    const char* name = nullptr;
    // The scan code argument is 0 because GLFW consults it only for GLFW_KEY_UNKNOWN, which the
    // range test already excludes.
    if(window && key >= GLFW_KEY_SPACE && key <= GLFW_KEY_LAST && glfwGetKeyScancode(key) > 0)
        name = glfwGetKeyName(key, 0);
    // Copied into a string at once, since GLFW owns the returned name. An empty name is treated
    // like a missing one.
    std::string text = (name && name[0]) ? std::string(name) : fallback_keyname(key);
    if(text.size() > 31)
        text.resize(31);
    return text;
}

// The text belongs to GLFW and stays valid only until the next clipboard call or termination; copy
// it to keep it.
const char* window_clipboard() {
    return window ? glfwGetClipboardString(window) : nullptr;
}

void window_swapping(int interval) {
    glfwSwapInterval(interval);
}

void window_fullscreen(bool on, int width, int height) {
    if(!window)
        return;
    int mode_w, mode_h, refresh;
    primary_mode(mode_w, mode_h, refresh);
    // GLFW ignores the position for full screen and the refresh rate for a window, hence the 0, 0
    // and GLFW_DONT_CARE.
    if(on)
        glfwSetWindowMonitor(window, glfwGetPrimaryMonitor(), 0, 0, width, height, refresh);
    else
        glfwSetWindowMonitor(window, nullptr, (mode_w - width) / 2, (mode_h - height) / 2, width, height,
                             GLFW_DONT_CARE);
}

void window_monitor_size(int& width, int& height) {
    int refresh;
    primary_mode(width, height, refresh);
}

// Copies the whole record, so the caller's may go away; slots left empty in it remove earlier
// handlers.
void window_set_input(const WindowInput& input) {
    window_input = input;
}

int window_mouse_button_id(int glfw_button) {
    if(glfw_button == GLFW_MOUSE_BUTTON_RIGHT)
        return BUTTON_RIGHT;
    if(glfw_button == GLFW_MOUSE_BUTTON_MIDDLE)
        return BUTTON_MIDDLE;
    return BUTTON_LEFT;
}

void window_viewport(int width, int height) {
    glViewport(0, 0, width, height);
}

bool window_load_gl() {
    // Must be set before glewInit, which reads it when deciding which entry points to load.
    glewExperimental = GL_TRUE;
    const bool loaded = glewInit() == GLEW_OK;
    // glewInit can itself leave GL errors queued; draining them keeps later error checks from
    // reporting them as their own.
    while(glGetError() != GL_NO_ERROR) {
    }
    return loaded;
}

// The strings belong to the GL implementation and must not be freed.
WindowGlInfo window_gl_info() {
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    return WindowGlInfo{text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION)};
}

void window_multisample(bool on) {
    if(on)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    // A context without multisampling support may reject the enum, and that error is discarded
    // here.
    while(glGetError() != GL_NO_ERROR) {
    }
}

void window_multisample_hint(int samples) {
    if(window)
        glfwWindowHint(GLFW_SAMPLES, samples);
}

// Sizes of 0 or less are ignored. GLFW takes screen coordinates, which can differ from the pixels
// given to the framebuffer-size handler.
void window_resize(int width, int height) {
    if(window && width > 0 && height > 0)
        glfwSetWindowSize(window, width, height);
}
