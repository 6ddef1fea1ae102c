// kit_menu.cpp - pull-down menus, the message box and the 2- and 3-button
// dialogs.
#include <cctype>
#include <cstring>

#include "kit/kit_internal.h"

using namespace kit;

namespace {

// Runs pull-down menus and button boxes on the kit's cell screen. Both save the cells they will
// cover, draw themselves, then loop on next_input until a key or click decides the outcome. A menu
// stays on the screen after kit_run_menu returns: it is kept in the stack `menus`, found again by
// the caller's save pointer, and goes only when it is closed or opened afresh. Saved areas nest,
// so menus must come off newest first. A box lives entirely inside run_box, which puts the screen
// back before it returns the button's number.
struct MenuItem {
    std::string text;
    int hot = -1;      // index into text of the hot-key character, -1 none
    int hot_attr = 0;  // colour letter's foreground
    bool separator = false;
};

struct Menu {
    // The caller's pointer serves as the menu's identity: find_menu compares it and nothing here
    // reads through it.
    void* save = nullptr;
    Rect box;
    int frame = 0;
    int attr_frame = 0, attr_item = 0, attr_bar = 0;
    std::vector<MenuItem> items;
    int bar = 0;  // 0-based item index
    SavedArea under;
};

// A Menu* into this vector is good only until the next push or pop.
std::vector<Menu> menus;  // open menus, oldest first

// Lower-case letters give the dark colours 0 to 7 and upper-case ones the bright colours, except
// that y, Y and N all give 0xE. An unknown letter gives -1, which makes draw_item keep the item's
// own colour.
int colour_letter(int c) {
    switch (c) {
        case 'k':
            return 0x0;
        case 'b':
            return 0x1;
        case 'g':
            return 0x2;
        case 'c':
            return 0x3;
        case 'r':
            return 0x4;
        case 'm':
            return 0x5;
        case 'n':
            return 0x6;
        case 'w':
            return 0x7;
        case 'K':
            return 0x8;
        case 'B':
            return 0x9;
        case 'G':
            return 0xA;
        case 'C':
            return 0xB;
        case 'R':
            return 0xC;
        case 'M':
            return 0xD;
        case 'y':
        case 'Y':
        case 'N':
            return 0xE;
        case 'W':
            return 0xF;
        default:
            return -1;
    }
}

// A null or empty string is a separator. A string that starts with the prefix byte carries a
// position, a colour letter and then the text; the position counts non-blank characters from 1.
// With position 4 and "New file" the blank at index 3 is skipped, so hot becomes 4, the "f".
MenuItem parse_item(const char* s) {
    MenuItem it;
    if (!s || !*s) {
        it.separator = true;
        return it;
    }
    // Both bytes after the prefix must be there before s + 3 may be read; a shorter string is
    // taken as plain text.
    if (static_cast<unsigned char>(s[0]) == KIT_ITEM_PREFIX && s[1] && s[2]) {
        int number = static_cast<unsigned char>(s[1]);
        it.hot_attr = colour_letter(s[2]);
        it.text = s + 3;
        int seen = 0;
        for (size_t i = 0; i < it.text.size(); ++i) {
            if (it.text[i] != ' ' && ++seen == number) {
                it.hot = static_cast<int>(i);
                break;
            }
        }
    } else {
        it.text = s;
    }
    return it;
}

// Checks the range as well, so callers may pass -1 or a row past the last item.
bool selectable(const Menu& m, int i) {
    return i >= 0 && i < static_cast<int>(m.items.size()) && !m.items[i].separator;
}

void draw_item(const Menu& m, int i) {
    const MenuItem& it = m.items[i];
    int row = m.box.y1 + 1 + i;
    if (it.separator) {
        draw_hline_tee(m.box, row, m.frame, m.attr_frame);
        return;
    }
    int a = (i == m.bar) ? m.attr_bar : m.attr_item;
    int inner = m.box.width() - 2;
    // Column 0 is a blank margin, so text index c - 1 lands in column c, and the bar covers the
    // whole inner width.
    for (int c = 0; c < inner; ++c) {
        int ch = c - 1 >= 0 && c - 1 < static_cast<int>(it.text.size())
                     ? static_cast<unsigned char>(it.text[c - 1])
                     : ' ';
        int attr = a;
        // Only the foreground nibble is replaced, so the hot letter keeps the bar's or the item's
        // background: 0x70 with colour 4 gives 0x74.
        if (c - 1 == it.hot && it.hot_attr >= 0) attr = (a & 0xF0) | it.hot_attr;
        put(m.box.x1 + 1 + c, row, ch, attr);
    }
}

void draw_menu(Menu& m, const char* title) {
    for (int y = m.box.y1; y <= m.box.y2; ++y)
        for (int x = m.box.x1; x <= m.box.x2; ++x) put(x, y, ' ', m.attr_frame);
    draw_frame(m.box, m.frame, m.attr_frame);
    if (title && *title) {
        int room = m.box.width() - 2;
        int n = text_len(title);
        if (n > room) n = room;
        // The title is written over the top edge, so it must follow draw_frame. With 12 inner
        // columns and a title of 5 it starts 3 columns in.
        put_text(m.box.x1 + 1 + (room - n) / 2, m.box.y1, m.attr_frame, std::string(title, n), n);
    }
    for (int i = 0; i < static_cast<int>(m.items.size()); ++i) draw_item(m, i);
    if (m.frame & KIT_SHADOW) draw_shadow(m.box);
}

void move_bar(Menu& m, int to) {
    int old = m.bar;
    // The bar must change before either row is drawn, because draw_item compares its index with
    // m.bar to pick the colours. `to` has to be a valid index.
    m.bar = to;
    if (old >= 0 && old < static_cast<int>(m.items.size())) draw_item(m, old);
    draw_item(m, m.bar);
}

// Looks for the next selectable item in direction dir, wrapping at the ends, and returns `from` if
// there is none. Starting from -1 going forward finds the first such item, from n going backward
// the last.
int step(const Menu& m, int from, int dir) {
    int n = static_cast<int>(m.items.size());
    for (int k = 1; k <= n; ++k) {
        // C++ keeps the sign of a remainder, hence the second modulo: from 0 with dir -1 and 5
        // items, -1 becomes 4.
        int i = ((from + dir * k) % n + n) % n;
        if (selectable(m, i)) return i;
    }
    return from;
}

Menu* find_menu(void* save) {
    for (auto& m : menus)
        if (m.save == save) return &m;
    return nullptr;
}

// Needs at least one open menu. The area is restored before the pop, which destroys the saved
// cells.
void close_top() {
    restore_area(menus.back().under);
    menus.pop_back();
}

bool is_leave_key(int key) {
    return key == KEY_ESC || key == KEY_LEFT || key == KEY_RIGHT || key == KEY_TAB ||
           key == KEY_SHIFT_TAB || (key >= KEY_F1 && key <= KEY_F10);
}

}  // namespace

