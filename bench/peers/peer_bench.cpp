// peer_bench - runs a workload file of isam_bench on a peer database and prints the same
// phase lines: "SYSTEM PHASE N SECONDS OPS_PER_S CPU_SECONDS", SYSTEM being e.g. sqlite-op.
//
//   peer_bench --system sqlite|lmdb|bdb --workload FILE [--dir DIR] [--txn op|phase] [--sync]
//
// The same work as the engine's run: a table of records and one ordered structure per index
// (SQLite: a WITHOUT ROWID table per index, keyed by (key) for a unique index and by
// (key, record) where duplicates are allowed; LMDB and Berkeley DB: one B-tree database per
// index, sorted duplicates where duplicates are allowed, record numbers stored big-endian so
// that equal keys order by record; Berkeley DB keeps the records in a record-number
// database). A key a unique index already holds is refused by the peer (constraint /
// MDB_KEYEXIST / DB_KEYEXIST), counted, and not deleted later, as isam_bench does with
// 10230. What the run read is checked against the workload after the timed phases (bench_run.h);
// a wrong answer fails the run.
//
// --txn op (default): one transaction per record operation (a record and its keys; a lookup
// and its record read; one scan of an index); --txn phase: one transaction per phase.
//
// Each peer is set up as the engine runs: one process that holds its files to itself.
// Without --sync, as the engine without journal: no rollback journal and commits that do not
// wait for the disk (SQLite locking_mode=EXCLUSIVE, journal_mode=OFF, synchronous=OFF; LMDB
// MDB_NOSYNC; Berkeley DB with its log written at each commit but not synced,
// DB_TXN_WRITE_NOSYNC). With --sync, as the engine with journal: every commit durable
// (SQLite locking_mode=EXCLUSIVE, journal_mode=WAL, synchronous=FULL; LMDB's default; Berkeley
// DB's default). Berkeley DB runs in a private environment (DB_PRIVATE, no locking subsystem:
// one process, one thread) with a cache of 2 MiB, SQLite's default page cache.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_run.h"

#ifdef HAVE_SQLITE
#include <sqlite3.h>
#endif
#ifdef HAVE_LMDB
#include <lmdb.h>
#endif
#ifdef HAVE_BDB
#include <db.h>
#endif

namespace {

// One peer: a transaction bracket and the five operations of a workload.
struct Peer {
    // Methods that return false leave the reason in error. A refused key or an absent key is a
    // result and not a failure, so add_key and find_key return true for them. Index numbers are
    // 1-based here and become subscripts by taking one off.
    virtual ~Peer() = default;
    // The record and key methods work inside the transaction begun last: LMDB and Berkeley DB pass
    // its handle to each call. A commit has to come before the next begin.
    virtual bool begin() = 0;
    virtual bool commit() = 0;
    // Numbers must start at 1 and rise from call to call: LMDB appends each record at the end of
    // its tree, and Berkeley DB's record numbers have no 0.
    virtual bool add_record(uint32_t recno, const uint8_t* data, size_t n) = 0;
    // *refused: the unique index already holds the key.
    virtual bool add_key(int index, uint32_t recno, const uint8_t* key, size_t n,
                         bool* refused) = 0;
    // *recno 0 when absent.
    virtual bool find_key(int index, const uint8_t* key, size_t n, uint32_t* recno) = 0;
    // Succeeds only when the stored record is exactly n bytes long; out must have room for n.
    virtual bool read_record(uint32_t recno, uint8_t* out, size_t n) = 0;
    // Calls step(recno, key) for every entry of the index in order.
    virtual bool scan(int index, size_t key_length,
                      const std::function<void(uint32_t, const uint8_t*)>& step) = 0;
    // The entry must exist, and a refused key must not be passed. A unique index deletes by key
    // alone, so a refused key would take away the entry of the record that does hold it.
    virtual bool delete_key(int index, uint32_t recno, const uint8_t* key, size_t n) = 0;
    virtual bool delete_record(uint32_t recno) = 0;
    // *n: the records held.
    virtual bool count(long* n) = 0;
    // Comes last, as it gives up the handles the other methods use; error can still be read
    // afterwards.
    virtual bool close() = 0;
    std::string error;
};

#ifdef HAVE_SQLITE
struct SqlitePeer : Peer {
    // The statements are prepared once in open and run many times. Each use ends with a reset,
    // because SQLite takes no new bindings on a statement that is still in the middle of its rows.
    sqlite3* db = nullptr;
    sqlite3_stmt *s_begin = nullptr, *s_commit = nullptr, *s_add = nullptr, *s_get = nullptr,
                 *s_del = nullptr, *s_count = nullptr;
    // One statement of each kind per index, at index number less one, in step with dup.
    std::vector<sqlite3_stmt*> s_addk, s_find, s_scan, s_delk;
    std::vector<bool> dup;

