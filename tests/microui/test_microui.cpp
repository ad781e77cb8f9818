// SPDX-License-Identifier: GPL-3.0-or-later
// UI toolkit without a window: layout rows and columns, ids, clicks, focus and
// typing, sliders and number fields, headers, popups, window dragging and
// scrolling, clipping and the command list with its jumps.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "microui/microui.h"

// Readable rectangles in failure messages.
std::ostream& operator<<(std::ostream& os, const mu_Rect& r) {
    // Defined in the global namespace beside mu_Rect, so that gtest finds it by argument-dependent
    // lookup when it prints a failed comparison; inside the unnamed namespace it would not be
    // found there.
    return os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

namespace {

// Without title, frame, resize handle and scroll bars the window draws nothing of its own, so the
// coordinates and exact command counts checked below come from the test's body alone.
constexpr int FLAT = MU_OPT_NOTITLE | MU_OPT_NOFRAME | MU_OPT_NORESIZE | MU_OPT_NOSCROLL;
constexpr int CHAR_W = 8; // every character is 8 pixels wide
constexpr int LINE_H = 10;

// Works from the given length and never reads the string: "abcdefghijk" gives 11 * 8 = 88. A
// negative length would give a negative width, so the caller has to pass the real count.
int fixed_width(void*, int, const char*, int len) {
    return len * CHAR_W;
}
int fixed_height(void*, int) {
    return LINE_H;
}

// A copy of one draw command. The text is copied into its own string, so a test can still look at
// it after a later frame has reused the context's storage.
struct Drawn {
    MuCommandType type;
    mu_Rect rect;
    std::string text;
    mu_Vec2 pos;
    int icon;
};

// A context with 8 x 10 pixel characters and one 400 x 300 window "W" at the
// origin (body from (5, 5), 390 x 290, after the default padding of 5).
class Ui : public ::testing::Test {
  protected:
    // Also called by hand in table-driven tests, to give each case a fresh context: focus, hover
    // and container state left by one case would otherwise reach the next. It does not reset
    // fields of derived fixtures.
    void SetUp() override {
        ctx = std::make_unique<mu_Context>();
        mu_init(ctx.get());
        ctx->text_width = fixed_width;
        ctx->text_height = fixed_height;
    }

    mu_Context* c() { return ctx.get(); }

    // One frame with the body inside window "W" (options opt, rectangle rect).
    void frame(const std::function<void()>& body, int opt = FLAT, mu_Rect rect = {0, 0, 400, 300}) {
        mu_begin(c());
        // mu_end_window belongs only to a begin that returned true; calling it for a closed window
        // would pop stacks that were never pushed.
        if(mu_begin_window_ex(c(), "W", rect, opt)) {
            body();
            mu_end_window(c());
        }
        // mu_end returns false when a stack was left unbalanced or overflowed, so every frame
        // built here also checks that the body pairs its begin and end calls.
        EXPECT_TRUE(mu_end(c()));
    }

    // Frames with the mouse at (x, y) until hover has settled on what lies there.
    void hover_at(int x, int y, const std::function<void()>& body, int opt = FLAT) {
        mu_input_mousemove(c(), x, y);
        // Two frames are needed: the first finds which window lies under the mouse, the second
        // lets a widget in that window take the hover. A press sent earlier could miss the widget.
        frame(body, opt);
        frame(body, opt);
    }

    // Reads the list of the last finished frame, in drawing order from back to front. Call it
    // after mu_end and before the next mu_begin, which starts the list anew. Jumps are followed on
    // the way and do not show up in the result.
    std::vector<Drawn> walk() {
        std::vector<Drawn> out;
        MuCommandCursor cursor;
        while(const mu_Command* cmd = mu_next_command(c(), cursor))
            out.push_back({cmd->type, cmd->rect, std::string(mu_command_text(c(), *cmd)), cmd->pos, cmd->icon});
        return out;
    }

    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for(const Drawn& d : walk())
            if(d.type == MuCommandType::Text)
                out.push_back(d.text);
        return out;
    }

    // Replaced when SetUp runs again, which destroys the old context; container pointers taken
    // from it before then must not be used afterwards.
    std::unique_ptr<mu_Context> ctx;
};

// --- layout ---

TEST_F(Ui, LayoutRowWidthsIncludingNegativeAndDefaults) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int height;
        std::vector<mu_Rect> expected;
    };
    // A negative size n ends -n - 1 pixels before the body's edge, after the cells to its left and
    // the spacing of 4. For {50, -20} the second cell starts at 5 + 50 + 4 = 59 and is 390 - 54 -
    // 20 + 1 = 317 wide; height -10 gives 290 - 10 + 1 = 281. Zero picks the style's default size
    // plus the padding on both sides.
    const std::vector<Case> cases = {
        {"fixed then to the edge", {100, -1}, 0, {{5, 5, 100, 20}, {109, 5, 286, 20}}},
        {"stop 20 short of the edge", {50, -20}, 0, {{5, 5, 50, 20}, {59, 5, 317, 20}}},
        {"defaults: 68 + 2 padding wide, 10 + 2 padding high", {0, 0}, 0, {{5, 5, 78, 20}, {87, 5, 78, 20}}},
        {"fixed height", {-1}, 33, {{5, 5, 390, 33}}},
        {"height to the bottom edge", {-1}, -1, {{5, 5, 390, 290}}},
        {"height 10 short of the bottom", {-1}, -10, {{5, 5, 390, 281}}},
    };
    // One context serves all the cases, because each frame begins the window with a new layout and
    // no row shape carries over.
    for(const Case& tc : cases) {
        std::vector<mu_Rect> got;
        frame([&] {
            mu_layout_row(c(), static_cast<int>(tc.widths.size()), tc.widths.data(), tc.height);
            for(size_t i = 0; i < tc.widths.size(); i++)
                got.push_back(mu_layout_next(c()));
        });
        // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), tc.expected.size()) << tc.name;
        for(size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i], tc.expected[i]) << tc.name << " cell " << i;
    }
    // -1 ends exactly at the body's right edge (5 + 390).
    frame([&] {
        int w[2] = {100, -1};
        mu_layout_row(c(), 2, w, 0);
        mu_layout_next(c());
        mu_Rect r = mu_layout_next(c());
        EXPECT_EQ(r.x + r.w, 395);
    });
}

