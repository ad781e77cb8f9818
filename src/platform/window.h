// SPDX-License-Identifier: GPL-3.0-or-later
// Window layer: the GLFW window and its callbacks, handed to the input
// handlers the client installs (client/input.h routes them), and the screen
// model (Hud, hud_active) that the window, the routing and the frame share.
#pragma once

#include <cstdint>
#include <string>

struct GLFWwindow;
struct mu_Context; // UI toolkit context (src/microui)
struct Texture;    // src/render texture record
struct TouchEvent; // touch input; never produced by this window layer

// Program action constants given to the key-action handler and input_mouseclick.
inline constexpr int WINDOW_PRESS = 0;
inline constexpr int WINDOW_RELEASE = 1;
inline constexpr int WINDOW_REPEAT = 2;

// Mouse buttons given to input_mouseclick.
inline constexpr int BUTTON_LEFT = 0;
inline constexpr int BUTTON_MIDDLE = 1;
inline constexpr int BUTTON_RIGHT = 2;

// A screen: optional callbacks (an empty slot is skipped) and flags. One
// statically allocated record per screen; exactly one is active.
struct Hud {
    void (*init)() = nullptr;
    void (*render_3D)() = nullptr;
    // UI context (or nullptr), scale x = window_width / 800, scale y = window_height / 600
    void (*render_2D)(mu_Context* ctx, float scalex, float scaley) = nullptr;
    // binding action (0 if unbound), library action (0 release, 1 press, 2 repeat),
    // ctrl (2 if control is down, else 0), GLFW key code
    void (*input_keyboard)(int action, int lib_action, int ctrl, int key) = nullptr;
    void (*input_mouselocation)(double x, double y) = nullptr; // window pixels
    // button BUTTON_*, action WINDOW_PRESS or WINDOW_RELEASE, ctrl 2 or 0
    void (*input_mouseclick)(double x, double y, int button, int action, int ctrl) = nullptr;
    void (*input_mousescroll)(double yoffset) = nullptr;
    void (*input_touch)(const TouchEvent* event) = nullptr;
    // texture for a UI icon id or nullptr; sets *square when it is drawn as a square
    Texture* (*ui_images)(int icon_id, bool* square) = nullptr;
    bool render_world = false;       // simulation and world pass run only when set
    bool render_localplayer = false; // set by the in-game render_2D, read by the next frame's first-person view
    mu_Context* ctx = nullptr;       // the screen's own UI context, or nullptr
};

// The active screen; set only by hud_change (client/input.h); never null after start-up.
extern Hud* hud_active;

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

// The handlers GLFW's callbacks are passed to (an empty slot drops the event);
// arguments as GLFW gives them.
struct WindowInput {
    void (*on_framebuffer_size)(int width, int height) = nullptr;
    void (*on_cursor)(double x, double y) = nullptr;
    void (*on_key)(int key, int scancode, int action, int mods) = nullptr;
    void (*on_mouse_button)(int button, int action, int mods) = nullptr;
    void (*on_scroll)(double xoffset, double yoffset) = nullptr;
    void (*on_char)(unsigned int codepoint) = nullptr;
};
void window_set_input(const WindowInput& input);

// GLFW's release/press/repeat as WINDOW_RELEASE/PRESS/REPEAT (-1 for anything else).
int window_program_action(int glfw_action);
// GLFW's mouse button as BUTTON_LEFT/RIGHT/MIDDLE (other buttons count as left).
int window_mouse_button_id(int glfw_button);
