// The engine's interface: the inquiries (sizes, names, states of an open file), each in the
// interface bracket (api.h), most with a quiet twin.
#include <cstdint>
#include <cstring>
#include <string>

#include "isam/api.h"
#include "isam/isam.h"

// ---------------------------------------------------------------------------
// Inquiries

int isam_key_count(IsamFile* file) {
    return api_value<int>({0, file}, 0, [&] { return file->key_count; });
}
// The twin wraps the whole public call, bracket included, rather than reading the field itself, so
// both forms share one implementation. The other twins in this file are built the same way.
int isam_key_count_quiet(IsamFile* file) {
    return api_quiet<int>([&] { return isam_key_count(file); });
}

int32_t isam_record_length(IsamFile* file) {
    // Entry 0 of keys describes the data file, so its slot_size is the record length. In entries 1
    // to key_count the same field is the size of an index page.
    return api_value<int32_t>({0, file}, 0, [&] { return file->keys[0].slot_size; });
}
int32_t isam_record_length_quiet(IsamFile* file) {
    return api_quiet<int32_t>([&] { return isam_record_length(file); });
}

int isam_key_length(IsamFile* file, int key_number) {
    return api_value<int>({API_KEY, file, key_number}, 0,
                          [&] { return file->keys[key_number].key_length; });
}
int isam_key_length_quiet(IsamFile* file, int key_number) {
    return api_quiet<int>([&] { return isam_key_length(file, key_number); });
}
bool isam_key_duplicates(IsamFile* file, int key_number) {
    // The descriptor holds the byte from the key's header; every nonzero value counts as true.
    return api_value<bool>({API_KEY, file, key_number}, false,
                           [&] { return file->keys[key_number].duplicates != 0; });
}
bool isam_key_duplicates_quiet(IsamFile* file, int key_number) {
    return api_quiet<bool>([&] { return isam_key_duplicates(file, key_number); });
}

namespace {
// Adds up one page of each index in bytes. The loop starts at 1 because entry 0 is the data file;
// a file without keys gives 0.
int64_t page_sum(const IsamFile* f) {
    int64_t s = 0;
    for (int k = 1; k <= f->key_count; ++k) s += f->keys[k].slot_size;
    return s;
}
}  // namespace

int32_t isam_index_pages(IsamFile* file) {
    // The result is a byte total, not a number of pages: indexes with pages of 1000 and 1500 bytes
    // give 2500.
    return api_value<int32_t>({0, file}, 0, [&] { return int32_t(page_sum(file)); });
}
int32_t isam_index_pages_quiet(IsamFile* file) {
    return api_quiet<int32_t>([&] { return isam_index_pages(file); });
}

// Estimates how many records fit into a number of bytes shared by data and index file. With R =
// 100, s = 3100 and 1000000 bytes, num is 993700, den is 100 + 100 = 200, and the result is 4968.
int32_t isam_records_fitting(IsamFile* file, int64_t bytes) {
    int32_t r = 0;
    api_call({0, file}, [&] {
        const int64_t s = page_sum(file), R = file->keys[0].slot_size;
        // The fixed cost comes off first: one record slot and two pages of each index.
        const int64_t num = bytes - 2 * s - R;
        // Each record pays for itself and for 1/31 of a page in each index, as if pages were half
        // full at 31 of their 62 items.
        const int64_t den = R + s / 31;
        // A budget that does not cover the fixed cost leaves r at 0.
        if (num > 0 && den > 0) {
            const int64_t v = num / den;
            r = v > INT32_MAX ? INT32_MAX : int32_t(v);
        }
    });
    return r;
}
int32_t isam_records_fitting_quiet(IsamFile* file, int64_t bytes) {
    return api_quiet<int32_t>([&] { return isam_records_fitting(file, bytes); });
}

bool isam_is_open(const void* pointer) {
    // The bracket gets API_ENGINE instead of the pointer, because whether the pointer is an open
    // file is the question itself. Null answers false before file_is_open is called.
    return api_value<bool>({0, API_ENGINE}, false,
                           [&] { return pointer != nullptr && file_is_open(pointer); });
}
bool isam_is_open_quiet(const void* pointer) {
    return api_quiet<bool>([&] { return isam_is_open(pointer); });
}

bool isam_is_shared(IsamFile* file) {
    // True for every file that has a multi-user state, whether or not it holds a lock now.
    return api_value<bool>({0, file}, false, [&] { return file->multi != nullptr; });
}
bool isam_is_shared_quiet(IsamFile* file) {
    return api_quiet<bool>([&] { return isam_is_shared(file); });
}

bool isam_is_write_locked(IsamFile* file) {
    return api_value<bool>({0, file}, false,
                           [&] { return file->multi != nullptr && file->multi->exclusive; });
}
bool isam_is_write_locked_quiet(IsamFile* file) {
    return api_quiet<bool>([&] { return isam_is_write_locked(file); });
}

bool isam_is_read_locked(IsamFile* file) {
    return api_value<bool>({0, file}, false,
                           [&] { return file->multi != nullptr && file->multi->shared; });
}
bool isam_is_read_locked_quiet(IsamFile* file) {
    return api_quiet<bool>([&] { return isam_is_read_locked(file); });
}

namespace {
char* copy_name(const std::string& path, char* buffer, size_t size) {
    // A size of 0 must leave here, since size - 1 would wrap to a huge number below.
    if (buffer == nullptr || size == 0) return buffer;
    // A longer path is cut to leave room for the ending zero: 12 characters into a buffer of 8
    // give 7 and the zero.
    const size_t n = path.size() < size - 1 ? path.size() : size - 1;
    std::memcpy(buffer, path.data(), n);
    buffer[n] = 0;
    return buffer;
}
}  // namespace

char* isam_data_file_name(IsamFile* file, char* buffer, size_t size) {
    // Emptied before the bracket, so that a call that fails leaves an empty name and not the
    // buffer's old content.
    copy_name(std::string(), buffer, size);
    api_call({0, file}, [&] { copy_name(io_file_path(&file->data), buffer, size); });
    return buffer;
}
char* isam_data_file_name_quiet(IsamFile* file, char* buffer, size_t size) {
    return api_quiet<char*>([&] { return isam_data_file_name(file, buffer, size); });
}

char* isam_index_file_name(IsamFile* file, char* buffer, size_t size) {
    copy_name(std::string(), buffer, size);
    api_call({0, file}, [&] {
        // A file without keys has no index name to give; the buffer keeps the empty string set
        // above.
        if (file->key_count > 0) copy_name(io_file_path(&file->index), buffer, size);
    });
    return buffer;
}
char* isam_index_file_name_quiet(IsamFile* file, char* buffer, size_t size) {
    return api_quiet<char*>([&] { return isam_index_file_name(file, buffer, size); });
}

int isam_station_number(IsamFile* file) {
    return api_value<int>({0, file}, 0,
                          [&] { return file->multi != nullptr ? file->multi->station : 0; });
}
