// SPDX-License-Identifier: GPL-3.0-or-later
// Window layer: the GLFW window and its callbacks, handed as raw input to the
// handlers the client installs (client/input.h routes them to its screens).
#pragma once

#include <cstdint>
#include <string>

struct GLFWwindow;

// Program action constants given to the key-action handler and input_mouseclick.
inline constexpr int WINDOW_PRESS = 0;
inline constexpr int WINDOW_RELEASE = 1;
inline constexpr int WINDOW_REPEAT = 2;

// Mouse buttons given to input_mouseclick.
inline constexpr int BUTTON_LEFT = 0;
inline constexpr int BUTTON_MIDDLE = 1;
inline constexpr int BUTTON_RIGHT = 2;

// --- window lifetime (start-up steps of the entry point) ---

// Hints (hidden, OpenGL 1.1, samples), error callback, library init, window
// creation ("Korvid v0.1.5", full screen on the primary monitor when
// settings.fullscreen), centring, show, current context, input callbacks, raw
// mouse motion. settings.multisamples becomes the samples the window really
// has (a WARN when that differs). Fatal (exit status 1) when the library or
// the window fails.
void window_create();

// The window handle, or nullptr before window_create.
GLFWwindow* window_handle();

// Loads the GL extension entry points (GLEW) for the current context; false
// when that fails. Pending GL errors are cleared.
bool window_load_gl();

// The driver's identification strings ("" when the driver gives none).
struct WindowGlInfo {
    const char* vendor;
    const char* renderer;
    const char* version;
};
WindowGlInfo window_gl_info();

// Multisampling of the current context on or off; GL errors are cleared.
void window_multisample(bool on);

// Samples asked of windows created from now on (0 = none); needs the library
// initialised (after window_create), else nothing happens.
void window_multisample_hint(int samples);

// True once the user asked the window to close.
bool window_closed();

// Swaps buffers, then polls events (all input callbacks run inside).
void window_update();

// Terminates the windowing library (exit handler).
void window_terminate();

// --- operations for the rest of the program ---

// Library timer in seconds, single precision ("now" everywhere).
float window_time();

void window_title(const char* title);

enum class MouseMode { Normal, Captured };
MouseMode window_mousemode();          // current cursor mode
void window_mousemode(MouseMode mode); // normal: visible and free; captured: hidden, unbounded motion

// Current cursor position in window pixels.
void window_mouseloc(double& x, double& y);

// Display name of the key in the current keyboard layout (at most 31
// characters), with a readable English fallback for keys the platform cannot name.
std::string window_keyname(int key);

// Clipboard text, or nullptr when there is none.
const char* window_clipboard();

// Buffer-swap interval of the current context.
void window_swapping(int interval);

// on: full screen on the primary monitor at width x height and the monitor's
// refresh rate; off: a window of width x height centred on the primary monitor.
// The new size reaches settings through the framebuffer-size callback.
void window_fullscreen(bool on, int width, int height);

// Sets the window's size in screen coordinates (nothing without a window).
void window_resize(int width, int height);

// Current video mode of the primary monitor (0 x 0 when there is none).
void window_monitor_size(int& width, int& height);

// Sets the GL viewport to width x height pixels.
void window_viewport(int width, int height);

// --- raw input ---

// The handlers GLFW's callbacks are passed to (an empty slot drops the event):
// `user` as installed, then the arguments as GLFW gives them.
struct WindowInput {
    void* user = nullptr; // the installer's record, handed back to every handler
    void (*on_framebuffer_size)(void* user, int width, int height) = nullptr;
    void (*on_cursor)(void* user, double x, double y) = nullptr;
    void (*on_key)(void* user, int key, int scancode, int action, int mods) = nullptr;
    void (*on_mouse_button)(void* user, int button, int action, int mods) = nullptr;
    void (*on_scroll)(void* user, double xoffset, double yoffset) = nullptr;
    void (*on_char)(void* user, unsigned int codepoint) = nullptr;
};
void window_set_input(const WindowInput& input);

// GLFW's release/press/repeat as WINDOW_RELEASE/PRESS/REPEAT (-1 for anything else).
int window_program_action(int glfw_action);
// GLFW's mouse button as BUTTON_LEFT/RIGHT/MIDDLE (other buttons count as left).
int window_mouse_button_id(int glfw_button);
