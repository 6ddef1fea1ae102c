// A small disc and C drive in a temporary directory for the browser and the
// copy dialog: a catalogue with its index files, category directories with
// real files and ZIP archives, the host drives pointing at them (D: the disc
// and current drive, C: the hard disk, A: a diskette), and the headless kit.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "copy/copy.h"
#include "disc_drives.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "test_files.h"

namespace copytest {

namespace fs = std::filesystem;

// Builds a fresh disc tree for each test and opens a catalogue session on it. SetUp turns a table
// of records into fixed-width catalogue bytes, writes matching index files, then the real files
// and archives, and only then opens the session and fills its result list. A test can swap in
// other records through use_catalog, which writes the same layout and reopens that session. The
// static helpers read characters back from the headless screen, so a test can compare what was
// drawn.
struct Rec {
    std::string category, name, size, description;
};

// Cuts as well as fills, so the result is exactly `width` bytes: "CHESS.ZIP" at 12 gains three
// spaces, and a longer text loses its tail. The catalogue's fixed columns depend on this.
inline std::string pad(const std::string& s, size_t width) {
    std::string r = s.substr(0, width);
    r.resize(width, ' ');
    return r;
}

struct Member {
    std::string name, data;
    bool volume_label = false;
};

// The ASSERT macros return from this function only; a caller has to check for a fatal failure
// itself if it must not go on.
inline void make_zip(const fs::path& path, const std::vector<Member>& members) {
    fs::create_directories(path.parent_path());
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const Member& m : members) {
        // The last argument 0 leaves the bytes owned by `members`. libzip does not copy them here,
        // so they must stay alive until zip_close has written the archive.
        zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
        // Raw encoding stores the name bytes as given, without guessing a character set.
        zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0);
        // 0x08 is the volume label bit of DOS file attributes; it has that meaning only with the
        // host system set to DOS.
        if (m.volume_label) zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_DOS, 0x08);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Record numbers of the fixture's catalogue, 1-based, in file order.
enum : int {
    // The order must match `recs` in SetUp. A record added at the end also needs R_COUNT moved to
    // it, since SetUp lists records 1 to R_COUNT.
    R_CHESS = 1,
    R_TETRIS,
    R_BANG,
    R_SUBDIR,
    R_VOLUME,
    R_BAD,
    R_EVIL,
    R_MISSING,
    R_COUNT = R_MISSING
};

class CopyDisc : public DiscDrivesTest {
  protected:
    const fs::path adrive = root / "a";
    std::string chess_data, tetris_data;
    CatalogSession session;
    CopyDialog dialog;  // the copy-to path, fresh for each test
    CatalogEntry record{};  // the record a test read last

    void SetUp() override {
        DiscDrivesTest::SetUp();
        fs::create_directories(disc / "WORK");
        fs::create_directories(adrive);

        // 50,003 bytes, against the 1,234 its record gives. The distinct tail makes a copy cut
        // short differ in content too.
        chess_data = std::string(50000, 'c') + "end";
        tetris_data = "tetris";
        std::vector<Rec> recs = {
            {"GAMES", "CHESS.ZIP", "  1,234", "Chess"},
            {"GAMES", "TETRIS.EXE", "     500", "Falling blocks"},
            {"GAMES", "!BANG.TXT", "      10", "Special name"},
            {"UTILS", "SUBDIR.ZIP", "     700", "Archive with a directory"},
            {"UTILS", "VOLUME.ZIP", "      20", "Archive with a volume label"},
            {"UTILS", "BAD.ZIP", "      30", "Archive the extractor refuses"},
            {"..", "EVIL.TXT", "       1", "Category outside the disc"},
            {"UTILS", "GONE.ZIP", "       5", "Not on the disc"},
        };
        std::string cat(13, ' ');
        cat[0] = static_cast<char>(recs.size());
        cat[1] = 0;
        cat[8] = 4;
        cat[9] = 96;
        cat[10] = 0;
        cat[11] = 13;
        cat[12] = 0;
        // Each record takes 97 bytes: a space, then 8 + 12 + 8 + 8 + 60.
        for (const Rec& r : recs)
            cat += " " + pad(r.category, 8) + pad(r.name, 12) + pad(r.size, 8) + "01-02-93" +
                   pad(r.description, 60);
        spit(disc / "install/files.dat", cat);
        std::string index;
        // Two bytes per entry, low byte first: record 3 becomes 03 00. The braces build the string
        // from a character list, which keeps the zero byte.
        for (size_t i = 1; i <= recs.size(); ++i) index += std::string{static_cast<char>(i), 0};
        // All five index files hold the same bytes, so each of them gives record order.
        for (int k = 1; k <= 5; ++k) spit(disc / ("install/files.k" + std::to_string(k)), index);
        spit(disc / "install/dir.dat", "GAMES       3 Games\r\nUTILS       4 Utilities\r\n");
        spit(disc / "install/copyfile.doc", "How to copy files.\r\n");

        // GONE.ZIP gets no file here, which leaves its record pointing at nothing.
        spit(disc / "GAMES/CHESS.ZIP", chess_data);
        spit(disc / "GAMES/TETRIS.EXE", tetris_data);
        spit(disc / "GAMES/!BANG.TXT", "bang");
        spit(root / "EVIL.TXT", "outside the disc");
        make_zip(disc / "UTILS/SUBDIR.ZIP", {{"README.TXT", "read me"}, {"SUB/FILE.TXT", "file"}});
        make_zip(disc / "UTILS/VOLUME.ZIP", {{"LABEL1", "", true}, {"DATA.TXT", "data"}});
        make_zip(disc / "UTILS/BAD.ZIP", {{"../ESCAPE.TXT", "x"}});

        host_set_drive('A', adrive.c_str());
        std::strcpy(screen.settings.catalog_copy_path, "C:\\FILES.DAT");
        screen.settings.cdrom_drive = 'D';
        screen.settings.allow_special_names = 0;
        screen.bottom_row = 24;
#ifdef PKUNZIP_PATH
        setenv("BMC_PKUNZIP", PKUNZIP_PATH, 1);
#endif
        screen.background_window = 0;
        kit_open_window(1, 1, 80, 25, 0, 0x17, "", &screen.background_window);
        // The files and settings above must be in place first. A failure here skips the test body,
        // but TearDown still runs.
        ASSERT_EQ(cat_open_catalog(screen, session), 0);
        session.results.count = 0;
        for (int n = 1; n <= R_COUNT; ++n)
            session.results.items[session.results.count++] = static_cast<uint16_t>(n);
    }

