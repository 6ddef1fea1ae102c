// FILEAREA.DAT records with damaged directory fields: the targets read from them are the
// directories the sysop named, never an empty prefix (which would put the installed files in
// whatever directory is current).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbsinstall/wildcat.h"

namespace {

// One FILEAREA.DAT record: the area name, then each directory as its length byte and bytes.
std::string area_record(const std::string& name, const std::vector<std::string>& dirs) {
    std::string r(FILEAREA_RECORD_SIZE, '\0');
    r[0] = static_cast<char>(name.size());
    r.replace(1, name.size(), name);
    for (size_t d = 0; d < dirs.size(); ++d) r.replace(31 + 68 * d, dirs[d].size(), dirs[d]);
    return r;
}

std::string counted(const std::string& s) {
    return std::string(1, static_cast<char>(s.size())) + s;
}

TEST(DamagedFileAreas, DirectoryFieldsNeverGiveAnEmptyTarget) {
    struct Case {
        const char* what;
        std::vector<std::string> dirs;
        std::vector<std::string> paths;
    } cases[] = {
        {"plain", {counted("C:\\A\\"), counted("C:\\B\\")}, {"C:\\A\\", "C:\\B\\"}},
        {"length without bytes", {std::string("\x05", 1)}, {}},
        {"zero byte first", {std::string("\x04\0C:\\", 5), counted("C:\\B\\")}, {}},
        {"zero byte inside", {std::string("\x06" "C:\\A\0X", 7)}, {"C:\\A\\"}},
        {"after a good one", {counted("C:\\A\\"), std::string("\x03\0\0\0", 4)}, {"C:\\A\\"}},
        {"length past the field", {std::string("\xff") + std::string(67, 'D')},
         {std::string(67, 'D') + "\\"}},
        {"without its back-slash", {counted("C:\\A"), counted("C:"), counted("C:/B/")},
         {"C:\\A\\", "C:\\", "C:/B/"}},
    };
    for (const Case& c : cases) {
        const std::string bytes = area_record("Area", c.dirs);
        std::vector<FileAreaTarget> targets;
        wc_parse_file_areas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &targets);
        std::vector<std::string> paths;
        for (const FileAreaTarget& t : targets) paths.push_back(t.path);
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

}  // namespace