namespace kit {
// Forgets the open menus without restoring what lay under them.
void menus_reset() {
    menus.clear();
}
}  // namespace kit

namespace {

// A new menu at (column, row), kept where it fits on the screen, its bar on
// item *choice (or the next selectable one), drawn over the saved area under
// it and put on top of the open menus.
Menu* open_menu(int column, int row, int frame, int attr_frame, int attr_item, int attr_bar,
                int count, const char* const* items, void* save, int choice) {
    Menu nm;
    nm.save = save;
    nm.frame = frame;
    nm.attr_frame = attr_frame;
    nm.attr_item = attr_item;
    nm.attr_bar = attr_bar;
    // items[0] is the title and the entries are items[1] to items[count], so the array holds count
    // + 1 pointers. The 2 added is the margin on each side.
    int widest = text_len(items[0]) + 2;
    for (int i = 1; i <= count; ++i) {
        nm.items.push_back(parse_item(items[i]));
        widest = std::max(widest, static_cast<int>(nm.items.back().text.size()) + 2);
    }
    int w = std::min(widest + 2, COLS), h = std::min(count + 2, rows());
    // column and row count from 1, cells from 0. With 80 columns, column 75 and a width of 14, x1
    // starts at 74 and is pulled back to 66.
    int x1 = std::max(0, column - 1), y1 = std::max(0, row - 1);
    if (x1 + w > COLS) x1 = COLS - w;
    if (y1 + h > rows()) y1 = rows() - h;
    nm.box = Rect{x1, y1, x1 + w - 1, y1 + h - 1};
    nm.bar = choice - 1;
    // A choice of 0 or less starts the search at -1, so that the first item is tried first.
    if (!selectable(nm, nm.bar)) nm.bar = step(nm, nm.bar < 0 ? -1 : nm.bar, 1);
    Rect r = nm.box;
    // The saved area is one column and one row larger than the box, to take in a shadow beside it.
    // It must be saved before draw_menu overwrites the cells.
    r.x2 += 1;
    r.y2 += 1;
    save_area(nm.under, r);
    draw_menu(nm, items[0]);
    menus.push_back(std::move(nm));
    return &menus.back();
}

// One key of an open menu: the bar moved, an item chosen (KIT_MENU_CHOSEN),
// a key that leaves the menu (KIT_MENU_KEY, the key in *key), or 0 to wait
// for the next.
int menu_key(Menu& m, int k, int* key) {
    const int n = static_cast<int>(m.items.size());
    if (k == KEY_UP) {
        move_bar(m, step(m, m.bar, -1));
    } else if (k == KEY_DOWN) {
        move_bar(m, step(m, m.bar, 1));
    } else if (k == KEY_HOME || k == KEY_PGUP) {
        // Home starts just before the first item and End just past the last, so step skips
        // separators at either end.
        move_bar(m, step(m, -1, 1));
    } else if (k == KEY_END || k == KEY_PGDN) {
        move_bar(m, step(m, n, -1));
    } else if (k == KEY_ENTER) {
        if (selectable(m, m.bar)) return KIT_MENU_CHOSEN;
    } else if (is_leave_key(k)) {
        *key = k;
        return KIT_MENU_KEY;
    } else if (k > 0 && k < 256) {
        // Case is ignored, and the first item with a matching hot key wins. The range test above
        // keeps the value within what toupper accepts.
        int up = std::toupper(k);
        for (int i = 0; i < n; ++i) {
            const MenuItem& it = m.items[i];
            if (!it.separator && it.hot >= 0 &&
                std::toupper(static_cast<unsigned char>(it.text[it.hot])) == up) {
                move_bar(m, i);
                return KIT_MENU_CHOSEN;
            }
        }
    }
    return 0;
}

// One click on an open menu: the right button leaves it (KIT_MENU_KEY, no
// key), a click on a selectable item chooses it (KIT_MENU_CHOSEN); else 0.
int menu_click(Menu& m, int button, int col, int r) {
    if (button == KIT_MOUSE_RIGHT) return KIT_MENU_KEY;
    // The first item is one row below the top edge: with y1 = 4, a click on row 6 is item 1. A
    // click on the top edge gives -1, which selectable refuses.
    int i = r - m.box.y1 - 1;
    if (col > m.box.x1 && col < m.box.x2 && selectable(m, i)) {
        move_bar(m, i);
        return KIT_MENU_CHOSEN;
    }
    return 0;
}

}  // namespace

