// A disc and a mkwildcat installation on host drives, and a reporter that
// keeps what the install run says, for the tests of the run.
//   drive D: the disc (category directories with their files)
//   drive W: the test's directory; the installation is W:\WC
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bbsinstall/bbsinstall.h"
#include "host/host.h"
#include "install_records.h"
#include "isam/isam.h"
#include "run_command.h"
#include "temp_dir.h"
#include "test_files.h"
#include "wildcat_install.h"

namespace install_test {

namespace fs = std::filesystem;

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
        Said* said = static_cast<Said*>(u);
        const int n = said->polls++;
        if (said->raise_at == n) raise(SIGTERM);
        return said->stop_after >= 0 && n >= said->stop_after;
    };
    r.user = s;
    r.copy = install_copy_plain;
    return r;
}

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_dir_.emplace("bbsinstall", temp_base());
        root_ = root_dir_->path();
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ / "disc");
        ASSERT_TRUE(make_wildcat(root_ / "WC", "W:\\WC"));
        host_init();
        host_set_drive('D', (root_ / "disc").c_str());
        host_set_drive('W', root_.c_str());
        std::string msg;
        ASSERT_EQ(wc_read_install("W:\\WC", &wc_, &msg), 0) << msg;
        for (const char* code : {"UTIL", "GAMES", "COMM"}) categories_.push_back(category(code));
    }
    void TearDown() override {
        isam_exit();  // a failed test may leave the engine started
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
        return run(o, reporter_for(said), counts);
    }
    // The same with a reporter of the test's own.
    int run(const InstallOptions& o, const InstallReporter& rep, InstallCounts* counts) {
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
        return bbs_install_run(cat, wc_, o, rep, counts);
    }

    fs::path area_dir(int target) const {
        static const char* dirs[] = {"UTIL", "UTIL2", "GAMES", "GRAPHICS", "COMM"};
        return root_ / "WC" / "FILES" / dirs[target];
    }
    fs::path base() const { return allfiles_base(root_ / "WC"); }
    std::string pair_bytes() const { return allfiles_bytes(base()); }
    [[nodiscard]] ::testing::AssertionResult checks_clean() const { return isamtool_check(base()); }

    // The database opened for reading (close_db closes it).
    IsamFile* open_db() { return open_allfiles(base()); }
    void close_db(IsamFile* f) { close_allfiles(f); }

    // The record of a file name, found by its key 1 (0 when not found).
    int32_t find(IsamFile* f, const char* name, WcFileRecord* rec) {
        return find_by_field(f, name_field(name).c_str(), rec);
    }

    // The files of the catalogue whose record names an area whose directory
    // does not hold them (a record without its file), as the next run finds
    // them: the pair opened with the journal, a pending one put back first.
    std::vector<std::string> records_without_their_file() {
        std::vector<std::string> missing;
        if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) return {"(the engine does not start)"};
        IsamFile* f = nullptr;
        if (isam_open_file(&f, base().c_str(), {.journal = true}) != 0) {
            isam_exit();
            return {"(ALLFILES does not open: " + std::to_string(IsamStatus) + ")"};
        }
        for (const CatalogEntry& e : entries_) {
            char name[13];
            trim12(name, e.name);
            WcFileRecord r;
            if (find(f, name, &r) == 0) continue;
            const int area = wc_get16(r, WC_OFF_AREA);
            HostStat st;
            if (area < 1 || area > static_cast<int>(wc_.targets.size()) ||
                host_stat((wc_.targets[size_t(area - 1)].path + name).c_str(), &st) != 0)
                missing.push_back(name + std::string(" in area ") + std::to_string(area));
        }
        isam_close_file(&f);
        isam_exit();
        return missing;
    }

    // The files of the area directories, and putting them back as they were.
    using Areas = std::map<fs::path, std::string>;
    Areas areas() const {
        Areas a;
        for (const auto& e : fs::recursive_directory_iterator(root_ / "WC" / "FILES"))
            if (e.is_regular_file()) a[e.path()] = slurp(e.path());
        return a;
    }
    void restore_areas(const Areas& a) {
        for (const auto& d : fs::directory_iterator(root_ / "WC" / "FILES"))
            for (const auto& e : fs::directory_iterator(d.path())) fs::remove_all(e.path());
        for (const auto& [path, bytes] : a) spit(path, bytes);
    }

    std::optional<TempDir> root_dir_;  // made where temp_base() says
    fs::path root_;
    WildcatInstall wc_;
    std::vector<CatalogEntry> entries_;
    std::vector<CategoryEntry> categories_;
    std::vector<const CategoryEntry*> cat_pointers_;
};

}  // namespace install_test
