// iso_image.cpp - writes a disc folder into an ISO 9660 image file with
// libisofs (see iso_image.h).
#include "iso_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

// Must come before the libisofs include: it makes that header declare burn_source itself, so
// libburn's headers are not needed.
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: std::toupper is undefined for a negative char, which a byte
// of a non-ASCII name can be.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lib_error(const char* what, int rc) {
    const char* m = iso_error_to_msg(rc);
    return std::string(what) + ": " + (m ? m : "failed");
}

// The node of `dir` named `name` without regard to case, or null.
IsoNode* find_node(IsoDir* dir, const std::string& name) {
    // The node returned still belongs to `dir`; the iterator is freed on both ways out of the
    // loop. Should two names differ only in case, the first one met wins.
    IsoDirIter* it = nullptr;
    if (iso_dir_get_children(dir, &it) < 0) return nullptr;
    IsoNode* found = nullptr;
    IsoNode* n = nullptr;
    while (iso_dir_iter_next(it, &n) == 1)
        if (upper(iso_node_get_name(n)) == upper(name)) {
            found = n;
            break;
        }
    iso_dir_iter_free(it);
    return found;
}

// Fills the library's tree for one image. add_dir copies the folder's structure first, then
// add_extra lays the extra files over it. Both return false after putting a message in `error`,
// and the caller gives up at the first false. The caller owns `image` and releases it.
struct Builder {
    IsoImage* image = nullptr;
    // The latest time given to stamp so far, 0 while the tree is empty. Extra files and the volume
    // take their time from it.
    time_t newest = 0;
    std::string error;

    void stamp(IsoNode* n, time_t t, bool dir) {
        iso_node_set_mtime(n, t);
        iso_node_set_atime(n, t);
        iso_node_set_ctime(n, t);
        iso_node_set_permissions(n, dir ? 0555 : 0444);
        iso_node_set_uid(n, 0);
        iso_node_set_gid(n, 0);
        // Every entry passes through here, which is what keeps `newest` right.
        newest = std::max(newest, t);
    }

