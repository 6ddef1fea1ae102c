// Category codes and file names of catalogue records that hold path separators, wildcards or
// control bytes: the copy run and the install run skip each such record with a message naming
// it, and nothing is made or changed outside the disc and the destination, nor in them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "copy/copy_internal.h"
#include "copy_fixture.h"

namespace {

using copytest::CopyDisc;
using copytest::Rec;
namespace fs = std::filesystem;

// Every file below `dir` and its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        t[e.path().string()] = e.is_directory() ? "/" : slurp(e.path());
    return t;
}

// The screens the run waited on, as text.
std::vector<std::string> g_screens;
void take_screen() {
    std::string s;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) s += static_cast<char>(kit_headless_char(col, row));
        s += '\n';
    }
    g_screens.push_back(s);
}

class OddNames : public CopyDisc {};

TEST_F(OddNames, TheCopyRunSkipsEveryNameThatIsNotPlain) {
    struct Case {
        std::string category, name;
    } cases[] = {
        {"GAMES", "A*.ZIP"},   {"GAMES", "A?.ZIP"},    {"GA*", "X.ZIP"},        {"G?MES", "X.ZIP"},
        {"GAMES", "A\tB.ZIP"}, {"GAMES", "E\x1b[2J"},  {"GA\x07" "ES", "X.ZIP"},  {"G/H", "X.ZIP"},
        {"GAMES", "..\\X.ZIP"}, {"GAMES", "C:X.ZIP"},  {"\\", "X.ZIP"},        {"GAMES", "A/B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("category [" + c.category + "] name [" + c.name + "]");
        // The file as the record names it, where the host can hold such a name.
        std::error_code ec;
        if (c.category.find_first_of("/\\") == std::string::npos &&
            c.name.find_first_of("/\\") == std::string::npos) {
            fs::create_directories(disc / c.category, ec);
            spit(disc / c.category / c.name, "odd");
        }
        use_catalog({{c.category, c.name, "3", "An odd name"}, {"GAMES", "TETRIS.EXE", "6", "Blocks"}});
        fs::remove_all(cdrive / "OUT");
        fs::create_directories(cdrive / "OUT");
        const auto before = tree(root);
        unsigned char marks[2] = {MARK_SELECTED, MARK_SELECTED};
        session.marks = marks;
        g_screens.clear();
        kit_headless_set_wait_hook(take_screen);
        kit_headless_push_key(KEY_ENTER);  // the skip message
        int16_t files = 0;
        int64_t bytes = 0;
        copy_run(screen, session, dialog, "C:\\OUT\\", false, files, bytes);
        kit_headless_set_wait_hook(nullptr);
        session.marks = nullptr;
        EXPECT_EQ(marks[0], MARK_SELECTED);
        EXPECT_EQ(marks[1], MARK_DONE);
        bool told = false;
        for (const std::string& s : g_screens) told = told || s.find("not a plain file name") != std::string::npos;
        EXPECT_TRUE(told) << "no message";
        // Only the plain file arrived.
        auto after = tree(root);
        const std::string tetris = (cdrive / "OUT" / "TETRIS.EXE").string();
        EXPECT_EQ(after[tetris], tetris_data);
        after.erase(tetris);
        EXPECT_EQ(after, before);
        if (!c.category.empty() && c.category.find_first_of("/\\") == std::string::npos &&
            c.name.find_first_of("/\\") == std::string::npos)
            fs::remove(disc / c.category / c.name, ec);
    }
}

}  // namespace
