// The registration form: one window, three pages, each page a kit form over
// the program-wide answer buffers.
#include "kit/kit.h"
#include "regform/regform.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

// Window corners, frame and attributes.
constexpr int FORM_X1 = 4, FORM_Y1 = 6, FORM_X2 = 77, FORM_Y2 = 23;
constexpr int FORM_FRAME = 8;
constexpr int FORM_ATTR = 0x1E;
constexpr int TEXT_ATTR = 0x17;
constexpr int FIELD_WINDOW_ATTR = 0x07;
constexpr int BUTTON_ROW = 15;
constexpr int BUTTON_ATTR = 0x71;

// How one page's form ended.
enum PageOutcome { STAY, TURN_UP, TURN_DOWN, LEAVE, PRINT };

void draw_page(int window, int page) {
    kit_set_window_attr(window, TEXT_ATTR);
    kit_clear_window(window);
    for (int row = 0; row < REG_PAGE_LINES; ++row) {
        const char* text = reg_page_text[page - 1][row];
        if (*text) kit_print_at(window, 1, row, TEXT_ATTR, text);
    }
    kit_set_window_attr(window, FIELD_WINDOW_ATTR);
}

const RegButton* find_button(const RegPageLayout& layout, RegButtonAction action) {
    for (const auto& b : layout.buttons)
        if (b.action == action) return &b;
    return nullptr;
}

PageOutcome button_outcome(RegButtonAction action) {
    switch (action) {
        case REG_PAGE_UP:
            return TURN_UP;
        case REG_PAGE_DOWN:
            return TURN_DOWN;
        case REG_PRINT:
            return PRINT;
        case REG_QUIT:
        default:
            return LEAVE;
    }
}

// Runs the page's form until an action: a page change, Quit or Print.
PageOutcome run_page(int window, int page) {
    RegPageLayout layout = reg_page_layout(page, reg_answers);
    kit_begin_form(window, layout.field_count, 1);
    for (const auto& f : layout.fields)
        kit_add_input_field(f.number, f.column, f.row, "", TEXT_ATTR, 0, 0, 0, f.allowed, f.buffer,
                            f.width);
    for (const auto& b : layout.buttons)
        kit_add_button(b.number, b.column, BUTTON_ROW, b.label, 0, BUTTON_ATTR, BUTTON_ATTR);
    const int last_input = static_cast<int>(layout.fields.size());

    PageOutcome outcome = STAY;
    while (outcome == STAY) {
        int field = 0, activated = 0, key = 0;
        if (kit_run_form(&field, &activated, &key) != KIT_OK) {
            outcome = LEAVE;  // no form: nothing more can happen on this page
            break;
        }
        if (!activated) {
            const RegButton* b = nullptr;
            if (key == KEY_ESC)
                b = find_button(layout, REG_QUIT);
            else if (key == KEY_F10)
                b = find_button(layout, REG_PRINT);
            else if (key == KEY_PGUP)
                b = find_button(layout, REG_PAGE_UP);
            else if (key == KEY_PGDN)
                b = find_button(layout, REG_PAGE_DOWN);
            if (b) outcome = button_outcome(b->action);
            continue;
        }
        if (field > last_input) {
            for (const auto& b : layout.buttons)
                if (b.number == field) outcome = button_outcome(b.action);
            continue;
        }
        if (field >= 1 && key == KEY_ENTER) {
            if (field < last_input)
                kit_goto_field(field + 1);
            else if (page < REG_PAGES)
                outcome = TURN_DOWN;
        }
    }
    kit_end_form();
    return outcome;
}

}  // namespace

int registration_form(const ScreenState& screen) {
    int window = 0;
    kit_open_window(FORM_X1, FORM_Y1, FORM_X2, FORM_Y2, FORM_FRAME, FORM_ATTR, "Registration Form",
                    &window);
    memory_gauge(screen);
    int page = 1;
    PageOutcome outcome;
    for (;;) {
        draw_page(window, page);
        outcome = run_page(window, page);
        if (outcome == TURN_UP)
            --page;
        else if (outcome == TURN_DOWN)
            ++page;
        else
            break;
    }
    if (outcome == PRINT) reg_print_sheet(reg_answers);
    kit_release_window(window);
    return 0;
}
