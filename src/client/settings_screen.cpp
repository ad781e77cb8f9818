// SPDX-License-Identifier: GPL-3.0-or-later
// Settings screen (see settings_screen.h).
#include "client/settings_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "client/app.h"
#include "client/serverlist_frame.h"
#include "client/userdirs.h"
#include "model/modelset.h"
#include "platform/window.h"
#include "render/kv6draw.h"
#include "sound/sound.h"

namespace {

// Draws the settings menu and applies what was edited in it. Opening the screen copies the live
// settings into settings_tmp; on each frame the registry entries are laid out as label, widget and
// help button, and the widgets write straight through each entry's value pointer. The value
// functions below the namespace choose the widget and turn its float result into a legal setting.
// Nothing typed takes effect until settings_apply copies settings_tmp back, pushes the values to
// window, sound and models, and saves them.
constexpr int OPT_BUTTON = MU_OPT_ALIGNCENTER;
constexpr const char* HELP_TEXT =
    "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. You can also drag on "
    "a container to modify its value relative to its current one.\n\nWhen finished click [Apply changes] so that "
    "your settings are not lost.";

constexpr mu_Color CHECK_BOX_RIM = {150, 150, 150, 255};

void check_box(mu_Context* ctx, int32_t* value) {
    const mu_Rect cell = mu_layout_next(ctx);
    const mu_Rect box{cell.x, cell.y, cell.h, cell.h};
    const mu_Id id = mu_get_id(ctx, "check");
    if(mu_update_control(ctx, id, box, 0))
        *value = *value ? 0 : 1;
    mu_draw_control_frame(ctx, id, box, MuColor::Base, 0);
    // A light rim so that an empty box shows on the dark panel.
    mu_draw_box(ctx, box, CHECK_BOX_RIM);
    if(*value)
        mu_draw_icon(ctx, MU_ICON_CHECK, box, ctx->style.colors[static_cast<int>(MuColor::Text)]);
}

void preset_slider(mu_Context* ctx, const SettingEntry& e, int32_t* value) {
    // The slider moves over preset positions, not values: with presets 0, 30, 60 and 120 and a
    // value of 60 it stands at 2 of 0..3. A value between presets is shown as the lower one but
    // stays stored until the slider is moved.
    float index = static_cast<float>(settings_preset_index(e, *value));
    const float top = static_cast<float>(e.preset_count - 1);
    if(mu_slider_ex(ctx, &index, 0.0F, top, 0.0F, "", MU_OPT_ALIGNCENTER) & MU_RES_CHANGE)
        *value = settings_preset_at(e, index);
    // The slider gets an empty format, so the preset's own text is drawn over it here. The index
    // is rounded the same way as in settings_preset_at, which keeps text and stored value in step
    // during a drag.
    const int shown = static_cast<int>(std::lround(index));
    mu_draw_control_text(ctx, settings_preset_text(e, shown), ctx->last_rect, MuColor::Text, MU_OPT_ALIGNCENTER);
}

void int_widget(mu_Context* ctx, const SettingEntry& e, SettingWidget kind) {
    auto* value = static_cast<int32_t*>(e.value);
    // The number and slider widgets work on floats, which hold whole numbers exactly only up to
    // 16777216. Writing back just on MU_RES_CHANGE keeps a larger value from being altered merely
    // by being shown.
    float f = static_cast<float>(*value);
    switch(kind) {
    case SettingWidget::Check: check_box(ctx, value); break;
    case SettingWidget::Preset: preset_slider(ctx, e, value); break;
    case SettingWidget::Count:
        if(mu_number_ex(ctx, &f, 1.0F, "%.0f", MU_OPT_ALIGNCENTER) & MU_RES_CHANGE)
            *value = settings_count_value(f);
        break;
    default:
        if(mu_slider_ex(ctx, &f, static_cast<float>(e.min), static_cast<float>(e.max), 0.0F, "%.0f",
                        MU_OPT_ALIGNCENTER) &
           MU_RES_CHANGE)
            *value = static_cast<int32_t>(std::lround(f));
        break;
    }
}

void entry_widget(mu_Context* ctx, const SettingEntry& e) {
    const SettingWidget kind = settings_widget(e);
    if(kind == SettingWidget::Text) {
        // The entry's max is the longest text without its terminating zero, hence the extra byte
        // in the buffer size.
        mu_textbox_ex(ctx, static_cast<char*>(e.value), e.max + 1, 0);
    } else if(kind == SettingWidget::FloatNumber) {
        // The minimum is enforced on every frame, not only after a change, so a stored value below
        // it is raised as soon as the entry is drawn.
        auto* value = static_cast<float*>(e.value);
        mu_number_ex(ctx, value, 0.1F, "%.2f", MU_OPT_ALIGNCENTER);
        *value = settings_float_number_value(e, *value);
    } else if(kind == SettingWidget::FloatSlider) {
        mu_slider_ex(ctx, static_cast<float*>(e.value), static_cast<float>(e.min), static_cast<float>(e.max), 0.0F,
                     "%.2f", MU_OPT_ALIGNCENTER);
    } else {
        int_widget(ctx, e, kind);
    }
}

// The "?" button and its popup; the popup is named in the entry's id scope.
void help_cell(mu_Context* ctx, const char* help) {
    // An entry without help still uses up its third cell.
    if(!help[0]) {
        mu_layout_next(ctx);
        return;
    }
    // The popup is handled before the button that opens it, so it first appears on the frame after
    // the click. Name lookup uses the current id scope, so both calls must stay in the same one.
    if(mu_begin_popup(ctx, "Help")) {
        const int w[1] = {menu_text_width(ctx, help) + 2 * ctx->style.padding};
        mu_layout_row(ctx, 1, w, 0);
        mu_text(ctx, help);
        mu_end_popup(ctx);
    }
    if(mu_button_ex(ctx, "?", 0, OPT_BUTTON) & MU_RES_SUBMIT)
        mu_open_popup(ctx, "Help");
}

void settings_entries(App& app, mu_Context* ctx, int panel_w) {
    const int widths[3] = {static_cast<int>(0.65F * panel_w), static_cast<int>(-0.05F * panel_w), -1};
    for(const SettingEntry& e : settings_registry.items) {
        mu_layout_row(ctx, 3, widths, 0);
        mu_push_id(ctx, &e.value, sizeof e.value);
        mu_text(ctx, e.label);
        entry_widget(ctx, e);
        help_cell(ctx, e.help);
        mu_pop_id(ctx);
    }
    mu_layout_row(ctx, 3, widths, 0);
    mu_layout_next(ctx);
    if(mu_button_ex(ctx, "Apply changes", 0, OPT_BUTTON) & MU_RES_SUBMIT)
        settings_apply(app);
}

void settings_render_2D(App& app, mu_Context* ctx, float, float) {
    if(!ctx)
        return;
    bool switched = false;
    if(!menu_begin(app, ctx, MenuTab::Settings, "", switched))
        return;
    const int full[1] = {-1};
    mu_layout_row(ctx, 1, full, -1);
    mu_begin_panel(ctx, "Content");
    const mu_Container* panel = mu_get_current_container(ctx);
    const int w = panel ? panel->body.w : 0;
    if(mu_header(ctx, "All settings") & MU_RES_ACTIVE)
        settings_entries(app, ctx, w);
    if(mu_header(ctx, "Help") & MU_RES_ACTIVE) {
        mu_layout_row(ctx, 1, full, 0);
        mu_text(ctx, HELP_TEXT);
    }
    mu_end_panel(ctx);
    mu_end_window(ctx);
}

void settings_open(App&) {
    settings_tmp = settings;
    // A menu needs the cursor: coming from the game, release it.
    if(window_mousemode() == MouseMode::Captured)
        window_mousemode(MouseMode::Normal);
}

void settings_touch(App&, const TouchEvent*) {}

void settings_keyboard(App& app, int action, int lib_action, int, int) {
    menus_over_game_key(app, action, lib_action);
}

} // namespace