TEST_F(Ui, LayoutWrapsToANewRowWithTheSameShape) {
    std::vector<mu_Rect> got;
    frame([&] {
        int w[2] = {100, 50};
        mu_layout_row(c(), 2, w, 15);
        // Five cells for two widths: the third and fifth calls find the row used up and start a
        // new one by themselves, with the same widths and height and without another
        // mu_layout_row.
        for(int i = 0; i < 5; i++)
            got.push_back(mu_layout_next(c()));
    });
    // Rows are 15 high plus the spacing of 4.
    const std::vector<mu_Rect> expected = {
        {5, 5, 100, 15}, {109, 5, 50, 15}, {5, 24, 100, 15}, {109, 24, 50, 15}, {5, 43, 100, 15}};
    ASSERT_EQ(got.size(), expected.size());
    for(size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i], expected[i]) << "cell " << i;
}

TEST_F(Ui, ColumnLaysOutInsideOneCellAndTheRowContinuesAfterIt) {
    mu_Rect inner1, inner2, after, below;
    frame([&] {
        int w[2] = {120, -1};
        mu_layout_row(c(), 2, w, 0);
        // The column takes the next cell of the outer row, here the 120 wide one, and becomes the
        // current layout until it is ended.
        mu_layout_begin_column(c());
        // -1 is resolved against the column and not the window, which is why the inner cells are
        // 120 wide rather than 390.
        int full = -1;
        mu_layout_row(c(), 1, &full, 30);
        inner1 = mu_layout_next(c());
        inner2 = mu_layout_next(c());
        // Ending the column hands its lowest point back to the outer layout. Without that the next
        // row would start at 5 + 20 + 4 = 29, just below the 20 high cell beside it, and overlap
        // the second inner cell at y 39.
        mu_layout_end_column(c());
        after = mu_layout_next(c());
        below = mu_layout_next(c());
    });
    EXPECT_EQ(inner1, (mu_Rect{5, 5, 120, 30}));
    EXPECT_EQ(inner2, (mu_Rect{5, 39, 120, 30}));
    EXPECT_EQ(after, (mu_Rect{129, 5, 266, 20}));
    // The next row starts below the taller column (5 + 30 + 4 + 30 + 4).
    EXPECT_EQ(below.y, 73);
}

TEST_F(Ui, TextWrapsAtWordsAndKeepsEmptyLines) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    // At 8 pixels a character "aaa bbb" needs 56 and fits into 60, while the whole text needs 88.
    // A word wider than the column is kept in one piece on its own line, and an empty line still
    // gives a text command with an empty string, so the lines after it keep their place.
    const std::vector<Case> cases = {
        {"aaa bbb ccc", 60, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 200, {"aaa bbb ccc"}},
        {"toolongword x", 40, {"toolongword", "x"}},
        {"one\n\ntwo", 200, {"one", "", "two"}},
    };
    for(const Case& tc : cases) {
        std::vector<int> ys;
        frame([&] {
            mu_layout_row(c(), 1, &tc.width, 0);
            mu_text(c(), tc.text);
        });
        std::vector<std::string> lines;
        for(const Drawn& d : walk())
            if(d.type == MuCommandType::Text) {
                lines.push_back(d.text);
                ys.push_back(d.pos.y);
            }
        EXPECT_EQ(lines, tc.lines) << tc.text;
        for(size_t i = 1; i < ys.size(); i++)
            EXPECT_EQ(ys[i] - ys[i - 1], LINE_H + 4) << tc.text; // line height plus spacing
    }
}

// --- ids and clicks ---

TEST_F(Ui, SameLabelInTwoIdScopesIsTwoControls) {
    int clicked_a = 0, clicked_b = 0;
    mu_Id id_a = 0, id_b = 0;
    auto body = [&] {
        // With the spacing of 4 the buttons cover x 5 to 105 and 109 to 209, so the mouse at 150
        // is on the second one.
        int w[2] = {100, 100};
        mu_layout_row(c(), 2, w, 0);
        // A button's id is made from its label and the id scope around it. Without the two scopes
        // both "Join" buttons would share one id, and with it hover and focus.
        mu_push_id(c(), "row a");
        if(mu_button(c(), "Join"))
            clicked_a++;
        // Has to be read right after the button, because the next call that makes an id overwrites
        // last_id.
        id_a = c()->last_id;
        mu_pop_id(c());
        mu_push_id(c(), "row b");
        if(mu_button(c(), "Join"))
            clicked_b++;
        id_b = c()->last_id;
        mu_pop_id(c());
    };
    hover_at(150, 10, body); // over the second button
    EXPECT_NE(id_a, id_b);
    mu_input_mousedown(c(), 150, 10, MU_MOUSE_LEFT);
    frame(body);
    mu_input_mouseup(c(), 150, 10, MU_MOUSE_LEFT);
    frame(body);
    EXPECT_EQ(clicked_a, 0);
    EXPECT_EQ(clicked_b, 1);
}

