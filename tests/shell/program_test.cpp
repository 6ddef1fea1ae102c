// The program as a person runs it: start-up checks, the title screen, the
// main menu loop, the Information cycle, Shell To Dos and the normal end.
#include <cstring>
#include <fstream>
#include <sstream>

#include "catalog/catalog.h"
#include "program_fixture.h"

namespace {

constexpr const char* MISSING_CATALOGUE =
    "Can't find INSTALL\\FILES.DAT\nCheck to be sure the CD-ROM is the default drive.\n";

// ------------------------------------------------------------------ start-up

TEST_F(ProgramTest, MissingCatalogueExits99BeforeTheScreenIsTouched) {
    std::filesystem::remove(disc / "install" / "files.dat");
    kit_headless_push_key(KEY_ESC);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"/t"}), 99);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), MISSING_CATALOGUE);
    EXPECT_EQ(kit_headless_pending(), 1);  // the kit never ran
    EXPECT_FALSE(host_get_verify());

    // A directory of that name is no catalogue either.
    std::filesystem::create_directories(disc / "install" / "files.dat");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({}), 99);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), MISSING_CATALOGUE);
}

TEST_F(ProgramTest, InvalidSwitchShowsTheUsageScreen) {
    kit_headless_push_key(KEY_ESC);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"/t", "/x", "/e:"}), 99);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), usage_text("bmc"));
    EXPECT_EQ(kit_headless_pending(), 1);
}

TEST_F(ProgramTest, AlteredNoticeLineFailsTheIntegrityCheck) {
    const char saved = notice_line[5];
    notice_line[5] = static_cast<char>(saved ^ 1);
    kit_headless_push_key(KEY_ESC);
    testing::internal::CaptureStdout();
    const int rc = run({});
    const std::string out = testing::internal::GetCapturedStdout();
    notice_line[5] = saved;
    EXPECT_EQ(rc, 99);
    EXPECT_EQ(out, "install.exe is corrupted.\n");
    EXPECT_EQ(kit_headless_pending(), 1);  // no title screen, no menu
    EXPECT_FALSE(host_get_verify());
}

TEST_F(ProgramTest, SettingsFromSwitchesAndDisplay) {
    struct Case {
        std::vector<std::string> args;
        int colour_terminal;
        int colour_attributes;
        char cdrom;
        char temp_drive;
    };
    const Case cases[] = {
        {{}, 1, 1, 'D', 'C'},             // the current drive is the disc
        {{"-m", "/e:"}, 1, 0, 'D', 'e'},  // monochrome by switch
        {{"/Sg", "/F"}, 1, 1, 'G', 'C'},
        {{}, 0, 0, 'D', 'C'},  // a terminal without colours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        reset_program_state();
        kit_headless_select();
        kit_headless_set_colour(c.colour_terminal);
        kit_headless_push_key(KEY_ENTER);  // the notice
        kit_headless_push_key(KEY_ESC);    // quits at once
        EXPECT_EQ(run(c.args), 0);
        EXPECT_EQ(kit_headless_pending(), 0);
        EXPECT_EQ(program_screen().settings.text_mode, 1);
        EXPECT_EQ(program_screen().settings.colour_attributes, c.colour_attributes);
        EXPECT_EQ(program_screen().settings.cdrom_drive, c.cdrom);
        EXPECT_EQ(program_screen().settings.catalog_copy_path[0], c.temp_drive);
        EXPECT_EQ(program_screen().settings.mouse_status, -1);
    }
}

TEST(VideoSetting, NamesStandForBackends) {
    EXPECT_EQ(kit_video_by_name("headless"), KIT_VIDEO_HEADLESS);
    EXPECT_EQ(kit_video_by_name("vga"), KIT_VIDEO_VGA);
    EXPECT_EQ(kit_video_by_name("ega"), KIT_VIDEO_EGA);
    EXPECT_EQ(kit_video_by_name("cga"), KIT_VIDEO_CGA);
    EXPECT_EQ(kit_video_by_name("mono"), KIT_VIDEO_MONO);
    for (const char* other : {"terminal", "", "HEADLESS", "VGA", "CGA", "monochrome"})
        EXPECT_EQ(kit_video_by_name(other), KIT_VIDEO_TERMINAL) << other;
    EXPECT_EQ(kit_video_by_name(nullptr), KIT_VIDEO_TERMINAL);
}

