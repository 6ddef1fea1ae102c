// kit_form.cpp - data-entry forms: buttons, check boxes, radio buttons, pick
// lists, input fields, hot areas; and the one-line editor.
#include <cctype>
#include <cstring>
#include <memory>

#include "kit/kit_internal.h"

using namespace kit;

namespace {

// Keeps one active data-entry form in memory and works its fields over the interior of a window.
// kit_begin_form sizes the field table, the kit_add_ functions fill slots in it, and kit_run_form
// is then called repeatedly, handling one key or click per call. Keys go to the current field
// through field_key and clicks through form_click; both change the field's state and repaint it
// with draw_field. Item tables and input buffers stay the caller's and are used in place, so they
// must outlive the form. kit_edit_line stands apart: it loops until a leaving key and shares only
// the editing rules in edit_key.
enum Kind { F_NONE, F_BUTTON, F_CHECK, F_RADIO, F_LIST, F_INPUT, F_HOT, F_ICON };

// One struct serves every kind, so the meaning of several members depends on `kind`; add_field
// resets them together when a slot is reused.
struct Field {
    Kind kind = F_NONE;
    int col = 0, row = 0;  // interior position
    std::string label;
    int frame = 0;
    // Screen attributes for most kinds, but an icon button keeps its normal, focused and pressed
    // icon numbers here.
    int attr_a = 0, attr_b = 0, attr_c = 0;
    int state = 0;  // check box / radio: set
    // The radio group, or for an icon button the library that was current when it was added, so
    // selecting another library later does not change its face.
    int group = 0;
    // pick list
    int width = 0, height = 0;
    // Borrowed from the caller and read again at each redraw, so changed strings show up after
    // KIT_CMD_REDRAW.
    const char* const* items = nullptr;
    int count = 0;
    // May be null; a pick stores the item number counted from 1, so bar 0 is reported as 1.
    int* item_out = nullptr;
    // Both count from 0: the highlighted item and the first visible one. draw_field adjusts `top`
    // to keep the bar in view.
    int bar = 0, top = 0;
    int options = 0;
    // input field
    char* buffer = nullptr;
    // Taken from the text length when the field is added, not from the width, so the caller pads
    // with blanks to get room: "AB" plus three blanks gives 5.
    int n = 0;  // editable bytes
    int pos = 0;
    bool insert = false;
    std::string allowed;
    bool any = true;
};

struct Form {
    int window = 0;
    // May name a slot that has not been filled yet, hence the defined() checks around its use.
    int current = 1;
    std::vector<Field> fields;  // index = id; 0 unused
};

// Null while no form is active; the public calls test this before touching a field.
std::unique_ptr<Form> form;
// Suspended forms, keyed by the address the caller passed. The address is only compared; nothing
// is stored in the buffer itself.
std::vector<std::pair<void*, std::unique_ptr<Form>>> saved_forms;

// Looks the handle up on each call instead of keeping a pointer, so a window that has gone is
// noticed, as kit_restore_form needs.
Window* form_window() {
    return form ? window(form->window) : nullptr;
}

// Attribute 0 stands for "use the window's own", with 0x07 as the fallback when there is no
// window.
int attr_or_window(int attr) {
    Window* w = form_window();
    return attr ? attr : (w ? w->attr : 0x07);
}

// An icon button's face: icon `number` of the field's library at the
// pixel of its cell (column * 8, row * the grid's height) in the window.
void draw_icon_face(const Field& f, int number) {
    kit_draw_icon_number(form->window, f.col * 8, f.row * st().cell_h, f.group, number);
}

// Screen position of an interior cell of the form's window.
void cell(int col, int row, int* x, int* y) {
    Window* w = form_window();
    *x = (w ? w->interior.x1 : 0) + col;
    *y = (w ? w->interior.y1 : 0) + row;
}

void put_at(int col, int row, int ch, int attr) {
    Window* w = form_window();
    // Cells outside the interior are dropped one by one, so a long label is cut at the edge
    // instead of running over the frame.
    if (!w || col < 0 || row < 0 || col >= w->interior.width() || row >= w->interior.height())
        return;
    int x, y;
    cell(col, row, &x, &y);
    put(x, y, ch, attr);
}

void text_at(int col, int row, const std::string& s, int attr) {
    for (size_t i = 0; i < s.size(); ++i)
        put_at(col + static_cast<int>(i), row, static_cast<unsigned char>(s[i]), attr);
}

// A prompt is followed by one blank cell: "Name" at column 2 puts the first editable cell at 2 + 4
// + 1 = 7, while an empty prompt leaves it at 2.
int input_start(const Field& f) {
    return f.col + static_cast<int>(f.label.size()) + (f.label.empty() ? 0 : 1);
}

// The cells a field covers, for clicks.
Rect field_rect(const Field& f) {
    int len = static_cast<int>(f.label.size());
    switch (f.kind) {
        case F_BUTTON:
            // A zero low nibble in `frame` means no box. "OK" at column 5 then covers columns 5 to
            // 6 on one row; boxed, it covers 5 to 8 on three rows.
            if ((f.frame & 0x0F) == 0) return Rect{f.col, f.row, f.col + len - 1, f.row};
            return Rect{f.col, f.row, f.col + len + 1, f.row + 2};
        case F_CHECK:
        case F_RADIO:
            // The mark, its brackets and a gap take four cells before the label, so a three-letter
            // label at column 0 ends at column 6.
            return Rect{f.col, f.row, f.col + 3 + len, f.row};
        case F_LIST:
        case F_HOT:
            return Rect{f.col, f.row, f.col + f.width - 1, f.row + f.height - 1};
        case F_INPUT:
            // Only the editable cells react to clicks, not the prompt.
            return Rect{input_start(f), f.row, input_start(f) + f.n - 1, f.row};
        case F_ICON:
            // Six cells on one row whatever the icon's own size, matching the six blanks drawn in
            // text mode.
            return Rect{f.col, f.row, f.col + 5, f.row};
        default:
            return Rect{};
    }
}

// A frame uses the first and last row, so a framed list of height 6 shows 4 items.
int list_rows(const Field& f) {
    return f.height - ((f.options & KIT_LIST_FRAME) ? 2 : 0);
}

// Paints a field from its stored state. The highlight depends on form->current, so callers change
// that first; `id` is not checked here and must be a valid slot of an active form.
void draw_field(int id) {
    Field& f = form->fields[id];
    bool focus = form->current == id;
    switch (f.kind) {
        case F_BUTTON: {
            int la = focus ? swap_nibbles(f.attr_b) : f.attr_b;
            if ((f.frame & 0x0F) == 0) {
                text_at(f.col, f.row, f.label, la);
            } else {
                Window* w = form_window();
                Rect r{0, 0, 0, 0};
                cell(f.col, f.row, &r.x1, &r.y1);
                r.x2 = r.x1 + static_cast<int>(f.label.size()) + 1;
                r.y2 = r.y1 + 2;
                if (w) {  // the frame, clipped to the window's interior
                    Rect in = w->interior;
                    Rect c = r;
                    if (c.x2 > in.x2) c.x2 = in.x2;
                    if (c.y2 > in.y2) c.y2 = in.y2;
                    // A box that would cross the right or bottom edge is left out whole, since a
                    // cut frame would look closed in the wrong place; the label below is still
                    // drawn, clipped by cell.
                    if (c.x2 == r.x2 && c.y2 == r.y2) draw_frame(r, f.frame, f.attr_a);
                }
                text_at(f.col + 1, f.row + 1, f.label, la);
            }
            break;
        }
        case F_ICON:
            if (st().graphics) {
                // the icon face (icon_focus while current) at the cell's pixel
                draw_icon_face(f, focus ? f.attr_b : f.attr_a);
            } else {
                text_at(f.col, f.row, "      ", focus ? 0x70 : attr_or_window(0));
            }
            break;
        case F_CHECK:
        case F_RADIO: {
            bool check = f.kind == F_CHECK;
            int mark = f.state ? (check ? 0xFB : 0x07) : (check ? st().check_blank : ' ');
            put_at(f.col, f.row, check ? '[' : '(', f.attr_a);
            put_at(f.col + 1, f.row, mark, f.attr_a);
            put_at(f.col + 2, f.row, check ? ']' : ')', f.attr_a);
            // The gap keeps the plain label attribute, so the focus highlight starts at the label
            // itself.
            put_at(f.col + 3, f.row, ' ', f.attr_b);
            text_at(f.col + 4, f.row, f.label, focus ? swap_nibbles(f.attr_b) : f.attr_b);
            break;
        }
        case F_LIST: {
            int inset = (f.options & KIT_LIST_FRAME) ? 1 : 0;
            if (inset) {
                Rect r{0, 0, 0, 0};
                cell(f.col, f.row, &r.x1, &r.y1);
                r.x2 = r.x1 + f.width - 1;
                r.y2 = r.y1 + f.height - 1;
                draw_frame(r, KIT_FRAME_SINGLE, f.attr_b);
            }
            int rows = list_rows(f), w = f.width - 2 * inset;
            // Scrolls just far enough to show the bar. With 4 rows, top 0 and bar 6, the next test
            // gives top = 6 - 4 + 1 = 3, showing items 3 to 6.
            if (f.bar < f.top) f.top = f.bar;
            if (f.bar >= f.top + rows) f.top = f.bar - rows + 1;
            if (f.top < 0) f.top = 0;
            for (int i = 0; i < rows; ++i) {
                int item = f.top + i;
                // The bar stays visible without focus, but in the swapped text attribute instead
                // of the bar attribute.
                int a = item == f.bar ? (focus ? f.attr_c : swap_nibbles(f.attr_a)) : f.attr_a;
                if (item != f.bar) a = f.attr_a;
                // Rows past the end and null entries are drawn as blanks, which wipes old text
                // after the count shrinks.
                const char* s = (item < f.count && f.items && f.items[item]) ? f.items[item] : "";
                int len = text_len(s);
                // Filling the full width erases what a longer item left behind; items wider than
                // the list are cut.
                for (int c = 0; c < w; ++c)
                    put_at(f.col + inset + c, f.row + inset + i,
                           c < len ? static_cast<unsigned char>(s[c]) : ' ', a);
            }
            break;
        }
        case F_INPUT: {
            if (!f.label.empty()) text_at(f.col, f.row, f.label, f.attr_a);
            int a = attr_or_window(f.attr_b);
            // Reads the caller's buffer directly, so it must still hold `n` bytes at each redraw.
            for (int i = 0; i < f.n; ++i)
                put_at(input_start(f) + i, f.row, static_cast<unsigned char>(f.buffer[i]), a);
            break;
        }
        default:
            break;
    }
}

// Turns the cursor off first and on again only for a current input field with editable bytes, so
// moving to another kind of field hides it.
void show_cursor() {
    State& s = st();
    s.cursor_on = false;
    if (!form || form->current < 1 || form->current >= static_cast<int>(form->fields.size()))
        return;
    const Field& f = form->fields[form->current];
    if (f.kind == F_INPUT && f.n > 0) {
        cell(input_start(f) + f.pos, f.row, &s.cursor_col, &s.cursor_row);
        s.cursor_on = true;
    }
}

// Slot 0 and slots that were sized but never added count as undefined, as does any id while no
// form is active.
bool defined(int id) {
    return form && id >= 1 && id < static_cast<int>(form->fields.size()) &&
           form->fields[id].kind != F_NONE;
}

void set_current(int id) {
    int old = form->current;
    // Must come before the redraws: draw_field compares against it, so the old field loses its
    // highlight and the new one gains it.
    form->current = id;
    if (defined(old) && old != id) draw_field(old);
    if (defined(id)) draw_field(id);
    show_cursor();
}

int next_field(int from, int dir) {
    int count = static_cast<int>(form->fields.size()) - 1;
    for (int k = 1; k <= count; ++k) {
        // Wraps in both directions; the extra "+ count" is needed because C++ remainders can be
        // negative. With 5 fields, going back from 1 gives -1, then 4, then id 5. The last step
        // tried is `from` itself.
        int id = ((from - 1 + dir * k) % count + count) % count + 1;
        if (defined(id)) return id;
    }
    return from;
}

// A new field of the given kind at (column, row) of the form window, with
// its label and two attributes; null when id is not a field number of the form.
Field* add_field(int id, Kind kind, int column, int row, const char* label = nullptr,
                 int attr_a = 0, int attr_b = 0) {
    if (!form) return nullptr;
    if (id < 1 || id >= static_cast<int>(form->fields.size())) return nullptr;
    Field& f = form->fields[id];
    // Reusing an id discards the earlier field's state and pointers, but what it drew stays on the
    // screen.
    f = Field{};
    f.kind = kind;
    f.col = column;
    f.row = row;
    f.label = label ? label : "";
    f.attr_a = attr_a;
    f.attr_b = attr_b;
    // The pointer stays valid while the form lives, because the table is not resized after
    // kit_begin_form.
    return &f;
}

// Keeps at most one button set per group by clearing the others before setting this one; only
// buttons that were set are repainted.
void set_radio(int id) {
    Field& f = form->fields[id];
    for (size_t i = 1; i < form->fields.size(); ++i) {
        Field& o = form->fields[i];
        // The kind test matters because icon buttons use `group` for a library number, which could
        // equal a radio group.
        if (o.kind == F_RADIO && o.group == f.group && o.state && static_cast<int>(i) != id) {
            o.state = 0;
            draw_field(static_cast<int>(i));
        }
    }
    f.state = 1;
    draw_field(id);
}

bool allowed_char(const std::string& allowed, bool any, int k) {
    // Applies even when any character is accepted: control codes and 0xFF are refused.
    if (k < 0x20 || k > 0xFE) return false;
    if (any) return true;
    return allowed.find(static_cast<char>(k)) != std::string::npos;
}

// Applies an editing key to a blank-padded buffer of n bytes. Returns true
// when the key was an editing key (consumed).
bool edit_key(char* buf, int n, int* pos, bool* insert, const std::string& allowed, bool any,
              int k) {
    // With nothing to edit the key is not consumed, so a form reports it to the caller; this also
    // keeps the n - 1 below from going negative.
    if (n <= 0) return false;
    // Expected to be within 0 to n - 1 on entry, and each branch leaves it there; the move lengths
    // below rely on it.
    int& p = *pos;
    switch (k) {
        case KEY_HOME:
            p = 0;
            return true;
        case KEY_END: {
            // Goes just past the last non-blank: "AB" plus three blanks gives position 2. Full
            // text has no free cell, so the cursor stays on the last one.
            int e = n;
            while (e > 0 && buf[e - 1] == ' ') --e;
            p = e < n ? e : n - 1;
            return true;
        }
        case KEY_LEFT:
            if (p > 0) --p;
            return true;
        case KEY_RIGHT:
            if (p < n - 1) ++p;
            return true;
        case KEY_INS:
            *insert = !*insert;
            return true;
        case KEY_DEL:
            // Closes the gap within the n bytes and leaves the terminator alone: deleting at 1 in
            // "ABCDE" moves 3 bytes and gives "ACDE" plus a blank.
            std::memmove(buf + p, buf + p + 1, static_cast<size_t>(n - p - 1));
            buf[n - 1] = ' ';
            return true;
        case KEY_BACKSPACE:
            if (p > 0) {
                --p;
                std::memmove(buf + p, buf + p + 1, static_cast<size_t>(n - p - 1));
                buf[n - 1] = ' ';
            }
            return true;
        default:
            break;
    }
    if (k >= 0x20 && k <= 0xFF) {
        if (!allowed_char(allowed, any, k)) {
            // A refused character still counts as consumed, so the caller does not see it as an
            // unhandled key.
            kit_beep();
            return true;
        }
        // The field never grows, so the last byte falls off: inserting X at 1 in "ABCDE" gives
        // "AXBCD".
        if (*insert) std::memmove(buf + p + 1, buf + p, static_cast<size_t>(n - p - 1));
        buf[p] = static_cast<char>(k);
        // At the last cell the cursor stays put, and further typing replaces that character.
        if (p < n - 1) ++p;
        return true;
    }
    return false;
}

}  // namespace

