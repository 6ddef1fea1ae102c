// processes.cpp - the host layer: child processes and the command interpreter (see host.h).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/host_internal.h"

using namespace host_detail;

extern char** environ;

namespace host_detail {

// Splits a command at blanks (no shell quoting).
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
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
        if (errno != EINTR) return host_dos_error(errno);
    }
    int code = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 255);
    if (exit_status) *exit_status = code;
    return DOS_OK;
}

// Spawns argv with fds in_fd/out_fd (-1 = inherit) in cwd (empty = inherit).
int spawn(const std::vector<std::string>& args, int in_fd, int out_fd, bool err_too,
          const std::string& cwd, pid_t* pid) {
    if (args.empty()) return DOS_FILE_NOT_FOUND;
    std::vector<char*> av;
    for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        if (err_too) posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    }
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGQUIT);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&at, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int e = posix_spawnp(pid, av[0], &fa, &at, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    if (e != 0) return host_dos_error(e);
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
    rc = spawn(args, in_fd, out_fd, true, cwd, &pid);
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
    rc = spawn(args, -1, -1, false, cwd, &pid);
    if (rc == DOS_OK) rc = wait_child(pid, exit_status);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return rc;
}
