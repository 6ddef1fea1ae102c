// The include graph of src/ against the house's layering, and the checker on
// small trees that break each rule once.
#include "include_graph.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Formats the findings for a failure message, each indented by two spaces and ended by a newline;
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

TEST(IncludeGraph, SourceTreeKeepsTheHouse) {
    const auto includes = house::read_includes(BMC_SOURCE_DIR "/src");
    // An empty list of includes has nothing in it to break a rule, so a wrong path would pass the
    // check below. The fatal assertion stops the test before that can happen.
    ASSERT_GT(includes.size(), 100u) << "the tree was not read";
    const auto found = house::violations(includes, house::program_rules());
    EXPECT_TRUE(found.empty()) << "include arrows the house does not allow:\n" << joined(found);
    // This check takes the folder, not the list of includes: a header that no file includes has no
    // entry in that list, yet it can still stand in a public folder.
    const auto exported = house::export_violations(BMC_SOURCE_DIR "/src", house::program_rules());
    EXPECT_TRUE(exported.empty()) << "public headers the rules keep private:\n"
                                  << joined(exported);
}

// The tools, tests and benchmarks write the program's headers as the
// program does; the tools and benchmarks see only what the parts export
// (a test may look inside the part it tests).
TEST(IncludeGraph, ToolsTestsAndBenchmarksWriteEveryIncludeFromSrc) {
    for (const char* dir : {"tools", "tests", "bench"}) {
        // The root stays src/, because that is where the headers are looked up; the second
        // argument is the folder whose files are read.
        const auto includes =
            house::read_includes_from(BMC_SOURCE_DIR "/src", std::string(BMC_SOURCE_DIR "/") + dir);
        const auto found = house::style_violations(includes);
        EXPECT_TRUE(found.empty()) << "includes not written \"part/header.h\":\n" << joined(found);
        // Skips just the private-header check for tests; their style has already been checked
        // above.
        if (std::string(dir) == "tests") continue;
        const auto hidden = house::private_violations(includes, house::program_rules());
        EXPECT_TRUE(hidden.empty()) << "headers their parts keep to themselves:\n" << joined(hidden);
    }
}

