// Catalogue entries made for a test, and ALLFILES read back: opened for
// reading, a file's record found by its key 1 (its name packed).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "bbsinstall/wildcat.h"
#include "catalog/catalog.h"
#include "isam/isam.h"

namespace install_test {

// A catalogue entry: each field its text, blank-padded (a description of
// more than 60 characters cut).
inline CatalogEntry entry(const char* category, const char* name, const char* size,
                          const char* date, const char* description) {
    CatalogEntry e;
    std::memset(&e, ' ', sizeof e);
    std::memcpy(e.category, category, std::strlen(category));
    std::memcpy(e.name, name, std::strlen(name));
    std::memcpy(e.size, size, std::strlen(size));
    std::memcpy(e.date, date, std::strlen(date));
    std::memcpy(e.description, description, std::min<size_t>(60, std::strlen(description)));
    return e;
}

// A file name as a catalogue name field: 12 characters, blank-padded.
inline std::string name_field(const char* name) {
    std::string field(name, std::min<size_t>(12, std::strlen(name)));
    field.resize(12, ' ');
    return field;
}

// ALLFILES (`base`, without extension) opened for reading, the engine
// started for it; null, and a failure, when either fails. close_allfiles
// closes it and ends the engine.
inline IsamFile* open_allfiles(const std::filesystem::path& base) {
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) {
        ADD_FAILURE() << "isam_init: " << IsamStatus;
        return nullptr;
    }
    IsamFile* f = nullptr;
    const uint16_t rc = isam_open_file(&f, base.c_str(), {.read_only = true});
    EXPECT_EQ(rc, 0) << "opening " << base.string();
    return rc == 0 ? f : nullptr;
}
inline void close_allfiles(IsamFile* f) {
    if (f) isam_close_file(&f);
    isam_exit();
}

// The record of the file a catalogue name field names, found by its key 1:
// its number, 0 when the key is not there (a record that cannot be read is
// a failure).
inline int32_t find_by_field(IsamFile* f, const char* field, WcFileRecord* rec) {
    uint8_t key[WC_KEY_BUFFER];
    wc_name_key(field, key);
    int32_t n = 0;
    if (isam_find_key(f, 1, &n, key) != 0) return 0;
    EXPECT_EQ(isam_get_record(f, n, rec->bytes, false), 0) << std::string(field, 12);
    return n;
}

}  // namespace install_test
