/*
 * Gives the storage tests a view of the files from outside the engine, and the fixture that starts
 * and stops it. Files are read and written with plain streams, so tests see the bytes on the host,
 * while make and open go through the engine under DOS names. For comparing two pairs,
 * significant_bytes walks the free chains and clears the bytes that carry no data.
 */
#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/host.h"
#include "isam/isam.h"

// A missing file gives an empty vector, as an empty file does; host_file_exists tells them apart.
Bytes read_host_file(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_host_file(const std::string& host_path, const Bytes& bytes) {
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool host_file_exists(const std::string& host_path) {
    struct stat st;
    return ::stat(host_path.c_str(), &st) == 0;
}

void put_long_at(Bytes& b, size_t at, int32_t v) {
    put_long(b.data() + at, v);
}
int32_t long_at(const Bytes& b, size_t at) {
    return get_long(b.data() + at);
}

void StoreTest::SetUp() {
    tmp_.emplace("isam_store");
    dir_ = tmp_->path().string();
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(host_set_drive('T', dir_.c_str()), 0);
    host_fault_clear();
    ASSERT_NE(isam_init(0, buffers_), 0u) << IsamStatus;
}

void StoreTest::TearDown() {
    // The order matters: an armed fault could make the closes fail, files are closed before the
    // engine ends, and the directory goes last.
    host_fault_clear();
    isam_close_all();
    isam_exit();
    host_set_drive('T', nullptr);
    tmp_.reset();
}

void StoreTest::make(const std::string& name, int32_t record_length,
                     const std::vector<std::pair<int, int>>& keys) {
    std::vector<IsamKeySpec> spec;
    for (auto [l, d] : keys) spec.push_back({uint8_t(l), uint8_t(d)});
    ASSERT_EQ(isam_make_file(dos(name).c_str(), record_length, int(spec.size()), spec.data()), 0);
}

IsamFile* StoreTest::open(const std::string& name, bool journal, bool read_only) {
    IsamFile* f = nullptr;
    // ASSERT needs a void function, so a failure is only recorded here and callers must check for
    // null.
    EXPECT_EQ(isam_open_file(&f, dos(name).c_str(), {.read_only = read_only, .journal = journal}),
              0);
    return f;
}

namespace {

std::vector<bool> chain_members(const Bytes& file, size_t slot_size, size_t base, int32_t head,
                                int32_t used, size_t row) {
    std::vector<bool> free(size_t(std::max(used, 0)) + 1, false);
    int32_t n = head;
    // Stops when a link leaves 1..used, as the final -1 does; the step limit ends a cycle. With
    // used 10, head 9 and links 9 to 5 to -1, entries 9 and 5 become true.
    for (int32_t steps = 0; n >= 1 && n <= used && steps <= used; ++steps) {
        free[size_t(n)] = true;
        size_t at = size_t(n) * row + base;
        if (at + 4 > file.size()) break;
        n = get_long(file.data() + at);
    }
    (void)slot_size;
    return free;
}

}  // namespace

Bytes significant_bytes(const std::string& dat_host, const std::string& ix_host) {
    Bytes dat = read_host_file(dat_host);
    Bytes out;
    if (dat.size() < 22) return dat;
    const int32_t r = long_at(dat, 12), used = long_at(dat, 8), keys = long_at(dat, 16);
    auto free = chain_members(dat, size_t(r), 0, long_at(dat, 0), used, size_t(r));
    for (int32_t n = 1; n <= used; ++n)
        if (free[size_t(n)])
            for (int32_t i = 4; i < r && size_t(n) * r + i < dat.size(); ++i)
                dat[size_t(n) * r + size_t(i)] = 0;
    out = dat;
    if (keys <= 0) return out;
    Bytes ix = read_host_file(ix_host);
    std::vector<int32_t> size(static_cast<size_t>(keys)), offset(static_cast<size_t>(keys));
    int32_t row = 0;
    for (int k = 0; k < keys; ++k) {
        // The keys' pages stand side by side in each row. Key lengths 10 and 5 give pages of 1184
        // and 874 bytes, offsets 0 and 1184, and a row of 2058.
        offset[size_t(k)] = row;
        if (size_t(row) + 26 > ix.size()) return out;
        size[size_t(k)] = long_at(ix, size_t(row) + 12);
        row += size[size_t(k)];
    }
    if (row <= 0) return out;
    const size_t rows = ix.size() / size_t(row);
    for (int k = 0; k < keys; ++k) {
        const size_t o = size_t(offset[size_t(k)]), p = size_t(size[size_t(k)]);
        const int32_t pages = long_at(ix, o + 8);
        // Gets the key length back from the page size: (874 - 6) / 62 - 9 = 5.
        const int l = int(p - 6) / 62 - 9;
        auto fr = chain_members(ix, p, o, long_at(ix, o), pages, size_t(row));
        for (size_t n = 1; n < rows; ++n) {
            uint8_t* page = ix.data() + n * size_t(row) + o;
            size_t keep = 0;
            if (int32_t(n) <= pages) {
                // A free page keeps its 4-byte link, a page in use its items: three of key length
                // 5 keep 6 + 3 * 14 = 48 bytes.
                if (fr[n])
                    keep = 4;
                else
                    keep = std::min(p, 6 + size_t(get_word(page)) * size_t(l + 9));
            }
            std::fill(page + keep, page + p, 0);
        }
    }
    out.insert(out.end(), ix.begin(), ix.end());
    return out;
}
