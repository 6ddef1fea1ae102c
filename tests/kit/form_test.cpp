// Forms: every field type, focus movement, clicks, save and restore; the
// line editor.
#include <cstring>

#include "kit_test_util.h"

namespace {

// Fixture for the form tests. Each test starts with one open window in win, queues input through
// the headless backend and then calls run(), which handles one queued event in these tests. The
// queue must be filled before the call.
class FormTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        // a window like the copy dialog's: interior from screen (9, 5)
        ASSERT_EQ(kit_open_window(9, 5, 71, 14, 2, 0x17, nullptr, &win), KIT_OK);
        kit_set_window_attr(win, 7);
    }
    struct Result {
        int field, activated, key;
    };
    Result run() {
        // The outputs start at -1, so a value the kit failed to fill in cannot pass for a field
        // id, a flag or a key.
        Result r{-1, -1, -1};
        EXPECT_EQ(kit_run_form(&r.field, &r.activated, &r.key), KIT_OK);
        return r;
    }
    // screen cell of an interior position
    static int sx(int col) { return 9 + col; }
    // Interior positions count from 0. The offsets equal the corner given to kit_open_window
    // because that corner counts from 1 and the frame takes one cell, so the two shifts cancel:
    // sy(3) is screen row 8.
    static int sy(int row) { return 5 + row; }
    int win = 0;
};

TEST_F(FormTest, ButtonsActivateByEnterSpaceAndClickAndTabMovesByIdSkippingGaps) {
    // The 6 is the highest field id the form takes and the 1 is the field that gets the focus
    // first.
    ASSERT_EQ(kit_begin_form(win, 6, 1), KIT_OK);
    kit_add_button(1, 2, 3, " [F1] Help ", 1, 7, 7);
    kit_add_button(2, 20, 3, "[F10] Start Copy", 1, 0x47, 7);
    kit_add_button(5, 43, 3, " [ESC] Cancel ", 1, 7, 7);  // ids 3 and 4 unused
    // a framed button is a 3-row box with the label inside
    EXPECT_EQ(text(sx(20), sy(3), 18), "┌────────────────┐");
    // The label is 16 characters, so the box is 18 wide. The label starts one column right of and
    // one row below the position given to kit_add_button.
    EXPECT_EQ(text(sx(21), sy(4), 16), "[F10] Start Copy");
    EXPECT_EQ(kit_headless_attr(sx(20), sy(3)), 0x47);
    // Read before the first run(), so the focus must already show once the fields are added: 0x07
    // turns into 0x70.
    EXPECT_EQ(kit_headless_attr(sx(3), sy(4)), 0x70);  // focus: label nibbles swapped

    kit_headless_push_key(KEY_ENTER);
    Result r = run();
    EXPECT_EQ(r.field, 1);
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(r.key, KEY_ENTER);
    // Tab is used up by the form itself, so the run returns with the new field but with no
    // activation and key 0.
    kit_headless_push_key(KEY_TAB);
    r = run();
    EXPECT_EQ(r.field, 2);
    EXPECT_EQ(r.activated, 0);
    EXPECT_EQ(r.key, 0);
    kit_headless_push_key(KEY_TAB);
    EXPECT_EQ(run().field, 5);
    kit_headless_push_key(KEY_TAB);
    EXPECT_EQ(run().field, 1);  // wraps
    kit_headless_push_key(KEY_SHIFT_TAB);
    EXPECT_EQ(run().field, 5);
    kit_headless_push_key(KEY_SPACE);
    r = run();
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(r.key, KEY_SPACE);
    // Button 2 covers rows 3 to 5 and columns 20 to 37, frame included. One click both moves the
    // focus there from field 5 and activates it.
    kit_headless_push_click(sx(25), sy(5));  // bottom frame line of button 2
    r = run();
    EXPECT_EQ(r.field, 2);
    EXPECT_EQ(r.activated, 1);
    // keys no field consumes come back unconsumed
    for (int k : {KEY_ESC, KEY_F10, KEY_PGDN, int{'x'}}) {
        kit_headless_push_key(k);
        r = run();
        EXPECT_EQ(r.activated, 0);
        EXPECT_EQ(r.key, k);
    }
    // a right click is Escape
    kit_headless_push_click(0, 0, KIT_MOUSE_RIGHT);
    // Screen (0, 0) lies outside the window, so the Escape does not depend on hitting a field.
    EXPECT_EQ(run().key, KEY_ESC);
}

