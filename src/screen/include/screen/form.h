// form.h - a form described as data and run with a handler per field.
//
// A screen lists its fields (FormField, designated initializers with named
// ids and named colours), the keys that stand for fields (FormHotKey) and,
// when it has one, the list the form holds (FormList); Form builds them on
// the kit's form (kit.h) as it is, and run() reads keys and clicks until a
// field's handler leaves. The form dispatches: a hot key activates its
// field, a navigation key or a click on the list goes to the list, Enter,
// Space or a click on a list row chooses the highlighted item.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "screen/list_view.h"
#include "screen/palette.h"

enum class FieldKind { BUTTON, CHECK_BOX, RADIO, INPUT, HOT_AREA, PICK_LIST };

// One field of a form, at (column, row) of the form window's interior.
// Members a kind does not use are left out.
struct FormField {
    int id = 0;  // 1..the form's largest id
    FieldKind kind = FieldKind::BUTTON;
    int column = 0;
    int row = 0;
    // BUTTON, CHECK_BOX, RADIO: the label; INPUT: the prompt before the field.
    const char* label = "";
    // BUTTON: 0 = the label alone on its row, else the line set of its box.
    int frame = 0;
    // BUTTON: its box; CHECK_BOX, RADIO: the mark; INPUT: the prompt;
    // PICK_LIST: its items.
    int colour = COLOUR_BUTTON;
    // BUTTON, CHECK_BOX, RADIO: the label; INPUT: the field (0 = the
    // window's colour); PICK_LIST: its frame.
    int text_colour = COLOUR_BUTTON;
    // PICK_LIST: the bar.
    int bar_colour = COLOUR_BUTTON;
    // HOT_AREA, PICK_LIST: cells; INPUT: the field's width.
    int width = 0;
    int height = 0;
    // RADIO: the group it belongs to.
    int group = 0;
    // CHECK_BOX, RADIO: set when the form begins.
    bool set = false;
    // INPUT: the text edited in place (kit_add_input_field), and the
    // characters it takes (nullptr = any).
    char* buffer = nullptr;
    const char* allowed = nullptr;
    // PICK_LIST: the items (valid while the form lives), how many, the item
    // the bar starts on and where the chosen one is written (1-based), and
    // KIT_LIST_* options.
    const char* const* items = nullptr;
    int count = 0;
    int* item = nullptr;
    int options = 0;
};

// A key that activates a field when no field takes it (F10 for the default
// button, Escape for the way out).
struct FormHotKey {
    int key;
    int field;
};

// What a field's handler tells the form.
enum class FormNext { STAY, LEAVE };

// The list a form holds: `field` is the hot area over its rows.
struct FormList {
    int field = 0;
    ListView* view = nullptr;
    // The highlight dims while another field is current.
    bool shows_focus = false;
    // Enter, Space or a click on a row chose item `item`; true when that
    // changed it (the list then moves on as Down), false to stay where it is.
    std::function<bool(int item)> choose;
};

class Form {
  public:
    // Begins the kit's form on `window` with `fields` (ids up to the largest
    // one, or up to `count` when that is given), added and drawn in this
    // order, and field `current` current.
    Form(int window, std::initializer_list<FormField> fields, int current);
    Form(int window, std::span<const FormField> fields, int current, int count = 0);
    // Ends the kit's form if end() has not.
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    void hot_keys(std::initializer_list<FormHotKey> keys);
    void hot_keys(std::span<const FormHotKey> keys);
    void list(FormList list);
    // The handler of field `id` (or of ids first..last), run when the field
    // is activated or its hot key pressed; a field without one does nothing.
    void on(int id, std::function<FormNext()> handler);
    void on(int first, int last, std::function<FormNext(int id)> handler);
    // Runs before every wait for a key or click (a field that must be drawn
    // again each time).
    void before_each(std::function<void()> fn);

    // Runs the form until a handler leaves and returns that field's id;
    // `on_failure` when the kit cannot run it.
    int run(int on_failure);

    // Adds (or replaces, and draws again) one field.
    void add(const FormField& field);
    // Makes field `id` current.
    void go_to(int id);
    int current() const { return current_; }
    // Ends the kit's form (fields are forgotten; the window stays).
    void end();

  private:
    bool take_list_input(int key);

    bool active_ = false;
    int current_ = 0;
    std::vector<FormHotKey> hot_keys_;
    FormList list_;
    struct Handler {
        int first, last;
        std::function<FormNext(int id)> run;
    };
    std::vector<Handler> handlers_;
    std::function<void()> before_each_;
};