// A small tree of files under a temporary directory.
class Tree : public ::testing::Test {
  protected:
    // Must stay declared before root: members are initialised in the order of declaration, and
    // root takes its value from dir.path().
    TempDir dir{"include_graph"};
    fs::path root = dir.path();
    // Creates the missing folders first, since an ofstream does not make them. A file that already
    // exists is replaced. The stream is a temporary, closed at the end of the statement, so the
    // text is written out before a later check() reads the tree.
    void file(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
    // Judges the small tree by the program's own rules, not by a table made for the test. The
    // files below must therefore use the real part names, and a change to the layering or the
    // exports can change the results expected here.
    std::vector<std::string> check() {
        return house::violations(house::read_includes(root.string()), house::program_rules());
    }
    // A clean house: every part with a header, each including what it may.
    void clean_house() {
        file("host/host.h", "#pragma once\n");
        file("host/host_internal.h", "#include \"host/host.h\"\n");
        // The include in angle brackets is no include of the tree, so it must give no "no such
        // file" line. The private header is fine here because the file is in the same part.
        file("host/files.cpp", "#include \"host/host_internal.h\"\n#include <unistd.h>\n");
        file("dos/dos.h", "#include \"host/host.h\"\n");
        file("kit/kit.h", "#include \"host/host.h\"\n");
        file("kit/kit_internal.h", "#include \"kit/kit.h\"\n");
        file("screen/screen.h", "#include \"kit/kit.h\"\n#include \"dos/dos.h\"\n");
        file("isam/include/isam/status.h", "#pragma once\n");
        file("isam/include/isam/isam.h", "#include \"isam/status.h\"\n");
        // isam/include counts as a part of its own. That lets isam/dos include isam/status.h while
        // isam includes isam/dos, without a cycle; an include of isam/core.h from here would be
        // refused.
        file("isam/dos/io.h", "#include \"host/host.h\"\n#include \"isam/status.h\"\n");
        file("isam/core.h", "#include \"isam/dos/io.h\"\n#include \"isam/isam.h\"\n");
        // Gives the arrow catalog -> screen, which the longer cycle in
        // ACycleBetweenPartsIsReported needs.
        file("catalog/catalog.h", "#include \"screen/screen.h\"\n#include \"isam/isam.h\"\n");
        file("catalog/catalog_internal.h", "#include \"catalog/catalog.h\"\n");
        file("catalog/catalog_ui.h", "#include \"catalog/catalog_internal.h\"\n");
        // Gives the arrow copy -> catalog. Both cycle tests rely on it and add just the arrow that
        // closes the ring.
        file("copy/copy.cpp", "#include \"catalog/catalog.h\"\n");
        file("shell/main.cpp", "#include \"copy/copy.h\"\n#include \"catalog/catalog.h\"\n");
        // Written "copy/copy.h" by its users and found through the public include folder. Unlike
        // isam/include, this folder belongs to the part copy itself.
        file("copy/include/copy/copy.h", "#pragma once\n");
        file("viewer/viewer.h", "#pragma once\n");
        // Included by nothing in the clean house; it is the private header that the isam/net case
        // below reaches for.
        file("isam/dos/other.h", "#pragma once\n");
    }
};

TEST_F(Tree, ACleanHouseHasNothingToReport) {
    clean_house();
    EXPECT_TRUE(check().empty()) << joined(check());
}

TEST_F(Tree, EachForbiddenArrowIsReportedWithItsFileAndLine) {
    struct Case {
        const char* file;
        const char* text;
        const char* expected;
    } cases[] = {
        {"isam/btree.cpp", "#include \"kit/kit.h\"\n",
         "isam/btree.cpp:1 includes \"kit/kit.h\": isam may not include kit"},
        {"isam/page.cpp", "\n#include \"screen/screen.h\"\n",
         "isam/page.cpp:2 includes \"screen/screen.h\": isam may not include screen"},
        {"isam/x.cpp", "#include \"viewer/viewer.h\"\n",
         "isam/x.cpp:1 includes \"viewer/viewer.h\": isam may not include viewer"},
        {"kit/menu.cpp", "#include \"catalog/catalog.h\"\n",
         "kit/menu.cpp:1 includes \"catalog/catalog.h\": kit may not include catalog"},
        {"host/x.cpp", "#include \"dos/dos.h\"\n",
         "host/x.cpp:1 includes \"dos/dos.h\": host may not include dos"},
        {"isam/dos/x.cpp", "#include \"isam/core.h\"\n",
         "isam/dos/x.cpp:1 includes \"isam/core.h\": isam/dos may not include isam"},
        {"catalog/y.cpp", "#include \"isam/core.h\"\n",
         "catalog/y.cpp:1 includes \"isam/core.h\": catalog may not include isam"},
        {"copy/x.cpp", "#include \"catalog/catalog_internal.h\"\n",
         "copy/x.cpp:1 includes \"catalog/catalog_internal.h\": catalog keeps it to itself (it "
         "exports \"catalog/catalog.h\")"},
        // Private by the list of what a part exports, whatever its name.
        {"copy/y.cpp", "#include \"catalog/catalog_ui.h\"\n",
         "copy/y.cpp:1 includes \"catalog/catalog_ui.h\": catalog keeps it to itself (it "
         "exports \"catalog/catalog.h\")"},
        {"screen/x.cpp", "#include \"kit/kit_internal.h\"\n",
         "screen/x.cpp:1 includes \"kit/kit_internal.h\": kit keeps it to itself (it exports "
         "\"kit/kit.h\", \"kit/kit_headless.h\", \"kit/kit_window.h\")"},
        // The program may include every part, but only what each exports.
        {"shell/y.cpp", "#include \"host/host_internal.h\"\n",
         "shell/y.cpp:1 includes \"host/host_internal.h\": host keeps it to itself (it exports "
         "\"host/host.h\")"},
        {"isam/net/n.cpp", "#include \"isam/dos/other.h\"\n",
         "isam/net/n.cpp:1 includes \"isam/dos/other.h\": isam/dos keeps it to itself (it "
         "exports \"isam/dos/io.h\")"},
        {"catalog/x.cpp", "#include \"shell/main.cpp\"\n",
         "catalog/x.cpp:1 includes \"shell/main.cpp\": catalog may not include shell"},
        {"screen/y.cpp", "#include \"shell/main.cpp\"\n",
         "screen/y.cpp:1 includes \"shell/main.cpp\": screen may not include shell"},
        {"kit/k.cpp", "#include \"kit.h\"\n",
         "kit/k.cpp:1 includes \"kit.h\": write it \"kit/kit.h\""},
        {"kit/j.cpp", "#include \"nothing/here.h\"\n",
         "kit/j.cpp:1 includes \"nothing/here.h\": no such file in the tree"},
        {"extra/z.cpp", "#include \"host/host.h\"\n",
         "extra/z.cpp: in no part of the house (add its directory to the rules)"},
    };
    for (const Case& c : cases) {
        // Builds the house anew for each case, so that the one added file is the sole cause of
        // what is found.
        clean_house();
        file(c.file, c.text);
        const auto found = check();
        // The arrow first; an upward one may close a cycle as well.
        ASSERT_GE(found.size(), 1u) << c.file;
        EXPECT_EQ(found[0], c.expected);
        // Further findings may only be cycles. For example, kit/menu.cpp adds kit -> catalog, and
        // the clean house already has catalog -> screen -> kit, so a ring closes besides the
        // forbidden arrow.
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_EQ(found[i].rfind("cycle between parts: ", 0), 0u) << joined(found);
        // Clears the added file as well as the house; left behind, it would be reported again in
        // the next case and could take the place of found[0].
        fs::remove_all(root);
        fs::create_directories(root);
    }
}

// The rules come from a markdown table; a public include folder holds only
// what its part exports.
TEST_F(Tree, RulesAreReadFromTheTableAndPublicFoldersHoldOnlyExports) {
    // The first line has bars but is no table row, and the heading and dash rows name no part. The
    // empty cell and the word "nothing" stand for empty sets.
    file("rules.md",
         "Text | with | bars | here |\n| part | kind | may include | exports |\n|---|---|---|---|\n"
         "| `low` | layer | | `low.h`, `low_more.h` |\n"
         "| `a` | feature | `low`, the other features | `a.h` |\n"
         "| `b` | feature | `low`, the other features | nothing |\n"
         "| `top` | program | every part | `top.h` |\n");
    const house::Rules r = house::read_rules((root / "rules.md").string());
    EXPECT_EQ(r.features, (std::set<std::string>{"a", "b"}));
    // at() throws for a missing key, so this also shows that a part with an empty cell still gets
    // its entry.
    EXPECT_EQ(r.may_include.at("low"), std::set<std::string>{});
    // "the other features" leaves out the part itself: a gets b, but not a.
    EXPECT_EQ(r.may_include.at("a"), (std::set<std::string>{"low", "b"}));
    // "every part" gives low, a and b without top itself. The exact set also shows that the lines
    // around the table added no part.
    EXPECT_EQ(r.may_include.at("top"), (std::set<std::string>{"low", "a", "b"}));
    EXPECT_EQ(r.exports.at("low"), (std::set<std::string>{"low.h", "low_more.h"}));
    EXPECT_TRUE(r.exports.at("b").empty());

    clean_house();
    // Two headers put in public folders without being exported: one that catalog keeps private,
    // and one that the rules for copy do not name.
    file("catalog/include/catalog/catalog_ui.h", "#pragma once\n");
    file("copy/include/copy/copy_more.h", "#pragma once\n");
    EXPECT_TRUE(house::exported_header(house::program_rules(), "copy/include/copy/copy.h"));
    // The file name alone is not enough: copy.h is exported, but below include/ it must stand in a
    // folder named after its part.
    EXPECT_FALSE(house::exported_header(house::program_rules(), "copy/include/other/copy.h"));
    const std::vector<std::string> expected = {
        "catalog/include/catalog/catalog_ui.h: in the public include folder of catalog, which "
        "does not export it",
        "copy/include/copy/copy_more.h: in the public include folder of copy, which does not "
        "export it",
    };
    // Compares the order and the number of lines too. The clean house's own public headers, such
    // as isam/status.h and copy/copy.h, must not show up.
    EXPECT_EQ(house::export_violations(root.string(), house::program_rules()), expected);
}

TEST_F(Tree, ACycleBetweenPartsIsReported) {
    clean_house();
    file("catalog/lists.cpp", "#include \"copy/copy.h\"\n");  // copy -> catalog -> copy
    auto found = check();
    // Just one finding: the arrow catalog -> copy is itself allowed, and only the ring it closes
    // with copy/copy.cpp is reported.
    ASSERT_EQ(found.size(), 1u) << joined(found);
    EXPECT_EQ(found[0], "cycle between parts: catalog -> copy -> catalog");

    // A longer one, through an arrow that the layering refuses as well.
    fs::remove(root / "catalog/lists.cpp");
    file("screen/s.cpp", "#include \"copy/copy.h\"\n");  // copy -> catalog -> screen -> copy
    found = check();
    // The refused arrow still counts in the search for cycles, so one include gives two findings,
    // the arrow before the cycle. As above, the ring is written from catalog, the first of its
    // parts by name, and ends by repeating it.
    ASSERT_EQ(found.size(), 2u) << joined(found);
    EXPECT_EQ(found[0], "screen/s.cpp:1 includes \"copy/copy.h\": screen may not include copy");
    EXPECT_EQ(found[1], "cycle between parts: catalog -> screen -> copy -> catalog");
}

TEST_F(Tree, BareAndRelativeIncludesAreReportedWithTheNameToWrite) {
    clean_house();
    file("catalog/lists.cpp",
         "#include \"catalog.h\"\n#include \"../kit/kit.h\"\n#include \"host.h\"\n"
         "#include \"dos.h\"\n");
    // Found relative to the including file's folder, as isam/include/isam/status.h.
    file("isam/btree.cpp", "#include \"include/isam/status.h\"\n");
    // The second file named dos.h. Without it the bare "dos.h" above would be resolved by its
    // name, just as "host.h" is.
    file("isam/dos/dos.h", "#pragma once\n");
    const auto includes = house::read_includes(root.string());
    // "catalog.h" beside the file, "../kit/kit.h" climbing out of it, "host.h"
    // by the only file of that name; "dos.h" names two files (dos/, isam/dos/)
    // and is not resolved by name.
    std::map<std::string, std::string> to;
    // Looking up a missing key below also gives "", so the "no such file" line expected for
    // "dos.h" is what shows that the include was read at all.
    for (const auto& inc : includes)
        if (inc.from == "catalog/lists.cpp") to[inc.written] = inc.to;
    EXPECT_EQ(to["catalog.h"], "catalog/catalog.h");
    EXPECT_EQ(to["../kit/kit.h"], "kit/kit.h");
    EXPECT_EQ(to["host.h"], "host/host.h");
    EXPECT_EQ(to["dos.h"], "");
    // The arrows to kit and host are allowed, so a wrongly written include that was resolved gives
    // its style line and nothing else.
    const auto found = house::violations(includes, house::program_rules());
    const std::vector<std::string> expected = {
        "catalog/lists.cpp:1 includes \"catalog.h\": write it \"catalog/catalog.h\"",
        "catalog/lists.cpp:2 includes \"../kit/kit.h\": write it \"kit/kit.h\"",
        "catalog/lists.cpp:3 includes \"host.h\": write it \"host/host.h\"",
        "catalog/lists.cpp:4 includes \"dos.h\": no such file in the tree",
        // A header of a public include folder is written from that folder.
        "isam/btree.cpp:1 includes \"include/isam/status.h\": write it \"isam/status.h\"",
    };
    EXPECT_EQ(found, expected) << joined(found);
    EXPECT_EQ(house::part_of("isam/dos/dos.h", {"isam", "isam/dos"}), "isam/dos");
    // A prefix has to end at a folder boundary: "isam" is no part of "isamx/a.h".
    EXPECT_EQ(house::part_of("isamx/a.h", {"isam"}), "");
}

// Files outside the tree (tests, tools): their own headers are theirs; the
// tree's are written from the tree's root.
TEST_F(Tree, FilesOutsideTheTreeWriteItsHeadersFromItsRoot) {
    clean_house();
    // Stands beside the root, not in it. From kit/deep three steps up lead to the shared parent,
    // which is how the relative include of host.h below reaches the tree.
    const fs::path tests = root.parent_path() / (root.filename().string() + "_tests");
    auto outside = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((tests / rel).parent_path());
        std::ofstream(tests / rel) << text;
    };
    // The folder's own header: neither "fixture.h" nor "../fixture.h" may be reported.
    outside("kit/fixture.h", "#pragma once\n");
    // "support_header.h" names no file in either folder. From outside the tree that is no finding,
    // whereas inside it an unresolved include is reported.
    outside("kit/kit_test.cpp",
            "#include \"fixture.h\"\n#include \"kit/kit.h\"\n#include \"kit_internal.h\"\n"
            "#include \"support_header.h\"\n#include \"isam/isam.h\"\n");
    outside("kit/deep/x.cpp", "#include \"../fixture.h\"\n#include \"../../../" +
                                  root.filename().string() + "/host/host.h\"\n");
    const auto includes = house::read_includes_from(root.string(), tests.string());
    const auto found = house::style_violations(includes);
    // The folder lies outside the root, so it is removed here, before the expectation that may
    // fail. The findings are already in memory, and the name below is taken from the path alone.
    fs::remove_all(tests);
    const std::string name = tests.filename().string();
    const std::vector<std::string> expected = {
        name + "/kit/deep/x.cpp:2 includes \"../../../" + root.filename().string() +
            "/host/host.h\": write it \"host/host.h\"",
        name + "/kit/kit_test.cpp:3 includes \"kit_internal.h\": write it \"kit/kit_internal.h\"",
    };
    EXPECT_EQ(found, expected) << joined(found);
}