TEST_F(FormTest, ReAddingAFieldReplacesItAndGotoFieldMovesTheFocus) {
    kit_begin_form(win, 5, 1);
    kit_add_button(4, 10, 0, "File/Desc [F4]", 1, 7, 7);
    // Same id and place as the line before. Both labels are 14 characters long, so the new one
    // covers the old one completely.
    kit_add_button(4, 10, 0, "AllFields [F4]", 1, 7, 7);
    EXPECT_EQ(text(sx(11), sy(1), 14), "AllFields [F4]");
    // The form was begun with field 1, which is not added here, so the focus is put on field 4
    // before Enter is sent.
    EXPECT_EQ(kit_goto_field(4), KIT_OK);
    kit_headless_push_key(KEY_ENTER);
    Result r = run();
    EXPECT_EQ(r.field, 4);
    EXPECT_EQ(r.activated, 1);
    // Two ways to fail with the same code: id 3 is within the form's 5 ids but was never added,
    // while id 6 is beyond them.
    EXPECT_EQ(kit_goto_field(3), KIT_ERR_FIELD);
    EXPECT_EQ(kit_add_button(6, 0, 0, "x", 0, 7, 7), KIT_ERR_FIELD);
}

TEST_F(FormTest, CheckBoxTogglesAndShowsTheOptionGlyphWhenClear) {
    kit_set_option(KIT_OPT_CHECK_BLANK, 32);
    kit_begin_form(win, 2, 1);
    kit_add_check_box(1, 15, 1, "Unzip File", 7, 0x17, 0);
    EXPECT_EQ(text(sx(15), sy(1), 14), "[ ] Unzip File");
    kit_headless_push_key(KEY_SPACE);
    Result r = run();
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(kit_field_command(1, KIT_CMD_GET_STATE, 0), 1);
    EXPECT_EQ(text(sx(15), sy(1), 3), "[√]");
    // The box takes columns 15 to 17 and the label starts at 19, so column 20 is inside the text.
    // The click clears the state that Space had set.
    kit_headless_push_click(sx(20), sy(1));  // on the label
    r = run();
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(kit_field_command(1, KIT_CMD_GET_STATE, 0), 0);
    // 0xFA is the middle dot in code page 437. The field added after the change shows it.
    kit_set_option(KIT_OPT_CHECK_BLANK, 0xFA);
    kit_add_check_box(2, 15, 2, "Other", 7, 0x17, 0);
    EXPECT_EQ(text(sx(15), sy(2), 3), "[·]");
    EXPECT_EQ(kit_set_option(99, 1), KIT_ERR_ARG);
}

TEST_F(FormTest, RadioButtonsOfAGroupExcludeEachOther) {
    kit_begin_form(win, 7, 1);
    const char* names[] = {"File Name", "Description", "File Size"};
    // The last two arguments are the group and the starting state, so only the third button of
    // group 1 starts selected.
    for (int i = 0; i < 3; ++i) kit_add_radio_button(1 + i, 40, i, names[i], 0x17, 0x17, 1, i == 2);
    kit_add_radio_button(4, 40, 4, "Assending", 0x17, 0x17, 2, 1);
    kit_add_radio_button(5, 40, 5, "Decending", 0x17, 0x17, 2, 0);
    EXPECT_EQ(kit_field_command(3, KIT_CMD_GET_STATE, 0), 1);
    EXPECT_EQ(text(sx(40), sy(2), 3), "(•)");
    kit_headless_push_key(KEY_ENTER);  // field 1 current
    Result r = run();
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(kit_field_command(1, KIT_CMD_GET_STATE, 0), 1);
    EXPECT_EQ(kit_field_command(2, KIT_CMD_GET_STATE, 0), 0);
    EXPECT_EQ(kit_field_command(3, KIT_CMD_GET_STATE, 0), 0);
    EXPECT_EQ(text(sx(40), sy(2), 3), "( )");
    // the other group is untouched, and a click there works in its group only
    kit_headless_push_click(sx(45), sy(5));
    r = run();
    EXPECT_EQ(r.field, 5);
    EXPECT_EQ(kit_field_command(4, KIT_CMD_GET_STATE, 0), 0);
    EXPECT_EQ(kit_field_command(5, KIT_CMD_GET_STATE, 0), 1);
    // Field 1 was selected by Enter earlier and must survive the click in group 2.
    EXPECT_EQ(kit_field_command(1, KIT_CMD_GET_STATE, 0), 1);
}