namespace kit {
// Drops suspended forms too, so a later kit_restore_form finds nothing and returns KIT_ERR_ARG.
void forms_reset() {
    form.reset();
    saved_forms.clear();
}
}  // namespace kit

int kit_begin_form(int window_handle, int count, int current) {
    if (!window(window_handle)) return KIT_ERR_HANDLE;
    if (count < 1 || count > 255) return KIT_ERR_ARG;
    // Discards any active form; a caller that wants it back must call kit_save_form first.
    form = std::make_unique<Form>();
    form->window = window_handle;
    // One extra slot lets field ids from 1 serve directly as indexes.
    form->fields.resize(static_cast<size_t>(count) + 1);
    form->current = (current >= 1 && current <= count) ? current : 1;
    return KIT_OK;
}

int kit_add_button(int id, int column, int row, const char* label, int frame, int attr_box,
                   int attr_label) {
    // Tested apart from add_field, whose null result would not tell a missing form from a bad id.
    if (!form) return KIT_ERR_NO_FORM;
    Field* f = add_field(id, F_BUTTON, column, row, label, attr_box, attr_label);
    if (!f) return KIT_ERR_FIELD;
    f->frame = frame;
    draw_field(id);
    return KIT_OK;
}

int kit_add_check_box(int id, int column, int row, const char* label, int attr_mark, int attr_label,
                      int checked) {
    if (!form) return KIT_ERR_NO_FORM;
    Field* f = add_field(id, F_CHECK, column, row, label, attr_mark, attr_label);
    if (!f) return KIT_ERR_FIELD;
    f->state = checked ? 1 : 0;
    draw_field(id);
    return KIT_OK;
}

