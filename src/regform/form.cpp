// The registration form: one window, three pages, each page a form over the
// program-wide answer buffers.
#include "screen/form.h"

#include <vector>

#include "kit/kit.h"
#include "regform/regform.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

// Window corners and frame.
constexpr int FORM_X1 = 4, FORM_Y1 = 6, FORM_X2 = 77, FORM_Y2 = 23;
constexpr int BUTTON_ROW = 15;

// How one page's form ended.
enum PageOutcome { STAY, TURN_UP, TURN_DOWN, LEAVE, PRINT };

void draw_page(int window, int page) {
    kit_set_window_attr(window, COLOUR_WINDOW);
    kit_clear_window(window);
    for (int row = 0; row < REG_PAGE_LINES; ++row) {
        const char* text = reg_page_text[page - 1][row];
        if (*text) kit_print_at(window, 1, row, COLOUR_WINDOW, text);
    }
    kit_set_window_attr(window, COLOUR_BUTTON);  // the input fields' own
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

// The page's fields as the form draws them: the input fields, then the
// buttons.
std::vector<FormField> page_fields(const RegPageLayout& layout) {
    std::vector<FormField> fields;
    for (const auto& f : layout.fields)
        fields.push_back({.id = f.number,
                          .kind = FieldKind::INPUT,
                          .column = f.column,
                          .row = f.row,
                          .colour = COLOUR_WINDOW,
                          .text_colour = 0,
                          .width = f.width,
                          .buffer = f.buffer,
                          .allowed = f.allowed});
    for (const auto& b : layout.buttons)
        fields.push_back({.id = b.number,
                          .column = b.column,
                          .row = BUTTON_ROW,
                          .label = b.label,
                          .colour = COLOUR_FORM_BUTTON,
                          .text_colour = COLOUR_FORM_BUTTON});
    return fields;
}

// The key that stands for each kind of button (when the page has one).
constexpr FormHotKey BUTTON_KEYS[] = {
    {KEY_ESC, REG_QUIT}, {KEY_F10, REG_PRINT}, {KEY_PGUP, REG_PAGE_UP}, {KEY_PGDN, REG_PAGE_DOWN}};

// Runs the page's form until an action: a page change, Quit or Print. Enter
// in an input field goes on to the next one; in the last, to the next page.
PageOutcome run_page(int window, int page, RegAnswers& answers) {
    RegPageLayout layout = reg_page_layout(page, answers);
    Form form(window, page_fields(layout), 1, layout.field_count);
    PageOutcome outcome = LEAVE;  // no form: nothing more can happen on this page
    std::vector<FormHotKey> keys;
    for (const FormHotKey& k : BUTTON_KEYS)
        for (const auto& b : layout.buttons)
            if (b.action == k.field) keys.push_back({k.key, b.number});
    form.hot_keys(keys);
    for (const auto& b : layout.buttons)
        form.on(b.number, [&outcome, action = b.action] {
            outcome = button_outcome(action);
            return FormNext::LEAVE;
        });
    const int last_input = static_cast<int>(layout.fields.size());
    form.on(1, last_input, [&](int field) {
        if (field < last_input) {
            form.go_to(field + 1);
            return FormNext::STAY;
        }
        if (page == REG_PAGES) return FormNext::STAY;
        outcome = TURN_DOWN;
        return FormNext::LEAVE;
    });
    form.run(0);
    return outcome;
}

}  // namespace

int registration_form(const ScreenState& screen, RegAnswers& answers) {
    int window = 0;
    kit_open_window(FORM_X1, FORM_Y1, FORM_X2, FORM_Y2, KIT_FRAME_DOUBLE_HEAD, COLOUR_FORM,
                    "Registration Form", &window);
    memory_gauge(screen);
    int page = 1;
    PageOutcome outcome;
    for (;;) {
        draw_page(window, page);
        outcome = run_page(window, page, answers);
        if (outcome == TURN_UP)
            --page;
        else if (outcome == TURN_DOWN)
            ++page;
        else
            break;
    }
    if (outcome == PRINT) reg_print_sheet(answers);
    kit_release_window(window);
    return 0;
}