TEST_F(FormTest, PickListMovesTheBarAndReportsTheChosenItemFromOne) {
    const char* items[] = {"  C:\\WC\\FILES\\A\\  Area one", "  C:\\WC\\FILES\\B\\  Area two",
                           "  D:\\X\\  Area three", "  E:\\Y\\  four", "  F:\\Z\\  five"};
    // The form keeps this pointer and writes the pick through it during a later run, so the
    // variable must outlive the form.
    int item = 0;
    kit_begin_form(win, 2, 1);
    ASSERT_EQ(kit_add_list_field(1, 2, 0, 30, 5, items, 5, &item, 6, 6, 7,
                                 KIT_LIST_FRAME | KIT_LIST_CLICK_PICKS),
              KIT_OK);
    // framed: 3 item rows inside at interior rows 1..3
    EXPECT_EQ(kit_headless_char(sx(2), sy(0)), 0xDA);
    EXPECT_NE(kit_headless_row(sy(1)).find("Area one"), std::string::npos);
    kit_headless_push_key(KEY_DOWN);
    Result r = run();
    EXPECT_EQ(r.activated, 0);
    EXPECT_EQ(r.key, 0);
    // GET_ITEM and SET_ITEM count from 0, while the number written to item counts from 1. One Down
    // from the first entry therefore gives 1 here.
    EXPECT_EQ(kit_field_command(1, KIT_CMD_GET_ITEM, 0), 1);
    kit_headless_push_key(KEY_END);
    run();
    EXPECT_NE(kit_headless_row(sy(3)).find("five"), std::string::npos);  // scrolled
    EXPECT_EQ(kit_headless_attr(sx(3), sy(3)), 7);                       // the bar
    kit_headless_push_key(KEY_ENTER);
    r = run();
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(item, 5);
    // a click on the first visible row (item 2) picks it
    kit_headless_push_click(sx(5), sy(1));
    r = run();
    EXPECT_EQ(r.activated, 1);
    // After End the three visible rows hold indexes 2 to 4. The top row is index 2, reported as 3.
    EXPECT_EQ(item, 3);
    // the caller can move the bar and redraw (as before each run)
    EXPECT_EQ(kit_field_command(1, KIT_CMD_SET_ITEM, 0), KIT_OK);
    EXPECT_EQ(kit_field_command(1, KIT_CMD_REDRAW, 0), KIT_OK);
    EXPECT_NE(kit_headless_row(sy(1)).find("Area one"), std::string::npos);
    // Five items allow the indexes 0 to 4, so 9 is refused.
    EXPECT_EQ(kit_field_command(1, KIT_CMD_SET_ITEM, 9), KIT_ERR_ARG);
}