int kit_add_radio_button(int id, int column, int row, const char* label, int attr_mark,
                         int attr_label, int group, int set) {
    if (!form) return KIT_ERR_NO_FORM;
    Field* f = add_field(id, F_RADIO, column, row, label, attr_mark, attr_label);
    if (!f) return KIT_ERR_FIELD;
    f->group = group;
    // set_radio also paints the button, and clears any set button of the group added earlier.
    if (set)
        set_radio(id);
    else
        draw_field(id);
    return KIT_OK;
}

int kit_add_list_field(int id, int column, int row, int width, int height, const char* const* items,
                       int count, int* item, int attr_text, int attr_frame, int attr_bar,
                       int options) {
    if (!form) return KIT_ERR_NO_FORM;
    // Both borders together, so a framed list needs at least 3 by 3 cells to leave room for one
    // item cell.
    int inset = (options & KIT_LIST_FRAME) ? 2 : 0;
    if (width <= inset || height <= inset || count < 0 || (count > 0 && !items)) return KIT_ERR_ARG;
    Field* f = add_field(id, F_LIST, column, row, nullptr, attr_text, attr_frame);
    if (!f) return KIT_ERR_FIELD;
    f->width = width;
    f->height = height;
    f->items = items;
    f->count = count;
    f->item_out = item;
    // The bar starts at *item when that is a valid index from 0; a null pointer or a value out of
    // range starts it at 0.
    f->bar = (item && *item >= 0 && *item < count) ? *item : 0;
    f->attr_c = attr_bar;
    f->options = options;
    draw_field(id);
    return KIT_OK;
}

