// The Wildcat Install screen: the location prompt, the mapping of disc
// categories to file-area directories, the three questions and the install
// run with its action log.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbsinstall/area_rows.h"
#include "bbsinstall/bbsinstall.h"
#include "dos/copy_file.h"
#include "dos/far_heap.h"
#include "kit/kit.h"
#include "screen/form.h"
#include "screen/list_view.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

CategoryEntry* category_at(const CatalogSession& cat, int i) {
    return i >= 0 && i < cat.category_count ? cat.categories[i] : nullptr;
}
// The run's copies go through copy_file with the screen's boxes; its
// messages go the run's way (to the log file, then the box).
int screen_copy(const char* source, const char* destination, const char* shown, const InstallReporter& rep) {
    CopyReporter boxes = screen_copy_reporter;
    boxes.destination_name = shown;
    boxes.message = [](const char* text, void* user) {
        const auto* r = static_cast<const InstallReporter*>(user);
        if (r->message) r->message(text, r->user);
    };
    boxes.user = const_cast<InstallReporter*>(&rep);
    return copy_file(source, destination, &boxes);
}


constexpr size_t LOCATION_SAVE_SIZE = 21504;
constexpr size_t QUESTION_SAVE_SIZE = 50000;

enum Field { F_LIST = 1, F_AREAS = 2, F_INSTALL = 3, F_MAIN_MENU = 4 };

// The location prompt.  Returns true when the installation was read into
// at.install, false on ESC (or no memory for the window).
bool location_prompt(InstallLocation& at) {
    void* save = far_alloc(LOCATION_SAVE_SIZE);
    if (save == nullptr) {
        message_box("Out of memory");
        return false;
    }
    int w = 0;
    if (kit_open_window_saved(9, 7, 71, 11, FRAME_DIALOG, COLOUR_WINDOW, " WildCat Directory ",
                              save, &w) != 0) {
        far_free(save);
        return false;
    }
    kit_print_at(w, 48, 2, COLOUR_WINDOW, "[ESC] Cancel");
    int cursor = 0;
    if (at.location[0] == 0) {
        std::memset(at.location, ' ', WC_LOCATION_WIDTH);
        at.location[WC_LOCATION_WIDTH] = 0;
        std::memcpy(at.location, "C:\\", 3);
        cursor = 3;
    }
    kit_print_at(w, 1, 0, COLOUR_WINDOW, "Location of WildCat:");
    bool read = false;
    for (;;) {
        // The text as the last pass trimmed it is edited again over the
        // whole field: blanks up to its 30 characters.
        const size_t n = std::strlen(at.location);
        std::memset(at.location + n, ' ', WC_LOCATION_WIDTH - n);
        at.location[WC_LOCATION_WIDTH] = 0;
        kit_set_cursor(w, 22, 0);
        kit_set_window_attr(w, COLOUR_BUTTON);
        int key = 0, state = 1;
        kit_edit_line(w, at.location, cursor, 33, KIT_EDIT_EXIT_KEYS, "", &key, &state);
        // The message row, cleared whole: a long path may have filled it.
        kit_fill_area(w, 1, 2, 60, 2, ' ', COLOUR_WINDOW);
        kit_print_at(w, 48, 2, COLOUR_WINDOW, "[ESC] Cancel");
        if (key == KEY_ESC) break;
        wc_trim_location(at.location);
        std::string message;
        if (wc_read_install(at.location, &at.install, &message) == 0) {
            read = true;
            break;
        }
        kit_print_glyphs_at(w, 1, 2, COLOUR_WINDOW, message.c_str());
    }
    kit_close_window(w);
    far_free(save);
    return read;
}

// Assigns or unassigns category `item` on ENTER, SPACE or a click.  Returns
// false (after a beep) when nothing changed.
bool select_category(const WildcatInstall& wc, CategoryEntry* e, int target, int target_count) {
    if (e->mark == MARK_SELECTED) {
        e->mark = MARK_NONE;
        e->area = -1;
        return true;
    }
    if (e->mark == MARK_NONE && target >= 0 && target < target_count) {
        // An area that may take no file (marked '!' in the pick list): told,
        // nothing assigned.
        const std::string why = wc_target_refusal(wc, target);
        if (!why.empty()) {
            kit_beep();
            message_box(why.c_str());
            return false;
        }
        e->mark = MARK_SELECTED;
        e->area = static_cast<int16_t>(target);
        return true;
    }
    kit_beep();  // cannot be selected, or no area to assign it to
    return false;
}