// Choices count from 1 in both directions, and *choice is written back even when a key left the
// menu. Unless *state is KIT_MENU_OPEN, a menu already open under `save` is resumed as it stands:
// the position, colours and items passed are then not used, and only *choice can move its bar.
int kit_run_menu(int column, int row, int frame, int attr_frame, int attr_item, int attr_bar,
                 int count, const char* const* items, void* save, int* choice, int* key,
                 int* state) {
    if (!save) return KIT_ERR_NO_SAVE;
    if (!items || count < 1 || !choice || !key || !state) return KIT_ERR_ARG;
    Menu* m = find_menu(save);
    if (*state == KIT_MENU_OPEN && m) {
        // opening again: take the old one off the screen first (and those above it)
        while (!menus.empty() && menus.back().save != save) close_top();
        close_top();
        // The pop has ended the life of the menu m pointed to; clearing it leads to open_menu
        // below.
        m = nullptr;
    }
    if (!m) {
        m = open_menu(column, row, frame, attr_frame, attr_item, attr_bar, count, items, save,
                      *choice);
    } else if (*choice >= 1 && selectable(*m, *choice - 1) && *choice - 1 != m->bar) {
        move_bar(*m, *choice - 1);
    }
    *key = 0;
    for (;;) {
        int button = 0, col = 0, r = 0;
        const int k = next_input(&button, &col, &r);
        // A k of 0 stands for a mouse event, described by button, col and r.
        const int outcome = k == 0 ? menu_click(*m, button, col, r) : menu_key(*m, k, key);
        if (outcome != 0) {
            *state = outcome;
            break;
        }
    }
    *choice = m->bar + 1;
    return KIT_OK;
}