    bool fail(const char* what) {
        error = std::string(what) + ": " + sqlite3_errmsg(db);
        return false;
    }
    bool exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            // The text is copied before sqlite3_free releases it; the message belongs to the
            // caller of sqlite3_exec.
            error = sql + ": " + (msg ? msg : "?");
            sqlite3_free(msg);
            return false;
        }
        return true;
    }
    bool prepare(const std::string& sql, sqlite3_stmt** s) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, s, nullptr) != SQLITE_OK)
            return fail(sql.c_str());
        return true;
    }
    bool open(const std::string& path, const Workload& w, bool sync) {
        // Each run starts from nothing. The CREATE statements below would fail on tables left by
        // an earlier run, and the side files belong to the old database.
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return fail("open");
        // The locking mode first: in WAL mode it keeps SQLite off its shared memory too.
        if (!exec(sync ? "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; "
                         "PRAGMA synchronous=FULL;"
                       : "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; "
                         "PRAGMA synchronous=OFF;"))
            return false;
        if (!exec("CREATE TABLE rec(id INTEGER PRIMARY KEY, data BLOB NOT NULL)")) return false;
        for (size_t x = 0; x < w.indexes.size(); ++x) {
            const std::string t = "k" + std::to_string(x + 1);
            // Set before the SQL is built, since dup.back() picks the primary key here and the
            // form of the DELETE below. The primary key is what makes SQLite refuse a key.
            dup.push_back(w.indexes[x].second != 0);
            if (!exec("CREATE TABLE " + t + "(key BLOB NOT NULL, rec INTEGER NOT NULL, " +
                      (dup.back() ? "PRIMARY KEY(key, rec)" : "PRIMARY KEY(key)") +
                      ") WITHOUT ROWID"))
                return false;
            sqlite3_stmt* s = nullptr;
            if (!prepare("INSERT INTO " + t + "(key, rec) VALUES(?, ?)", &s)) return false;
            s_addk.push_back(s);
            // Gives the lowest record number of a key: with entries for records 3 and 7 it gives
            // 3, the same choice workload_plan makes for its target.
            if (!prepare("SELECT rec FROM " + t + " WHERE key = ? ORDER BY rec LIMIT 1", &s))
                return false;
            s_find.push_back(s);
            // SQLite compares blobs byte by byte, so this order agrees with the sorted sets of
            // workload_plan. The rec column matters only where a key can repeat.
            if (!prepare("SELECT rec, key FROM " + t + " ORDER BY key, rec", &s)) return false;
            s_scan.push_back(s);
            // Takes one parameter for a unique index and two with duplicates; delete_key has to
            // bind to match.
            if (!prepare("DELETE FROM " + t + " WHERE key = ?" + (dup.back() ? " AND rec = ?" : ""),
                         &s))
                return false;
            s_delk.push_back(s);
        }
        return prepare("BEGIN", &s_begin) && prepare("COMMIT", &s_commit) &&
               prepare("INSERT INTO rec(id, data) VALUES(?, ?)", &s_add) &&
               prepare("SELECT data FROM rec WHERE id = ?", &s_get) &&
               prepare("DELETE FROM rec WHERE id = ?", &s_del) &&
               prepare("SELECT count(*) FROM rec", &s_count);
    }
    // Runs a statement whose rows are of no interest. The bindings are cleared even on failure, as
    // they may point at the caller's memory, which need not outlive the call.
    bool done(sqlite3_stmt* s, const char* what) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail(what);
        return true;
    }
    bool begin() override { return done(s_begin, "begin"); }
    bool commit() override { return done(s_commit, "commit"); }
    bool add_record(uint32_t recno, const uint8_t* data, size_t n) override {
        sqlite3_bind_int64(s_add, 1, recno);
        // SQLITE_STATIC makes SQLite use the caller's bytes without copying them. They have to
        // stay unchanged until the step is over, and done drops the pointer before this method
        // returns.
        sqlite3_bind_blob(s_add, 2, data, int(n), SQLITE_STATIC);
        return done(s_add, "add record");
    }
    bool add_key(int index, uint32_t recno, const uint8_t* key, size_t n, bool* refused) override {
        sqlite3_stmt* s = s_addk[size_t(index - 1)];
        sqlite3_bind_blob(s, 1, key, int(n), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, recno);
        // The reset comes before the result is judged, so that a refused key leaves the statement
        // ready for the next insert. SQLITE_CONSTRAINT here means that the primary key is taken:
        // the key alone in a unique index, the pair of key and record otherwise.
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        *refused = rc == SQLITE_CONSTRAINT;
        if (rc != SQLITE_DONE && !*refused) return fail("add key");
        return true;
    }
    bool find_key(int index, const uint8_t* key, size_t n, uint32_t* recno) override {
        sqlite3_stmt* s = s_find[size_t(index - 1)];
        sqlite3_bind_blob(s, 1, key, int(n), SQLITE_STATIC);
        const int rc = sqlite3_step(s);
        *recno = rc == SQLITE_ROW ? uint32_t(sqlite3_column_int64(s, 0)) : 0;
        // Must follow the read of the column, because a reset ends the current row. One step is
        // enough, as the query gives at most one row.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail("find key");
        return true;
    }
    bool read_record(uint32_t recno, uint8_t* out, size_t n) override {
        sqlite3_bind_int64(s_get, 1, recno);
        const int rc = sqlite3_step(s_get);
        // The length is compared before the copy, so out is either filled completely or left
        // untouched.
        bool ok = rc == SQLITE_ROW && size_t(sqlite3_column_bytes(s_get, 0)) == n;
        if (ok) std::memcpy(out, sqlite3_column_blob(s_get, 0), n);
        sqlite3_reset(s_get);
        sqlite3_clear_bindings(s_get);
        if (!ok) return fail("read record");
        return true;
    }
    bool scan(int index, size_t len,
              const std::function<void(uint32_t, const uint8_t*)>& step) override {
        sqlite3_stmt* s = s_scan[size_t(index - 1)];
        int rc;
        // The key pointer handed to step holds only until the next sqlite3_step, so a callback
        // that wants the bytes later has to copy them. An index without entries ends at once with
        // SQLITE_DONE and counts as a success.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (size_t(sqlite3_column_bytes(s, 1)) != len) {
                sqlite3_reset(s);
                return fail("scan: key length");
            }
            step(uint32_t(sqlite3_column_int64(s, 0)),
                 static_cast<const uint8_t*>(sqlite3_column_blob(s, 1)));
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return fail("scan");
        return true;
    }
    bool delete_key(int index, uint32_t recno, const uint8_t* key, size_t n) override {
        sqlite3_stmt* s = s_delk[size_t(index - 1)];
        sqlite3_bind_blob(s, 1, key, int(n), SQLITE_STATIC);
        if (dup[size_t(index - 1)]) sqlite3_bind_int64(s, 2, recno);
        if (!done(s, "delete key")) return false;
        // A DELETE that matches nothing still ends in SQLITE_DONE, so only the count of changed
        // rows shows that the entry was there.
        if (sqlite3_changes(db) != 1) return fail("delete key: no such entry");
        return true;
    }
    bool delete_record(uint32_t recno) override {
        sqlite3_bind_int64(s_del, 1, recno);
        if (!done(s_del, "delete record")) return false;
        if (sqlite3_changes(db) != 1) return fail("delete record: no such record");
        return true;
    }
    bool count(long* n) override {
        // The query always yields one row, 0 for an empty table; *n is -1 when the step fails.
        const int rc = sqlite3_step(s_count);
        *n = rc == SQLITE_ROW ? long(sqlite3_column_int64(s_count, 0)) : -1;
        sqlite3_reset(s_count);
        return rc == SQLITE_ROW || fail("count");
    }
    bool close() override {
        // All statements go before the connection, since sqlite3_close refuses with SQLITE_BUSY
        // while one remains. Finalizing a null statement does nothing.
        for (auto* v : {&s_addk, &s_find, &s_scan, &s_delk})
            for (sqlite3_stmt* s : *v) sqlite3_finalize(s);
        for (sqlite3_stmt* s : {s_begin, s_commit, s_add, s_get, s_del, s_count})
            sqlite3_finalize(s);
        const bool ok = sqlite3_close(db) == SQLITE_OK;
        db = nullptr;
        if (!ok) error = "close";
        return ok;
    }
};
#endif

