// File formats: the made file pair byte for byte, header images, page conversion, names.
#include <cstring>

#include "isam/isam.h"
#include "support.h"

namespace {

class FormatTest : public StoreTest {};

// The header of a key that has no pages yet: an empty free chain (-1), the page size and the
// duplicates byte. All else, root and entry count included, is zero.
Bytes expected_key_header(int32_t page_size, uint8_t duplicates) {
    Bytes h(KEY_HEADER_SIZE, 0);
    put_long_at(h, 0, -1);
    put_long_at(h, 12, page_size);
    h[20] = duplicates;
    return h;
}

// Whole files are compared, so a stray byte anywhere in the unused part of a header or row fails
// the test too.
TEST_F(FormatTest, MadeFilePairIsExactlyTheHeadersAndZeroRows) {
    make("BASE", 40, {{10, 0}, {30, 7}});
    Bytes dat = read_host_file(host("BASE.DAT"));
    Bytes want_dat(40, 0);
    put_long_at(want_dat, 0, -1);   // free chain empty
    put_long_at(want_dat, 12, 40);  // record length
    put_long_at(want_dat, 16, 2);   // keys
    EXPECT_EQ(dat, want_dat);

    // Keys of lengths 10 and 30: pages of 1184 and 2424 bytes, rows of 3608, the second key's
    // header at 1184; the duplicates byte is stored as given.
    Bytes ix = read_host_file(host("BASE.IX"));
    // A page holds a 6-byte head and up to 62 items of key length + 9 bytes: 62 * 19 + 6 = 1184
    // and 62 * 39 + 6 = 2424. One row has a page of each key, and the first row carries the
    // headers, so real pages are numbered from 1.
    ASSERT_EQ(ix.size(), 3608u);
    Bytes want_ix(3608, 0);
    Bytes h1 = expected_key_header(1184, 0), h2 = expected_key_header(2424, 7);
    std::copy(h1.begin(), h1.end(), want_ix.begin());
    std::copy(h2.begin(), h2.end(), want_ix.begin() + 1184);
    EXPECT_EQ(ix, want_ix);
    EXPECT_FALSE(host_file_exists(host("BASE.DIA")));
}

// The limits of the page formula: key length 1 gives 62 * 10 + 6 = 626, length 30 gives 2424. Each
// header stores its own page size at offset 12.
TEST_F(FormatTest, PageSizesOfShortestAndLongestKeys) {
    make("K", 22, {{1, 0}, {30, 0}});
    Bytes ix = read_host_file(host("K.IX"));
    ASSERT_EQ(ix.size(), 626u + 2424u);
    EXPECT_EQ(long_at(ix, 12), 626);
    EXPECT_EQ(long_at(ix, 626 + 12), 2424);
}

TEST_F(FormatTest, NoKeysMeansNoIndexFile) {
    make("ONLY", 22, {});
    // The data file is just its header, which takes up one record slot of 22 bytes.
    EXPECT_EQ(read_host_file(host("ONLY.DAT")).size(), 22u);
    EXPECT_FALSE(host_file_exists(host("ONLY.IX")));
    IsamFile* f = open("ONLY");
    ASSERT_NE(f, nullptr);
    // The open must succeed without an index file and leave its handle at -1.
    EXPECT_EQ(f->index.handle, -1);
    EXPECT_EQ(isam_close_file(&f), 0);
}

TEST_F(FormatTest, HeaderImages) {
    make("H", 30, {{4, 1}});
    IsamFile* f = open("H");
    ASSERT_NE(f, nullptr);
    // Entry 0 of keys describes the data file and entry 1 the first key. The values all differ, so
    // a field written to the wrong offset is noticed.
    f->keys[0].free_head = 9;
    f->keys[0].free_count = 2;
    f->keys[0].slots_used = 12;
    f->keys[1].root = 3;
    f->keys[1].entries = 77;
    uint8_t img[HEADER_IMAGE_SIZE];
    header_image(f, 0, img);
    EXPECT_EQ(get_long(img), 9);
    EXPECT_EQ(get_long(img + 4), 2);
    EXPECT_EQ(get_long(img + 8), 12);
    EXPECT_EQ(get_long(img + 12), 30);
    EXPECT_EQ(get_long(img + 16), 1);  // key count
    EXPECT_EQ(img[20], 0);
    header_image(f, 1, img);
    // For key length 4 an item takes 13 bytes, so the page size is 812. In a key's image the long
    // at 16 is the root page, where the data file's image has the key count.
    EXPECT_EQ(get_long(img + 12), 62 * 13 + 6);
    EXPECT_EQ(get_long(img + 16), 3);
    EXPECT_EQ(img[20], 1);
    EXPECT_EQ(img[21], 0);
    // The entry count follows the duplicates byte and one padding byte directly, so it sits at
    // offset 22, not on a multiple of four.
    EXPECT_EQ(get_long(img + 22), 77);
    // The made-up values are taken back before the close, as the file has no free chain, slots or
    // root page to match them.
    f->keys[0].free_head = -1;
    f->keys[0].free_count = 0;
    f->keys[0].slots_used = 0;
    f->keys[1].root = 0;
    f->keys[1].entries = 0;
    EXPECT_EQ(isam_close_file(&f), 0);
}

TEST_F(FormatTest, PageImageIsTheStoredFormAndDamageIsRefused) {
    const int L = 3;
    Page p{};
    // Must be set before page_item is used: the distance between items depends on the key length,
    // and the page is the only place it can be taken from.
    p.item_size = item_size_for(L);
    // Stored keys begin with a length byte, so a zero inside the key is ordinary data and ends
    // nothing.
    const uint8_t key0[] = {3, 'a', 0, 'c'}, key1[] = {3, 'x', 'y', 'z'};
    page_set_count(&p, 2);
    page_set_leftmost(&p, 0x01020304);
    item_make(page_item(&p, 0), 5, 6, key0);
    item_make(page_item(&p, 1), -7, 8, key1);
    // Numbers are stored low byte first: the leftmost child 0x01020304 becomes 4, 3, 2, 1, and the
    // reference -7 becomes 0xF9 followed by three 0xFF.
    const uint8_t want[] = {2,    0,    4,    3,    2, 1,  // count, leftmost
                            5,    0,    0,    0,    6, 0, 0, 0, 3, 'a', 0,   'c',  // item 0
                            0xF9, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0, 3, 'x', 'y', 'z'};
    EXPECT_EQ(0, std::memcmp(p.bytes, want, sizeof want));
    EXPECT_EQ(item_ref(page_item(&p, 1)), -7);
    EXPECT_EQ(item_child(page_item(&p, 1)), 8);
    EXPECT_EQ(0, std::memcmp(item_key(page_item(&p, 0)), key0, L + 1));
    EXPECT_TRUE(page_stored_form_valid(want, L));

    // A count above 62 or a key length byte other than L is a damaged page.
    uint8_t bad[sizeof want];
    std::memcpy(bad, want, sizeof bad);
    // 62 items is the most a page can hold, so 63 is the first count to be refused.
    bad[0] = 63;
    EXPECT_FALSE(page_stored_form_valid(bad, L));
    EXPECT_EQ(IsamStatus, ISAM_PAGE_DAMAGED);
    isam_clear_status();
    // Starts again from the good image, so that the length byte is the only damage in this case.
    std::memcpy(bad, want, sizeof bad);
    bad[6 + 12 + 8] = 4;  // key length byte of item 1
    EXPECT_FALSE(page_stored_form_valid(bad, L));
    EXPECT_EQ(IsamStatus, ISAM_PAGE_DAMAGED);
    isam_clear_status();
    bad[0] = 1;  // only item 0 counts now: bytes after the last item are not significant
    EXPECT_TRUE(page_stored_form_valid(bad, L));
}

// Text with a zero in the middle must survive both directions: the length is passed in and not
// found by looking for a terminator.
TEST_F(FormatTest, KeyTextConversionKeepsZeroBytes) {
    const uint8_t bytes[4] = {'a', 0, 'b', 0xFF};
    uint8_t counted[32];
    ix_bytes_to_key(4, bytes, counted);
    EXPECT_EQ(counted[0], 4);
    EXPECT_EQ(0, std::memcmp(counted + 1, bytes, 4));
    uint8_t out[8];
    // The filler shows how far the conversion writes: four key bytes and a terminating zero, with
    // out[5] untouched.
    std::memset(out, 0x55, sizeof out);
    ix_key_to_bytes(4, counted, out);
    EXPECT_EQ(0, std::memcmp(out, bytes, 4));
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 0x55);  // exactly L + 1 bytes written
}