    // Adds the entries of host directory `from` to `to`, in name order.
    bool add_dir(const fs::path& from, IsoDir* to) {
        std::vector<fs::path> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(from, ec)) names.push_back(e.path());
        if (ec) {
            error = from.string() + ": " + ec.message();
            return false;
        }
        // directory_iterator promises no order, so sorting keeps the walk, and the entry an error
        // names, independent of the file system.
        std::sort(names.begin(), names.end());
        for (const fs::path& p : names) {
            struct stat st;
            // lstat rather than stat, so that a link is seen as a link and reaches the refusal
            // below instead of passing for its target.
            if (lstat(p.c_str(), &st) != 0) {
                error = p.string() + ": " + std::strerror(errno);
                return false;
            }
            const std::string name = p.filename().string();
            if (S_ISDIR(st.st_mode)) {
                IsoDir* sub = nullptr;
                int rc = iso_tree_add_new_dir(to, name.c_str(), &sub);
                if (rc < 0) {
                    error = lib_error(p.c_str(), rc);
                    return false;
                }
                // Goes down with the new directory as parent; a failure at any depth has already
                // set `error` and only needs passing up.
                if (!add_dir(p, sub)) return false;
                stamp(reinterpret_cast<IsoNode*>(sub), st.st_mtime, true);
            } else if (S_ISREG(st.st_mode)) {
                IsoNode* node = nullptr;
                // This records where the file lies; its contents are read later, while write_out
                // pulls the image, so the host files must stay in place until then.
                int rc = iso_tree_add_new_node(image, to, name.c_str(), p.c_str(), &node);
                if (rc < 0) {
                    error = lib_error(p.c_str(), rc);
                    return false;
                }
                stamp(node, st.st_mtime, false);
            } else {
                error = p.string() + ": neither a plain file nor a directory (links are not followed)";
                return false;
            }
        }
        return true;
    }

    // Puts `bytes` at `path` (below the root, '/' between names), in place of
    // an entry of that name.
    bool add_extra(const std::string& path, const std::string& bytes, time_t t) {
        IsoDir* dir = iso_image_get_root(image);
        size_t at = 0;
        // Takes one directory name per round and leaves the last name for after the loop.
        // "boot/cfg/a.txt" gives "boot", then "cfg", and leaves `at` at 9, the start of "a.txt". A
        // path without '/' leaves the loop at once with `at` 0.
        for (;;) {
            const size_t slash = path.find('/', at);
            if (slash == std::string::npos) break;
            const std::string comp = path.substr(at, slash - at);
            at = slash + 1;
            // A directory that differs only in case is reused with the folder's spelling, because
            // two such names would stand for the same upper-case ISO name.
            IsoNode* n = find_node(dir, comp);
            if (n == nullptr) {
                IsoDir* sub = nullptr;
                int rc = iso_tree_add_new_dir(dir, comp.c_str(), &sub);
                if (rc < 0) {
                    error = lib_error(path.c_str(), rc);
                    return false;
                }
                stamp(reinterpret_cast<IsoNode*>(sub), t, true);
                dir = sub;
            } else if (iso_node_get_type(n) == LIBISO_DIR) {
                dir = reinterpret_cast<IsoDir*>(n);
            } else {
                error = path + ": " + comp + " is a file";
                return false;
            }
        }
        const std::string name = path.substr(at);
        // The new file takes the spelling given in `path`, not that of the entry it replaces.
        if (IsoNode* old = find_node(dir, name)) iso_node_remove(old);
        // The buffer comes from malloc because the library releases it with free. At least one
        // byte is asked for, since malloc(0) may return null and an empty file would then look
        // like a lack of memory.
        auto* buf = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
        if (buf == nullptr) {
            error = "out of memory";
            return false;
        }
        std::memcpy(buf, bytes.data(), bytes.size());
        IsoStream* stream = nullptr;
        int rc = iso_memory_stream_new(buf, bytes.size(), &stream);  // takes the buffer
        if (rc < 0) {
            // On failure the buffer is still ours; once the stream exists it goes with the stream.
            std::free(buf);
            error = lib_error(path.c_str(), rc);
            return false;
        }
        IsoFile* file = nullptr;
        rc = iso_tree_add_new_file(dir, name.c_str(), stream, &file);  // takes the stream
        if (rc < 0) {
            iso_stream_unref(stream);
            error = lib_error(path.c_str(), rc);
            return false;
        }
        stamp(reinterpret_cast<IsoNode*>(file), t, false);
        return true;
    }
};

// Writes the image's bytes from `src` into `out`.
std::string write_out(burn_source* src, const std::string& out) {
    // The "x" makes fopen fail if the file exists, so the caller unlinks any leftover first.
    FILE* f = std::fopen(out.c_str(), "wbx");
    if (f == nullptr) return out + ": " + std::strerror(errno);
    // One sector a read (the library's reader gives a read that meets the
    // image's end nothing at all), written a megabyte at a time: the image's
    // pages then stay in large pieces in the page cache, which reads them
    // three times faster than pages written a few kilobytes at a time.
    std::vector<unsigned char> buf(1 << 20);
    size_t held = 0;
    std::string error;
    // Empties the buffer into the file; false means `error` is set and reading should stop.
    auto flush = [&] {
        if (held > 0 && std::fwrite(buf.data(), 1, held, f) != held) error = out + ": " + std::strerror(errno);
        held = 0;
        return error.empty();
    };
    // `buf` already gathers the data, so stdio's own buffer would add nothing. This has to precede
    // the first write.
    std::setvbuf(f, nullptr, _IONBF, 0);
    for (;;) {
        const int got = src->read_xt(src, buf.data() + held, 2048);
        if (got < 0) {
            error = "the image could not be made (a file of the folder could not be read?)";
            break;
        }
        if (got == 0) break;  // the end of the image
        held += static_cast<size_t>(got);
        // Flushes when another sector would not fit: 1048576 bytes hold 512 sectors, so this
        // happens after each 512 full reads.
        if (held + 2048 > buf.size() && !flush()) break;
    }
    // Writes the last, partly filled buffer. The steps after it run even after an error, so the
    // file is always closed, but the first message is kept.
    if (error.empty()) flush();
    if (std::fflush(f) != 0 && error.empty()) error = out + ": " + std::strerror(errno);
    // The data reaches the disk before the caller renames the file over an earlier image.
    if (fsync(fileno(f)) != 0 && error.empty()) error = out + ": " + std::strerror(errno);
    if (std::fclose(f) != 0 && error.empty()) error = out + ": " + std::strerror(errno);
    return error;
}

}  // namespace