#if defined(HAVE_LMDB) || defined(HAVE_BDB)
// LMDB and Berkeley DB keep record numbers big-endian so that their byte order sorts them.
void put_be32(uint8_t* b, uint32_t v) {
    // The highest byte goes first. 255 becomes 0, 0, 0, 255 and 258 becomes 0, 0, 1, 2, so a
    // bytewise compare puts 255 first; with the lowest byte first they would begin with 255 and 2
    // and sort the other way round.
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}
uint32_t get_be32(const uint8_t* b) {
    // Each byte is widened before its shift, because a plain uint8_t is promoted to int, where a
    // high byte moved up by 24 could run into the sign bit.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
#endif

#ifdef HAVE_LMDB
struct LmdbPeer : Peer {
    MDB_env* env = nullptr;
    // The one open transaction, null between transactions. Lookups and scans use it as well, and
    // it is always begun as a write transaction.
    MDB_txn* txn = nullptr;
    MDB_dbi rec = 0;
    // The database handles are opened in open's own transaction; once that commits they stay valid
    // for the later ones.
    std::vector<MDB_dbi> ix;
    std::vector<bool> dup;

    bool fail(const char* what, int rc) {
        error = std::string(what) + ": " + mdb_strerror(rc);
        return false;
    }
    bool open(const std::string& path, const Workload& w, bool sync) {
        // With MDB_NOSUBDIR the path names the data file itself and LMDB puts its lock file beside
        // it with -lock added, hence these two names.
        std::remove(path.c_str());
        std::remove((path + "-lock").c_str());
        int rc = mdb_env_create(&env);
        // Has to be set before the environment is opened. 16 named databases leave room for rec
        // and 15 indexes; one more would make mdb_dbi_open fail.
        if (rc == 0) rc = mdb_env_set_maxdbs(env, 16);
        // The map size is the upper limit of the database, here 4 GiB; a write that needs more
        // fails with MDB_MAP_FULL.
        if (rc == 0) rc = mdb_env_set_mapsize(env, size_t(4) << 30);
        if (rc == 0)
            rc = mdb_env_open(env, path.c_str(), MDB_NOSUBDIR | (sync ? 0 : MDB_NOSYNC), 0644);
        if (rc != 0) return fail("open", rc);
        if ((rc = mdb_txn_begin(env, nullptr, 0, &txn)) != 0) return fail("begin", rc);
        // MDB_INTEGERKEY compares keys as native unsigned integers, so the record numbers go in as
        // they are, without put_be32, and each key must have the same size.
        if ((rc = mdb_dbi_open(txn, "rec", MDB_CREATE | MDB_INTEGERKEY, &rec)) != 0)
            return fail("open rec", rc);
        for (size_t x = 0; x < w.indexes.size(); ++x) {
            dup.push_back(w.indexes[x].second != 0);
            MDB_dbi d;
            const std::string name = "k" + std::to_string(x + 1);
            // MDB_DUPFIXED requires the values of a key to be of one size, which holds because
            // each value is a 4-byte record number.
            rc = mdb_dbi_open(txn, name.c_str(),
                              MDB_CREATE | (dup.back() ? MDB_DUPSORT | MDB_DUPFIXED : 0), &d);
            if (rc != 0) return fail("open index", rc);
            ix.push_back(d);
        }
        rc = mdb_txn_commit(txn);
        txn = nullptr;
        return rc == 0 || fail("commit", rc);
    }
    bool begin() override {
        const int rc = mdb_txn_begin(env, nullptr, 0, &txn);
        return rc == 0 || fail("begin", rc);
    }
    bool commit() override {
        const int rc = mdb_txn_commit(txn);
        // LMDB frees the transaction whether or not the commit succeeds, so the pointer is dropped
        // before the result is judged; otherwise close would abort a freed transaction.
        txn = nullptr;
        return rc == 0 || fail("commit", rc);
    }
    bool add_record(uint32_t recno, const uint8_t* data, size_t n) override {
        MDB_val k{sizeof recno, &recno}, v{n, const_cast<uint8_t*>(data)};
        // MDB_APPEND skips the search for the place and accepts only a key above the last one.
        // Record 5 after record 7 would be turned down and reported as a failure.
        const int rc = mdb_put(txn, rec, &k, &v, MDB_NOOVERWRITE | MDB_APPEND);
        return rc == 0 || fail("add record", rc);
    }
    bool add_key(int index, uint32_t recno, const uint8_t* key, size_t n, bool* refused) override {
        uint8_t r[4];
        put_be32(r, recno);
        MDB_val k{n, const_cast<uint8_t*>(key)}, v{4, r};
        const bool d = dup[size_t(index - 1)];
        // MDB_NODUPDATA refuses only a pair of key and record that is already there, while
        // MDB_NOOVERWRITE refuses any key already held. Both report MDB_KEYEXIST, so one test
        // serves both kinds of index.
        const int rc = mdb_put(txn, ix[size_t(index - 1)], &k, &v, d ? MDB_NODUPDATA : MDB_NOOVERWRITE);
        *refused = rc == MDB_KEYEXIST;
        return rc == 0 || *refused || fail("add key", rc);
    }
    bool find_key(int index, const uint8_t* key, size_t n, uint32_t* recno) override {
        MDB_val k{n, const_cast<uint8_t*>(key)}, v{};
        const int rc = mdb_get(txn, ix[size_t(index - 1)], &k, &v);  // first duplicate
        *recno = rc == 0 && v.mv_size == 4 ? get_be32(static_cast<uint8_t*>(v.mv_data)) : 0;
        return rc == 0 || rc == MDB_NOTFOUND || fail("find key", rc);
    }
    bool read_record(uint32_t recno, uint8_t* out, size_t n) override {
        MDB_val k{sizeof recno, &recno}, v{};
        const int rc = mdb_get(txn, rec, &k, &v);
        if (rc != 0) return fail("read record", rc);
        if (v.mv_size != n) return fail("read record: length", MDB_CORRUPTED);
        // The value points into LMDB's map and holds only until the next write or the end of the
        // transaction, so the bytes are copied out here.
        std::memcpy(out, v.mv_data, n);
        return true;
    }
    bool scan(int index, size_t len,
              const std::function<void(uint32_t, const uint8_t*)>& step) override {
        MDB_cursor* c = nullptr;
        int rc = mdb_cursor_open(txn, ix[size_t(index - 1)], &c);
        if (rc != 0) return fail("scan", rc);
        MDB_val k{}, v{};
        // MDB_NEXT also stops at each duplicate, so a key held by three records gives three steps,
        // in record order. MDB_NOTFOUND is the normal end, and for an empty index it comes from
        // MDB_FIRST.
        for (rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
            if (k.mv_size != len || v.mv_size != 4) {
                // The cursor is closed on this way out too, while its transaction is still open.
                mdb_cursor_close(c);
                return fail("scan: entry size", MDB_CORRUPTED);
            }
            step(get_be32(static_cast<uint8_t*>(v.mv_data)), static_cast<uint8_t*>(k.mv_data));
        }
        mdb_cursor_close(c);
        return rc == MDB_NOTFOUND || fail("scan", rc);
    }
    bool delete_key(int index, uint32_t recno, const uint8_t* key, size_t n) override {
        uint8_t r[4];
        put_be32(r, recno);
        MDB_val k{n, const_cast<uint8_t*>(key)}, v{4, r};
        // With duplicates the value picks out the one entry to remove; a null value there would
        // remove the key for all its records. A unique index has one entry per key, so the key is
        // enough.
        const int rc = mdb_del(txn, ix[size_t(index - 1)], &k, dup[size_t(index - 1)] ? &v : nullptr);
        return rc == 0 || fail("delete key", rc);
    }
    bool delete_record(uint32_t recno) override {
        MDB_val k{sizeof recno, &recno};
        const int rc = mdb_del(txn, rec, &k, nullptr);
        return rc == 0 || fail("delete record", rc);
    }
    bool count(long* n) override {
        MDB_stat st{};
        // The count is kept with the tree, so nothing is walked, and it includes what the open
        // transaction has changed. Since rec holds no duplicates, entries and records are the same
        // number.
        const int rc = mdb_stat(txn, rec, &st);
        *n = rc == 0 ? long(st.ms_entries) : -1;
        return rc == 0 || fail("count", rc);
    }
    bool close() override {
        // A transaction is still open here only if its commit never came, as after a failed
        // operation. It has to end before the environment is closed.
        if (txn) mdb_txn_abort(txn);
        mdb_env_close(env);
        env = nullptr;
        return true;
    }
};
#endif

#ifdef HAVE_BDB
// A DBT over caller memory (Berkeley DB wants them zeroed first).
struct Dbt : DBT {
    Dbt() { std::memset(static_cast<DBT*>(this), 0, sizeof(DBT)); }
    Dbt(const void* d, size_t n) : Dbt() {
        data = const_cast<void*>(d);
        size = uint32_t(n);
    }
    // Receives into out (n bytes at most).
    static Dbt into(void* out, size_t n) {
        Dbt t;
        t.data = out;
        t.ulen = uint32_t(n);
        // DB_DBT_USERMEM makes Berkeley DB copy into out and never past ulen; an item that is
        // longer makes the get fail instead of being cut short.
        t.flags = DB_DBT_USERMEM;
        return t;
    }
};

struct BdbPeer : Peer {
    // The environment is a directory that holds the log and one file per database. The database
    // handles belong to it, so it is opened first and closed last.
    DB_ENV* env = nullptr;
    DB_TXN* txn = nullptr;
    DB* rec = nullptr;
    std::vector<DB*> ix;
    std::vector<bool> dup;

    bool fail(const char* what, int rc) {
        error = std::string(what) + ": " + db_strerror(rc);
        return false;
    }
    bool open(const std::string& home, const Workload& w, bool sync) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        std::filesystem::create_directories(home, ec);
        if (ec) {
            error = "cannot make " + home + ": " + ec.message();
            return false;
        }
        int rc = db_env_create(&env, 0);
        if (rc != 0) return fail("environment", rc);
        // The size is given as 0 GiB plus 2u << 20 bytes, that is 2,097,152, in one piece. It must
        // be set before the environment is opened.
        rc = env->set_cachesize(env, 0, 2u << 20, 1);
        if (rc == 0 && !sync) rc = env->set_flags(env, DB_TXN_WRITE_NOSYNC, 1);
        // Log files no longer needed go at each checkpoint, as a user's db_archive would.
        if (rc == 0) rc = env->log_set_config(env, DB_LOG_AUTO_REMOVE, 1);
        if (rc == 0)
            rc = env->open(env, home.c_str(),
                           DB_CREATE | DB_PRIVATE | DB_INIT_MPOOL | DB_INIT_LOG | DB_INIT_TXN, 0);
        if (rc != 0) return fail("open environment", rc);
        // The databases are opened inside a transaction because Berkeley DB accepts a transaction
        // in later calls only on handles that were opened in one.
        if (!begin()) return false;
        if ((rc = db_create(&rec, env, 0)) != 0) return fail("create", rc);
        if ((rc = rec->open(rec, txn, "rec.db", nullptr, DB_RECNO, DB_CREATE, 0644)) != 0)
            return fail("open rec", rc);
        for (size_t x = 0; x < w.indexes.size(); ++x) {
            dup.push_back(w.indexes[x].second != 0);
            DB* d = nullptr;
            if ((rc = db_create(&d, env, 0)) != 0) return fail("create", rc);
            ix.push_back(d);
            // Sorted duplicates must be chosen before the database is opened. Their default order
            // is bytewise, which is why the record numbers are stored through put_be32.
            if (dup.back() && (rc = d->set_flags(d, DB_DUPSORT)) != 0) return fail("flags", rc);
            const std::string name = "k" + std::to_string(x + 1) + ".db";
            if ((rc = d->open(d, txn, name.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644)) != 0)
                return fail("open index", rc);
        }
        return commit();
    }
    bool begin() override {
        const int rc = env->txn_begin(env, nullptr, &txn, 0);
        return rc == 0 || fail("begin", rc);
    }
    bool commit() override {
        // The handle is finished after this call even if the commit fails, so it is cleared first
        // and close will not abort it.
        const int rc = txn->commit(txn, 0);
        txn = nullptr;
        return rc == 0 || fail("commit", rc);
    }
    bool add_record(uint32_t recno, const uint8_t* data, size_t n) override {
        db_recno_t r = recno;
        Dbt k(&r, sizeof r), v(data, n);
        // DB_NOOVERWRITE turns a number already in use into a failure instead of replacing its
        // record.
        const int rc = rec->put(rec, txn, &k, &v, DB_NOOVERWRITE);
        return rc == 0 || fail("add record", rc);
    }
    bool add_key(int index, uint32_t recno, const uint8_t* key, size_t n, bool* refused) override {
        uint8_t r[4];
        put_be32(r, recno);
        Dbt k(key, n), v(r, 4);
        DB* d = ix[size_t(index - 1)];
        // The two flags split as in LmdbPeer: the pair must be new where duplicates are allowed,
        // the key itself where they are not.
        const int rc = d->put(d, txn, &k, &v, dup[size_t(index - 1)] ? DB_NODUPDATA : DB_NOOVERWRITE);
        *refused = rc == DB_KEYEXIST;
        return rc == 0 || *refused || fail("add key", rc);
    }
    bool find_key(int index, const uint8_t* key, size_t n, uint32_t* recno) override {
        uint8_t r[4] = {};
        Dbt k(key, n), v = Dbt::into(r, 4);
        DB* d = ix[size_t(index - 1)];
        const int rc = d->get(d, txn, &k, &v, 0);  // the first of sorted duplicates
        *recno = rc == 0 && v.size == 4 ? get_be32(r) : 0;
        return rc == 0 || rc == DB_NOTFOUND || fail("find key", rc);
    }
    bool read_record(uint32_t recno, uint8_t* out, size_t n) override {
        db_recno_t r = recno;
        Dbt k(&r, sizeof r), v = Dbt::into(out, n);
        const int rc = rec->get(rec, txn, &k, &v, 0);
        if (rc != 0) return fail("read record", rc);
        // A record shorter than n is read without an error, so its size has to be compared; one
        // longer than n has already failed in the get above.
        if (v.size != n) return fail("read record: length", DB_NOTFOUND);
        return true;
    }
    // Steps a cursor of d through all entries, calling step(key, data).
    template <class Step>
    bool walk(DB* d, const char* what, Step step) {
        // Needs an open transaction. A step that returns false ends the walk and must have set
        // error itself, since nothing is added to it here.
        DBC* c = nullptr;
        int rc = d->cursor(d, txn, &c, 0);
        if (rc != 0) return fail(what, rc);
        // Without flags these point at memory of Berkeley DB that holds only until the next call
        // on the cursor, so step has to copy what it wants to keep. On a new cursor DB_NEXT goes
        // to the first entry, and DB_NOTFOUND is the normal end, also for an empty database.
        Dbt k, v;
        bool ok = true;
        while (ok && (rc = c->get(c, &k, &v, DB_NEXT)) == 0) ok = step(k, v);
        // Closed before the result is looked at, so each way out releases it; a cursor must not
        // stay open when its transaction ends.
        c->close(c);
        if (!ok) return false;
        return rc == DB_NOTFOUND || fail(what, rc);
    }
    bool scan(int index, size_t len,
              const std::function<void(uint32_t, const uint8_t*)>& step) override {
        return walk(ix[size_t(index - 1)], "scan", [&](const DBT& k, const DBT& v) {
            if (k.size != len || v.size != 4) {
                error = "scan: entry size";
                return false;
            }
            step(get_be32(static_cast<uint8_t*>(v.data)), static_cast<uint8_t*>(k.data));
            return true;
        });
    }
    bool delete_key(int index, uint32_t recno, const uint8_t* key, size_t n) override {
        DB* d = ix[size_t(index - 1)];
        Dbt k(key, n);
        // A delete by key removes all duplicates of that key, so it serves only unique indexes.
        // Otherwise a cursor is placed on the exact pair with DB_GET_BOTH and removes that entry
        // alone: with records 3 and 7 under one key, deleting 3 leaves 7.
        if (!dup[size_t(index - 1)]) {
            const int rc = d->del(d, txn, &k, 0);
            return rc == 0 || fail("delete key", rc);
        }
        uint8_t r[4];
        put_be32(r, recno);
        Dbt v(r, 4);
        DBC* c = nullptr;
        int rc = d->cursor(d, txn, &c, 0);
        if (rc == 0) rc = c->get(c, &k, &v, DB_GET_BOTH);
        if (rc == 0) rc = c->del(c, 0);
        // The cursor is still null if opening it failed. Closing it leaves rc as it was, so the
        // first error is the one reported.
        if (c) c->close(c);
        return rc == 0 || fail("delete key", rc);
    }
    bool delete_record(uint32_t recno) override {
        db_recno_t r = recno;
        Dbt k(&r, sizeof r);
        // The database is opened without renumbering, so the records after this one keep their
        // numbers and the later reads and deletes still find them.
        const int rc = rec->del(rec, txn, &k, 0);
        return rc == 0 || fail("delete record", rc);
    }
    bool count(long* n) override {
        *n = 0;
        // Counts by visiting each record, so the time grows with the table. The cursor passes over
        // deleted record numbers, which leaves only the records still held.
        return walk(rec, "count", [&](const DBT&, const DBT&) {
            ++*n;
            return true;
        });
    }
    bool close() override {
        // Drops a transaction that never reached its commit; it must be settled before the
        // databases and the environment are closed.
        if (txn) txn->abort(txn);
        txn = nullptr;
        // The checkpoint writes the changed pages from the cache to the database files, which also
        // lets log files no longer needed be removed.
        int rc = env->txn_checkpoint(env, 0, 0, 0);
        for (DB* d : ix) rc = rc ? rc : d->close(d, 0);
        if (rec) rc = rc ? rc : rec->close(rec, 0);
        const int erc = env->close(env, 0);
        env = nullptr;
        // An earlier error takes precedence over that of the environment, so the message tells
        // what went wrong first.
        rc = rc ? rc : erc;
        return rc == 0 || fail("close", rc);
    }
};
#endif