TEST(FileNames, SplitAndExtension) {
    // The part before the first semicolon names the data file and the journal, the second part the
    // index, and a third is ignored. Without a semicolon one name serves all three. Blanks are
    // dropped, and so is an extension, but a dot in a directory name is kept.
    struct Case {
        const char* spec;
        const char* dat;
        const char* ix;
        const char* dia;
    } cases[] = {
        {"D:\\BASE\\NAME", "D:\\BASE\\NAME.DAT", "D:\\BASE\\NAME.IX", "D:\\BASE\\NAME.DIA"},
        {"A.X;B", "A.DAT", "B.IX", "A.DIA"},
        {" A B . X ; C ", "AB.DAT", "C.IX", "AB.DIA"},
        {"D:\\DIR.EXT\\NAME", "D:\\DIR.EXT\\NAME.DAT", "D:\\DIR.EXT\\NAME.IX",
         "D:\\DIR.EXT\\NAME.DIA"},
        {"A;B;C", "A.DAT", "B.IX", "A.DIA"},
        {"/tmp/dir.d/name", "/tmp/dir.d/name.DAT", "/tmp/dir.d/name.IX", "/tmp/dir.d/name.DIA"},
    };
    for (const Case& c : cases) {
        std::string data, index;
        io_split_name(c.spec, data, index);
        EXPECT_EQ(io_make_name(data, "DAT"), c.dat) << c.spec;
        EXPECT_EQ(io_make_name(index, "IX"), c.ix) << c.spec;
        EXPECT_EQ(io_make_name(data, "DIA"), c.dia) << c.spec;
    }
    size_t dot = 0;
    EXPECT_TRUE(io_has_extension("C:\\X.Y\\Z.W", &dot));
    // The dot at 8 belongs to the file name; the one at 4 is part of the directory X.Y and must
    // not be taken for an extension.
    EXPECT_EQ(dot, 8u);
    EXPECT_FALSE(io_has_extension("C:\\X.Y\\Z", &dot));
}

