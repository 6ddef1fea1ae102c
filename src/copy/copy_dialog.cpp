// The copy dialog: the destination path and the unzip choice, help, and the
// copy run over the files marked in the browser, its messages on the
// dialog's message line and in boxes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "copy/copy.h"
#include "copy/copy_internal.h"
#include "dos/far_heap.h"
#include "kit/kit.h"
#include "screen/form.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "viewer/viewer.h"

namespace {

constexpr int FORM_SAVE_SIZE = 10000;
constexpr int CREATE_PATH_SAVE_SIZE = 28224;

enum Field { F_PATH = 1, F_UNZIP = 2, F_HELP = 3, F_START = 4, F_CANCEL = 5 };

// The dialog's message line (row 2), cleared with 34 blanks first. File
// names may hold '~', so the text is drawn as plain glyphs.
void dialog_line(const std::string& text, void* user) {
    const CopyDialog& d = *static_cast<const CopyDialog*>(user);
    kit_print_glyphs_at(d.window, 1, 2, COLOUR_WINDOW, "                                  ");
    kit_print_glyphs_at(d.window, 1, 2, COLOUR_WINDOW, text.c_str());
}

void dialog_message(const std::string& text, void*) {
    message_box(text.c_str());
}

// " Create Path %s?" with YES / NO; true for YES.
bool dialog_create_path(const std::string& rest, void*) {
    const std::string text = " Create Path " + rest + "?";
    void* save = far_alloc(CREATE_PATH_SAVE_SIZE);
    if (save == nullptr) {
        message_box("Out of memory");
        return false;
    }
    const int width = std::max(18, static_cast<int>(text.size()));
    const int answer = kit_dialog2(" YES ", " NO ", KIT_FRAME_DOUBLE, COLOUR_WINDOW, text.c_str(),
                                   1, width, COLOUR_DEFAULT_BUTTON, save);
    far_free(save);
    return answer == 1;
}

// The extractor draws nothing while it runs: what the run has printed so far
// is shown now, not after it.
void dialog_child_starts(void*) {
    kit_update_screen();
}

CopyRunReporter dialog_reporter(CopyDialog& dialog) {
    return {dialog_line,         dialog_message,        dialog_create_path,
            dialog_child_starts, &screen_copy_reporter, &dialog};
}

// The copy dialog's fields, in the order the kit draws them: the path typed
// into the dialog's own buffer, the unzip box and the three buttons.
std::vector<FormField> copy_fields(CopyDialog& dialog) {
    constexpr int h = 7;  // the window's height (rows 5 to 12)
    return {
        {.id = F_PATH,
         .kind = FieldKind::INPUT,
         .column = 15,
         .row = 0,
         .text_colour = 0,
         .width = COPY_PATH_WIDTH,
         .buffer = dialog.path},
        {.id = F_UNZIP,
         .kind = FieldKind::CHECK_BOX,
         .column = 15,
         .row = 1,
         .label = "Unzip File",
         .text_colour = COLOUR_WINDOW},
        {.id = F_HELP,
         .column = 2,
         .row = h - 4,
         .label = " [F1] Help ",
         .frame = KIT_FRAME_SINGLE},
        {.id = F_START,
         .column = 20,
         .row = h - 4,
         .label = "[F10] Start Copy",
         .frame = KIT_FRAME_SINGLE,
         .colour = COLOUR_DEFAULT_BUTTON},
        {.id = F_CANCEL,
         .column = 43,
         .row = h - 4,
         .label = " [ESC] Cancel ",
         .frame = KIT_FRAME_SINGLE},
    };
}

}  // namespace

bool copy_check_path(CopyDialog& dialog, bool unzip, std::string& work) {
    return copy_complete_path(dialog.path, unzip, work, dialog_reporter(dialog));
}

void copy_run(const ScreenState& screen, CatalogSession& s, CopyDialog& dialog,
              const std::string& work, bool unzip, int16_t& files, int64_t& bytes) {
    const CopyPlaces places{screen.settings.catalog_copy_path[0], screen.settings.cdrom_drive};
    copy_files(s, places, work, unzip, dialog_reporter(dialog), files, bytes);
}

void copy_marked_files(const ScreenState& screen, CatalogSession& s, CopyDialog& dialog,
                       int16_t& files, int64_t& bytes) {
    void* form_save = far_alloc(FORM_SAVE_SIZE);
    if (form_save == nullptr) {
        message_box("Out of memory saving dialog buffer");
        return;
    }
    kit_save_form(form_save);
    open_saved_window(screen, 9, 5, 71, 12, FRAME_DIALOG, COLOUR_WINDOW, " Copy Selected Files ",
                      &dialog.window);

    if (dialog.path[0] == '\0') {
        std::memset(dialog.path, ' ', COPY_PATH_WIDTH);
        std::memcpy(dialog.path, "C:\\", 3);
        dialog.path[COPY_PATH_WIDTH] = '\0';
    }
    bool unzip = false;
    kit_set_window_attr(dialog.window, COLOUR_BUTTON);
    Form form(dialog.window, copy_fields(dialog), F_PATH);
    kit_print_at(dialog.window, 1, 0, COLOUR_WINDOW, "Copy to Path:");
    kit_print_at(dialog.window, 30, 1, COLOUR_WINDOW, "(space bar select/F1 for info)");
    form.go_to(F_PATH);

    std::string work;
    form.hot_keys({{KEY_ESC, F_CANCEL}, {KEY_F1, F_HELP}, {KEY_F10, F_START}});
    form.on(F_UNZIP, [&] {
        unzip = kit_field_command(F_UNZIP, KIT_CMD_GET_STATE, 0) == 1;
        return FormNext::STAY;
    });
    form.on(F_HELP, [&] {
        view_text_file(screen, 9, 5, 71, 15, KIT_FRAME_DOUBLE, COLOUR_WINDOW, 1, "COPY FILES HELP",
                       "install\\copyfile.doc");
        return FormNext::STAY;
    });
    form.on(F_START, [&] {
        if (copy_check_path(dialog, unzip, work)) return FormNext::LEAVE;
        form.go_to(F_PATH);
        return FormNext::STAY;
    });
    form.on(F_CANCEL, [] { return FormNext::LEAVE; });
    const bool start = form.run(F_CANCEL) == F_START;
    form.end();
    if (start) copy_run(screen, s, dialog, work, unzip, files, bytes);

    close_saved_window(dialog.window);
    dialog.window = 0;
    kit_restore_form(form_save);
    far_free(form_save);
}