int kit_close_menu() {
    if (menus.empty()) return KIT_ERR_ARG;
    close_top();
    return KIT_OK;
}

// ---------------------------------------------------------------- boxes

namespace {

// Breaks text into rows: at "\n" and every `width` characters.
std::vector<std::string> box_rows(const char* text, int width) {
    // Example with width 9 and "one two three": at "h" the row holds "one two t", so "one two" is
    // stored and "t" carries on as "three". Two newlines in a row give an empty row, but a newline
    // at the end adds none. The width must be at least 1, which run_box sees to.
    std::vector<std::string> rows;
    std::string cur;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') {
            rows.push_back(cur);
            cur.clear();
            continue;
        }
        if (static_cast<int>(cur.size()) == width) {
            // A full row breaks at its last blank, so that no word is cut in
            // two; a row without a blank (one word wider than the box) and a
            // row followed by a blank break where they are.
            const size_t blank = *p == ' ' ? std::string::npos : cur.rfind(' ');
            if (blank != std::string::npos && blank > 0) {
                rows.push_back(cur.substr(0, blank));
                cur.erase(0, blank + 1);
            } else {
                rows.push_back(cur);
                cur.clear();
            }
        }
        cur += *p;
    }
    if (!cur.empty()) rows.push_back(cur);
    return rows;
}

