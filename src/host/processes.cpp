// processes.cpp - the host layer: child processes and the command interpreter (see host.h).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/host_internal.h"

using namespace host_detail;

// Starts host programs and the user's shell, waits for them and turns the outcome into DOS codes.
// Both entry points first work out a host directory, then pass through spawn and wait_child, which
// run one child at a time to its end. Running a program demands a writable drive and can send its
// output to a file; the shell needs only a usable current directory and shares the terminal. The
// return value tells whether the launch and wait worked, and the child's own result goes to
// *exit_status.
extern char** environ;

namespace host_detail {

// Splits a command at blanks (no shell quoting).
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            // Runs of blanks yield no empty words, so a blank string gives an empty list.
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

int wait_child(pid_t pid, int* exit_status) {
    int st = 0;
    for (;;) {
        if (waitpid(pid, &st, 0) >= 0) break;
        // A signal handled here can interrupt the wait; the child is still running, so the wait is
        // repeated.
        if (errno != EINTR) return host_dos_error(errno);
    }
    // A child ended by signal 9 gives 128 + 9 = 137.
    int code = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 255);
    if (exit_status) *exit_status = code;
    return DOS_OK;
}

// Finds `name` as the shell would: a name with a '/' as it is, else the
// first executable plain file of that name in PATH. "" when there is none.
std::string find_program(const std::string& name) {
    auto runnable = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    for (;;) {
        const size_t colon = dirs.find(':', at);
        std::string p(dirs, at, colon == std::string::npos ? std::string::npos : colon - at);
        if (p.empty()) p.push_back('.');  // an empty entry is the current directory
        p.push_back('/');
        p.append(name);
        if (runnable(p)) return p;
        if (colon == std::string::npos) return "";
        at = colon + 1;
    }
}

// Spawns argv with fds in_fd/out_fd (-1 = inherit) in cwd (empty = inherit).
// The child gets `death_signal` when this process ends, however it ends
// (SIGKILL included): no program started here outlives the program.
int spawn(const std::vector<std::string>& args, int in_fd, int out_fd, bool err_too,
          const std::string& cwd, pid_t* pid, int death_signal) {
    if (args.empty()) return DOS_FILE_NOT_FOUND;
    const std::string program = find_program(args[0]);
    if (program.empty()) return DOS_FILE_NOT_FOUND;
    std::vector<char*> av;
    for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    // The child tells why its exec failed through this pipe (closed by a
    // good exec).
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return host_dos_error(errno);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int e = errno;
        close(report[0]);
        close(report[1]);
        return host_dos_error(e);
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        auto fail = [&](int e) {
            ssize_t unused = write(report[1], &e, sizeof e);
            (void)unused;
            _exit(127);
        };
        if (prctl(PR_SET_PDEATHSIG, death_signal) != 0) fail(errno);
        if (getppid() != parent) _exit(127);  // the program ended before the line above
        // The signals the program ignores at times are the child's own again
        // (caught ones go back to their default with the exec).
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (in_fd >= 0 && dup2(in_fd, 0) < 0) fail(errno);
        if (out_fd >= 0) {
            if (dup2(out_fd, 1) < 0) fail(errno);
            if (err_too && dup2(out_fd, 2) < 0) fail(errno);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) fail(errno);
        execve(program.c_str(), av.data(), environ);
        fail(errno);
    }
    close(report[1]);
    int e = 0;
    ssize_t got;
    do {
        got = read(report[0], &e, sizeof e);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof e)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return host_dos_error(e);
    }
    *pid = child;
    return DOS_OK;
}

}  // namespace host_detail

namespace {

// A program run in a directory of a read-only drive could write there (the
// extractor unpacks into it): refused with 19, as a write would be.
int resolve_dir(const char* dos_path, std::string* host) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (drive_image(hp.drive)) return hp.exists ? DOS_WRITE_PROTECTED : DOS_PATH_NOT_FOUND;
    if (!hp.exists || !host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
    if ((rc = write_check(hp.drive)) != 0) return rc;
    *host = hp.host;
    return DOS_OK;
}

int current_dir_host(std::string* host) {
    ensure_init();
    int rc = check_root(g.drives[g.current - 1]);
    if (rc) return rc;
    const Drive& d = g.drives[g.current - 1];
    // A directory inside an image has no place on the host: the shell starts
    // where the program was started.
    *host = d.image ? g.start_dir : join_host(d, d.cwd);
    return DOS_OK;
}

// The stricter form for host_run_program; host_run_shell calls current_dir_host directly and so
// can start on a read-only drive.
int current_dir_for_program(std::string* host) {
    int rc = current_dir_host(host);
    if (rc) return rc;
    return write_check(g.current);
}

}  // namespace

int host_run_program(const char* const* argv, const char* stdout_dos_path, const char* cwd_dos_path,
                     int* exit_status) {
    if (!argv || !argv[0]) return DOS_FILE_NOT_FOUND;
    std::vector<std::string> args;
    for (const char* const* a = argv; *a; ++a) args.emplace_back(*a);
    std::string cwd;
    int rc = cwd_dos_path ? resolve_dir(cwd_dos_path, &cwd) : current_dir_for_program(&cwd);
    if (rc) return rc;
    int in_fd = -1, out_fd = -1;
    if (stdout_dos_path) {
        HostPath hp;
        rc = host_resolve(stdout_dos_path, &hp);
        if (rc) return rc;
        if ((rc = write_check(hp.drive)) != 0) return rc;
        if (hp.exists && (host_is_dir(hp.host) || read_only(hp.host))) return DOS_ACCESS_DENIED;
        if ((rc = check_new_name(hp)) != 0) return rc;
        rc = open_plain_file(hp.host, O_WRONLY | O_CREAT | O_TRUNC, 0666, &out_fd);
        if (rc) return rc;
        in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    pid_t pid;
    rc = spawn(args, in_fd, out_fd, true, cwd, &pid, SIGKILL);
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
    if (rc) return rc;
    return wait_child(pid, exit_status);
}

int host_run_shell(int* exit_status) {
    std::string cwd;
    int rc = current_dir_host(&cwd);
    if (rc) return rc;
    const char* sh = getenv("SHELL");
    std::vector<std::string> args{sh && *sh ? sh : "/bin/sh"};
    struct sigaction ign, old_int, old_quit;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_int);
    sigaction(SIGQUIT, &ign, &old_quit);
    pid_t pid;
    // A shell left without the program would share the terminal with the
    // one the program was started from: it is hung up.
    rc = spawn(args, -1, -1, false, cwd, &pid, SIGHUP);
    if (rc == DOS_OK) rc = wait_child(pid, exit_status);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return rc;
}