int kit_add_input_field(int id, int column, int row, const char* prompt, int attr_prompt,
                        int /*flags*/, int attr_field, int /*frame*/, const char* allowed,
                        char* buffer, int width) {
    if (!form) return KIT_ERR_NO_FORM;
    if (!buffer || width < 1) return KIT_ERR_ARG;
    Field* f = add_field(id, F_INPUT, column, row, prompt, attr_prompt, attr_field);
    if (!f) return KIT_ERR_FIELD;
    f->buffer = buffer;
    f->n = static_cast<int>(strnlen(buffer, static_cast<size_t>(width)));
    f->allowed = allowed ? allowed : "";
    f->any = !allowed || !*allowed;
    draw_field(id);
    if (form->current == id) show_cursor();
    return KIT_OK;
}

// Draws nothing: the area only takes clicks, and whatever it covers is painted by the caller.
int kit_add_hot_area(int id, int column, int row, int width, int height) {
    if (!form) return KIT_ERR_NO_FORM;
    if (width < 1 || height < 1) return KIT_ERR_ARG;
    Field* f = add_field(id, F_HOT, column, row);
    if (!f) return KIT_ERR_FIELD;
    f->width = width;
    f->height = height;
    return KIT_OK;
}

int kit_add_icon_button(int id, int column, int row, int icon_up, int icon_focus,
                        int icon_pressed) {
    if (!form) return KIT_ERR_NO_FORM;
    Field* f = add_field(id, F_ICON, column, row);
    if (!f) return KIT_ERR_FIELD;
    f->attr_a = icon_up;
    f->attr_b = icon_focus;
    f->attr_c = icon_pressed;
    f->group = current_icon_library();
    // In text mode nothing appears yet; the blank cells are first painted by a later redraw, such
    // as a focus change.
    if (st().graphics) draw_field(id);
    return KIT_OK;
}