    void TearDown() override {
        cat_close_catalog(session);
        DiscDrivesTest::TearDown();
    }

    // Replaces the catalogue by `recs` (index order = record order) and
    // opens it again; the result list holds every record.
    void use_catalog(const std::vector<Rec>& recs) {
        std::string cat(13, ' ');
        // The count is split low byte first: 300 records give 2C 01.
        cat[0] = static_cast<char>(recs.size() & 0xFF);
        cat[1] = static_cast<char>(recs.size() >> 8);
        cat[8] = 4;
        cat[9] = 96;
        cat[10] = 0;
        cat[11] = 13;
        cat[12] = 0;
        std::string index;
        for (size_t i = 0; i < recs.size(); ++i) {
            const Rec& r = recs[i];
            cat += " " + pad(r.category, 8) + pad(r.name, 12) + pad(r.size, 8) + "01-02-93" +
                   pad(r.description, 60);
            index +=
                std::string{static_cast<char>((i + 1) & 0xFF), static_cast<char>((i + 1) >> 8)};
        }
        spit(disc / "install/files.dat", cat);
        for (int k = 1; k <= 5; ++k) spit(disc / ("install/files.k" + std::to_string(k)), index);
        // The session still belongs to the old catalogue, so it is closed and opened again to take
        // up the new files.
        cat_close_catalog(session);
        ASSERT_EQ(cat_open_catalog(screen, session), 0);
        session.results.count = 0;
        for (size_t n = 1; n <= recs.size(); ++n)
            session.results.items[session.results.count++] = static_cast<uint16_t>(n);
    }

    // `path` may be at most COPY_PATH_WIDTH characters. It is copied without its terminator, so
    // the rest of the field stays blank up to the final zero.
    void set_copy_to(const char* path) {
        std::memset(dialog.path, ' ', COPY_PATH_WIDTH);
        std::memcpy(dialog.path, path, std::strlen(path));
        dialog.path[COPY_PATH_WIDTH] = '\0';
    }

    // CP437 bytes of n screen cells from (column, row), 0-based.
    static std::string cells(int column, int row, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(kit_headless_char(column + i, row));
        return s;
    }
    // The totals the browser left on the screen.
    static std::string files_total() {
        return trimmed(cells(7, 20, 8));
    }
    static std::string bytes_total() {
        return trimmed(cells(7, 21, 10));
    }
    static std::string trimmed(std::string s) {
        // An all-blank text is emptied here; the next erase then starts at npos + 1, which wraps
        // to 0, and is harmless.
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // Mark byte shown in list row r (0-based) of the browser's list window.
    static int shown_mark(int r) {
        // List row 0 is on screen row 2, so r = 3 reads row 5.
        return kit_headless_char(2, 2 + r);
    }
};

}  // namespace copytest