TEST_F(Ui, ButtonClicksOnReleaseOverIt) {
    struct Case {
        const char* name;
        mu_Vec2 press, release;
        bool same_frame;
        int opt;
        int clicks;
        bool moved_with_press = false; // the mouse arrives at `press` in the frame of the press
    };
    // The button covers (5, 5) to (105, 25).
    const std::vector<Case> cases = {
        {"press and release over it", {50, 10}, {50, 10}, false, MU_OPT_ALIGNCENTER, 1},
        {"both within one frame", {50, 10}, {50, 10}, true, MU_OPT_ALIGNCENTER, 1},
        {"dragged off before release", {50, 10}, {200, 10}, false, MU_OPT_ALIGNCENTER, 0},
        {"pressed elsewhere, released over it", {200, 10}, {50, 10}, false, MU_OPT_ALIGNCENTER, 0},
        {"a label does not click", {50, 10}, {50, 10}, false, MU_OPT_ALIGNCENTER | MU_OPT_NOINTERACT, 0},
        // A slow frame: the move onto the button and the press come in one
        // frame, the release in a later one.
        {"moved onto it and pressed in one frame", {50, 10}, {50, 10}, false, MU_OPT_ALIGNCENTER, 1, true},
    };
    for(const Case& tc : cases) {
        SetUp();
        int clicks = 0;
        bool pressed_frame_click = false;
        auto body = [&] {
            int w = 100;
            mu_layout_row(c(), 1, &w, 0);
            if(mu_button_ex(c(), "OK", 0, tc.opt))
                clicks++;
        };
        if(tc.moved_with_press)
            hover_at(200, 200, body);
        else
            hover_at(tc.press.x, tc.press.y, body);
        mu_input_mousemove(c(), tc.press.x, tc.press.y);
        mu_input_mousedown(c(), tc.press.x, tc.press.y, MU_MOUSE_LEFT);
        if(!tc.same_frame) {
            frame(body);
            pressed_frame_click = clicks > 0;
            mu_input_mousemove(c(), tc.release.x, tc.release.y);
            frame(body);
        }
        mu_input_mouseup(c(), tc.release.x, tc.release.y, MU_MOUSE_LEFT);
        frame(body);
        frame(body);
        EXPECT_FALSE(pressed_frame_click) << tc.name << ": a press alone must not click";
        EXPECT_EQ(clicks, tc.clicks) << tc.name;
    }
}

TEST_F(Ui, HeaderStartsCollapsedAndTogglesOnClick) {
    // -1 is neither state, so a body that never ran cannot pass for a collapsed header.
    int expanded = -1;
    // & binds tighter than ?:, so this tests the ACTIVE bit of the result. The value is written
    // anew in every frame and tells only about the latest one.
    auto body = [&] { expanded = mu_header(c(), "Movement") & MU_RES_ACTIVE ? 1 : 0; };
    auto click = [&] {
        mu_input_mousedown(c(), 50, 10, MU_MOUSE_LEFT);
        frame(body);
        mu_input_mouseup(c(), 50, 10, MU_MOUSE_LEFT);
        frame(body);
    };
    hover_at(50, 10, body);
    EXPECT_EQ(expanded, 0);
    click();
    EXPECT_EQ(expanded, 1);
    frame(body);
    EXPECT_EQ(expanded, 1) << "the expanded state is kept";
    // The collapsed and expanded pictures are icons 3 and 4.
    bool saw_expanded_icon = false;
    for(const Drawn& d : walk())
        saw_expanded_icon |= d.type == MuCommandType::Icon && d.icon == MU_ICON_EXPANDED;
    EXPECT_TRUE(saw_expanded_icon);
    click();
    EXPECT_EQ(expanded, 0);
    // A new context starts collapsed again.
    mu_init(c());
    frame(body);
    EXPECT_EQ(expanded, 0);
}

// --- text box ---

class TextBox : public Ui {
  protected:
    std::array<char, 16> buf{};
    // Flags of the latest frame only: a change or submit reported in one run() is overwritten by
    // the next, so check it right after the run that should report it.
    int last_res = 0;
    void body() {
        int w = 200;
        mu_layout_row(c(), 1, &w, 0);
        last_res = mu_textbox(c(), buf.data(), static_cast<int>(buf.size()));
    }
    void run() {
        frame([&] { body(); });
    }
    // Gives the box the focus with a full click and ends with the button up and the mouse still
    // over it. Text and keys fed after this go to the box on the next run().
    void focus() {
        hover_at(50, 10, [&] { body(); });
        mu_input_mousedown(c(), 50, 10, MU_MOUSE_LEFT);
        run();
        mu_input_mouseup(c(), 50, 10, MU_MOUSE_LEFT);
        run();
    }
};