// A tool sees what the parts export: the engine's interface, not its core.
TEST_F(Tree, ToolsIncludeOnlyWhatThePartsExport) {
    clean_house();
    file("isam/btree.h", "#pragma once\n");
    const fs::path tools = root.parent_path() / (root.filename().string() + "_tools");
    fs::create_directories(tools / "isamtool");
    std::ofstream(tools / "isamtool/main.cpp")
        << "#include \"isam/isam.h\"\n#include \"isam/btree.h\"\n#include \"kit/kit.h\"\n"
           "#include \"kit/kit_internal.h\"\n";
    const auto includes = house::read_includes_from(root.string(), tools.string());
    fs::remove_all(tools);
    const auto found = house::private_violations(includes, house::program_rules());
    const std::string name = tools.filename().string();
    // The hint has two forms: for isam it points to the public folder, for kit it lists the
    // exported headers. That list comes from the rules, as this tree has no kit_headless.h or
    // kit_window.h.
    const std::vector<std::string> expected = {
        name + "/isamtool/main.cpp:2 includes \"isam/btree.h\": isam keeps it to itself (its "
               "callers include isam/include)",
        name + "/isamtool/main.cpp:4 includes \"kit/kit_internal.h\": kit keeps it to itself (it "
               "exports \"kit/kit.h\", \"kit/kit_headless.h\", \"kit/kit_window.h\")",
    };
    EXPECT_EQ(found, expected) << joined(found);
    // Neither header exists in this tree; the answer follows from the path and the rules. A header
    // in isam/include is exported without being named, one directly in isam is not.
    EXPECT_TRUE(house::exported_header(house::program_rules(), "isam/include/isam/check.h"));
    EXPECT_FALSE(house::exported_header(house::program_rules(), "isam/layout.h"));
}

}  // namespace