int kit_field_command(int id, int command, int value) {
    if (!form) return KIT_ERR_NO_FORM;
    if (!defined(id)) return KIT_ERR_FIELD;
    Field& f = form->fields[id];
    switch (command) {
        case KIT_CMD_SET_ITEM:
            if (f.kind == F_LIST) {
                // An empty list rejects every value here, since no value is below a count of 0.
                if (value < 0 || value >= f.count) return KIT_ERR_ARG;
                f.bar = value;
            } else if (f.kind == F_INPUT) {
                if (value < 0 || value >= f.n) return KIT_ERR_ARG;
                f.pos = value;
                if (form->current == id) show_cursor();
            } else {
                return KIT_ERR_FIELD;
            }
            draw_field(id);
            return KIT_OK;
        case KIT_CMD_SET_COUNT:
            if (f.kind != F_LIST || value < 0) return KIT_ERR_FIELD;
            f.count = value;
            // Pulls the bar back into the shortened list: with the bar at 7, a new count of 3
            // moves it to 2. The item table itself is not replaced, so it must hold `value`
            // entries.
            if (f.bar >= f.count) f.bar = f.count > 0 ? f.count - 1 : 0;
            draw_field(id);
            return KIT_OK;
        case KIT_CMD_REDRAW:
            draw_field(id);
            return KIT_OK;
        case KIT_CMD_GET_STATE:
            if (f.kind != F_CHECK && f.kind != F_RADIO) return KIT_ERR_FIELD;
            return f.state;
        case KIT_CMD_SET_STATE:
            // Setting goes through set_radio to clear the rest of the group; clearing touches this
            // button alone and can leave the group with none set.
            if (f.kind == F_RADIO && value) {
                set_radio(id);
            } else if (f.kind == F_CHECK || f.kind == F_RADIO) {
                f.state = value ? 1 : 0;
                draw_field(id);
            } else {
                return KIT_ERR_FIELD;
            }
            return KIT_OK;
        case KIT_CMD_GET_ITEM:
            if (f.kind != F_LIST) return KIT_ERR_FIELD;
            return f.bar;
        default:
            return KIT_ERR_ARG;
    }
}