TEST_F(TextBox, TypesOnlyWhileFocused) {
    // Typed before any click. The text must be dropped at the end of the frame and not wait for a
    // focus, or the later check for exactly "abc" would fail.
    mu_input_text(c(), "ignored");
    run();
    EXPECT_STREQ(buf.data(), "");
    focus();
    mu_input_text(c(), "abc");
    run();
    EXPECT_STREQ(buf.data(), "abc");
    EXPECT_TRUE(last_res & MU_RES_CHANGE);
    mu_input_keydown(c(), MU_KEY_BACKSPACE);
    run();
    EXPECT_STREQ(buf.data(), "ab");
    run(); // a held key deletes nothing more without a new press or repeat
    EXPECT_STREQ(buf.data(), "ab");
    mu_input_keyup(c(), MU_KEY_BACKSPACE);
    // Enter reports the submit and gives up the focus in the same frame, which the "x" typed
    // afterwards shows by not arriving.
    mu_input_keydown(c(), MU_KEY_RETURN);
    run();
    EXPECT_TRUE(last_res & MU_RES_SUBMIT);
    mu_input_keyup(c(), MU_KEY_RETURN);
    mu_input_text(c(), "x");
    run();
    EXPECT_STREQ(buf.data(), "ab") << "Enter ends the editing";
}

TEST_F(TextBox, BackspaceOnEmptyAndClickElsewhereLoseNothing) {
    focus();
    // There is no character before the cursor to remove. Nothing may be written ahead of the
    // buffer's start, and no change may be reported.
    mu_input_keydown(c(), MU_KEY_BACKSPACE);
    run();
    EXPECT_STREQ(buf.data(), "");
    EXPECT_FALSE(last_res & MU_RES_CHANGE);
    mu_input_keyup(c(), MU_KEY_BACKSPACE);
    mu_input_text(c(), "hi");
    run();
    // A press outside the box takes the focus away.
    mu_input_mousedown(c(), 300, 200, MU_MOUSE_LEFT);
    run();
    mu_input_mouseup(c(), 300, 200, MU_MOUSE_LEFT);
    mu_input_text(c(), "!");
    run();
    EXPECT_STREQ(buf.data(), "hi");
}

TEST_F(TextBox, InputKeeps31CharactersPerFrameAndTheBufferItsCapacity) {
    std::string forty(40, 'q');
    mu_input_text(c(), forty.c_str());
    // Checked before any frame has run, so it shows the limit of the context's own input buffer,
    // independent of any text box.
    EXPECT_EQ(std::strlen(c()->input_text.data()), 31U);
    mu_input_text(c(), "more");
    EXPECT_EQ(std::strlen(c()->input_text.data()), 31U) << "the rest of the frame is dropped";
    run(); // the frame ends: the next frame may type 31 again
    mu_input_text(c(), "ab");
    EXPECT_STREQ(c()->input_text.data(), "ab");
    run();

    focus();
    // 20 characters stay below the input limit of 31, so the cut to 15 comes from the size of the
    // box's buffer alone.
    mu_input_text(c(), "0123456789abcdefghij");
    run();
    EXPECT_STREQ(buf.data(), "0123456789abcde") << "15 characters and the terminator";
    // A buffer that lost its terminator is cut to fit, never read past.
    buf.fill('z');
    mu_input_text(c(), "y");
    run();
    // strlen is only valid here because the box has put a terminator back, at the latest in the
    // last of the 16 bytes. That leaves 15 characters and no room for the "y".
    EXPECT_EQ(std::strlen(buf.data()), 15U);
}

// --- slider and number field ---

class Values : public Ui {
  protected:
    // Edited in place by the widgets. It is a member because microui makes a slider's or number
    // field's id from the address of the value: the address must stay the same from frame to frame
    // for the focus to last. SetUp leaves it alone, so a test sets it for each case.
    float value = 0.0F;
    int res = 0;
    // A 200-pixel widget from x = 5 to 205.
    std::function<void()> slider(float low, float high, float step) {
        // The numbers are captured by value because the returned function outlives this call;
        // value and res are reached through the fixture.
        return [this, low, high, step] {
            int w = 200;
            mu_layout_row(c(), 1, &w, 0);
            res = mu_slider_ex(c(), &value, low, high, step, "%.2f", MU_OPT_ALIGNCENTER);
        };
    }
    std::function<void()> number(float step) {
        return [this, step] {
            int w = 200;
            mu_layout_row(c(), 1, &w, 0);
            res = mu_number_ex(c(), &value, step, "%.2f", MU_OPT_ALIGNCENTER);
        };
    }
    // Hover, press, move and release each get their own frame. The press has to give the widget
    // the focus before the mouse moves, or the movement would not count as a drag.
    void drag(const std::function<void()>& body, mu_Vec2 from, mu_Vec2 to) {
        hover_at(from.x, from.y, body);
        mu_input_mousedown(c(), from.x, from.y, MU_MOUSE_LEFT);
        frame(body);
        mu_input_mousemove(c(), to.x, to.y);
        frame(body);
        mu_input_mouseup(c(), to.x, to.y, MU_MOUSE_LEFT);
        frame(body);
    }
    // A click with shift held turns the field into a text box. Shift is let go before the typing,
    // and Enter makes the field read the text as a number.
    void shift_type(const std::function<void()>& body, const char* text) {
        hover_at(50, 10, body);
        mu_input_keydown(c(), MU_KEY_SHIFT);
        mu_input_mousedown(c(), 50, 10, MU_MOUSE_LEFT);
        frame(body);
        mu_input_mouseup(c(), 50, 10, MU_MOUSE_LEFT);
        mu_input_keyup(c(), MU_KEY_SHIFT);
        frame(body);
        // Clear the shown number, then type.
        for(int i = 0; i < 12; i++) {
            // Every keydown counts as a new press even without a keyup between, so each frame
            // deletes one character. 12 are more than a shown "7.00" or "5.00" needs, and the
            // surplus meets an empty box and does nothing.
            mu_input_keydown(c(), MU_KEY_BACKSPACE);
            frame(body);
        }
        mu_input_keyup(c(), MU_KEY_BACKSPACE);
        mu_input_text(c(), text);
        frame(body);
        mu_input_keydown(c(), MU_KEY_RETURN);
        frame(body);
        mu_input_keyup(c(), MU_KEY_RETURN);
        frame(body);
    }
};