TEST_F(ProgramTest, TheProgramReadsBmcVideoOnceAndPassesItToTheKit) {
    // The kit is told to use the terminal; the program's setting overrides
    // that (a terminal cannot start here, so the run would end with 99).
    kit_headless_push_key(KEY_ENTER);  // notice
    kit_headless_push_key(KEY_ESC);
    kit_select_video(KIT_VIDEO_TERMINAL);
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(program_screen().settings.video_chosen);
    EXPECT_EQ(program_screen().settings.video, KIT_VIDEO_HEADLESS);
    EXPECT_EQ(kit_selected_video(), KIT_VIDEO_HEADLESS);
    EXPECT_EQ(kit_headless_pending(), 0);
}

// -------------------------------------------------------------- title screen

class TitleScreen : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_EQ(kit_init(), KIT_OK);
        program_screen().settings.mouse_status = kit_reset_mouse();
        program_screen().settings.text_mode = 1;
    }
};

std::string row_text(int row, int col, int len) {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(kit_headless_char(c, row));
    return s;
}

TEST_F(TitleScreen, TitleBoxNoticeLineAndTheNoticeOnce) {
    kit_headless_push_key(KEY_ENTER);  // the notice's OK
    draw_text_title(program_screen(), 1);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(program_screen().intro_shown, 1);
    // The title box (25,2)-(55,5): "ORV" and the subtitle centred in it.
    int col = 0, row = 0;
    ASSERT_TRUE(kit_headless_find("ORV", &col, &row));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(kit_headless_attr(col, row), 0x4F);
    ASSERT_TRUE(kit_headless_find("The Lantern BBS (tm)", &col, &row));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 29);
    // The status line: the notice line at column 1, the memory gauge at 73.
    EXPECT_EQ(row_text(24, 1, static_cast<int>(std::strlen(notice_line))), notice_line);
    EXPECT_EQ(kit_headless_attr(1, 24), 0x17);
    EXPECT_EQ(row_text(24, 73, 1), "(");
    // The notice box is wiped: rows 8..23 are the pattern again.
    for (int r = 8; r <= 23; ++r) {
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(kit_headless_char(c, r), 0xB1) << c << "," << r;
            ASSERT_EQ(kit_headless_attr(c, r), 0x01) << c << "," << r;
        }
    }
    kit_release_window(program_screen().title_window);

    // The next drawing shows no notice: the key stays for the menu.
    kit_headless_push_key('x');
    draw_text_title(program_screen(), 0);
    EXPECT_EQ(kit_headless_pending(), 1);
}

TEST_F(TitleScreen, MonochromeStatusLineIsOnePanel) {
    // /m (or a terminal without colours): the status line's blanks and its
    // texts share one background.
    program_screen().settings.colour_attributes = 0;
    kit_headless_push_key(KEY_ENTER);
    draw_text_title(program_screen(), 1);
    const int panel = kit_headless_attr(0, 24) & 0xF0;
    for (int c = 0; c < 80; ++c) EXPECT_EQ(kit_headless_attr(c, 24) & 0xF0, panel) << c;
    EXPECT_NE(kit_headless_attr(1, 24) & 0x0F, panel >> 4) << "text readable on the panel";
    kit_set_monochrome(0);
    program_screen().settings.colour_attributes = 1;
}

