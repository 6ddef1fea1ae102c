// The Wildcat! installation's own files: FILEAREA.DAT (file areas and their
// directories) and MAKEWILD.DAT (the data directory), and the checks of the
// names taken from the catalogue.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "bbsinstall/wildcat.h"

void pstr_to_cstr(char* dest, int size, const uint8_t* source) {
    int n = source[0];
    if (n > size - 1) n = size - 1;
    std::memcpy(dest, source + 1, static_cast<size_t>(n));
    dest[n] = 0;
}

static void fill_display(FileAreaTarget* t, const char* name, int name_len) {
    std::memset(t->display, ' ', TARGET_DISPLAY_SIZE - 1);
    t->display[TARGET_DISPLAY_SIZE - 1] = 0;
    const size_t n = t->path.size();
    const size_t from = n > 20 ? n - 20 : 0;
    std::memcpy(t->display + 2, t->path.data() + from, n - from);
    std::memcpy(t->display + 23, name, static_cast<size_t>(name_len));
    // A path with control bytes or zeros in it shows them as blanks.
    for (int i = 0; i < TARGET_DISPLAY_SIZE - 1; i++)
        if (t->display[i] == 0) t->display[i] = ' ';
}

void wc_parse_file_areas(const uint8_t* data, size_t len, std::vector<FileAreaTarget>* targets) {
    for (size_t at = 0; at + FILEAREA_RECORD_SIZE <= len; at += FILEAREA_RECORD_SIZE) {
        const uint8_t* rec = data + at;
        if (rec[0] == 0) continue;  // an unused record, whatever directories it holds
        const int name_len = rec[0] > FILEAREA_NAME_MAX ? FILEAREA_NAME_MAX : rec[0];
        const char* name = reinterpret_cast<const char*>(rec + 1);
        for (int d = 0; d < 4; d++) {
            if (targets->size() >= static_cast<size_t>(MAX_AREA_TARGETS)) return;
            const uint8_t* dir = rec + 31 + 68 * d;
            // A length of 0, or a path that is empty as a C string (a zero
            // byte first), ends the record's directories: an empty path
            // would put the files in whatever directory is current.
            if (dir[0] == 0 || dir[1] == 0) break;
            char path[FILEAREA_DIR_MAX + 1];
            pstr_to_cstr(path, sizeof path, dir);
            FileAreaTarget t;
            t.path.assign(reinterpret_cast<const char*>(dir + 1),
                          dir[0] > FILEAREA_DIR_MAX ? FILEAREA_DIR_MAX : dir[0]);
            // The path as a C string: what stands before a zero byte.
            t.path.resize(std::strlen(path));
            // File names are appended to it: a directory named without its
            // closing back-slash gets one (the files go into the folder, not
            // beside it under its name).
            if (t.path.back() != '\\' && t.path.back() != '/') t.path += '\\';
            fill_display(&t, name, name_len);
            targets->push_back(std::move(t));
        }
    }
}

int wc_trim_location(char* location) {
    int n = WC_LOCATION_WIDTH;
    while (n > 0 && (location[n - 1] == ' ' || location[n - 1] == 0)) n--;
    if (n > 1 && location[n - 1] == '\\' && location[n - 2] != ':') n--;
    location[n] = 0;
    return n;
}

static std::string open_message(int error, const std::string& path) {
    char buf[200];
    if (error == DOS_FILE_NOT_FOUND)
        std::snprintf(buf, sizeof buf, "Error: %s does not exist!    ", path.c_str());
    else if (error == DOS_PATH_NOT_FOUND)
        std::snprintf(buf, sizeof buf, "Drive:Path does not exist!       ");
    else
        std::snprintf(buf, sizeof buf, "Error %d acessing %s     ", error, path.c_str());
    return buf;
}

// The code shown for a MAKEWILD.DAT whose data directory cannot be taken
// (the DOS code for "invalid data").
static constexpr int ERROR_INVALID_DATA = 13;

int wc_read_install(const char* location, WildcatInstall* out, std::string* message) {
    const std::string area_path = std::string(location) + "\\FILEAREA.DAT";
    const std::string make_path = std::string(location) + "\\MAKEWILD.DAT";
    int error = 0;
    HostStream* areas = host_stream_open(area_path.c_str(), "rb", &error);
    if (areas == nullptr) {
        *message = open_message(error, area_path);
        return error ? error : DOS_GENERAL_FAILURE;
    }
    HostStream* make = host_stream_open(make_path.c_str(), "rb", &error);
    if (make == nullptr) {
        host_stream_close(areas);
        *message = open_message(error, make_path);
        return error ? error : DOS_GENERAL_FAILURE;
    }
    out->location = location;
    out->targets.clear();
    uint8_t rec[FILEAREA_RECORD_SIZE];
    while (out->targets.size() < static_cast<size_t>(MAX_AREA_TARGETS) &&
           host_stream_read(rec, sizeof rec, areas) == sizeof rec)
        wc_parse_file_areas(rec, sizeof rec, &out->targets);
    host_stream_close(areas);

    uint8_t head[MAKEWILD_READ_SIZE] = {};
    const size_t got = host_stream_read(head, sizeof head, make);
    host_stream_close(make);
    const int len = got > static_cast<size_t>(MAKEWILD_DATA_OFFSET) ? head[MAKEWILD_DATA_OFFSET] : 0;
    if (got <= static_cast<size_t>(MAKEWILD_DATA_OFFSET) || len == 0 ||
        got < static_cast<size_t>(MAKEWILD_DATA_OFFSET + 1 + (len > WC_DATA_DIR_MAX ? WC_DATA_DIR_MAX : len))) {
        *message = open_message(ERROR_INVALID_DATA, make_path);
        out->targets.clear();
        return ERROR_INVALID_DATA;
    }
    char data[WC_DATA_DIR_MAX + 1];
    pstr_to_cstr(data, sizeof data, head + MAKEWILD_DATA_OFFSET);
    const int taken = len > WC_DATA_DIR_MAX ? WC_DATA_DIR_MAX : len;
    for (int i = 0; i < taken; i++) {
        if (static_cast<unsigned char>(head[MAKEWILD_DATA_OFFSET + 1 + i]) <= ' ') {
            *message = "Blanks in the data path of " + make_path;
            out->targets.clear();
            return ERROR_INVALID_DATA;
        }
    }
    out->data_dir = data;
    // ALLFILES is appended to it, as to an area's directory.
    if (out->data_dir.back() != '\\' && out->data_dir.back() != '/') out->data_dir += '\\';
    return 0;
}

bool wc_plain_name(const char* name, int max) {
    const size_t n = std::strlen(name);
    if (n == 0 || n > static_cast<size_t>(max)) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    }
    return true;
}