int kit_goto_field(int id) {
    if (!form) return KIT_ERR_NO_FORM;
    if (!defined(id)) return KIT_ERR_FIELD;
    set_current(id);
    return KIT_OK;
}

int kit_save_form(void* buffer) {
    if (!buffer) return KIT_ERR_ARG;
    if (!form) return KIT_ERR_NO_FORM;
    for (auto& e : saved_forms)
        if (e.first == buffer) {
            // Moving the form out leaves none active, and a form saved earlier under the same
            // address is destroyed.
            e.second = std::move(form);
            return KIT_OK;
        }
    saved_forms.emplace_back(buffer, std::move(form));
    return KIT_OK;
}

int kit_restore_form(void* buffer) {
    for (size_t i = 0; i < saved_forms.size(); ++i) {
        if (saved_forms[i].first != buffer) continue;
        form = std::move(saved_forms[i].second);
        // A save can be restored once. The entry is removed before the window check, so a form
        // whose window has gone is lost, not kept for another try.
        saved_forms.erase(saved_forms.begin() + static_cast<long>(i));
        if (!form_window()) {  // its window went away meanwhile
            form.reset();
            return KIT_ERR_HANDLE;
        }
        // Saving keeps field state but no picture of the screen, so every defined field is painted
        // again.
        for (size_t id = 1; id < form->fields.size(); ++id)
            if (defined(static_cast<int>(id))) draw_field(static_cast<int>(id));
        show_cursor();
        return KIT_OK;
    }
    return KIT_ERR_ARG;
}

int kit_end_form() {
    if (!form) return KIT_ERR_NO_FORM;
    // The fields stay visible on the screen; only their state and the cursor go.
    form.reset();
    st().cursor_on = false;
    return KIT_OK;
}

