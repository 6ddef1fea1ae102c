#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host.h"
#include "isam.h"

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
    char tmpl[] = "/tmp/isam_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(host_set_drive('T', dir_.c_str()), 0);
    host_fault_clear();
    ASSERT_NE(isam_init(0, buffers_), 0u) << IsamStatus;
}

void StoreTest::TearDown() {
    host_fault_clear();
    isam_close_all();
    isam_exit();
    host_set_drive('T', nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void StoreTest::make(const std::string& name, int32_t record_length,
                     const std::vector<std::pair<int, int>>& keys) {
    std::vector<IsamKeySpec> spec;
    for (auto [l, d] : keys) spec.push_back({uint8_t(l), uint8_t(d)});
    ASSERT_EQ(isam_make_file(dos(name).c_str(), record_length, int(spec.size()), spec.data()), 0);
}

IsamFile* StoreTest::open(const std::string& name, bool journal, bool read_only) {
    IsamFile* f = nullptr;
    EXPECT_EQ(isam_open_file(&f, dos(name).c_str(), read_only, false, journal, false), 0);
    return f;
}