TEST_F(FormTest, InputFieldEditsInPlaceWithinItsWidthAndAllowedCharacters) {
    char buf[8];
    // Copies exactly 8 bytes: two characters, the terminator and five guard bytes. The literal's
    // own terminator is left out because it would not fit.
    std::memcpy(buf, "7 \0ZZZZZ", 8);  // a rating field of width 2, then a canary
    char path[46];
    std::memset(path, ' ', 45);
    path[45] = 0;
    // Only three bytes are copied, without a terminator, so the blanks behind them stay part of
    // the 45-character text.
    std::memcpy(path, "C:\\", 3);
    kit_begin_form(win, 2, 1);
    kit_add_input_field(1, 36, 0, "", 0x17, 0, 0, 0, " 0123456789", buf, 2);
    kit_add_input_field(2, 15, 2, "Path:", 0x17, 0, 0, 0, "", path, 45);
    // typing over: "9" replaces the 7, then " " the blank; more typing stays
    // on the last cell and never writes the terminator or past it
    kit_headless_push_text("9x12345");
    for (int i = 0; i < 7; ++i) run();
    // The 9 goes into the first cell, x is refused, and 1 to 5 each land in the second cell, so
    // the 5 is left.
    EXPECT_EQ(std::string(buf, 2), "95");
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(std::string(buf + 3, 5), "ZZZZZ");
    EXPECT_EQ(kit_headless_beeps(), 1);  // the x
    EXPECT_EQ(text(sx(36), sy(0), 2), "95");
    // Enter activates the input field with key 13
    kit_headless_push_key(KEY_ENTER);
    Result r = run();
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(r.key, KEY_ENTER);

    kit_goto_field(2);
    // the field stands one blank after its prompt
    EXPECT_EQ(text(sx(15), sy(2), 9), "Path: C:\\");
    int cc = 0, cr = 0;
    EXPECT_TRUE(kit_headless_cursor(&cc, &cr));
    // The prompt takes columns 15 to 19 and the blank column 20, so the field begins at 21. The
    // cursor is there straight after kit_goto_field, with no run in between.
    EXPECT_EQ(cc, sx(21));
    // The text "C:\" fills cells 0 to 2, so typing goes on at cell 3 instead of at the end of the
    // 45 cells.
    kit_headless_push_key(KEY_END);  // after the last non-blank
    kit_headless_push_text("GAMES");
    kit_headless_push_key(KEY_HOME);
    kit_headless_push_key(KEY_DEL);  // drop "C"
    kit_headless_push_key(KEY_INS);  // insert mode
    kit_headless_push_text("D");     // "D:\GAMES"
    kit_headless_push_key(KEY_END);
    kit_headless_push_key(KEY_BACKSPACE);  // "D:\GAME"
    kit_headless_push_key(KEY_LEFT);
    kit_headless_push_key(KEY_RIGHT);
    while (kit_headless_pending() > 0) run();
    EXPECT_EQ(std::string(path, 8), "D:\\GAME ");
    // Deleting shortens the visible text but not the string: blanks refill the end, so the length
    // stays 45.
    EXPECT_EQ(std::strlen(path), 45u);
    // keys an input field does not edit are reported
    kit_headless_push_key(KEY_UP);
    EXPECT_EQ(run().key, KEY_UP);
}

TEST_F(FormTest, InputFieldNeverWritesPastAShorterBuffer) {
    char small[6] = "abc";  // 3 characters, the caller claims 40
    // The initializer fills the array with zeros, so the terminator is at index 3 and this guard
    // stands right behind it. The edit has to stop at the text's own length, not at the claimed
    // 40.
    small[4] = 'Q';
    kit_begin_form(win, 1, 1);
    kit_add_input_field(1, 0, 0, "", 7, 0, 0, 0, nullptr, small, 40);
    kit_headless_push_key(KEY_INS);
    kit_headless_push_text("xyzxyzxyz");
    while (kit_headless_pending() > 0) run();
    EXPECT_EQ(std::string(small), "xyz");
    EXPECT_EQ(small[4], 'Q');
}

TEST_F(FormTest, HotAreaReportsClicksAsRowAndColumnKeysAndConsumesNoKey) {
    kit_begin_form(win, 2, 1);
    // The area covers columns 3 to 57, since 3 + 55 - 1 = 57. That is why the clicks below use 57
    // as the last hit and 2 as the first miss.
    kit_add_hot_area(1, 3, 1, 55, 15);
    kit_add_button(2, 10, 0, "b", 0, 7, 7);
    kit_headless_push_click(sx(57), sy(1));  // interior (57, 1): the last column
    Result r = run();
    EXPECT_EQ(r.field, 1);
    EXPECT_EQ(r.activated, 0);
    // Checked with ASSERT because the row and column can only be taken from a key that is a click.
    ASSERT_TRUE(kit_is_click(r.key));
    EXPECT_EQ(kit_click_row(r.key), 1);
    EXPECT_EQ(kit_click_column(r.key), 57);
    kit_headless_push_click(sx(2), sy(1));  // just outside: nothing
    r = run();
    EXPECT_EQ(r.key, 0);
    for (int k : {KEY_ENTER, KEY_SPACE, KEY_DOWN, KEY_HOME}) {
        kit_headless_push_key(k);
        r = run();
        EXPECT_EQ(r.field, 1);
        EXPECT_EQ(r.activated, 0);
        EXPECT_EQ(r.key, k);
        EXPECT_FALSE(kit_is_click(r.key));
    }
}