namespace {

// A key while pick list `cur` is current: the bar moves (the key is
// consumed: 0), Enter picks the item under it, any other key is left to the
// caller.
int list_key(Field& f, int cur, int k, int* activated) {
    // A page is the number of visible rows, without the frame.
    const int rows = list_rows(f);
    int to = f.bar;
    if (k == KEY_UP)
        to = f.bar - 1;
    else if (k == KEY_DOWN)
        to = f.bar + 1;
    else if (k == KEY_PGUP)
        to = f.bar - rows;
    else if (k == KEY_PGDN)
        to = f.bar + rows;
    else if (k == KEY_HOME)
        to = 0;
    else if (k == KEY_END)
        to = f.count - 1;
    else if (k == KEY_ENTER) {
        // Enter on an empty list picks nothing, yet the key is still returned.
        if (f.count > 0) {
            if (f.item_out) *f.item_out = f.bar + 1;
            *activated = 1;
        }
        return k;
    } else {
        return k;  // not a list key: reported to the caller
    }
    // The upper limit is applied first so an empty list works: count - 1 gives -1, which the next
    // line raises to 0.
    if (to >= f.count) to = f.count - 1;
    if (to < 0) to = 0;
    f.bar = to;
    draw_field(cur);
    return 0;
}

// A key for the current field: the key to report (the activating key, a key
// no field consumed, or 0).
int field_key(int cur, int k, int* activated) {
    Field& f = form->fields[cur];
    // Space presses buttons and toggles marks, but an input field tests Enter alone so that a
    // space can be typed.
    const bool press = k == KEY_ENTER || k == KEY_SPACE;
    switch (f.kind) {
        case F_BUTTON:
        case F_ICON:
            if (press) *activated = 1;
            break;
        case F_CHECK:
            if (press) {
                f.state = !f.state;
                draw_field(cur);
                *activated = 1;
            }
            break;
        case F_RADIO:
            if (press) {
                set_radio(cur);
                *activated = 1;
            }
            break;
        case F_LIST:
            return list_key(f, cur, k, activated);
        case F_INPUT:
            if (k == KEY_ENTER) {
                *activated = 1;
            } else if (edit_key(f.buffer, f.n, &f.pos, &f.insert, f.allowed, f.any, k)) {
                // Only the text is repainted; the cursor catches up when the next kit_run_form
                // call runs show_cursor.
                draw_field(cur);
                return 0;
            }
            break;
        default:
            break;
    }
    return k;
}

// A left click at interior (ic, ir) on pick list `hit`: the bar goes to the
// item there, which is picked when clicks pick.
void list_click(Field& f, int hit, int ir, int* activated) {
    const int inset = (f.options & KIT_LIST_FRAME) ? 1 : 0;
    // Turns the clicked row into an item: a framed list at row 2 with top 3, clicked at row 5,
    // gives 3 + (5 - 2 - 1) = 5.
    const int item = f.top + (ir - f.row - inset);
    // The row limits exclude the frame; without them a click on the top border of a scrolled list
    // would select the item just above the view.
    if (item >= 0 && item < f.count && ir - f.row - inset < list_rows(f) &&
        ir - f.row - inset >= 0) {
        f.bar = item;
        draw_field(hit);
        // Without this option a click only moves the bar, and Enter is still needed to pick.
        if (f.options & KIT_LIST_CLICK_PICKS) {
            if (f.item_out) *f.item_out = item + 1;
            *activated = 1;
        }
    }
}

// A left click at screen cell (col, row): the field under it becomes current
// and takes the click.
void form_click(int col, int row, int* activated, int* key) {
    Window* w = form_window();
    // Fields are placed relative to the interior, so the screen position is converted before any
    // comparison.
    const int ic = col - w->interior.x1, ir = row - w->interior.y1;
    int hit = 0;
    // Where fields overlap, the lowest id wins because the search stops at the first hit.
    for (size_t id = 1; id < form->fields.size() && !hit; ++id)
        if (defined(static_cast<int>(id)) && field_rect(form->fields[id]).contains(ic, ir))
            hit = static_cast<int>(id);
    if (!hit) return;
    // Focus moves before the action, so the redraws below already show the field as current.
    set_current(hit);
    Field& f = form->fields[hit];
    switch (f.kind) {
        case F_HOT:
            // Packs the position within the window's interior, not within the area, into the low
            // 16 bits: row 3, column 10 gives 0x030A.
            if (ic >= 0 && ir >= 0) *key = KIT_CLICK | ((ir & 0xFF) << 8) | (ic & 0xFF);
            break;
        case F_BUTTON:
            *activated = 1;
            break;
        case F_ICON:
            if (st().graphics) {  // the pressed face, shown for a moment
                draw_icon_face(f, f.attr_c);
                kit_wait_ticks(3);
                // Puts back the focused face, since set_current has already made this button
                // current.
                draw_field(hit);
            }
            *activated = 1;
            break;
        case F_CHECK:
            f.state = !f.state;
            draw_field(hit);
            *activated = 1;
            break;
        case F_RADIO:
            set_radio(hit);
            *activated = 1;
            break;
        case F_LIST:
            list_click(f, hit, ir, activated);
            break;
        case F_INPUT:
            // With the first editable cell at column 7, a click at column 9 gives position 2; the
            // limits below keep it inside the text.
            f.pos = ic - input_start(f);
            if (f.pos < 0) f.pos = 0;
            if (f.pos >= f.n) f.pos = f.n > 0 ? f.n - 1 : 0;
            show_cursor();
            break;
        default:
            break;
    }
}

}  // namespace