TEST_F(Values, SliderFollowsTheMouseAndClampsToItsRange) {
    struct Case {
        const char* name;
        float low, high, step;
        int to_x;
        float expected;
    };
    // The value is low + (x - 5) / 200 * (high - low), rounded to the step and then held to the
    // range; step 0 means no rounding. For the step case x is 5 + 74 = 79, so 74 / 200 * 10 = 3.7
    // becomes 4. At x 390 the raw value is 192.5 and is cut to 100.
    const std::vector<Case> cases = {
        {"middle", 0, 100, 0, 105, 50},
        {"past the right end", 0, 100, 0, 390, 100},
        {"past the left end", 0, 100, 0, 0, 0},
        {"rounded to the step", 0, 10, 1, 5 + 200 * 37 / 100, 4},
        {"range not starting at zero", 10, 20, 0, 105, 15},
    };
    for(const Case& tc : cases) {
        SetUp();
        value = tc.low;
        drag(slider(tc.low, tc.high, tc.step), {10, 10}, {tc.to_x, 10});
        EXPECT_FLOAT_EQ(value, tc.expected) << tc.name;
    }
}

TEST_F(Values, SliderLeavesAnUntouchedValueAlone) {
    value = 250.0F; // outside the range, e.g. from a hand-edited file
    // A slider that is merely drawn must not write the clamped 100 back into the value or report a
    // change; clamping is for values being edited.
    frame(slider(0, 100, 0));
    frame(slider(0, 100, 0));
    EXPECT_FLOAT_EQ(value, 250.0F);
    EXPECT_EQ(res, 0);
}

TEST_F(Values, NumberFieldDragsByStepPerPixel) {
    value = 10.0F;
    // 20 pixels to the right at 0.5 each: 10 + 20 * 0.5 = 20. The press frame adds nothing, since
    // the mouse does not move in it.
    drag(number(0.5F), {50, 10}, {70, 10});
    EXPECT_FLOAT_EQ(value, 20.0F);
}

TEST_F(Values, ShiftClickTypesANumber) {
    struct Case {
        const char* typed;
        float expected;
    };
    // Text that is no number leaves the old 7. "nan" and "inf" need a check of their own, because
    // the standard number parsers accept both.
    const std::vector<Case> cases = {{"42.5", 42.5F}, {"-3", -3.0F}, {"abc", 7.0F}, {"nan", 7.0F}, {"inf", 7.0F}};
    for(const Case& tc : cases) {
        SetUp();
        value = 7.0F;
        shift_type(number(1.0F), tc.typed);
        EXPECT_FLOAT_EQ(value, tc.expected) << tc.typed;
    }
    // Typed into a slider, the number is held to the slider's range.
    SetUp();
    value = 5.0F;
    shift_type(slider(0, 10, 0), "99");
    EXPECT_FLOAT_EQ(value, 10.0F);
}

TEST_F(Values, ShiftClickShowsTheValueInTheFieldsFormat) {
    value = 1280.0F;
    auto body = [this] {
        int w = 200;
        mu_layout_row(c(), 1, &w, 0);
        mu_number_ex(c(), &value, 1.0F, "%.0f", 0);
    };
    hover_at(50, 10, body);
    mu_input_keydown(c(), MU_KEY_SHIFT);
    mu_input_mousedown(c(), 50, 10, MU_MOUSE_LEFT);
    frame(body);
    // Exactly one text is expected: the edit box takes the place of the drawn number in the very
    // frame of the press. It uses "%.0f"; a format such as "%.3g" would put 1.28e+03 into the box.
    EXPECT_EQ(texts(), std::vector<std::string>{"1280"});
    EXPECT_FLOAT_EQ(value, 1280.0F) << "a shift-click alone changes nothing";
}

// --- popups ---

