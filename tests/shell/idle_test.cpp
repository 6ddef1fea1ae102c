// Every screen of the program at rest: left alone for ten seconds, it waits
// for input without waking once (the headless kit's fake clock lets ten
// seconds pass at once; a screen that polls or waits for a time while
// nothing happens wakes inside them, and each wake-up counts); and the
// window's close button there ends the program as Quit To Dos does.
#include <filesystem>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "sample_disc.h"

namespace {

namespace fs = std::filesystem;

struct Screen {
    const char* name;
    std::vector<int> keys;  // from the notice to the screen
    const char* shows;      // a text the screen shows while it rests
};

// The screen as the program showed it when it began to rest: at the wait
// that found the idle period (the script's last entry) next.
std::string resting;
void note_resting() {
    if (kit_headless_pending() == 1 && resting.empty()) resting = kit_headless_dump();
}

// The keys that lead to each screen (the main menu's hot letters; the
// browser's first file cannot be marked, the second is); the Escapes that
// leave them come from the empty script.
const std::vector<Screen> SCREENS = {
    {"main menu", {KEY_ENTER}, "Main Menu"},
    {"Information menu", {KEY_ENTER, 'I'}, "CD-ROMS"},
    {"document viewer", {KEY_ENTER, 'I', KEY_ENTER}, "ABOUT THIS CD-ROM"},
    {"File Listings options", {KEY_ENTER, 'F'}, "Print Files"},
    {"Search & Copy options", {KEY_ENTER, 'S'}, "Select Files"},
    {"browser", {KEY_ENTER, 'S', KEY_F10}, "File/Desc [F4]"},
    {"copy dialog", {KEY_ENTER, 'S', KEY_F10, KEY_DOWN, KEY_ENTER, KEY_F10}, "Copy Selected Files"},
    {"copy dialog's help", {KEY_ENTER, 'S', KEY_F10, KEY_DOWN, KEY_ENTER, KEY_F10, KEY_F1}, "COPY FILES HELP"},
    {"registration form", {KEY_ENTER, 'R'}, "Registration Form"},
    {"Wildcat Install", {KEY_ENTER, 'W'}, "WildCat Directory"},
};

class ScreensAtRest : public ProgramTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
        host_set_drive('D', BMC_DISC_DIR);
        host_set_current_drive(4);
        kit_headless_select();
        kit_headless_set_adapter(GetParam());
        kit_init();
    }
};

TEST_P(ScreensAtRest, EveryScreenSleepsUntilInputComes) {
    for (const Screen& s : SCREENS) {
        reset_program_state();
        kit_headless_select();
        kit_headless_set_adapter(GetParam());
        kit_init();
        for (int key : s.keys) kit_headless_push_key(key);
        // A pointer move first: what the last key sets off (the OK button's
        // pressed face shows for a moment) happens before the user rests.
        kit_headless_push_mouse_move(0, 0);
        kit_headless_push_idle(10000);
        resting.clear();
        kit_headless_set_wait_hook(note_resting);
        EXPECT_EQ(run(GetParam() ? std::vector<std::string>{} : std::vector<std::string>{"/t"}), 0)
            << s.name;
        EXPECT_EQ(kit_headless_idle_clock_ms(), 10000) << s.name << ": the ten seconds passed";
        EXPECT_EQ(kit_headless_wakeups(), 0) << s.name;
        EXPECT_NE(resting.find(s.shows), std::string::npos) << s.name << ":\n" << resting;
        kit_headless_set_wait_hook(nullptr);
        kit_restore_video(3);
    }
}

// The close button on each screen: the program ends with 0 at once, reading
// nothing more (the keys after it would open other screens), and deletes
// the catalogue's working copy as at Quit To Dos.
TEST_P(ScreensAtRest, TheCloseButtonOnEveryScreenEndsTheProgram) {
    const std::vector<int> after = {'I', KEY_ENTER, 'R', KEY_ENTER, 'S', KEY_F10};
    for (const Screen& s : SCREENS) {
        reset_program_state();
        kit_headless_select();
        kit_headless_set_adapter(GetParam());
        kit_init();
        for (int key : s.keys) kit_headless_push_key(key);
        kit_headless_push_close();
        for (int key : after) kit_headless_push_key(key);
        EXPECT_EQ(run(GetParam() ? std::vector<std::string>{} : std::vector<std::string>{"/t"}), 0)
            << s.name;
        EXPECT_EQ(kit_headless_pending(), static_cast<int>(after.size())) << s.name;
        for (const auto& e : fs::recursive_directory_iterator(cdrive))
            EXPECT_NE(e.path().filename(), "FILES.DAT") << s.name << ": the catalogue's working copy";
        kit_restore_video(3);
    }
}

INSTANTIATE_TEST_SUITE_P(TextAndGraphics, ScreensAtRest, ::testing::Values(0, KIT_ADAPTER_VGA),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param ? std::string("Graphics") : std::string("Text");
                         });

}  // namespace