// A peer as the system under test: a transaction per record operation (--txn op) or per
// phase; the peers number record i as i + 1.
struct PeerSystem : BenchSystem {
    // Only a reference: the peer must outlive this object, and closing it stays with whoever calls
    // close.
    Peer& p;
    bool per_op;
    PeerSystem(Peer& peer, bool op) : p(peer), per_op(op) {}
    // Only one of the two pairs of brackets acts: op_begin and op_end with per_op, phase_begin and
    // phase_end without it. The idle pair returns true at once, so an operation inside a phase
    // never starts a second transaction.
    bool op_begin(bool) override { return !per_op || p.begin(); }
    bool op_end(bool) override { return !per_op || p.commit(); }
    bool phase_begin() override { return per_op || p.begin(); }
    bool phase_end() override { return per_op || p.commit(); }
    // Record 0 gets number 1, record 1 number 2 and so on, which keeps 0 free as find_key's answer
    // for an absent key.
    bool add_record(size_t ordinal, const uint8_t* data, size_t n, int32_t* recno) override {
        *recno = int32_t(ordinal + 1);
        return p.add_record(uint32_t(*recno), data, n);
    }
    bool add_key(int index, int32_t recno, const uint8_t* key, size_t n, bool* refused) override {
        return p.add_key(index, uint32_t(recno), key, n, refused);
    }
    bool find_key(int index, const uint8_t* key, size_t n, int32_t* recno) override {
        // The peers count in uint32_t and the benchmark in int32_t, so the number passes through a
        // local.
        uint32_t r = 0;
        const bool ok = p.find_key(index, key, n, &r);
        *recno = int32_t(r);
        return ok;
    }
    bool read_record(int32_t recno, uint8_t* out, size_t n) override {
        return p.read_record(uint32_t(recno), out, n);
    }
    bool scan(int index, size_t len,
              const std::function<void(int32_t, const uint8_t*)>& step) override {
        return p.scan(index, len, [&](uint32_t n, const uint8_t* key) { step(int32_t(n), key); });
    }
    bool delete_key(int index, int32_t recno, const uint8_t* key, size_t n) override {
        return p.delete_key(index, uint32_t(recno), key, n);
    }
    bool delete_record(int32_t recno) override { return p.delete_record(uint32_t(recno)); }
    bool record_count(long* n) override { return p.count(n); }
    bool close() override { return p.close(); }
    // Gives the text left by the last call that failed; it is not cleared by later successes.
    std::string why() override { return p.error; }
};