TEST_F(TitleScreen, NoticeBoxFollowsTheLongestLine) {
    kit_open_window(1, 1, 80, 25, 0, 0x4E, nullptr, &program_screen().background_window);
    kit_headless_push_key(KEY_ENTER);
    show_notice(program_screen(), 0x47);
    // Longest line 61: L + 4 = 65 columns, x1 = (78 - 61) / 2 = 8, so the
    // box spans columns 8..72 (1-based), rows 9..22.
    EXPECT_EQ(kit_headless_char(7, 8), 0xC9);  // double-line corners
    EXPECT_EQ(kit_headless_char(71, 8), 0xBB);
    EXPECT_EQ(kit_headless_char(7, 21), 0xC8);
    EXPECT_EQ(kit_headless_char(71, 21), 0xBC);
    int col = 0, row = 0;
    ASSERT_TRUE(kit_headless_find("the latest virus detection software", &col, &row));
    EXPECT_EQ(row, 9 + 6);
    EXPECT_EQ(col, 9);
    ASSERT_TRUE(kit_headless_find("insure no commerical", &col, &row));
    EXPECT_EQ(row, 9 + 4);
    // The button on the last interior row, at interior column 61 / 2 - 2 = 28.
    EXPECT_EQ(row_text(20, 36, 6), "  OK  ");
    EXPECT_EQ(kit_headless_attr(36, 20), 0x70);
}

// --------------------------------------------------------------- main menu

class MainMenu : public TitleScreen {
  protected:
    void SetUp() override {
        TitleScreen::SetUp();
        program_screen().intro_shown = 1;
        draw_text_title(program_screen(), 1);
    }
};

TEST_F(MainMenu, EscapeOrARightClickQuitsAtOnce) {
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(main_menu(program_screen(), 1), MENU_QUIT);
    kit_release_window(program_screen().title_window);
    draw_text_title(program_screen(), 0);
    kit_headless_push_click(5, 5, KIT_MOUSE_RIGHT);
    EXPECT_EQ(main_menu(program_screen(), 1), MENU_QUIT);
    EXPECT_EQ(kit_headless_pending(), 0);
}

TEST_F(MainMenu, InformationReopenCycle) {
    // Read "How to use this program".
    kit_headless_push_key(KEY_ENTER);  // Information
    kit_headless_push_key(KEY_END);    // its last item
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);  // leave the viewer
    EXPECT_EQ(main_menu(program_screen(), 1), MENU_INFORMATION);
    EXPECT_EQ(program_screen().reopen_information, 1);
    EXPECT_EQ(program_screen().information_choice, 7);
    EXPECT_TRUE(kit_headless_find("INSTALLATION"));
    kit_release_window(program_screen().title_window);

    // Escape in the main menu now opens the Information menu with its bar on
    // item 7: Enter shows that document again.
    draw_text_title(program_screen(), 0);
    EXPECT_FALSE(kit_headless_find("INSTALLATION"));
    kit_headless_push_key(KEY_ESC);
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(main_menu(program_screen(), 1), MENU_INFORMATION);
    EXPECT_TRUE(kit_headless_find("INSTALLATION"));
    kit_release_window(program_screen().title_window);

    // Escape there returns to the main menu, where Escape quits.
    draw_text_title(program_screen(), 0);
    kit_headless_push_key(KEY_ESC);  // main menu: into the Information menu
    kit_headless_push_key(KEY_ESC);  // Information menu: back
    kit_headless_push_key(KEY_ESC);  // main menu: quit
    EXPECT_EQ(main_menu(program_screen(), 1), MENU_QUIT);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(program_screen().reopen_information, 0);
}

// ----------------------------------------------------------- whole program