TEST_F(Ui, PopupOpensAtTheMouseAndClosesOnAClickElsewhere) {
    bool shown = false;
    auto body = [&] {
        int w = 50;
        mu_layout_row(c(), 1, &w, 0);
        if(mu_button(c(), "?"))
            mu_open_popup(c(), "Help");
    };
    // The popup is built inside the window, under the same ids as its button.
    auto full = [&] {
        // Built by hand instead of with frame(), because the popup has to be begun between the
        // window's begin and end.
        mu_begin(c());
        // Reset in each frame, so shown tells whether the popup was built in the latest one.
        shown = false;
        if(mu_begin_window_ex(c(), "W", {0, 0, 400, 300}, FLAT)) {
            body();
            if(mu_begin_window_ex(c(), "Help", {}, 3760)) {
                shown = true;
                int w = 80;
                mu_layout_row(c(), 1, &w, 0);
                mu_label(c(), "help text");
                mu_end_window(c());
            }
            // Laid out after the popup has ended, so it checks that the outer window is the
            // current one again.
            mu_label(c(), "after the popup");
            mu_end_window(c());
        }
        EXPECT_TRUE(mu_end(c()));
    };
    auto click = [&](int x, int y) {
        mu_input_mousemove(c(), x, y);
        full();
        full();
        mu_input_mousedown(c(), x, y, MU_MOUSE_LEFT);
        full();
        mu_input_mouseup(c(), x, y, MU_MOUSE_LEFT);
        full();
    };
    full();
    EXPECT_FALSE(shown) << "a popup starts closed";
    click(20, 10);
    // A further frame lets the popup, opened during the click, settle to the size of its content
    // before its rectangle is checked.
    full();
    EXPECT_TRUE(shown);
    // The window's own commands all come before the popup's, which lie on top.
    EXPECT_EQ(texts(), (std::vector<std::string>{"?", "after the popup", "help text"}));
    mu_begin(c());
    mu_begin_window_ex(c(), "W", {0, 0, 400, 300}, FLAT);
    // Looked up while "W" is open, because the name is hashed inside the current id scope; outside
    // the window "Help" would name a different container.
    mu_Container* popup = mu_get_container(c(), "Help");
    mu_end_window(c());
    mu_end(c());
    EXPECT_EQ(popup->rect.x, 20);
    EXPECT_EQ(popup->rect.y, 10);
    // Sized to its content: an 80-wide row plus the padding on both sides.
    EXPECT_EQ(popup->rect.w, 90);
    // A click inside keeps it; a click elsewhere closes it.
    click(30, 20);
    // The point (30, 20) lies on the popup and also over the "?" button beneath it, which ends at
    // x 55 and y 25.
    full();
    EXPECT_TRUE(shown);
    click(300, 250);
    full();
    EXPECT_FALSE(shown);
}

// A popup opened near the host window's edge moves inside the bounds once it
// knows its size; without bounds it stays at the mouse.
TEST_F(Ui, PopupOpenedAtTheEdgeStaysInsideTheBounds) {
    struct Case {
        mu_Rect bounds;
        int mouse_x, mouse_y;
    };
    const Case cases[] = {
        {{0, 0, 400, 300}, 380, 290}, // bottom right corner: moved in
        {{0, 0, 400, 300}, 20, 10},   // room enough: at the mouse
        {{}, 380, 290},               // no bounds: at the mouse
    };
    for(const Case& k : cases) {
        mu_init(c());
        c()->text_width = [](void*, int, const char*, int len) { return len * 8; };
        c()->text_height = [](void*, int) { return 10; };
        auto full = [&] {
            c()->popup_bounds = k.bounds;
            mu_begin(c());
            if(mu_begin_window_ex(c(), "W", {0, 0, 400, 300}, FLAT)) {
                int w = 50;
                mu_layout_row(c(), 1, &w, 0);
                if(mu_button(c(), "?"))
                    mu_open_popup(c(), "Help");
                if(mu_begin_popup(c(), "Help")) {
                    int pw = 80;
                    mu_layout_row(c(), 1, &pw, 0);
                    mu_label(c(), "help text");
                    mu_end_popup(c());
                }
                mu_end_window(c());
            }
            EXPECT_TRUE(mu_end(c()));
        };
        full();
        mu_begin(c());
        mu_begin_window_ex(c(), "W", {0, 0, 400, 300}, FLAT);
        mu_Container* popup = mu_get_container(c(), "Help");
        mu_end_window(c());
        mu_end(c());
        // Opened straight at the mouse, as a click on the "?" would.
        mu_input_mousemove(c(), k.mouse_x, k.mouse_y);
        mu_begin(c());
        mu_begin_window_ex(c(), "W", {0, 0, 400, 300}, FLAT);
        mu_open_popup(c(), "Help");
        mu_end_window(c());
        mu_end(c());
        for(int i = 0; i < 3; i++)
            full();
        const mu_Rect& r = popup->rect;
        EXPECT_EQ(r.w, 90) << "sized to its content";
        const bool bounded = k.bounds.w > 0;
        EXPECT_EQ(r.x, bounded ? std::min(k.mouse_x, 400 - r.w) : k.mouse_x);
        EXPECT_EQ(r.y, bounded ? std::min(k.mouse_y, 300 - r.h) : k.mouse_y);
    }
}

// --- windows ---

TEST_F(Ui, WindowTitleBarDragsTheWindow) {
    // The title bar is left on here, unlike in FLAT, because it is the handle being dragged.
    constexpr int opt = MU_OPT_NORESIZE | MU_OPT_NOCLOSE | MU_OPT_NOSCROLL;
    auto body = [] {};
    mu_input_mousemove(c(), 50, 110);
    frame(body, opt, {40, 100, 200, 150});
    frame(body, opt, {40, 100, 200, 150});
    mu_input_mousedown(c(), 50, 110, MU_MOUSE_LEFT);
    frame(body, opt, {40, 100, 200, 150});
    // Moved by 30 and 40 with the button held, so the window goes from (40, 100) to (70, 140).
    mu_input_mousemove(c(), 80, 150);
    frame(body, opt, {40, 100, 200, 150});
    mu_input_mouseup(c(), 80, 150, MU_MOUSE_LEFT);
    frame(body, opt, {40, 100, 200, 150});
    // A top-level window's id does not depend on another scope, so it can be looked up between
    // frames.
    mu_Container* w = mu_get_container(c(), "W");
    EXPECT_EQ(w->rect.x, 70);
    EXPECT_EQ(w->rect.y, 140);
    EXPECT_EQ(w->rect.w, 200) << "the given rectangle is only the first one";
}