TEST_F(FormatTest, SeparateIndexPartAndHostPaths) {
    std::vector<IsamKeySpec> spec = {{5, 0}};
    // Both parts carry a full path. The extension X gives way to DAT and DIA, and the index goes
    // to B.
    std::string name = dos("A.X") + ";" + dos("B");
    ASSERT_EQ(isam_make_file(name.c_str(), 24, 1, spec.data()), 0);
    EXPECT_TRUE(host_file_exists(host("A.DAT")));
    EXPECT_TRUE(host_file_exists(host("B.IX")));
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, name.c_str(), {.journal = true}), 0);
    // The journal appears with the journalling open and takes its name from the data part, not
    // from the index part.
    EXPECT_TRUE(host_file_exists(host("A.DIA")));
    EXPECT_EQ(isam_close_file(&f), 0);

    // A plain host path names host files; lower-case names are matched without regard to case.
    std::string plain = host("plain");
    ASSERT_EQ(isam_make_file(plain.c_str(), 24, 1, spec.data()), 0);
    EXPECT_TRUE(host_file_exists(host("plain.DAT")));
    // The files were made as "plain", so this open succeeds only if the host directory is searched
    // without regard to case.
    ASSERT_EQ(isam_open_file(&f, (host("PLAIN")).c_str()), 0);
    EXPECT_EQ(isam_close_file(&f), 0);
}

}  // namespace