// Returns the chosen button counted from 1. Escape and the right mouse button give the last
// button, so the order of the labels decides what cancelling means.
int run_box(const std::vector<const char*>& labels, int frame, int attr_box, const char* text,
            int lines, int width, int attr_button, void* save) {
    if (!save) return KIT_ERR_NO_SAVE;
    int nb = static_cast<int>(labels.size());
    int buttons_w = 0;
    for (const char* l : labels) buttons_w += text_len(l);
    // Two blank columns separate neighbouring buttons: labels of 5 and 4 need 5 + 4 + 2 = 11.
    buttons_w += 2 * (nb - 1);
    int framed = (frame & 0x0F) ? 1 : 0;
    int max_inner = COLS - 2 * framed;
    int inner = std::max(width, buttons_w);
    if (inner < 1) inner = 1;
    if (inner > max_inner) inner = max_inner;  // a box wider than the screen is clipped
    std::vector<std::string> rows = box_rows(text, inner);
    // `lines` is a minimum; longer text makes the box taller, up to the screen's height, and rows
    // beyond that are not drawn.
    int nrows = std::max(lines, static_cast<int>(rows.size()));
    // The 4 rows are a blank above the text, a blank below it, the button row and a blank under
    // that. brow relies on the same layout.
    int max_rows = kit::rows() - 2 * framed - 4;
    if (nrows > max_rows) nrows = max_rows;
    int w = inner + 2 * framed, h = nrows + 4 + 2 * framed;
    int x1 = (COLS - w) / 2, y1 = (kit::rows() - h) / 2;
    Rect box{x1, y1, x1 + w - 1, y1 + h - 1};
    SavedArea under;
    save_area(under, Rect{box.x1, box.y1, box.x2 + 1, box.y2 + 1});
    for (int y = box.y1; y <= box.y2; ++y)
        for (int x = box.x1; x <= box.x2; ++x) put(x, y, ' ', attr_box);
    draw_frame(box, frame, attr_box);
    if (frame & KIT_SHADOW) draw_shadow(box);
    int ix = box.x1 + framed, iy = box.y1 + framed;
    for (int i = 0; i < nrows && i < static_cast<int>(rows.size()); ++i) {
        int n = static_cast<int>(rows[i].size());
        put_text(ix + (inner - n) / 2, iy + 1 + i, attr_box, rows[i], inner);
    }
    int brow = iy + nrows + 2;
    std::vector<int> bx(nb);
    int x = ix + (inner - buttons_w) / 2;
    // Buttons wider than the box would start left of it; they start at its inner edge instead.
    if (x < ix) x = ix;
    for (int i = 0; i < nb; ++i) {
        // The same positions serve for drawing and for testing clicks.
        bx[i] = x;
        x += text_len(labels[i]) + 2;
    }
    int focus = 0;
    // Reads focus by reference, so each call shows the current one; the last argument limits a
    // label to the box's inner right edge.
    auto draw_buttons = [&]() {
        for (int i = 0; i < nb; ++i)
            put_text(bx[i], brow, i == focus ? attr_button : swap_nibbles(attr_button), labels[i],
                     ix + inner - bx[i]);
    };
    // A button's hot key is the first non-blank character of its label; -1, for a blank label,
    // matches no key.
    auto hot_of = [&](int i) {
        for (const char* p = labels[i]; *p; ++p)
            if (*p != ' ') return std::toupper(static_cast<unsigned char>(*p));
        return -1;
    };
    int result = 0;
    while (result == 0) {
        draw_buttons();
        int button = 0, col = 0, row = 0;
        int k = next_input(&button, &col, &row);
        if (k == 0) {
            if (button == KIT_MOUSE_RIGHT) {
                result = nb;
                continue;
            }
            for (int i = 0; i < nb; ++i)
                if (row == brow && col >= bx[i] && col < bx[i] + text_len(labels[i]))
                    result = i + 1;
            continue;
        }
        if (k == KEY_LEFT || k == KEY_SHIFT_TAB || k == KEY_UP) {
            // Adding nb - 1 rather than subtracting 1 keeps the value from going negative: with 3
            // buttons, 0 goes to 2.
            focus = (focus + nb - 1) % nb;
        } else if (k == KEY_RIGHT || k == KEY_TAB || k == KEY_DOWN) {
            focus = (focus + 1) % nb;
        } else if (k == KEY_ENTER || k == KEY_SPACE) {
            result = focus + 1;
        } else if (k == KEY_ESC) {
            result = nb;
        } else if (k > 0 && k < 256) {
            for (int i = 0; i < nb && result == 0; ++i)
                if (hot_of(i) == std::toupper(k)) result = i + 1;
        }
    }
    // Shows the chosen button as focused, also when a click or hot key chose it, before the box is
    // taken away.
    focus = result - 1;
    draw_buttons();
    restore_area(under);
    return result;
}

}  // namespace

int kit_message_box(const char* button, int frame, int attr_box, const char* text, int lines,
                    int width, int attr_button, void* save) {
    return run_box({button ? button : " OK "}, frame, attr_box, text, lines, width, attr_button,
                   save);
}

int kit_dialog2(const char* button1, const char* button2, int frame, int attr_box, const char* text,
                int lines, int width, int attr_button, void* save) {
    // Labels must be checked here, as run_box reads them without a null test.
    if (!button1 || !button2) return KIT_ERR_ARG;
    return run_box({button1, button2}, frame, attr_box, text, lines, width, attr_button, save);
}

int kit_dialog3(const char* button1, const char* button2, const char* button3, int frame,
                int attr_box, const char* text, int lines, int width, int attr_button, void* save) {
    if (!button1 || !button2 || !button3) return KIT_ERR_ARG;
    return run_box({button1, button2, button3}, frame, attr_box, text, lines, width, attr_button,
                   save);
}
