// Shadows in graphics mode are made of what the screen shows under them:
// the Wildcat location window's shadow over the title tiles looks the same
// whichever screen was left before it (the cells under the tiles still hold
// that screen's text, which a shadow drawn from cells would show).
#include <string>
#include <vector>

#include "program_fixture.h"
#include "sample_disc.h"

namespace {

// The picture (above the status rows) when the Wildcat location window was
// first waited on.
std::vector<uint8_t> wildcat;
void take_wildcat() {
    if (!wildcat.empty() || kit_headless_dump().find("WildCat Directory") == std::string::npos) return;
    for (int y = 0; y < 440; ++y)
        for (int x = 0; x < 640; ++x) wildcat.push_back(static_cast<uint8_t>(kit_headless_pixel(x, y)));
}

class GraphicsShadow : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
        host_set_drive('D', BMC_DISC_DIR);
        host_set_current_drive(4);
    }
    // The Wildcat window's picture after `keys` (from the main menu).
    std::vector<uint8_t> wildcat_after(const std::vector<int>& keys) {
        reset_program_state();
        kit_headless_select();
        kit_headless_set_adapter(KIT_ADAPTER_VGA);
        kit_init();
        wildcat.clear();
        kit_headless_set_wait_hook(take_wildcat);
        kit_headless_push_key(KEY_ENTER);  // the notice
        for (int k : keys) kit_headless_push_key(k);
        kit_headless_push_key('W');
        EXPECT_EQ(run({}), 0);
        EXPECT_EQ(kit_headless_pending(), 0);
        kit_headless_set_wait_hook(nullptr);
        kit_restore_video(3);
        return wildcat;
    }
};

TEST_F(GraphicsShadow, TheShadowOverTheTilesShowsTheTilesWhateverScreenWasLeftBefore) {
    const std::vector<uint8_t> first = wildcat_after({});
    ASSERT_FALSE(first.empty()) << "no Wildcat window";
    // the shadow is there: dark grey and black only, right of and below the window
    int shadow = 0;
    for (uint8_t p : first) shadow += p == 8;
    EXPECT_GT(shadow, 100);
    const struct {
        const char* before;
        std::vector<int> keys;
    } cases[] = {
        {"the registration form", {'R', KEY_ESC}},
        {"the browser", {'S', KEY_F10, KEY_ESC}},
        {"a document", {'I', KEY_ENTER, KEY_ESC, KEY_ESC, 'W', KEY_ESC}},
        {"the File Listings options", {'F', KEY_ESC}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> after = wildcat_after(c.keys);
        ASSERT_EQ(after.size(), first.size()) << c.before;
        int differ = 0;
        for (size_t i = 0; i < after.size(); ++i) differ += after[i] != first[i];
        EXPECT_EQ(differ, 0) << "after " << c.before;
    }
}

}  // namespace