SettingWidget settings_widget(const SettingEntry& e) {
    if(e.type == SETTINGS_TYPE_TEXT)
        return SettingWidget::Text;
    if(e.type == SETTINGS_TYPE_FLOAT)
        return e.max == SETTINGS_UNBOUNDED ? SettingWidget::FloatNumber : SettingWidget::FloatSlider;
    // The order of the tests matters: limits of 0 and 1 give a check box even if the entry has
    // presets, and presets win over a missing upper bound.
    if(e.min == 0 && e.max == 1)
        return SettingWidget::Check;
    if(e.preset_count > 0)
        return SettingWidget::Preset;
    return e.max == SETTINGS_UNBOUNDED ? SettingWidget::Count : SettingWidget::IntSlider;
}

int settings_preset_index(const SettingEntry& e, int32_t value) {
    int best = 0;
    int32_t best_value = 0;
    bool found = false;
    for(int i = 0; i < e.preset_count && i < 8; i++)
        if(e.presets[i] <= value && (!found || e.presets[i] >= best_value)) {
            best = i;
            best_value = e.presets[i];
            found = true;
        }
    return best;
}

int32_t settings_preset_at(const SettingEntry& e, float index) {
    const int count = e.preset_count < 8 ? e.preset_count : 8;
    if(count <= 0)
        return 0;
    // A non-finite index counts as 0, and the clamp keeps the array access in range: with four
    // presets 1.6 gives index 2 and 7.2 gives index 3.
    long i = std::isfinite(index) ? std::lround(index) : 0;
    i = i < 0 ? 0 : (i >= count ? count - 1 : i);
    return e.presets[i];
}