// Handles a single event and returns KIT_OK even if it changed nothing, so the caller loops and
// inspects the three results.
int kit_run_form(int* field, int* activated, int* key) {
    if (!field || !activated || !key) return KIT_ERR_ARG;
    if (!form || !form_window()) return KIT_ERR_NO_FORM;
    *activated = 0;
    *key = 0;
    // If the starting slot was never filled, focus moves to the next defined field. A form without
    // fields still runs and hands its keys straight back.
    if (!defined(form->current)) {
        int first = next_field(form->current, 1);
        if (defined(first)) set_current(first);
    }
    show_cursor();
    int button = 0, col = 0, row = 0;
    const int k = next_input(&button, &col, &row);
    const int cur = form->current;
    // Taken before the field sees them, so Tab moves on even from an input field; *key stays 0.
    if (k == KEY_TAB || k == KEY_SHIFT_TAB) {
        set_current(next_field(cur, k == KEY_TAB ? 1 : -1));
    } else if (k != 0) {
        *key = defined(cur) ? field_key(cur, k, activated) : k;
    } else if (button == KIT_MOUSE_RIGHT) {
        *key = KEY_ESC;  // a right click leaves, like Escape
    } else {
        form_click(col, row, activated, key);
    }
    *field = form ? form->current : 0;
    return KIT_OK;
}

int kit_edit_line(int window_handle, char* buffer, int cursor, int length, int flags,
                  const char* allowed, int* key, int* state) {
    Window* w = window(window_handle);
    if (!w) return KIT_ERR_HANDLE;
    if (!buffer || !key || !state) return KIT_ERR_ARG;
    int n = static_cast<int>(std::strlen(buffer));
    // The editable length is the smallest of the text, `length` and the room right of the window's
    // cursor: 20 bytes, length 15 and 10 free cells give 10.
    if (length < n) n = length;
    if (n < 0) n = 0;
    int width = w->interior.width() - w->cur_col;
    if (n > width) n = width;
    int pos = cursor < 0 ? 0 : cursor;
    if (pos >= n) pos = n > 0 ? n - 1 : 0;
    bool insert = false;
    std::string allow = allowed ? allowed : "";
    bool any = allow.empty();
    int c0 = w->interior.x1 + w->cur_col, r0 = w->interior.y1 + w->cur_row;
    State& s = st();
    for (;;) {
        // Redrawn on each pass, since one insert or delete can shift everything after the cursor.
        for (int i = 0; i < n; ++i) put(c0 + i, r0, static_cast<unsigned char>(buffer[i]), w->attr);
        s.cursor_on = true;
        s.cursor_col = c0 + pos;
        s.cursor_row = r0;
        int button = 0, col = 0, row = 0;
        int k = next_input(&button, &col, &row);
        if (k == 0) {
            if (button == KIT_MOUSE_RIGHT)
                k = KEY_ESC;
            else if (row == r0 && col >= c0 && col < c0 + n)
                pos = col - c0;
            // A left click at most moves the cursor; the loop then starts over to show it.
            if (k == 0) continue;
        }
        bool leave = k == KEY_ENTER || k == KEY_ESC;
        // Without this flag these keys do not leave the line; they reach edit_key, which has no
        // use for them.
        if ((flags & KIT_EDIT_EXIT_KEYS) &&
            (k == KEY_TAB || k == KEY_SHIFT_TAB || k == KEY_UP || k == KEY_DOWN || k == KEY_PGUP ||
             k == KEY_PGDN || (k >= KEY_F1 && k <= KEY_F10)))
            leave = true;
        // Edits were made in the caller's buffer as they were typed, so Escape does not undo them;
        // the caller tells the outcomes apart by *key.
        if (leave) {
            *key = k;
            *state = 0;
            s.cursor_on = false;
            return KIT_OK;
        }
        // The result is ignored: keys that edit nothing are dropped here, whereas a form reports
        // them.
        edit_key(buffer, n, &pos, &insert, allow, any, k);
    }
}
