// bmc with BMC_VIDEO=vga in a real window on an X server of its own (Xvfb):
// the title screen and the main menu are drawn, the menu answers a key and
// a click, Escape quits with exit code 0. Keys and clicks go through
// xdotool; the pictures are the program's own screenshots (SIGUSR1).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "kit/kit_headless.h"
#include "run_command.h"
#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"
#include "wildcat_install.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool on_path(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Starts a program with settings `env` ("NAME=value") in place of the
// test's own of those names (a DISPLAY of the test's environment must never
// win over the test's X server), in `dir`, with out_fd as its descriptor 3
// and err_fd as its standard error (-1: the test's).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const char* dir = nullptr, int out_fd = -1, int err_fd = -1) {
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (char** p = environ; *p; ++p) {
        const std::string entry = *p;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& s : e) replaced = replaced || s.rfind(name, 0) == 0;
        if (!replaced) envp.push_back(*p);
    }
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (dir && chdir(dir) != 0) _exit(127);
        if (out_fd >= 0) {
            dup2(out_fd, 3);
        }
        if (err_fd >= 0) dup2(err_fd, 2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Every wait of these tests has this bound: what it waits for comes in a
// second or two, but the sanitizer build beside six engineers' builds may be
// slow; the bound only ever matters when something is wrong.
constexpr auto WAIT = 60s;

// The X server's screen: a size of its own, which tells it from another.
constexpr const char* SCREEN = "1032x776x24";
constexpr const char* SCREEN_SIZE = "1032 776";

class WindowSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed (packages xvfb, xdotool)";
        ASSERT_FALSE(made.path().empty());
        dir = made.path().string();
        // An X server of the test's own, on a display number picked at random
        // from a range no desktop uses (a server that finds its number taken
        // ends, and another is tried): left to find a free number itself, an
        // X server starting beside others (the other tests', six engineers')
        // may take over another's socket on the way. It tells through a pipe
        // (-displayfd) when it takes clients, and it never resets when its
        // last client goes (-noreset), which would drop a client connecting
        // at that moment; a display counts as ours only when it answers with
        // our screen's size.
        std::srand(static_cast<unsigned>(getpid() ^ time(nullptr)));
        for (int attempt = 0; attempt < 10 && display.empty(); ++attempt) {
            const std::string number = std::to_string(1000 + std::rand() % 58000);
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            xvfb = spawn({"Xvfb", ":" + number, "-displayfd", "3", "-noreset", "-screen", "0", SCREEN,
                          "-nolisten", "tcp"},
                         {}, nullptr, fds[1]);
            close(fds[1]);
            std::string told;
            char c;
            while (read(fds[0], &c, 1) == 1 && c != '\n') told += c;
            close(fds[0]);
            display = ":" + number;
            if (told != number || xdotool("getdisplaygeometry") != 0 ||
                xdo_output.rfind(SCREEN_SIZE, 0) != 0) {
                kill(xvfb, SIGTERM);
                waitpid(xvfb, nullptr, 0);
                xvfb = -1;
                display.clear();
            }
        }
        ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << xdo_output;
    }
    void TearDown() override {
        if (x_connection) XCloseDisplay(x_connection);
        if (bmc > 0 && waitpid(bmc, nullptr, WNOHANG) == 0) {
            kill(bmc, SIGTERM);
            waitpid(bmc, nullptr, 0);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }
    // Starts bmc in its window; what it writes to standard error goes to
    // the file err_file.
    void start_bmc(const std::vector<std::string>& args = {}, const char* disc = BMC_DISC_DIR) {
        std::vector<std::string> argv = {BMC_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        fs::create_directories(dir + "/C");
        err_file = dir + "/stderr.txt";
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bmc = spawn(argv,
                    {"DISPLAY=" + display, "BMC_VIDEO=vga", "BMC_SCREENSHOT_DIR=" + dir,
                     "XDG_DATA_HOME=" + dir, "SDL_AUDIODRIVER=dummy", "BMC_DRIVES=C=" + dir + "/C",
                     // The X and D-Bus libraries under SDL keep allocations
                     // to the end (some in libraries unloaded by then, so no
                     // suppression can name them): the sanitizer build checks
                     // the program's own leaks in the headless tests.
                     "LSAN_OPTIONS=detect_leaks=0"},
                    disc, -1, err);
        if (err >= 0) close(err);
        ASSERT_GT(bmc, 0);
        ASSERT_TRUE(attach()) << "no window came up: " << xdo_output;
    }
    // Runs xdotool on the test's display: its exit status; what it printed
    // (standard output and error) in xdo_output.
    int xdotool(const std::string& args) {
        return run_command("DISPLAY=" + display + " xdotool " + args, &xdo_output);
    }
    // Waits for the program's window to be mapped (shown on the screen) and
    // gives it the keyboard focus, as a user's click on it would: the keys
    // that follow go to the window that has the focus (XTEST, as from a
    // keyboard), so none can be sent to a window that is not there yet or
    // any more. True when window holds its id and the focus is on it.
    bool attach() {
        window.clear();
        const auto until = std::chrono::steady_clock::now() + WAIT;
        while (std::chrono::steady_clock::now() < until) {
            if (window.empty()) {
                if (xdotool("search --onlyvisible --name '^bmc$'") == 0 && !xdo_output.empty())
                    window = xdo_output.substr(0, xdo_output.find('\n'));
            } else {
                (void)xdotool("windowfocus " + window);
                if (xdotool("getwindowfocus") == 0 &&
                    xdo_output.substr(0, xdo_output.find('\n')) == window)
                    return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Keys, clicks and pointer moves, as from the keyboard and the mouse.
    void xdo(const std::string& what) {
        ASSERT_EQ(xdotool(what), 0) << what << ": " << xdo_output;
    }
    void key(const std::string& keys) {
        xdo("key " + keys);
    }
    // A key that closes the window (quit, Shell To Dos). The window may be
    // gone before its release is sent: the test looks at what the program
    // does, not at what xdotool says.
    void closing_key(const std::string& k) {
        (void)xdotool("key " + k);
    }
    // Asks the program for a picture (SIGUSR1, or with by_key the F12 key)
    // and reads it. The program writes a picture under another name and
    // renames it when whole: a new .png file is a whole picture.
    std::vector<uint8_t> shot() {
        std::set<std::string> before;
        for (const auto& f : pictures()) before.insert(f);
        if (by_key)
            key("F12");
        else
            kill(bmc, SIGUSR1);
        const auto until = std::chrono::steady_clock::now() + WAIT;
        std::vector<uint8_t> px;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& f : pictures()) {
                if (before.count(f)) continue;
                std::ifstream in(f, std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                int w = 0, h = 0;
                if (kit_png_read(ss.str(), &w, &h, &px) && w == 640 && h == 480) return px;
                ADD_FAILURE() << f << " is not a 640x480 picture";
                return {};
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "no screenshot came";
        return px;
    }
    std::vector<std::string> pictures() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".png") out.push_back(e.path().string());
        return out;
    }
    // Waits for the picture to show colour `colour` at (x, y).
    bool wait_pixel(int x, int y, int colour, std::vector<uint8_t>* last) {
        return wait_for(
            [&](const std::vector<uint8_t>& p) {
                const int c = p[static_cast<size_t>(y) * 640 + x];
                // NOT_BROWN: anything but the Information bar's brown
                return colour >= 0 ? c == colour : c != 6;
            },
            last);
    }
    // Waits until the program's picture passes `test`.
    bool wait_for(const std::function<bool(const std::vector<uint8_t>&)>& test,
                  std::vector<uint8_t>* last) {
        const auto until = std::chrono::steady_clock::now() + WAIT;
        while (std::chrono::steady_clock::now() < until) {
            *last = shot();
            if (last->empty()) return false;
            if (test(*last)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Whether the browser's highlight bar (grey, 7, across the whole list)
    // lies on cell row `row` of the 14-row grid: more than half the pixels
    // of the row's right part (x 460..615, the descriptions) grey; the
    // options dialog's narrower list has no bar there.
    static bool bar_on(const std::vector<uint8_t>& px, int row) {
        int grey = 0;
        for (int y = row * 14; y < row * 14 + 14; ++y)
            for (int x = 460; x < 616; ++x) grey += px[static_cast<size_t>(y) * 640 + x] == 7;
        return grey * 2 > 14 * 156;
    }
    // The test's own connection to its X server, for what xdotool does not
    // do: the window manager's close, the window's picture and size hints.
    Display* xd() {
        if (!x_connection) x_connection = XOpenDisplay(display.c_str());
        return x_connection;
    }
    Window xwindow() const { return static_cast<Window>(std::stoul(window)); }
    // The window's close button, as a window manager sends it.
    void close_button() {
        Display* d = xd();
        ASSERT_NE(d, nullptr);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = xwindow();
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, xwindow(), False, NoEventMask, &ev);
        XSync(d, False);
    }
    // What the window shows, as 0xRRGGBB a pixel, and its size.
    std::vector<uint32_t> window_picture(int* w, int* h) {
        Display* d = xd();
        XWindowAttributes a{};
        if (!d || !XGetWindowAttributes(d, xwindow(), &a)) return {};
        XImage* img = XGetImage(d, xwindow(), 0, 0, static_cast<unsigned>(a.width),
                                static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!img) return {};
        std::vector<uint32_t> out(static_cast<size_t>(a.width) * a.height);
        for (int y = 0; y < a.height; ++y)
            for (int xx = 0; xx < a.width; ++xx)
                out[static_cast<size_t>(y) * a.width + xx] =
                    static_cast<uint32_t>(XGetPixel(img, xx, y) & 0xFFFFFF);
        XDestroyImage(img);
        *w = a.width;
        *h = a.height;
        return out;
    }
    // The window's place and size on the screen.
    bool geometry(int* gx, int* gy, int* gw, int* gh) {
        if (xdotool("getwindowgeometry --shell " + window) != 0) return false;
        const size_t at = xdo_output.find("X=");
        return at != std::string::npos &&
               std::sscanf(xdo_output.c_str() + at, "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", gx, gy, gw, gh) == 4;
    }
    // Waits for the program's window to be gone: true when it is.
    bool window_gone() {
        const auto until = std::chrono::steady_clock::now() + WAIT;
        while (std::chrono::steady_clock::now() < until) {
            if (xdotool("search --name '^bmc$'") != 0 || xdo_output.empty()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    static constexpr int NOT_BROWN = -1;  // wait_pixel: any colour but 6
    int wait_exit() {
        const auto until = std::chrono::steady_clock::now() + WAIT;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(bmc, &status, WNOHANG) == bmc) {
                bmc = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -2;
    }
    TempDir made{"bmcwin"};  // removed with the fixture, after TearDown
    std::string dir, display, window, xdo_output, err_file;
    Display* x_connection = nullptr;
    pid_t xvfb = -1, bmc = -1;
    bool by_key = false;
};

int colours(const std::vector<uint8_t>& px) {
    return static_cast<int>(std::set<uint8_t>(px.begin(), px.end()).size());
}

TEST_F(WindowSession, TitleAndMenuAreDrawnAndAnswerKeysAndClicks) {
    start_bmc();
    std::vector<uint8_t> px;
    // the notice box (red, 4) over the tiles
    ASSERT_TRUE(wait_pixel(320, 200, 4, &px)) << "no notice box";
    EXPECT_GE(colours(px), 6);  // tiles, title, notice, status rows: not a blank picture
    EXPECT_EQ(px[static_cast<size_t>(470) * 640 + 4], 1);  // the status rows
    key("Return");
    // the main menu: grey (7) where the notice's red was
    ASSERT_TRUE(wait_pixel(27 * 8 + 120, 16 * 14 + 7, 7, &px)) << "no main menu";
    // a click on Information (item 1: row 11 of the 14-row grid) opens its menu
    xdo("mousemove --window " + window + " " + std::to_string(27 * 8 + 30) + " " +
        std::to_string(11 * 14 + 7) + " click 1");
    // the Information menu (its corner at (43, 13)): the bar (attribute
    // 0x6B: brown) on its first item
    ASSERT_TRUE(wait_pixel(43 * 8 + 60, 13 * 14 + 7, 6, &px)) << "the click did not open it";
    key("Escape");  // back to the main menu: the tiles again
    ASSERT_TRUE(wait_pixel(43 * 8 + 60, 13 * 14 + 7, NOT_BROWN, &px)) << "Escape did not close it";
    closing_key("Escape");  // quits
    EXPECT_EQ(wait_exit(), 0);
}

// A click on a row of the browser's list marks it and moves the highlight
// down; the pointer the user sees moves down one row (14 pixels) with it.
TEST_F(WindowSession, AClickOnAListRowMovesThePointerDownWithTheHighlight) {
    start_bmc();
    std::vector<uint8_t> px;
    ASSERT_TRUE(wait_pixel(320, 200, 4, &px)) << "no notice box";
    key("Return");
    ASSERT_TRUE(wait_pixel(27 * 8 + 120, 16 * 14 + 7, 7, &px)) << "no main menu";
    key("s");
    // the options dialog (its F10 button is red), then F10: the browser, its
    // bar (grey, 7) on the first row (row 2 of the 14-row grid)
    ASSERT_TRUE(wait_pixel(62, 400, 4, &px)) << "no options dialog";
    key("F10");
    ASSERT_TRUE(wait_for([](const std::vector<uint8_t>& p) { return bar_on(p, 2); }, &px))
        << "no browser";
    // a click on row 5 (window pixel (150, 77)) marks it and moves the bar down
    xdo("mousemove --window " + window + " 150 77 click 1");
    ASSERT_TRUE(wait_for([](const std::vector<uint8_t>& p) { return bar_on(p, 6); }, &px))
        << "the bar did not move below the click";
    int wx = 0, wy = 0, mx = 0, my = 0;
    xdo("getwindowgeometry --shell " + window);
    const std::string geometry = xdo_output;
    xdo("getmouselocation --shell");
    const std::string mouse = xdo_output;
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d", &wx, &wy), 2)
        << geometry;
    ASSERT_EQ(std::sscanf(mouse.c_str(), "X=%d\nY=%d", &mx, &my), 2) << mouse;
    EXPECT_EQ(mx - wx, 150) << geometry << mouse;
    EXPECT_EQ(my - wy, 77 + 14) << geometry << mouse;
    for (int i = 0; i < 2; ++i) key("Escape");
    closing_key("Escape");
    EXPECT_EQ(wait_exit(), 0);
}

// Shell To Dos from a window: the window goes while the shell runs in the
// terminal bmc was started from, and comes back where and as large as the
// user left it, with the title screen and the menu on Shell To Dos after
// "exit"; Escape then ends the program with 0.
TEST_F(WindowSession, ShellToDosRunsInTheTerminalAndTheWindowComesBack) {
    const std::string drive_c = dir + "/C";
    fs::create_directories(drive_c);
    TerminalSession t;
    TerminalSession::Options options;
    options.cwd = BMC_DISC_DIR;
    options.env = {"DISPLAY=" + display,      "BMC_VIDEO=vga", "BMC_SCREENSHOT_DIR=" + dir,
                   "BMC_DRIVES=C=" + drive_c, "SHELL=/bin/sh", "SDL_AUDIODRIVER=dummy",
                   "LSAN_OPTIONS=detect_leaks=0"};
    ASSERT_TRUE(t.start({BMC_PATH}, options)) << t.error();
    by_key = true;  // pictures by F12: the program's process is the terminal's
    ASSERT_TRUE(attach()) << "no window came up: " << t.screen();
    std::vector<uint8_t> px;
    ASSERT_TRUE(wait_pixel(320, 200, 4, &px)) << "no notice box";
    key("Return");
    ASSERT_TRUE(wait_pixel(27 * 8 + 120, 16 * 14 + 7, 7, &px)) << "no main menu";
    // where and as large as the user leaves it: it comes back there
    xdo("windowsize " + window + " 700 520 windowmove " + window + " 40 30");
    int gx = 0, gy = 0, gw = 0, gh = 0;
    const auto moved_by = std::chrono::steady_clock::now() + WAIT;
    while (!(geometry(&gx, &gy, &gw, &gh) && gx == 40 && gy == 30 && gw == 700 && gh == 520) &&
           std::chrono::steady_clock::now() < moved_by)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(gw, 700);
    closing_key("h");
    ASSERT_TRUE(t.wait_for_text("To return to ORV, type 'exit'.")) << t.screen();
    EXPECT_TRUE(window_gone()) << "the window stayed while the shell ran";
    ASSERT_TRUE(t.send_text("exit")) << t.error();
    ASSERT_TRUE(t.send_keys({"Enter"})) << t.error();
    ASSERT_TRUE(attach()) << "the window did not come back";
    ASSERT_TRUE(geometry(&gx, &gy, &gw, &gh));
    EXPECT_EQ(gx, 40);
    EXPECT_EQ(gy, 30);
    EXPECT_EQ(gw, 700);
    EXPECT_EQ(gh, 520);
    // the main menu again (no notice), its bar (cyan text, 11) on Shell To Dos
    // (item 8: row 18 of the 14-row grid), not on Information (row 11)
    ASSERT_TRUE(wait_pixel(27 * 8 + 120, 16 * 14 + 7, 7, &px)) << "no main menu after the shell";
    auto cyan_in_row = [&](int row) {
        int n = 0;
        for (int y = row * 14; y < row * 14 + 14; ++y)
            for (int x = 28 * 8; x < 46 * 8; ++x) n += px[static_cast<size_t>(y) * 640 + x] == 11;
        return n;
    };
    EXPECT_GT(cyan_in_row(18), 0);
    EXPECT_EQ(cyan_in_row(11), 0);
    closing_key("Escape");
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 0);
}

// No working folder of the run is left on drive C.
bool no_run_folder(const std::string& cdrive) {
    for (const auto& e : fs::directory_iterator(cdrive))
        if (e.path().filename().string().rfind(".bmc-run-", 0) == 0) return false;
    return true;
}

// The window's close button ends the program as Quit To Dos does, wherever
// the user is: exit code 0 and its working files removed, in one close.
TEST_F(WindowSession, TheCloseButtonEndsTheProgramFromTheBrowserAndTheViewer) {
    struct Place {
        const char* name;
        std::vector<std::string> keys;
        std::function<bool(const std::vector<uint8_t>&)> shown;
    };
    const std::vector<Place> places = {
        {"the browser", {"s", "F10"}, [](const std::vector<uint8_t>& p) { return bar_on(p, 2); }},
        // the document's black page where the tiles were
        {"the viewer", {"i", "Return"},
         [](const std::vector<uint8_t>& p) { return p[static_cast<size_t>(300) * 640 + 600] == 0; }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        start_bmc();
        std::vector<uint8_t> px;
        ASSERT_TRUE(wait_pixel(320, 200, 4, &px)) << "no notice box";
        key("Return");
        ASSERT_TRUE(wait_pixel(27 * 8 + 120, 16 * 14 + 7, 7, &px)) << "no main menu";
        for (const std::string& k : place.keys) key(k);
        ASSERT_TRUE(wait_for(place.shown, &px)) << "not there";
        close_button();
        EXPECT_EQ(wait_exit(), 0);
        EXPECT_TRUE(no_run_folder(dir + "/C"));
        if (x_connection) XCloseDisplay(x_connection);
        x_connection = nullptr;
    }
}

// During an install run the close button is taken as ESC between files: the
// run stops there with a sound pair, and the program ends with 0. The run
// (every category of the synthetic disc, empty files) is held while the
// close is sent, once some files are in, so that it cannot end first.
TEST_F(WindowSession, TheCloseButtonDuringAnInstallStopsItBetweenFilesAndEndsTheProgram) {
    ASSERT_TRUE(sample_disc_built(BMC_SYNTHETIC_DISC));
    const fs::path cdrive = dir + "/C";
    ASSERT_TRUE(make_wildcat(cdrive / "WC", "C:\\WC"));
    // text mode in the window (the synthetic disc has no screen fonts); the
    // keys wait in the window's queue for the screens that read them: the
    // notice, Wildcat Install, the location C:\WC, every category to the
    // first area (Enter assigns and moves down), F10: no backup, empty
    // files, no overwrite
    start_bmc({"/t"}, BMC_SYNTHETIC_DISC);
    key("Return w W C Return");
    std::string enters;
    for (int i = 0; i < 200; ++i) enters += " Return";
    key(enters);
    key("F10 Right Return Return Right Return");
    const fs::path area = cdrive / "WC" / "FILES" / "UTIL";
    size_t files = 0;
    const auto until = std::chrono::steady_clock::now() + WAIT;
    while (files < 50 && std::chrono::steady_clock::now() < until) {
        files = 0;
        if (fs::is_directory(area))
            for (const auto& e : fs::directory_iterator(area)) files += e.is_regular_file();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GE(files, 50u) << "the run did not start";
    ASSERT_EQ(kill(bmc, SIGSTOP), 0);
    close_button();
    ASSERT_EQ(kill(bmc, SIGCONT), 0);
    EXPECT_EQ(wait_exit(), 0);
    files = 0;
    for (const auto& e : fs::directory_iterator(area)) files += e.is_regular_file();
    EXPECT_LT(files, 10000u) << "the run went on to its end";
    EXPECT_TRUE(isamtool_check(allfiles_base(cdrive / "WC")));
    EXPECT_TRUE(no_run_folder(cdrive.string()));
}

// A window made smaller than the picture shows all of it, scaled down with
// its aspect kept (nearest neighbour: every pixel shown is one of the
// picture's); the window asks for at least half the picture each way.
TEST_F(WindowSession, AWindowSmallerThanThePictureShowsItWholeScaledDown) {
    start_bmc();
    std::vector<uint8_t> frame;
    ASSERT_TRUE(wait_pixel(320, 200, 4, &frame)) << "no notice box";
    key("Return");
    ASSERT_TRUE(wait_pixel(27 * 8 + 120, 16 * 14 + 7, 7, &frame)) << "no main menu";
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(xd(), xwindow(), &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 320);
    EXPECT_EQ(hints.min_height, 240);
    // The colours of the picture's palette, from the window at full size.
    int w = 0, h = 0;
    std::vector<uint32_t> shown = window_picture(&w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // (the colour shown most for each of the picture's: the kit's mouse
    // pointer is drawn in the window, not in the picture)
    std::map<uint32_t, int> votes[16];
    for (size_t i = 0; i < shown.size(); ++i) ++votes[frame[i] & 15][shown[i]];
    uint32_t rgb[16] = {};
    for (int c = 0; c < 16; ++c) {
        int best = 0;
        for (const auto& [colour, n] : votes[c])
            if (n > best) best = n, rgb[c] = colour;
    }
    // 400x300: the picture at 5/8, each pixel shown the one of the picture it
    // stands for (or its neighbour, by rounding); with a window of the
    // picture's size it was cut off at every side instead
    xdo("windowsize " + window + " 400 300");
    auto scaled_down = [&]() {
        shown = window_picture(&w, &h);
        if (w != 400 || h != 300) return false;
        int wrong = 0;
        for (int y = 0; y < 300; y += 7)
            for (int xx = 0; xx < 400; xx += 7) {
                const int fx = xx * 640 / 400, fy = y * 480 / 300;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const int px = std::clamp(fx + dx, 0, 639), py = std::clamp(fy + dy, 0, 479);
                        near = shown[static_cast<size_t>(y) * 400 + xx] ==
                               rgb[frame[static_cast<size_t>(py) * 640 + px] & 15];
                    }
                wrong += !near;
            }
        return wrong <= 3;  // where the pointer is
    };
    const auto until = std::chrono::steady_clock::now() + WAIT;
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < until) {
        ok = scaled_down();
        if (!ok) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(ok) << "the picture is not shown whole in a 400x300 window (" << w << "x" << h << ")";
    closing_key("Escape");
    EXPECT_EQ(wait_exit(), 0);
}

// The display going away under the program (its X server ends) ends it
// with exit code 3 and a message of its own, not the library's exit code 1.
TEST_F(WindowSession, ALostDisplayEndsTheProgramWithItsOwnCodeAndMessage) {
    start_bmc();
    std::vector<uint8_t> px;
    ASSERT_TRUE(wait_pixel(320, 200, 4, &px)) << "no notice box";
    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    xvfb = -1;
    EXPECT_EQ(wait_exit(), 3);
    EXPECT_EQ(slurp(err_file), "bmc: the display of its window has gone; the program ends.\n");
    EXPECT_TRUE(no_run_folder(dir + "/C"));
}

// Without a display there is no window: the program says so and ends with
// 99 instead of drawing where nobody can see it.
TEST(WindowWithoutADisplay, SaysSoAndExits99) {
    const std::string cmd = std::string("cd '") + BMC_DISC_DIR +
                            "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                            "BMC_VIDEO=vga LSAN_OPTIONS=detect_leaks=0 timeout 60 '" +
                            BMC_PATH + "' </dev/null";
    std::string out;
    EXPECT_EQ(run_command(cmd, &out), 99) << out;
    // the program's own lines alone, none of the libraries' under it
    EXPECT_EQ(out, "bmc: no window: there is no display to show it on (DISPLAY)\n"
                   "bmc could not open its window (BMC_VIDEO=vga).\n");
}

}  // namespace