// The mapping screen's fields, in the order the kit draws them; `picked`
// receives the area chosen in the pick list.
std::vector<FormField> mapping_fields(int r, const std::vector<const char*>& items, int* picked) {
    return {
        {.id = F_LIST,
         .kind = FieldKind::HOT_AREA,
         .column = 1,
         .row = 1,
         .width = 79,
         .height = r - 12},
        {.id = F_AREAS,
         .kind = FieldKind::PICK_LIST,
         .column = 2,
         .row = r - 10,
         .colour = COLOUR_LIST,
         .text_colour = COLOUR_LIST,
         .bar_colour = COLOUR_PICK_BAR,
         .width = 48,
         .height = 6,
         .items = items.data(),
         .count = static_cast<int>(items.size()),
         .item = picked,
         .options = KIT_LIST_FRAME | KIT_LIST_CLICK_PICKS},
        {.id = F_INSTALL,
         .column = 55,
         .row = r - 8,
         .label = "[F10] Install Files",
         .frame = KIT_FRAME_SINGLE,
         .colour = COLOUR_DEFAULT_BUTTON},
        {.id = F_MAIN_MENU,
         .column = 56,
         .row = r - 5,
         .label = " [ESC] Main Menu ",
         .frame = KIT_FRAME_SINGLE},
    };
}

// The pick list's title stands on its frame, drawn again with it.
void draw_areas_title(int window, int r) {
    kit_print_glyphs_at(window, 19, r - 10, COLOUR_LIST, "\xb3 Wildcat Areas \xb3");
}

// The mapping screen.  Returns true when F10 (or its button) asked for the
// install.
bool mapping_screen(const ScreenState& screen, CatalogSession& cat, const WildcatInstall& wc) {
    const int R = screen.bottom_row;
    const std::vector<FileAreaTarget>& targets = wc.targets;
    std::vector<const char*> items;
    for (const FileAreaTarget& t : targets) items.push_back(t.display);
    const int target_count = static_cast<int>(targets.size());

    int main_window = 0, list_window = 0;
    kit_open_window(1, 1, 80, R, KIT_FRAME_DOUBLE, COLOUR_WINDOW, "Wildcat Install", &main_window);
    kit_open_window(2, 2, 79, R - 9, KIT_FRAME_DOUBLE, COLOUR_LIST, nullptr, &list_window);
    kit_set_window_title(list_window,
                         "Category      Description                        Wildcat Area", 1,
                         COLOUR_LIST);
    kit_set_window_flag(list_window, KIT_WINDOW_NO_WRAP);
    const AreaRows rows{&cat, &targets};
    ListView list(screen, list_window, bbs_area_rows(rows), cat.category_count, R - 12);
    list.attach_scroll_bar(screen.background_window, 79, 2, R - 9, 77, 1);

    int picked = 0;
    Form form(main_window, mapping_fields(R, items, &picked), F_LIST);
    draw_areas_title(main_window, R);
    kit_print_at(main_window, 57, R - 10, COLOUR_WINDOW, "ENTER Select Item");
    kit_print_at(main_window, 57, R - 9, COLOUR_WINDOW, "TAB Switch Window");
    kit_hide_cursor(main_window);
    list.redraw();

    int target = 0;
    form.hot_keys({{KEY_ESC, F_MAIN_MENU}, {KEY_F10, F_INSTALL}});
    form.list({.field = F_LIST, .view = &list, .shows_focus = true, .choose = [&](int item) {
                   CategoryEntry* e = category_at(cat, item);
                   if (e == nullptr || !select_category(wc, e, target, target_count)) return false;
                   list.draw_row(list.cursor(), COLOUR_LIST_BAR);
                   return true;
               }});
    form.before_each([&] {
        kit_field_command(F_AREAS, KIT_CMD_REDRAW, 0);
        draw_areas_title(main_window, R);
    });
    form.on(F_AREAS, [&] {
        if (picked >= 1 && picked <= target_count) target = picked - 1;
        form.go_to(F_LIST);
        return FormNext::STAY;
    });
    form.on(F_INSTALL, [] { return FormNext::LEAVE; });
    form.on(F_MAIN_MENU, [] { return FormNext::LEAVE; });
    const int leaving = form.run(F_MAIN_MENU);

    form.end();
    kit_release_window(list_window);
    kit_release_window(main_window);
    return leaving == F_INSTALL;
}

// The three questions: 1 YES, 2 NO, 3 Cancel each.  False on a Cancel (or
// no memory for the boxes).
bool questions(InstallOptions* o) {
    void* save = far_alloc(QUESTION_SAVE_SIZE);
    if (save == nullptr) {
        message_box("Out of memory");
        return false;
    }
    auto ask = [&](const char* text, int lines, int width) {
        return kit_dialog3(" YES ", " NO ", " Cancel ", KIT_FRAME_DOUBLE, COLOUR_WINDOW, text,
                           lines, width, COLOUR_DEFAULT_BUTTON, save);
    };
    bool go = false;
    const int backup = ask(" Backup Wildcat ALLFILES.* ?", 1, 30);
    if (backup != 3) {
        const int empty = ask("   Create 0 byte files?    \n   (keep data on CD-ROM)", 2, 27);
        if (empty != 3) {
            const int overwrite = ask(" Overwrite existing files?", 2, 27);
            if (overwrite != 3) {
                o->backup = backup == 1;
                o->empty_files = empty == 1;
                o->overwrite = overwrite == 1;
                go = true;
            }
        }
    }
    far_free(save);
    return go;
}