TEST_F(Ui, PanelScrollsWithTheWheelWithinItsContent) {
    mu_Container* panel = nullptr;
    auto body = [&] {
        int full = -1;
        mu_layout_row(c(), 1, &full, 100);
        mu_begin_panel(c(), "List");
        // The container lives in the context, so the pointer can be read after the frame, as long
        // as the context is not replaced.
        panel = mu_get_current_container(c());
        int w = -1;
        mu_layout_row(c(), 1, &w, 20);
        for(int i = 0; i < 20; i++)
            mu_label(c(), "row");
        mu_end_panel(c());
    };
    hover_at(50, 50, body);
    frame(body); // content size known from here on
    mu_input_scroll(c(), 0, 50);
    // Each wheel turn gets two frames: the first adds the distance to the panel under the mouse as
    // it ends, the second cuts the position to the content.
    frame(body);
    frame(body);
    EXPECT_EQ(panel->scroll.y, 50);
    // 20 rows of 20 and 19 gaps of 4 (476) and the padding (10) in a body 100 high.
    mu_input_scroll(c(), 0, 5000);
    frame(body);
    frame(body);
    EXPECT_EQ(panel->scroll.y, 476 + 10 - 100);
    mu_input_scroll(c(), 0, -9000);
    frame(body);
    frame(body);
    EXPECT_EQ(panel->scroll.y, 0);
    // Scrolling outside the panel does nothing.
    mu_input_mousemove(c(), 50, 250);
    frame(body);
    mu_input_scroll(c(), 0, 50);
    frame(body);
    frame(body);
    EXPECT_EQ(panel->scroll.y, 0);
}

TEST_F(Ui, PartlyClippedTextIsFramedByClipCommandsAndHiddenTextIsDropped) {
    frame([&] {
        int w = 40;
        mu_layout_row(c(), 1, &w, 0);
        mu_label(c(), "ab");          // 16 wide inside a 40 cell: no clip needed
        mu_label(c(), "abcdefghijk"); // 88 wide: clipped to its cell
        // Cut with the window's own clip this leaves an empty area, so the text lies wholly
        // outside and must not produce even a clip command.
        mu_push_clip_rect(c(), {1000, 1000, 10, 10});
        mu_draw_text(c(), 0, "hidden", {5, 5}, {});
        mu_pop_clip_rect(c());
    });
    std::vector<Drawn> cmds = walk();
    // The order matters as much as the count: the clip has to come before the long text, and the
    // reset after it, or everything drawn later would stay confined to that cell.
    ASSERT_EQ(cmds.size(), 4U);
    EXPECT_EQ(cmds[0].type, MuCommandType::Text);
    EXPECT_EQ(cmds[1].type, MuCommandType::Clip);
    EXPECT_EQ(cmds[1].rect, (mu_Rect{5, 29, 40, 20})); // the second cell, inside the window body
    EXPECT_EQ(cmds[2].type, MuCommandType::Text);
    EXPECT_EQ(cmds[2].text, "abcdefghijk");
    EXPECT_EQ(cmds[3].type, MuCommandType::Clip);
    EXPECT_GE(cmds[3].rect.w, 0x100000) << "clipping switched off again";
}

TEST_F(Ui, RectanglesAreCutToTheClip) {
    frame([&] {
        mu_push_clip_rect(c(), {10, 10, 20, 20});
        // Only x 10 to 30 and y 10 to 15 are shared with the clip. A rectangle is simply made
        // smaller and needs no clip commands around it; one with no overlap, like the next, is not
        // stored.
        mu_draw_rect(c(), {0, 0, 100, 15}, {1, 2, 3, 4});
        mu_draw_rect(c(), {50, 50, 5, 5}, {});
        mu_pop_clip_rect(c());
    });
    std::vector<Drawn> cmds = walk();
    ASSERT_EQ(cmds.size(), 1U);
    EXPECT_EQ(cmds[0].rect, (mu_Rect{10, 10, 20, 5}));
}

// --- the command list ---

TEST_F(Ui, CommandListFollowsJumpsInWindowDepthOrder) {
    // Always builds "Back" first. Only the windows' depth may change the order of the texts, never
    // the order of the calls.
    auto two_windows = [&] {
        mu_begin(c());
        if(mu_begin_window_ex(c(), "Back", {0, 0, 100, 100}, FLAT)) {
            mu_label(c(), "back");
            mu_end_window(c());
        }
        if(mu_begin_window_ex(c(), "Front", {50, 50, 100, 100}, FLAT)) {
            mu_label(c(), "front");
            mu_end_window(c());
        }
        EXPECT_TRUE(mu_end(c()));
    };
    two_windows();
    EXPECT_EQ(texts(), (std::vector<std::string>{"back", "front"}));
    // Raising the first-built window puts its commands last, by jumps only.
    mu_bring_to_front(c(), mu_get_container(c(), "Back"));
    two_windows();
    EXPECT_EQ(texts(), (std::vector<std::string>{"front", "back"}));
    // The commands stay in the buffer in the order they were built; the jump at the start leads to
    // the lowest window's part.
    EXPECT_EQ(c()->commands[0].type, MuCommandType::Jump);
    // A click on the lower window raises it too.
    mu_input_mousemove(c(), 120, 120); // only "Front" lies here
    two_windows();
    mu_input_mousedown(c(), 120, 120, MU_MOUSE_LEFT);
    // The press itself raises the window. It lands on "Front", which covers 50 to 150, while
    // "Back" ends at 100.
    two_windows();
    mu_input_mouseup(c(), 120, 120, MU_MOUSE_LEFT);
    two_windows();
    EXPECT_EQ(texts(), (std::vector<std::string>{"back", "front"}));
    // An empty frame walks to nothing.
    mu_begin(c());
    EXPECT_TRUE(mu_end(c()));
    EXPECT_TRUE(walk().empty());
}

