// isamtool as a sysop uses it: make, add, find, dump, del and check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "../isam_btree/temp_dir.h"

namespace {

int run(const std::string& args, std::string* out) {
    const std::string cmd = std::string(ISAMTOOL) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[512];
    out->clear();
    while (std::fgets(buf, sizeof buf, p) != nullptr) *out += buf;
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Isamtool, MakeAddFindDumpDeleteAndCheck) {
    TempDir dir;
    const std::string b = "'" + dir.file("FILES") + "'";
    std::string out;
    ASSERT_EQ(run("make " + b + " 40 8:0,4:1", &out), 0) << out;
    ASSERT_EQ(run("add " + b + " 'first record' 1=ALPHA 2=KW", &out), 0) << out;
    EXPECT_EQ(out, "record 1\n");
    ASSERT_EQ(run("add " + b + " 'zero\\x00byte' 1=BETA 2=KW", &out), 0) << out;
    EXPECT_EQ(out, "record 2\n");
    // A key already present on a unique index: nothing stays behind.
    EXPECT_EQ(run("add " + b + " third 1=BETA", &out), 1);
    EXPECT_NE(out.find("already present"), std::string::npos) << out;
    EXPECT_EQ(run("add " + b + " x 1=TOOLONGKEY", &out), 2);
    EXPECT_EQ(run("add " + b + " x 7=A", &out), 2);

    ASSERT_EQ(run("find " + b + " 2 KW", &out), 0) << out;
    EXPECT_EQ(out, "record 1: first record\nrecord 2: zero\\x00byte\n");
    EXPECT_EQ(run("find " + b + " 1 GAMMA", &out), 1);

    ASSERT_EQ(run("dump " + b, &out), 0) << out;
    EXPECT_EQ(out,
              "record 1: first record\nrecord 2: zero\\x00byte\n"
              "key 1: ALPHA -> record 1\nkey 1: BETA -> record 2\n"
              "key 2: KW -> record 1\nkey 2: KW -> record 2\n");

    ASSERT_EQ(run("del " + b + " 1", &out), 0) << out;
    EXPECT_EQ(out, "deleted record 1 and 2 keys\n");
    EXPECT_EQ(run("del " + b + " 1", &out), 1);  // already deleted
    ASSERT_EQ(run("check " + b, &out), 0) << out;
    EXPECT_NE(out.find("OK, 1 live records"), std::string::npos) << out;
    ASSERT_EQ(run("info " + b, &out), 0) << out;
    EXPECT_NE(out.find("free records   2"), std::string::npos) << out;  // 1 and the failed add
    EXPECT_EQ(run("frobnicate " + b, &out), 2);
}

}  // namespace
