// dos_path.cpp - robustness target for DOS path resolution and the searches
// and probes built on it (host_resolve, host_change_dir, host_find_first and
// host_find_next, host_stat, dos_probe_path). Input: up to three lines: a
// directory to change to, a path to resolve and probe, a find pattern (with
// an attribute byte after a NUL).
//
// Invariants: a resolved path never leaves its drive's directory, carries no
// "." or ".." components, resolves to itself again, and exists on the host
// when it says so; a search sees only names that match its pattern and only
// the entries its attributes admit; every code is one of the DOS codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "fuzz_support.h"
#include "host/host.h"

namespace {

// Empty until make_tree has run, which is how the test entry knows whether it must still build the
// tree. The tree is built once and kept for later inputs.
std::string g_root;

// Each mkdir makes one level and its result is not looked at, so a parent must stand before its
// children in the list. UTIL and util, like README.TXT and readme.txt, differ only in case, which
// gives the lookups two candidates on a case-sensitive host.
void make_tree() {
    g_root = fuzz::temp_dir("path");
    const char* dirs[] = {"c",      "d",      "d/Games",       "d/Games/Arcade",     "d/install",
                          "d/UTIL", "d/util", "d/.hidden_dir", "d/Games/Arcade/Deep"};
    for (const char* d : dirs) mkdir((g_root + "/" + d).c_str(), 0755);
    const char* files[] = {"d/install/files.dat", "d/README.TXT", "d/readme.txt",
                           "d/!BANG.ZIP",         "d/.profile",   "d/Games/Arcade/PAC.ZIP",
                           "d/Games/chess.exe",   "d/NOEXT",      "d/a.b.c",
                           "c/FILES.DAT"};
    for (const char* f : files) fuzz::write_file(g_root + "/" + f, "x");
    mkfifo((g_root + "/d/PIPE").c_str(), 0600);
    symlink("missing-target", (g_root + "/d/DANGLING").c_str());
    host_init();
    // Clearing must come before the three roots are set, or it would overwrite them.
    for (char l = 'A'; l <= 'Z'; ++l) host_set_drive(l, nullptr);
    host_set_drive('C', (g_root + "/c").c_str());
    host_set_drive('D', (g_root + "/d").c_str());
    host_set_drive('E', (g_root + "/missing").c_str());  // a drive without a disk
}

bool known_code(int rc) {
    switch (rc) {
        case 0:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 12:
        case 15:
        case 17:
        case 18:
        case 19:
        case 21:
        case 31:
        case 32:
        case 33:
        case 39:
        case 80:
            return true;
    }
    return false;
}

// The character after the root has to be a slash: with root /t/d, /t/d/Games passes but /t/data
// does not, though it starts with the same text.
bool inside(const std::string& host, const std::string& root) {
    return host == root || (host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                            host[root.size()] == '/');
}

// A refusal with a known code is a valid outcome; hp is examined only after success.
void check_resolved(const std::string& path) {
    HostPath hp;
    int rc = host_resolve(path.c_str(), &hp);
    FUZZ_CHECK(known_code(rc), "resolve [%s] gave %d", path.c_str(), rc);
    if (rc) return;
    const char* root = host_drive_root(hp.drive);
    FUZZ_CHECK(root != nullptr, "resolve [%s]: unmapped drive %d", path.c_str(), hp.drive);
    FUZZ_CHECK(inside(hp.host, root), "resolve [%s] left the drive: %s", path.c_str(),
               hp.host.c_str());
    // Drives count from 1, so drive 4 must give 'A' + 4 - 1 = 'D'.
    FUZZ_CHECK(hp.dos.size() >= 3 && hp.dos[1] == ':' && hp.dos[2] == '\\' &&
                   hp.dos[0] == 'A' + hp.drive - 1,
               "resolve [%s]: dos form %s", path.c_str(), hp.dos.c_str());
    std::string comps = hp.dos.substr(2);
    if (comps != "\\") comps += "\\";
    FUZZ_CHECK(comps.find("\\.\\") == std::string::npos &&
                   comps.find("\\..\\") == std::string::npos &&
                   comps.find("\\\\") == std::string::npos,
               "resolve [%s]: dos form %s keeps dots or empty parts", path.c_str(), hp.dos.c_str());
    // lstat does not follow links, so DANGLING counts as existing although its target is missing.
    if (hp.exists) {
        struct stat st;
        FUZZ_CHECK(lstat(hp.host.c_str(), &st) == 0, "resolve [%s]: %s does not exist",
                   path.c_str(), hp.host.c_str());
    }
    if (hp.dos.find_first_of("/") == std::string::npos) {
        HostPath again;
        int rc2 = host_resolve(hp.dos.c_str(), &again);
        FUZZ_CHECK(rc2 == 0 && again.host == hp.host && again.exists == hp.exists,
                   "resolve [%s] -> %s -> rc %d %s", path.c_str(), hp.dos.c_str(), rc2,
                   again.host.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) make_tree();
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string lines[3];
    size_t pos = 0;
    // The third line takes all that remains, newlines included. "AB\nC\n*.*" is cut at 2 and 4,
    // leaving "*.*". Without a newline pos passes the end, the loop stops and the later lines stay
    // empty.
    for (int i = 0; i < 3 && pos <= in.size(); ++i) {
        size_t e = i == 2 ? std::string::npos : in.find('\n', pos);
        lines[i] = in.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        pos = e == std::string::npos ? in.size() + 1 : e + 1;
    }
    // The attribute byte must be read before the NUL and what follows are cut off. "*.*", NUL,
    // 0x10 gives attrs 0x10; with no byte after the NUL it stays 0.
    uint8_t attrs = 0;
    size_t nul = lines[2].find('\0');
    if (nul != std::string::npos) {
        if (nul + 1 < lines[2].size()) attrs = static_cast<uint8_t>(lines[2][nul + 1]);
        lines[2].resize(nul);
    }
    for (auto& l : lines) l = l.substr(0, l.find('\0'));

    // Current drive and directories outlive a call, so they are put back to keep an input from
    // depending on the one before.
    host_set_current_drive(4);
    host_change_dir("C:\\");
    host_change_dir("D:\\");
    int rc = host_change_dir(lines[0].c_str());
    FUZZ_CHECK(known_code(rc), "chdir [%s] gave %d", lines[0].c_str(), rc);
    if (rc == 0) {
        std::string cur;
        FUZZ_CHECK(host_get_current_dir(0, &cur) == 0, "no current directory");
        check_resolved("\\" + cur);
    }
    check_resolved(lines[1]);

    // A negative probe is a negated DOS code, so -3 is looked up as 3; 0 to 2 are plain answers.
    int probe = dos_probe_path(lines[1].c_str());
    FUZZ_CHECK(probe >= -80 && probe <= 2 && known_code(probe < 0 ? -probe : 0),
               "probe [%s] gave %d", lines[1].c_str(), probe);
    HostStat st;
    rc = host_stat(lines[1].c_str(), &st);
    FUZZ_CHECK(known_code(rc), "stat [%s] gave %d", lines[1].c_str(), rc);
    if (probe == 1 && lines[1].find_first_of("*?") == std::string::npos)
        FUZZ_CHECK(rc == 0 && !(st.attr & DOS_ATTR_DIRECTORY), "probe 1 but stat %d attr %x", rc,
                   st.attr);

    HostFind f;
    rc = host_find_first(lines[2].c_str(), attrs, &f);
    FUZZ_CHECK(known_code(rc), "find [%s] gave %d", lines[2].c_str(), rc);
    // Found names carry no directory, so only the last part is compared: D:\Games\*.EXE gives
    // *.EXE, and D:*.ZIP, having no separator, loses its first two characters.
    std::string pat = lines[2];
    size_t cut = pat.find_last_of("\\/");
    if (cut != std::string::npos)
        pat = pat.substr(cut + 1);
    else if (pat.size() >= 2 && pat[1] == ':')
        pat = pat.substr(2);
    int guard = 0;
    while (rc == 0) {
        FUZZ_CHECK(host_wildcard_match(pat.c_str(), f.name.c_str()),
                   "find [%s] found %s, which does not match", lines[2].c_str(), f.name.c_str());
        // Only these three bits need asking for. With attrs 0x10 a hidden directory, 0x12, fails
        // because 0x02 is left over.
        uint8_t special = f.attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
        FUZZ_CHECK((special & ~attrs) == 0, "find [%s] attrs %x found %s with %x", lines[2].c_str(),
                   attrs, f.name.c_str(), f.attr);
        // The whole tree holds about two dozen entries, so a thousand hits can only mean a search
        // that repeats itself.
        FUZZ_CHECK(++guard < 1000, "find [%s] does not end", lines[2].c_str());
        rc = host_find_next(&f);
        // Once something was found, running out is the only error accepted, a narrower rule than
        // for the first call.
        FUZZ_CHECK(rc == 0 || rc == DOS_NO_MORE_FILES, "find next gave %d", rc);
    }
    return 0;
}