int usage() {
    std::fputs(
        "usage: peer_bench --system sqlite|lmdb|bdb --workload FILE [--dir DIR] [--txn op|phase] "
        "[--sync]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string system, file, dir = ".", txn = "op";
    bool sync = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value matches only if another argument follows, so a trailing
        // --dir ends in the usage text, as an unknown word does. If an option is repeated, the
        // last one counts.
        if (a == "--sync")
            sync = true;
        else if (i + 1 < argc && a == "--system")
            system = argv[++i];
        else if (i + 1 < argc && a == "--workload")
            file = argv[++i];
        else if (i + 1 < argc && a == "--dir")
            dir = argv[++i];
        else if (i + 1 < argc && a == "--txn")
            txn = argv[++i];
        else
            return usage();
    }
    // The name is tested against the peers compiled in before the workload is loaded, so a wrong
    // name is reported without reading the file. Exit status 2 stands for a wrong command line, 1
    // for a workload or database that could not be opened.
    bool known = false;
#ifdef HAVE_SQLITE
    known = known || system == "sqlite";
#endif
#ifdef HAVE_LMDB
    known = known || system == "lmdb";
#endif
#ifdef HAVE_BDB
    known = known || system == "bdb";
#endif
    if (!known) {
        std::fprintf(stderr, "peer_bench: no peer \"%s\" in this build\n", system.c_str());
        return 2;
    }
    if (file.empty() || (txn != "op" && txn != "phase")) return usage();
    Workload w;
    if (!bench_load("peer_bench", file, &w)) return 1;

    std::unique_ptr<Peer> peer;
    bool opened = false;
#ifdef HAVE_SQLITE
    if (system == "sqlite") {
        auto p = std::make_unique<SqlitePeer>();
        opened = p->open(dir + "/bench.sqlite", w, sync);
        // The peer is handed over even when open failed, because the message printed below is read
        // from its error.
        peer = std::move(p);
    }
#endif
#ifdef HAVE_LMDB
    if (system == "lmdb") {
        auto p = std::make_unique<LmdbPeer>();
        opened = p->open(dir + "/bench.lmdb", w, sync);
        peer = std::move(p);
    }
#endif
#ifdef HAVE_BDB
    if (system == "bdb") {
        auto p = std::make_unique<BdbPeer>();
        opened = p->open(dir + "/bench.bdb", w, sync);
        peer = std::move(p);
    }
#endif
    if (!peer) {
        std::fprintf(stderr, "peer_bench: no peer \"%s\" in this build\n", system.c_str());
        return 2;
    }
    if (!opened) {
        std::fprintf(stderr, "peer_bench: %s\n", peer->error.c_str());
        return 1;
    }
    // For example sqlite-op, or lmdb-phase-sync with --txn phase and --sync.
    const std::string label = system + "-" + txn + (sync ? "-sync" : "");
    const bool per_op = txn == "op";
    std::printf("# %s: a transaction per %s%s\n", label.c_str(),
                per_op ? "record operation" : "phase", sync ? ", durable commits" : "");
    PeerSystem runner(*peer, per_op);
    // bench_run uses the peer through runner, and peer stays alive in this function until it
    // returns; its result becomes the exit status.
    return bench_run("peer_bench", label, w, runner);
}
