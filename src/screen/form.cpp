// Forms described as data, on the kit's forms.
#include "screen/form.h"

#include <algorithm>

#include "kit/kit.h"

namespace {

// Ids may come in any order or with gaps, so the largest counts, not the number of fields. No
// fields gives 0.
int largest_id(std::span<const FormField> fields) {
    int n = 0;
    for (const FormField& f : fields) n = std::max(n, f.id);
    return n;
}

}  // namespace

Form::Form(int window, std::initializer_list<FormField> fields, int current)
    : Form(window, std::span<const FormField>(fields.begin(), fields.size()), current) {}

// A `count` above zero leaves room for ids that add() brings in later; otherwise the largest id in
// `fields` sets the limit. The kit's form has to begin before the fields can be added to it.
Form::Form(int window, std::span<const FormField> fields, int current, int count)
    : current_(current) {
    kit_begin_form(window, count > 0 ? count : largest_id(fields), current);
    active_ = true;
    for (const FormField& f : fields) add(f);
}

Form::~Form() {
    end();
}

// The flag makes a second call do nothing, so the destructor does not end the kit's form again
// after an explicit end().
void Form::end() {
    if (active_) kit_end_form();
    active_ = false;
}

void Form::add(const FormField& f) {
    switch (f.kind) {
        case FieldKind::BUTTON:
            kit_add_button(f.id, f.column, f.row, f.label, f.frame, f.colour, f.text_colour);
            break;
        case FieldKind::CHECK_BOX:
            kit_add_check_box(f.id, f.column, f.row, f.label, f.colour, f.text_colour, f.set);
            break;
        case FieldKind::RADIO:
            kit_add_radio_button(f.id, f.column, f.row, f.label, f.colour, f.text_colour, f.group,
                                 f.set);
            break;
        case FieldKind::INPUT:
            kit_add_input_field(f.id, f.column, f.row, f.label, f.colour, 0, f.text_colour, 0,
                                f.allowed, f.buffer, f.width);
            break;
        case FieldKind::HOT_AREA:
            kit_add_hot_area(f.id, f.column, f.row, f.width, f.height);
            break;
        case FieldKind::PICK_LIST:
            kit_add_list_field(f.id, f.column, f.row, f.width, f.height, f.items, f.count, f.item,
                               f.colour, f.text_colour, f.bar_colour, f.options);
            break;
    }
}

// Replaces the earlier set rather than adding to it. If a key occurs twice, run() uses the first
// entry.
void Form::hot_keys(std::initializer_list<FormHotKey> keys) {
    hot_keys_.assign(keys.begin(), keys.end());
}

void Form::hot_keys(std::span<const FormHotKey> keys) {
    hot_keys_.assign(keys.begin(), keys.end());
}

// The view is held by pointer and not owned, so it must outlive every run() that uses it.
void Form::list(FormList list) {
    list_ = std::move(list);
}

// Stored as the range id..id. Handlers are tried in the order they were registered, so on(3, ...)
// must come before on(1, 5, ...) to win for field 3.
void Form::on(int id, std::function<FormNext()> handler) {
    handlers_.push_back({id, id, [h = std::move(handler)](int) { return h(); }});
}

void Form::on(int first, int last, std::function<FormNext(int id)> handler) {
    handlers_.push_back({first, last, std::move(handler)});
}

void Form::before_each(std::function<void()> fn) {
    before_each_ = std::move(fn);
}

// current_ has to follow the kit, because run() passes it back as the starting field on its next
// pass.
void Form::go_to(int id) {
    kit_goto_field(id);
    current_ = id;
}

// A key or click the kit left to the list while the list is current: true
// when the list took it.
bool Form::take_list_input(int key) {
    ListView& view = *list_.view;
    const bool press = key == KEY_ENTER || key == KEY_SPACE;
    // handle_click has already moved the highlight to the clicked row, so item() is the row under
    // the mouse. A scroll-bar click chooses nothing.
    if (kit_is_click(key)) {
        if (view.handle_click(key) == LIST_CLICK_SELECT && list_.choose &&
            list_.choose(view.item()))
            view.handle_key(KEY_ENTER, true);
    } else if (press) {
        // On an empty list, or when the choice is refused, the key still counts as taken and does
        // not reach the hot keys.
        if (!view.empty() && list_.choose && list_.choose(view.item())) view.handle_key(key, false);
    } else if (!view.handle_key(key, false)) {
        // Not a navigation key, so run() may look it up among the hot keys.
        return false;
    }
    view.update_thumb();
    return true;
}

int Form::run(int on_failure) {
    for (;;) {
        if (list_.view != nullptr && list_.shows_focus)
            list_.view->show_focus(current_ == list_.field);
        if (before_each_) before_each_();
        int field = current_, activated = 0, key = 0;
        // current_ keeps the field it had before the failed call.
        if (kit_run_form(&field, &activated, &key) != 0) return on_failure;
        current_ = field;
        if (!activated) {
            // The list comes before the hot keys, so while its field is current a navigation key
            // never acts as a hot key.
            if (list_.view != nullptr && field == list_.field && take_list_input(key)) continue;
            auto hot = std::find_if(hot_keys_.begin(), hot_keys_.end(),
                                    [key](const FormHotKey& h) { return h.key == key; });
            if (hot == hot_keys_.end()) continue;
            // Only the local changes: with field 3 current, a hot key for field 15 runs the
            // handler of 15 and current_ stays 3.
            field = hot->field;
        }
        for (const Handler& h : handlers_)
            if (field >= h.first && field <= h.last) {
                // Only the first matching handler runs. STAY, or no match at all, goes back to
                // waiting.
                if (h.run(field) == FormNext::LEAVE) return field;
                break;
            }
    }
}