// The reporter of the screen's run.
struct ScreenRun {
    int log_window = 0;
};

void log_text(const char* text, void* user) {
    kit_window_printf(static_cast<ScreenRun*>(user)->log_window, "%s", text);
}

// Once a signal has stopped the run (the terminal may have gone with a
// hang-up) no box waits for a key: the log file has it all.
void show_message(const char* text, void*) {
    if (install_signal_number() == 0) message_box(text);
}

bool esc_waiting(void*) {
    const int key = kit_poll_key();
    return key == KEY_ESC;
}

void show_hint(const char* text, void*) {
    if (install_signal_number() != 0) return;
    void* save = far_alloc(QUESTION_SAVE_SIZE);
    if (save == nullptr) return;
    kit_message_box(" OK ", KIT_FRAME_DOUBLE, COLOUR_WINDOW, text, 1,
                    static_cast<int>(std::strlen(text)), COLOUR_DEFAULT_BUTTON, save);
    far_free(save);
}

// The run's outcome, kept on the screen until OK: its counts and where its
// log file is (a long name by its tail).
void show_outcome(const InstallCounts& c, const InstallLog& log, int log_error) {
    constexpr size_t WIDTH = 70;
    std::string counts = " " + install_counts_text(c) + (c.stopped ? ", stopped" : "") + " ";
    std::string where;
    if (log_error != 0) {
        where = " No log file: error " + std::to_string(log_error) + " writing it ";
    } else {
        std::string name = log.path;
        if (name.size() > WIDTH - 8) name = "..." + name.substr(name.size() - (WIDTH - 11));
        where = " Log: " + name + " ";
    }
    const size_t width = std::max(counts.size(), where.size());
    counts.resize(width, ' ');
    where.resize(width, ' ');
    const std::string text = counts + "\n" + where;
    void* save = far_alloc(QUESTION_SAVE_SIZE);
    if (save == nullptr) return;
    kit_message_box(" OK ", KIT_FRAME_DOUBLE, COLOUR_WINDOW, text.c_str(), 2,
                    static_cast<int>(width), COLOUR_DEFAULT_BUTTON, save);
    far_free(save);
}

}  // namespace

void bbs_install_screen(const ScreenState& screen, CatalogSession& cat, InstallLocation& at) {
    if (cat_load_categories(cat) != 0) return;
    for (int i = 0; i < cat.category_count; i++) {
        CategoryEntry* e = category_at(cat, i);
        e->mark = MARK_NONE;
        e->area = -1;
    }
    if (!location_prompt(at)) return;
    // Areas that may take no file are marked in the pick list.
    for (int t = 0; t < static_cast<int>(at.install.targets.size()); t++)
        if (!wc_target_refusal(at.install, t).empty()) at.install.targets[size_t(t)].display[0] = '!';

    int sig = 0;
    InstallOptions options;
    options.cd_drive = screen.settings.cdrom_drive ? screen.settings.cdrom_drive : 'D';
    options.special_names = screen.settings.allow_special_names != 0;
    if (mapping_screen(screen, cat, at.install) && questions(&options)) {
        if (cat_open_catalog(screen, cat) == 0) {
            ScreenRun run;
            kit_open_window(8, 10, 78, 20, KIT_FRAME_DOUBLE, COLOUR_PROGRESS,
                            "Action Log (ESC to abort)", &run.log_window);
            InstallReporter rep;
            rep.log = log_text;
            rep.message = show_message;
            rep.stop = esc_waiting;
            rep.hint = show_hint;
            rep.copy = screen_copy;
            rep.user = &run;
            const InstallCatalog source = bbs_install_catalog(cat);
            // The run's log file, in the user's state folder.
            InstallLog log;
            log.inner = rep;
            const int log_error = install_log_open(&log, nullptr, "Wildcat Install into " + at.install.location);
            InstallCounts counts;
            bbs_install_run(source, at.install, options, log_error == 0 ? install_log_reporter(&log) : rep,
                            &counts);
            sig = install_signal_number();
            install_log_close(&log, install_counts_text(counts) +
                                        (!counts.stopped ? ""
                                         : sig != 0      ? ", stopped by a signal"
                                                         : ", stopped by ESC"));
            // Released: the log stays on the screen until the title screen
            // is drawn again.
            kit_release_window(run.log_window);
            if (sig == 0) show_outcome(counts, log, log_error);
        }
    }
    // A signal that ended the run ends the program now, as it would have
    // without the run.
    // The targets are read again on the next visit; the assignments that
    // pointed at them are cleared then.
    at.install.targets.clear();
    at.install.targets.shrink_to_fit();
    const size_t n = std::strlen(at.location);
    if (n < WC_LOCATION_WIDTH) at.location[n] = ' ';
    if (sig != 0) raise(sig);
}