TEST_F(FormTest, SaveAndRestoreFormAroundADialogForm) {
    // Starts on field 2, so the Enter after the restore also shows that the focus came back and
    // not just the fields.
    kit_begin_form(win, 3, 2);
    kit_add_button(1, 0, 0, "one", 0, 7, 7);
    kit_add_button(2, 10, 0, "two", 0, 7, 7);
    char form_save[16];
    ASSERT_EQ(kit_save_form(form_save), KIT_OK);
    int field = 0, act = 0, key = 0;
    // Saving also detaches the form. Until another is begun or this one is restored, there is no
    // current form to run.
    EXPECT_EQ(kit_run_form(&field, &act, &key), KIT_ERR_NO_FORM);
    int dlg = 0;
    kit_open_window(20, 10, 60, 15, 2, 0x17, nullptr, &dlg);
    kit_begin_form(dlg, 1, 1);
    kit_add_button(1, 1, 1, "dialog", 0, 7, 7);
    kit_headless_push_key(KEY_ENTER);
    Result r = run();
    EXPECT_EQ(r.field, 1);
    // The dialog's form is ended and its window closed before the saved form is made current
    // again.
    kit_end_form();
    kit_close_window(dlg);
    ASSERT_EQ(kit_restore_form(form_save), KIT_OK);
    kit_headless_push_key(KEY_ENTER);
    r = run();
    EXPECT_EQ(r.field, 2);
    EXPECT_EQ(r.activated, 1);
    EXPECT_EQ(kit_restore_form(form_save), KIT_ERR_ARG);  // restored once only
    EXPECT_EQ(kit_end_form(), KIT_OK);
    EXPECT_EQ(kit_end_form(), KIT_ERR_NO_FORM);
}

using EditLineTest = KitTest;

TEST_F(EditLineTest, EditsAtTheWindowCursorNeverPastTheBuffer) {
    int w = 0;
    char save[8];
    kit_open_window_saved(9, 7, 71, 11, 0x32, 0x17, " WildCat Directory ", save, &w);
    char location[31 + 4];
    std::memset(location, ' ', 30);
    std::memcpy(location, "C:\\", 3);
    location[30] = 0;
    // Four bytes, so the guard includes its own terminator and can be compared as a string later.
    std::memcpy(location + 31, "###", 4);  // canary behind the terminator
    kit_set_cursor(w, 22, 0);
    kit_set_window_attr(w, 7);
    kit_headless_push_text("WC");
    // Editing starts at offset 3 of 30, which leaves 27 cells: WC and 25 of the z's fit, the rest
    // must not move the terminator.
    for (int i = 0; i < 40; ++i) kit_headless_push_key('z');  // far beyond 30
    kit_headless_push_key(KEY_ENTER);
    int key = 0, state = 1;
    // The length passed is 33 although the text has 30 characters, so the limit has to come from
    // the text itself.
    ASSERT_EQ(kit_edit_line(w, location, 3, 33, 0x4000, "", &key, &state), KIT_OK);
    EXPECT_EQ(key, KEY_ENTER);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(std::string(location, 5), "C:\\WC");
    EXPECT_EQ(location[29], 'z');
    EXPECT_EQ(location[30], 0);
    EXPECT_STREQ(location + 31, "###");
    // drawn at interior (22, 0) of the window in attribute 7
    EXPECT_EQ(text(9 + 22, 7, 5), "C:\\WC");
    EXPECT_EQ(kit_headless_attr(9 + 22, 7), 7);

    // with the exit-keys flag, Tab ends the edit; Escape always does
    kit_headless_push_key(KEY_TAB);
    // The edit leaves state at 0, so it is set back to 1 before each further call.
    state = 1;
    kit_edit_line(w, location, 0, 33, KIT_EDIT_EXIT_KEYS, "", &key, &state);
    EXPECT_EQ(key, KEY_TAB);
    // Without the flag Tab must not end the edit. If it did, key would come back as KEY_TAB and
    // the Escape would stay in the queue.
    kit_headless_push_key(KEY_TAB);
    kit_headless_push_key(KEY_ESC);
    state = 1;
    kit_edit_line(w, location, 0, 33, 0, "", &key, &state);
    EXPECT_EQ(key, KEY_ESC);
}

}  // namespace