TEST_F(Ui, ButtonUnderAWindowInFrontTakesNoClick) {
    int back_clicks = 0, front_clicks = 0;
    auto run = [&] {
        mu_begin(c());
        if(mu_begin_window_ex(c(), "Back", {0, 0, 400, 300}, FLAT)) {
            int w = 200;
            mu_layout_row(c(), 1, &w, 0);
            if(mu_button(c(), "Under"))
                back_clicks++;
            mu_end_window(c());
        }
        // A dialog over the button's right half, raised every frame.
        if(mu_begin_window_ex(c(), "Dialog", {100, 0, 200, 100}, FLAT)) {
            // Clicking "Back" raises it, so without this the third click would meet "Under", which
            // reaches to x 205, rather than the dialog's button at x 105 to 155.
            mu_bring_to_front(c(), mu_get_current_container(c()));
            int w = 50;
            mu_layout_row(c(), 1, &w, 0);
            if(mu_button(c(), "Top"))
                front_clicks++;
            mu_end_window(c());
        }
        EXPECT_TRUE(mu_end(c()));
    };
    // Moves first and runs two frames, so that the window in front owns the hover before the
    // button goes down.
    auto click = [&](int x, int y) {
        mu_input_mousemove(c(), x, y);
        run();
        run();
        mu_input_mousedown(c(), x, y, MU_MOUSE_LEFT);
        run();
        mu_input_mouseup(c(), x, y, MU_MOUSE_LEFT);
        run();
    };
    click(200, 10); // on the dialog, above the covered part of "Under"
    EXPECT_EQ(back_clicks, 0);
    click(50, 10); // the uncovered part
    EXPECT_EQ(back_clicks, 1);
    click(120, 10); // the dialog's own button
    EXPECT_EQ(front_clicks, 1);
    EXPECT_EQ(back_clicks, 1);
}

TEST_F(Ui, ClosedWindowDrawsNothingAndStaysClosed) {
    int shown = 0;
    auto run = [&] {
        mu_begin(c());
        if(mu_begin_window_ex(c(), "Dialog", {0, 0, 100, 100}, MU_OPT_NOCLOSE)) {
            shown++;
            mu_end_window(c());
        }
        EXPECT_TRUE(mu_end(c()));
    };
    run();
    EXPECT_EQ(shown, 1);
    // Closed from outside between frames. Beginning it again with a rectangle must not reopen it,
    // and the false result means mu_end_window is skipped.
    mu_get_container(c(), "Dialog")->open = false;
    run();
    run();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(walk().empty());
}

// --- misuse ---

TEST_F(Ui, UnbalancedOrOverflowingStacksAreReportedNotWrittenPast) {
    // The frames here are begun and ended by hand, because frame() expects mu_end to succeed.
    mu_begin(c());
    ASSERT_TRUE(mu_begin_window_ex(c(), "W", {0, 0, 100, 100}, FLAT));
    mu_push_id(c(), "left open");
    mu_end_window(c());
    EXPECT_FALSE(mu_end(c()));
    // The next frame starts clean.
    mu_begin(c());
    EXPECT_TRUE(mu_end(c()));

    mu_begin(c());
    // Ten pushes too many are dropped and the index stops at the limit. The ten surplus pops
    // further down must likewise stop at 0 instead of going below it.
    for(int i = 0; i < MU_ID_STACK_MAX + 10; i++)
        mu_push_id(c(), &i, sizeof i);
    EXPECT_EQ(c()->id_stack.idx, MU_ID_STACK_MAX);
    for(int i = 0; i < MU_ID_STACK_MAX + 10; i++)
        mu_pop_id(c());
    EXPECT_EQ(c()->id_stack.idx, 0);
    // The stack is empty again at this point, so the false result shows that the overflow was
    // remembered and not judged from the final index.
    EXPECT_FALSE(mu_end(c()));

    // More commands than the list holds: the rest is dropped, the list still ends.
    mu_begin(c());
    ASSERT_TRUE(mu_begin_window_ex(c(), "W", {0, 0, 100, 100}, FLAT));
    for(int i = 0; i < MU_COMMAND_MAX + 100; i++)
        mu_draw_rect(c(), {0, 0, 10, 10}, {});
    mu_end_window(c());
    EXPECT_FALSE(mu_end(c()));
    size_t drawn = walk().size();
    // Strictly fewer than the limit, because the jumps take up entries of the list too and the
    // walk does not return them.
    EXPECT_LT(drawn, static_cast<size_t>(MU_COMMAND_MAX));
    EXPECT_GT(drawn, 0U);

    // Widgets outside any window are reported and do not crash.
    mu_begin(c());
    // No window means no current layout to place the button in. The call has to return normally
    // and leave the error for mu_end to report.
    mu_button(c(), "stray");
    EXPECT_FALSE(mu_end(c()));
}

} // namespace
