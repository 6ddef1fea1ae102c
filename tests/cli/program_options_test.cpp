// Every program of the package keeps the same command-line conventions:
// --help on standard output (status 0), --version as "NAME (bmc) VERSION",
// and an unknown option answered with the usage on standard error and the
// program's usage status.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_files.h"

namespace {

struct Program {
    const char* name;
    const char* path;
};

const Program programs[] = {BMC_PROGRAMS};

// The usage status: 2, except where a program's exit codes were fixed before.
int usage_status(const std::string& name) {
    return name == "pkunzip" ? 1 : 2;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs `args` after the program in a shell, standard output and error apart.
Outcome run(const Program& p, const std::string& args, const std::string& redirect = "",
            const std::string& cwd = "") {
    TempDir dir{"program_options"};
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    const std::string cmd = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + "'" + p.path + "' " + args + " >" +
                            (redirect.empty() ? "'" + out + "'" : redirect) + " 2>'" + err + "' </dev/null";
    Outcome r;
    const int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

bool starts_with(const std::string& s, const std::string& head) {
    return s.compare(0, head.size(), head) == 0;
}

TEST(ProgramOptions, HelpAndVersionGoToStandardOutputAndSucceed) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const std::string usage = std::string("usage: ") + p.name;
        // --help and --version may stand after other arguments too (not
        // with isamtool: see below); the first one wins.
        std::vector<std::string> cases = {"--help", "--version", "--help --version"};
        if (std::string(p.name) != "isamtool") cases.push_back("x --help");
        for (const std::string& args : cases) {
            SCOPED_TRACE(args);
            const Outcome r = run(p, args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            if (starts_with(args, "--version")) {
                EXPECT_EQ(r.out, std::string(p.name) + " (bmc) " BMC_VERSION "\n");
            } else {
                EXPECT_TRUE(starts_with(r.out, usage)) << r.out;
                EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos) << r.out;
            }
        }
    }
}

TEST(ProgramOptions, AnUnknownOptionShowsTheUsageOnStandardError) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const Outcome r = run(p, "--no-such-option");
        EXPECT_EQ(r.status, usage_status(p.name));
        EXPECT_TRUE(starts_with(r.err, std::string(p.name) + ": unknown ")) << r.err;
        EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("\nusage: ") + p.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("Try '") + p.name + " --help'"), std::string::npos) << r.err;
        // The extractor's failure line stays the last line of its output,
        // where the copy dialog reads it.
        EXPECT_EQ(r.out, std::string(p.name) == "pkunzip" ? "PKUNZIP: bad command line\n" : "");
    }
}

TEST(ProgramOptions, HelpThatCannotBeWrittenFails) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const Outcome r = run(p, "--help", "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string(p.name) + ": cannot write to standard output"), std::string::npos)
            << r.err;
    }
}

// isamtool's records and keys may be any text: --help counts as its first
// argument only.
TEST(ProgramOptions, IsamtoolTakesHelpAsAKeyAfterTheCommand) {
    const Program* isamtool = nullptr;
    for (const Program& p : programs)
        if (std::string(p.name) == "isamtool") isamtool = &p;
    ASSERT_NE(isamtool, nullptr);
    TempDir dir{"isamtool_help"};
    const std::string base = (dir / "T").string();
    ASSERT_EQ(run(*isamtool, "make '" + base + "' 40 8:0").status, 0);
    const Outcome added = run(*isamtool, "add '" + base + "' --help 1=--help");
    EXPECT_EQ(added.status, 0) << added.err;
    const Outcome found = run(*isamtool, "find '" + base + "' 1 --help");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("--help"), std::string::npos) << found.out;
    EXPECT_EQ(found.out.find("usage:"), std::string::npos) << found.out;
}

// bmc keeps its own switches: one it does not know shows its usage screen
// on standard output with exit 99, once the disc has been found. --help and
// --version need no disc; --sample starts on the disc beside the program.
TEST(ProgramOptions, BmcKeepsItsUsageScreenBesideHelpAndVersion) {
    const Program bmc{"bmc", BMC_PROGRAM};
    const std::string usage_screen = "Version 1.05\nUsage: bmc [/f,/m,/t] [/c:]\n";
    TempDir elsewhere{"bmc_options"};
    struct Case {
        std::string args;
        const char* cwd;  // nullptr: a folder without a disc
        int status;
        std::string out_starts;
    } cases[] = {
        {"--help", nullptr, 0, "usage: bmc [/f] [/m] [/t] [/c:] [/Sx] [--sample]\n"},
        {"/t --help /x", nullptr, 0, "usage: bmc "},
        {"--version", nullptr, 0, "bmc " BMC_VERSION "\n"},
        {"--no-such-option", BMC_DISC, 99, usage_screen},
        {"/x --help", BMC_DISC, 99, usage_screen},
        {"--no-such-option", nullptr, 99, "Can't find INSTALL\\FILES.DAT\n"},
        // The disc beside the program is found from anywhere; the bad switch
        // after --sample then shows the usage screen there.
        {"--sample /x", nullptr, 99, usage_screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string cwd = c.cwd != nullptr ? c.cwd : elsewhere.path().string();
        const Outcome r = run(bmc, c.args, "", cwd);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(starts_with(r.out, c.out_starts)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // A bmc with no sample disc beside it says where it looked.
    std::filesystem::copy_file(BMC_PROGRAM, elsewhere / "bmc");
    const Outcome lone = run({"bmc", (elsewhere / "bmc").c_str()}, "--sample", "", elsewhere.path().string());
    EXPECT_EQ(lone.status, 99);
    EXPECT_EQ(lone.err, "bmc: no sample disc in " + (elsewhere / "bmc").parent_path().string() +
                            "/" BMC_FROM_BIN_SAMPLE_DISC "\n");
}

}  // namespace
