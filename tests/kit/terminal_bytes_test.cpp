// What the terminal backend sends for the commonest screen changes: a list
// scrolled by one row and a list paged down, counted in bytes as they reach
// a pseudo-terminal, and the same changes seen in a real terminal emulator
// (tmux), where the screen must show exactly the list the program drew.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal_session.h"

namespace {

// kit_list_demo in a pseudo-terminal of 80x25 with TERM=term: collects what
// it writes to the terminal, key by key.
class ListInPty {
  public:
    explicit ListInPty(const std::string& term) {
        int sync[2];
        if (pipe(sync) != 0) return;
        struct winsize ws = {25, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            close(sync[0]);
            setenv("TERM", term.c_str(), 1);
            setenv("KIT_LIST_SYNC_FD", std::to_string(sync[1]).c_str(), 1);
            execl(KIT_LIST_DEMO_PATH, KIT_LIST_DEMO_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(sync[1]);
        sync_ = sync[0];
    }
    ~ListInPty() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (sync_ >= 0) close(sync_);
    }
    bool started() const { return pid_ > 0 && master_ >= 0 && sync_ >= 0; }

    // The bytes written to the terminal until the program has presented
    // what the next key (none: the first screen) set off; "" and ok() false
    // when it ended or said nothing within 20 s.
    std::string after(const std::string& key) {
        if (!key.empty() && write(master_, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
            ok_ = false;
        std::string out;
        bool synced = false;
        while (ok_) {
            struct pollfd p[2] = {{master_, POLLIN, 0}, {sync_, POLLIN, 0}};
            if (poll(p, 2, synced ? 0 : 20000) <= 0) {
                if (!synced) ok_ = false;
                break;  // synced and nothing more to read
            }
            if (p[0].revents & POLLIN) {
                char buf[4096];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) out.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (p[1].revents & POLLIN) {
                char c;
                if (read(sync_, &c, 1) != 1) ok_ = false;
                synced = true;
                continue;
            }
            ok_ = false;  // hung up
        }
        return out;
    }
    bool ok() const { return ok_; }

  private:
    pid_t pid_ = -1;
    int master_ = -1, sync_ = -1;
    bool ok_ = true;
};

bool have_terminfo(const std::string& term) {
    return std::system(("infocmp " + term + " >/dev/null 2>&1").c_str()) == 0;
}

// The characters of the cells a change rewrites, as UTF-8: a floor no
// writer can go under (a page down of the list rewrites most of its text).
TEST(TerminalBytes, AOneRowScrollAndAPageDownOfTheFileList) {
    struct Case {
        const char* term;
        size_t scroll_max, page_max;
    } cases[] = {
        {"xterm-256color", 300, 1150},
        {"tmux-256color", 300, 1150},
        {"xterm", 300, 1150},   // 8 colours: bright as bold
        {"linux", 300, 1150},   // no alternate screen
        {"vt100", 300, 1150},   // no colours: reverse and bold
    };
    for (const Case& c : cases) {
        if (!have_terminfo(c.term)) continue;
        SCOPED_TRACE(c.term);
        ListInPty list(c.term);
        ASSERT_TRUE(list.started());
        const std::string first = list.after("");
        ASSERT_TRUE(list.ok());
        EXPECT_GT(first.size(), 2000u);  // the whole screen, at least a byte a cell
        const std::string scroll = list.after("\033[B");
        ASSERT_TRUE(list.ok());
        // two rows of new text at least: the old bar row plain, the new one
        EXPECT_GE(scroll.size(), 2u * 60);
        EXPECT_LE(scroll.size(), c.scroll_max);
        // the terminal scrolled the rows itself: a scroll region was set
        EXPECT_NE(scroll.find("\033[3;18r"), std::string::npos) << scroll;
        const std::string page = list.after("\033[6~");
        ASSERT_TRUE(list.ok());
        EXPECT_GE(page.size(), 16u * 50);
        EXPECT_LE(page.size(), c.page_max);
        std::printf("%s: first screen %zu bytes, one-row scroll %zu, page down %zu\n", c.term,
                    first.size(), scroll.size(), page.size());
        // nothing unchanged is sent again: the same key at the end of the
        // list changes nothing and sends nothing
        for (int i = 0; i < 30; ++i) list.after("\033[6~");
        EXPECT_EQ(list.after("\033[6~"), "");
        list.after("\033");
    }
}

// Scrolled by the terminal, the list must show what the program drew: the
// list's rows (screen rows 2..17, the bar on 17) moved up, frames and the
// scroll bar where they were.
TEST(TerminalBytes, TheScrolledListIsRightInARealTerminal) {
    auto row_of = [](const std::string& screen, int r) {
        size_t at = 0;
        for (int i = 0; i < r; ++i) at = screen.find('\n', at) + 1;
        return screen.substr(at, screen.find('\n', at) - at);
    };
    // the 76 columns of list text in a row (each frame glyph is 3 bytes)
    auto text_of = [](const std::string& row) { return row.substr(6, 76); };
    TerminalSession t;
    ASSERT_TRUE(t.start({KIT_LIST_DEMO_PATH})) << t.error();
    ASSERT_TRUE(t.wait_for_text("Category File Name")) << t.error();
    const std::string before = t.screen();
    for (int i = 0; i < 5; ++i) t.send_keys({"Down"});
    // the bar's item of before is five rows up
    ASSERT_TRUE(t.wait_for_row(12, text_of(row_of(before, 17)))) << t.error();
    const std::string after = t.screen();
    auto bar_of = [](const std::string& row) { return row.substr(row.size() - 6, 3); };
    for (int r = 2; r <= 12; ++r) {
        EXPECT_EQ(text_of(row_of(after, r)), text_of(row_of(before, r + 5))) << r;
        EXPECT_EQ(row_of(after, r).substr(0, 6), row_of(before, r).substr(0, 6)) << r;
    }
    for (int r : {0, 1, 18, 19, 20, 24}) EXPECT_EQ(row_of(after, r), row_of(before, r)) << r;
    for (int r = 13; r <= 17; ++r) EXPECT_NE(text_of(row_of(after, r)), text_of(row_of(before, r)));
    // the scroll bar stays put: its arrows, and the thumb one step down
    EXPECT_EQ(bar_of(row_of(after, 2)), "\u2191");
    EXPECT_EQ(bar_of(row_of(after, 17)), "\u2193");
    EXPECT_EQ(bar_of(row_of(before, 3)), "\u2593");
    EXPECT_EQ(bar_of(row_of(after, 3)), "\u2591");
    EXPECT_EQ(bar_of(row_of(after, 4)), "\u2593");
    for (int r = 5; r <= 16; ++r) EXPECT_EQ(bar_of(row_of(after, r)), "\u2591") << r;
    ASSERT_TRUE(t.send_keys({"NPage"}));
    ASSERT_TRUE(t.wait_for_gone(text_of(row_of(after, 12)))) << t.error();
    t.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 0);
}

}  // namespace