TEST_F(ProgramTest, EscapeQuitsWithZeroAndDeletesTheWorkingCopy) {
    // The catalogue was opened during the run (its working copy C:\FILES.DAT
    // in the run's own directory on drive C, as the program names it).
    ASSERT_EQ(kit_init(), KIT_OK);
    ASSERT_EQ(host_run_file("C:\\FILES.DAT"), 0);
    ASSERT_EQ(cat_open_catalog(program_screen(), program_catalog()), 0);
    std::filesystem::path copy;
    for (const auto& e : std::filesystem::directory_iterator(cdrive))
        if (e.path().filename().string().rfind(".bmc-run-", 0) == 0) copy = e.path() / "FILES.DAT";
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(cdrive / "FILES.DAT"));
    kit_headless_select();
    kit_headless_push_key(KEY_ENTER);  // notice
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(run({}), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(cat_is_open(program_catalog()));
    EXPECT_FALSE(host_get_verify());  // the verify state found at start

    // A copy this run never opened is not this run's to delete.
    write(cdrive / "FILES.DAT", "older run");
    reset_program_state();
    kit_headless_select();
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);
    host_set_verify(true);
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(std::filesystem::exists(cdrive / "FILES.DAT"));
    EXPECT_TRUE(host_get_verify());
}

TEST_F(ProgramTest, InformationCycleThroughTheWholeProgram) {
    kit_headless_push_key(KEY_ENTER);  // notice
    kit_headless_push_key('I');        // Information
    kit_headless_push_key('H');        // How to use this program
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_ESC);  // viewer
    kit_headless_push_key(KEY_ESC);  // main menu: Information menu again
    kit_headless_push_key(KEY_ESC);  // Information menu: back to the main menu
    kit_headless_push_key(KEY_ESC);  // quit
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(program_screen().information_choice, 7);
}

// Puts the SHELL setting back as it was when the test ends.
struct ScopedShell {
    ScopedShell() : had(std::getenv("SHELL") != nullptr), value(had ? std::getenv("SHELL") : "") {}
    ~ScopedShell() {
        if (had)
            setenv("SHELL", value.c_str(), 1);
        else
            unsetenv("SHELL");
    }
    bool had;
    std::string value;
};

TEST_F(ProgramTest, ShellToDosRunsTheInterpreterAndComesBackOnIt) {
    // A stand-in interpreter that notes where it ran and exits at once.
    const std::filesystem::path marker = root / "shell.log";
    const std::filesystem::path stub = root / "stub-shell";
    write(stub, "#!/bin/sh\npwd >> '" + marker.string() + "'\nexit 0\n");
    ::chmod(stub.c_str(), 0755);
    const ScopedShell shell_setting;
    setenv("SHELL", stub.c_str(), 1);
    // Without a mouse: the kit, restarted after the shell, forgets any key it
    // had read ahead while looking at the mouse buttons.
    kit_headless_set_mouse(0);

    kit_headless_push_key(KEY_ENTER);  // notice
    kit_headless_push_key('h');        // Shell To Dos
    kit_headless_push_key(KEY_ENTER);  // back on the title screen: the bar is on Shell To Dos
    kit_headless_push_key(KEY_ESC);
    testing::internal::CaptureStdout();
    const int rc = run({});
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(out, "\nTo return to ORV, type 'exit'.\n\nTo return to ORV, type 'exit'.\n");
    // Twice, in the current directory of the current drive (the disc's
    // root); no notice the second time (it would have taken the Enter).
    std::ifstream in(marker);
    std::stringstream lines;
    lines << in.rdbuf();
    const std::string where = std::filesystem::canonical(disc).string();
    EXPECT_EQ(lines.str(), where + "\n" + where + "\n");
}

TEST_F(ProgramTest, ShellThatCannotStartIsReported) {
    const ScopedShell shell_setting;
    setenv("SHELL", (root / "no-such-shell").c_str(), 1);
    kit_headless_set_mouse(0);
    far_set_budget(2000);              // no room for the box: its text goes to standard output
    kit_headless_push_key(KEY_ENTER);  // notice
    kit_headless_push_key('h');
    kit_headless_push_key(KEY_ESC);
    testing::internal::CaptureStdout();
    const int rc = run({});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "\nTo return to ORV, type 'exit'.\nError 2 starting the command interpreter\n");
    EXPECT_EQ(kit_headless_pending(), 0);
}

}  // namespace