std::string settings_preset_text(const SettingEntry& e, int index) {
    const int count = e.preset_count < 8 ? e.preset_count : 8;
    if(count <= 0)
        return "";
    index = index < 0 ? 0 : (index >= count ? count - 1 : index);
    char text[64] = {};
    if(e.preset_format)
        e.preset_format(text, sizeof text, e.presets[index], index);
    else
        snprintf(text, sizeof text, "%i", e.presets[index]);
    text[sizeof text - 1] = 0;
    return text;
}

int32_t settings_count_value(float typed) {
    if(!std::isfinite(typed))
        return 0;
    // The comparison is done in double because a float cannot hold 2147483647 exactly. 2.5 becomes
    // 3, -4 becomes 0, and 3000000000 is held at the largest int32_t, where a plain cast would be
    // undefined.
    const double r = std::round(static_cast<double>(typed));
    if(r <= 0.0)
        return 0;
    return r >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(r);
}

float settings_float_number_value(const SettingEntry& e, float typed) {
    const float low = static_cast<float>(e.min);
    return typed < low ? low : typed;
}

bool settings_apply(App& app) {
    settings = settings_tmp;
    if(window_handle()) {
        window_multisample_hint(settings.multisamples);
        window_resize(settings.window_width, settings.window_height);
        window_swapping(settings.vsync < 2 ? settings.vsync : 0);
        window_fullscreen(settings.fullscreen != 0, settings.window_width, settings.window_height);
    }
    SoundSystem& sound = app.sound;
    if(sound_enabled(sound) && sound.backend)
        sound_set_volume(sound, settings.volume);
    kv6_release_all(app.kv6);
    const bool saved = config_save(app.dirs.config_file.c_str());
    if(!saved)
        log_error("Could not write config.ini");
    return saved;
}

Screen screen_settings = [] {
    Screen h;
    h.init = settings_open;
    h.render_2D = settings_render_2D;
    h.ui_images = [](App&, int icon_id, bool* square) { return menu_toolkit_icon(icon_id, square); };
    h.input_touch = settings_touch;
    h.input_keyboard = settings_keyboard;
    return h;
}();