// Builds the tree, sets the options, then streams the image to a ".part" file. Once the image
// object exists, failures set `error` instead of returning; later steps are skipped while it is
// set, and control still reaches the releases at the end.
std::string iso_write_image(const std::string& folder, const std::map<std::string, std::string>& extra,
                            const std::string& image_path, const IsoOptions& options) {
    // The library is started once per process, on the first call, and the outcome is remembered
    // for later calls.
    static const bool started = iso_init() == 1;
    if (!started) return "the ISO 9660 library could not be started";
    // The library's messages are not printed: what failed is reported here.
    iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"),
                            const_cast<char*>("mkdisc"));
    Builder b;
    int rc = iso_image_new(options.volume_id.c_str(), &b.image);
    if (rc < 0) return lib_error("image", rc);
    iso_tree_set_follow_symlinks(b.image, 0);
    iso_tree_set_ignore_hidden(b.image, 0);
    std::string error;
    struct stat root;
    if (stat(folder.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) {
        error = folder + ": not a directory";
    } else if (b.add_dir(fs::absolute(folder), iso_image_get_root(b.image))) {  // the library wants whole paths
        // An empty folder leaves `newest` at 0, so the folder's own time stands in.
        const time_t t = b.newest ? b.newest : root.st_mtime;
        for (const auto& [path, bytes] : extra)
            if (!b.add_extra(path, bytes, t)) break;
    }
    if (error.empty()) error = b.error;
    IsoWriteOpts* opts = nullptr;
    burn_source* src = nullptr;
    const std::string part = image_path + ".part";
    if (error.empty() && (rc = iso_write_opts_new(&opts, 0)) < 0) error = lib_error("options", rc);
    if (error.empty()) {
        iso_write_opts_set_iso_level(opts, 1);
        iso_write_opts_set_rockridge(opts, options.rock_ridge ? 1 : 0);
        iso_write_opts_set_joliet(opts, options.joliet ? 1 : 0);
        // Times are recorded in GMT, so the host's time zone does not change the image.
        iso_write_opts_set_always_gmt(opts, 1);
        iso_write_opts_set_dir_rec_mtime(opts, 1);
        // The volume's times: those of its newest entry, for the same image every time.
        const time_t t = b.newest ? b.newest : root.st_mtime;
        struct tm tm;
        gmtime_r(&t, &tm);
        char stamp[32];
        // Sixteen digits: date, time and "00" for hundredths. 2001-02-03 04:05:06 GMT gives
        // "2001020304050600".
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S00", &tm);
        char uuid[17] = {};
        std::memcpy(uuid, stamp, 16);
        iso_write_opts_set_pvd_times(opts, t, t, 0, t, uuid);
        // From here the source produces the image's bytes as write_out reads them.
        if ((rc = iso_image_create_burn_source(b.image, opts, &src)) < 0)
            error = lib_error("image", rc);
    }
    if (error.empty()) {
        unlink(part.c_str());
        error = write_out(src, part);
        // The part file lies in the same directory, so the rename stays within one file system and
        // replaces the old image in one step.
        if (error.empty() && std::rename(part.c_str(), image_path.c_str()) != 0)
            error = image_path + ": " + std::strerror(errno);
        if (!error.empty()) unlink(part.c_str());
    }
    if (src != nullptr) {
        // free_data releases what the source holds, but not the struct itself, which the caller
        // must free afterwards.
        src->free_data(src);
        std::free(src);
    }
    if (opts != nullptr) iso_write_opts_free(opts);
    iso_image_unref(b.image);
    return error;
}
