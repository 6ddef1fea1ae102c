// A disc and a mkwildcat installation on host drives, and a reporter that
// keeps what the install run says, for the tests of the run.
//   drive D: the disc (category directories with their files)
//   drive W: the test's directory; the installation is W:\WC
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bbsinstall/bbsinstall.h"
#include "host/host.h"
#include "isam/isam.h"
#include "run_command.h"
#include "test_files.h"

namespace install_test {

namespace fs = std::filesystem;

inline CatalogEntry entry(const char* category, const char* name, const char* size, const char* date,
                          const char* description) {
    CatalogEntry e;
    std::memset(&e, ' ', sizeof e);
    std::memcpy(e.category, category, std::strlen(category));
    std::memcpy(e.name, name, std::strlen(name));
    std::memcpy(e.size, size, std::strlen(size));
    std::memcpy(e.date, date, std::strlen(date));
    std::memcpy(e.description, description, std::min<size_t>(60, std::strlen(description)));
    return e;
}

// A catalogue name field without its trailing blanks (dest: 13 bytes).
inline void trim12(char* dest, const char* field) {
    int n = 12;
    while (n > 0 && field[n - 1] == ' ') n--;
    std::memcpy(dest, field, size_t(n));
    dest[n] = 0;
}

inline CategoryEntry category(const char* code) {
    CategoryEntry c;
    std::memset(&c, ' ', sizeof c);
    c.terminator = 0;
    c.area = -1;
    std::memcpy(c.text, code, std::strlen(code));
    return c;
}

// What a run said.
struct Said {
    std::string log;
    std::vector<std::string> messages;
    std::vector<std::string> hints;
    int polls = 0;
    int stop_after = -1;  // stop asks answered "stop" from this poll on (-1 never)
    int raise_at = -1;    // raise SIGTERM at this poll
};

inline InstallReporter reporter_for(Said* s) {
    InstallReporter r;
    r.log = [](const char* t, void* u) { static_cast<Said*>(u)->log += t; };
    r.message = [](const char* t, void* u) { static_cast<Said*>(u)->messages.push_back(t); };
    r.hint = [](const char* t, void* u) { static_cast<Said*>(u)->hints.push_back(t); };
    r.stop = [](void* u) {
        Said* s = static_cast<Said*>(u);
        const int n = s->polls++;
        if (s->raise_at == n) raise(SIGTERM);
        return s->stop_after >= 0 && n >= s->stop_after;
    };
    r.user = s;
    r.copy = install_copy_plain;
    return r;
}

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_base() /
                ("bbsinstall-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "disc");
        std::string out;
        ASSERT_EQ(run_command(std::string(MKWILDCAT) + " " + (root_ / "WC").string() + " 'W:\\WC'", &out), 0)
            << out;
        host_init();
        host_set_drive('D', (root_ / "disc").c_str());
        host_set_drive('W', root_.c_str());
        std::string msg;
        ASSERT_EQ(wc_read_install("W:\\WC", &wc_, &msg), 0) << msg;
        for (const char* code : {"UTIL", "GAMES", "COMM"}) categories_.push_back(category(code));
    }
    void TearDown() override {
        isam_exit();  // a failed test may leave the engine started
        fs::remove_all(root_);
    }

    // Where the test's directory is made.
    virtual fs::path temp_base() const { return fs::temp_directory_path(); }

    // A file on the disc and its catalogue entry.
    void disc_file(const char* code, const char* name, const std::string& data, const char* description,
                   const char* date = "12/31/93") {
        spit(root_ / "disc" / code / name, data);
        entries_.push_back(entry(code, name, std::to_string(data.size()).c_str(), date, description));
    }
    void assign(const char* code, int target) {
        for (CategoryEntry& c : categories_)
            if (std::strncmp(c.text, code, std::strlen(code)) == 0 && c.text[std::strlen(code)] == ' ') {
                c.mark = target >= 0 ? MARK_SELECTED : MARK_NONE;
                c.area = static_cast<int16_t>(target);
            }
    }

    int run(const InstallOptions& o, Said* said, InstallCounts* counts) {
        cat_pointers_.clear();
        for (CategoryEntry& c : categories_) cat_pointers_.push_back(&c);
        InstallCatalog cat;
        cat.count = static_cast<int>(entries_.size());
        cat.read = [](int n, CatalogEntry* out, void* u) {
            auto* v = static_cast<std::vector<CatalogEntry>*>(u);
            if (n < 1 || n > static_cast<int>(v->size())) return -1;
            *out = (*v)[static_cast<size_t>(n - 1)];
            return 0;
        };
        cat.user = &entries_;
        cat.categories = cat_pointers_.data();
        cat.category_count = static_cast<int>(cat_pointers_.size());
        InstallReporter rep = reporter_for(said);
        return bbs_install_run(cat, wc_, o, rep, counts);
    }

    fs::path area_dir(int target) const {
        static const char* dirs[] = {"UTIL", "UTIL2", "GAMES", "GRAPHICS", "COMM"};
        return root_ / "WC" / "FILES" / dirs[target];
    }
    fs::path base() const { return root_ / "WC" / "DATA" / "ALLFILES"; }
    std::string pair_bytes() const { return slurp(base().string() + ".DAT") + "|" + slurp(base().string() + ".IX"); }

    std::string isamtool(const std::string& args) const {
        std::string out;
        run_command(std::string(ISAMTOOL) + " " + args, &out);
        return out;
    }
    bool checks_clean() const {
        std::string out;
        const int rc = run_command(std::string(ISAMTOOL) + " check " + base().string(), &out);
        EXPECT_EQ(rc, 0) << out;
        return rc == 0;
    }

    // The database opened for reading (the caller closes it).
    IsamFile* open_db() {
        EXPECT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        IsamFile* f = nullptr;
        EXPECT_EQ(isam_open_file(&f, base().c_str(), true, false, false, false), 0);
        return f;
    }
    void close_db(IsamFile* f) {
        isam_close_file(&f);
        isam_exit();
    }

    // The record of a file name, found by its key 1 (0 when not found).
    int32_t find(IsamFile* f, const char* name, WcFileRecord* rec) {
        char field[12];
        std::memset(field, ' ', 12);
        std::memcpy(field, name, std::strlen(name));
        uint8_t key[WC_KEY_BUFFER];
        wc_name_key(field, key);
        int32_t n = 0;
        if (isam_find_key(f, 1, &n, key) != 0) return 0;
        EXPECT_EQ(isam_get_record(f, n, rec->bytes, false), 0);
        return n;
    }

    fs::path root_;
    WildcatInstall wc_;
    std::vector<CatalogEntry> entries_;
    std::vector<CategoryEntry> categories_;
    std::vector<const CategoryEntry*> cat_pointers_;
};

}  // namespace install_test
