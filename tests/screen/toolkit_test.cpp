// The screen toolkit (list_view.h, form.h, palette.h) through the headless
// kit, on the small screen the README's "How to add a screen" shows: a list
// of names to mark, and a Done button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/form.h"
#include "screen/list_view.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

// ---- the screen, as the README shows it

// What the list shows: one name a row, its mark in column 0.
struct Names {
    const char* const* names;
    bool* marked;
};

void fill_name(const void* user, int item, char* row) {
    const Names& n = *static_cast<const Names*>(user);
    row[0] = n.marked[item] ? '\xFB' : ' ';
    std::memcpy(row + 2, n.names[item], std::min<size_t>(std::strlen(n.names[item]), 30));
    row[32] = '\0';
}

enum Field { F_LIST = 1, F_DONE = 2 };

// Lets the user mark names (Enter, Space or a click) until Done, F10 or
// Escape; returns how many are marked.
int mark_names(const ScreenState& screen, const char* const* names, bool* marked, int count) {
    int main_window = 0, list_window = 0;
    kit_open_window(1, 1, 40, 14, KIT_FRAME_DOUBLE, COLOUR_WINDOW, "Names", &main_window);
    kit_open_window(3, 2, 38, 10, KIT_FRAME_DOUBLE, COLOUR_LIST, nullptr, &list_window);
    kit_set_window_flag(list_window, KIT_WINDOW_NO_WRAP);
    const Names rows{names, marked};
    ListView list(screen, list_window, ListSource{fill_name, &rows}, count, 7);
    list.attach_scroll_bar(screen.background_window, 38, 2, 10, 36, 1);
    list.redraw();

    Form form(main_window,
              {
                  {.id = F_LIST, .kind = FieldKind::HOT_AREA, .column = 1, .row = 1, .width = 36,
                   .height = 7},
                  {.id = F_DONE, .column = 12, .row = 9, .label = "[F10] Done",
                   .frame = KIT_FRAME_SINGLE, .colour = COLOUR_DEFAULT_BUTTON},
              },
              F_LIST);
    int marks = 0;
    for (int i = 0; i < count; ++i) marks += marked[i] ? 1 : 0;
    form.hot_keys({{KEY_F10, F_DONE}, {KEY_ESC, F_DONE}});
    form.list({.field = F_LIST, .view = &list, .shows_focus = true, .choose = [&](int item) {
                   marked[item] = !marked[item];
                   marks += marked[item] ? 1 : -1;
                   list.draw_row(list.cursor(), COLOUR_LIST_BAR);
                   return true;  // on to the next row
               }});
    form.on(F_DONE, [] { return FormNext::LEAVE; });
    form.run(F_DONE);
    form.end();
    kit_release_window(list_window);
    kit_release_window(main_window);
    return marks;
}

// ---- its tests

const char* const NAMES[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO",
                             "FOXTROT", "GOLF", "HOTEL", "INDIA", "JULIET"};
constexpr int COUNT = 10;

class Toolkit : public ::testing::Test {
  protected:
    ScreenState screen;
    bool marked[COUNT] = {};
    void SetUp() override {
        kit_headless_select();
        ASSERT_EQ(kit_init(), KIT_OK);
        far_set_budget(400 * 1024);
        screen.settings.text_mode = 1;
        screen.settings.mouse_status = -1;
        ASSERT_EQ(kit_open_window(1, 1, 80, 25, 0, COLOUR_WINDOW, nullptr,
                                  &screen.background_window),
                  KIT_OK);
    }
    void TearDown() override { kit_headless_clear_queue(); }
    int run(std::initializer_list<int> keys) {
        for (int k : keys) kit_headless_push_key(k);
        const int marks = mark_names(screen, NAMES, marked, COUNT);
        EXPECT_EQ(kit_headless_pending(), 0);
        return marks;
    }
    // The name and the attribute of list row r (0-based) as the screen left it.
    static std::string shown(int r) {
        std::string s;
        for (int c = 5; c < 12; ++c) s += static_cast<char>(kit_headless_char(c, 2 + r));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    static int mark_at(int r) { return kit_headless_char(3, 2 + r); }
};

TEST_F(Toolkit, TheListTakesItsKeysAndTheChoiceMovesOn) {
    // Enter marks ALPHA and moves on; Down passes BRAVO; Space marks CHARLIE.
    EXPECT_EQ(run({KEY_ENTER, KEY_DOWN, KEY_SPACE, KEY_F10}), 2);
    EXPECT_TRUE(marked[0]);
    EXPECT_FALSE(marked[1]);
    EXPECT_TRUE(marked[2]);
    EXPECT_EQ(mark_at(0), 0xFB);
    EXPECT_EQ(mark_at(2), 0xFB);
    // Escape is a hot key of Done too, and a second choice unmarks.
    EXPECT_EQ(run({KEY_ENTER, KEY_ESC}), 1);
    EXPECT_FALSE(marked[0]);
}

TEST_F(Toolkit, TheListScrollsAndItsThumbFollows) {
    // Seven rows of ten: End shows the last page, the thumb at the end of
    // its track (screen column 37, rows 3..7).
    run({KEY_END, KEY_F10});
    EXPECT_EQ(shown(0), "DELTA");
    EXPECT_EQ(shown(6), "JULIET");
    EXPECT_EQ(kit_headless_char(37, 7), 0xB2);
    EXPECT_EQ(kit_headless_char(37, 3), 0xB0);
    // Down at the last row scrolls one line.
    run({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_F10});
    EXPECT_EQ(shown(0), "BRAVO");
    EXPECT_EQ(shown(6), "HOTEL");
}

TEST_F(Toolkit, TheHighlightDimsWhileAnotherFieldIsCurrent) {
    // Tab to Done: the bar is drawn aside; the wait hook sees each screen.
    static std::vector<int> attrs;
    attrs.clear();
    kit_headless_set_wait_hook([] { attrs.push_back(kit_headless_attr(10, 2)); });
    run({KEY_TAB, KEY_TAB, KEY_F10});
    kit_headless_set_wait_hook(nullptr);
    ASSERT_EQ(attrs.size(), 3u);
    EXPECT_EQ(attrs[0], COLOUR_LIST_BAR);
    EXPECT_EQ(attrs[1], COLOUR_LIST_BAR_ASIDE);
    EXPECT_EQ(attrs[2], COLOUR_LIST_BAR);
}

TEST_F(Toolkit, ClicksChooseARowOrScroll) {
    // A click on the fourth row marks DELTA and moves on to ECHO; one on the
    // down arrow (beside the last row, in the bar's column) moves on to
    // FOXTROT.
    kit_headless_push_click(10, 5);
    kit_headless_push_click(37, 8);
    kit_headless_push_key(KEY_F10);
    EXPECT_EQ(mark_names(screen, NAMES, marked, COUNT), 1);
    EXPECT_TRUE(marked[3]);
    EXPECT_EQ(kit_headless_attr(10, 2 + 5), COLOUR_LIST_BAR);
    EXPECT_EQ(kit_headless_attr(10, 2 + 4), COLOUR_LIST_ROW);
    EXPECT_EQ(kit_headless_pending(), 0);
}

}  // namespace
