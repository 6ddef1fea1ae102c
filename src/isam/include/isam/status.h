// status.h - the keyed-file (ISAM) engine's status triple and its one table of
// status codes, with their classes.
//
// Part of the engine's interface (isam.h includes it). The engine's DOS layer
// defines the triple and sets the DOS codes; the core and the interface set
// the rest. Every code is written by its name, in the engine and by callers,
// never as a number.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Status triple.  Defined in the engine's DOS layer.
//   IsamStatus  - result of the last engine operation, 0 = success.
//   DosFailCode - host (DOS-style) error code of the first failed file call
//                 since the status was last cleared, 0 = none.
//   DosFailCall - the DOS function number (AX value) of the file call most
//                 recently issued while DosFailCode was still 0; after a
//                 failure it names the failing call.
extern int16_t IsamStatus;
extern uint16_t DosFailCode;
extern uint16_t DosFailCall;

// The cause of a rollback: the status triple as it stood when a failed change began to be
// undone. A change that fails on a journalling file is rolled back, and IsamStatus then says
// only that (10001..10006), or what made the rollback itself fail; the failure that started
// it (10075 for a full disk, 9905 with DOS error 5, 10110 with the DOS code of a drive that
// failed, ...) is kept here: status, DosFailCode and DosFailCall of that moment.
struct IsamRollbackCause {
    int16_t status;
    uint16_t fail_code;
    uint16_t fail_call;
};

struct IsamStatusSave {
    int16_t status;
    uint16_t fail_code;
    uint16_t fail_call;
    IsamRollbackCause cause;  // isam_rollback_cause() when saved
};

// Implemented by the DOS layer.
void isam_clear_status();  // all three words, the rollback cause and the critical-error flags := 0
void isam_save_status(IsamStatusSave* save);  // the triple with the rollback cause
void isam_restore_status(const IsamStatusSave& save);

// The cause of the rollback the last engine call made (the first, should it have made more),
// all zero when it rolled nothing back. Cleared with the triple by every call (so read it
// before the next one), carried by isam_save_status / isam_restore_status and so kept by the
// quiet twins. Status unchanged; callable while the engine is stopped.
IsamRollbackCause isam_rollback_cause();

// ---------------------------------------------------------------------------
// Status codes: the engine's one table, used by its core, its DOS layer and
// this interface alike (every code the engine can leave in IsamStatus).
// Code is written with these names, never with the numbers.
inline constexpr uint16_t ISAM_OK = 0;
inline constexpr uint16_t ISAM_DOS_PATH_NOT_FOUND = 9900;  // DOS error 3
inline constexpr uint16_t ISAM_DOS_TOO_MANY_FILES = 9901;  // DOS error 4
inline constexpr uint16_t ISAM_DOS_FILE_NOT_FOUND = 9903;  // DOS error 2
inline constexpr uint16_t ISAM_DOS_INVALID_HANDLE = 9904;  // DOS error 6
// DOS error 5, access denied: no permission to the file or its folder, a read-only file, or a
// read-only drive or file system (whose write-protected error is recorded as DOS error 5 as
// well). Never taken for a file another program holds, which is 10140.
inline constexpr uint16_t ISAM_DOS_ACCESS_DENIED = 9905;
inline constexpr uint16_t ISAM_DOS_INVALID_ACCESS = 9908;  // DOS error 12
inline constexpr uint16_t ISAM_NO_BUFFERS = 10000;         // fewer than 8 page buffers at start
inline constexpr uint16_t ISAM_ADD_RECORD_ROLLED_BACK = 10001;
inline constexpr uint16_t ISAM_DELETE_RECORD_ROLLED_BACK = 10002;
inline constexpr uint16_t ISAM_ADD_KEY_ROLLED_BACK = 10003;
inline constexpr uint16_t ISAM_DELETE_KEY_ROLLED_BACK = 10004;
inline constexpr uint16_t ISAM_CLEAR_INDEX_ROLLED_BACK = 10005;
inline constexpr uint16_t ISAM_BATCH_ROLLED_BACK = 10006;  // a batch, undone whole
inline constexpr uint16_t ISAM_OPEN_NOT_CLEAN = 10010;    // index open failed, or update mark set
inline constexpr uint16_t ISAM_RECORD_TOO_SHORT = 10020;  // record length below 22
inline constexpr uint16_t ISAM_NO_MEMORY_DESCRIPTORS = 10030;  // descriptor table
inline constexpr uint16_t ISAM_TOO_MANY_KEYS = 10050;          // more than 10 indexes
inline constexpr uint16_t ISAM_BAD_KEY_DEFINITION = 10055;     // key length outside 1..30
inline constexpr uint16_t ISAM_HEADER_TOO_MANY_KEYS = 10060;   // data header names > 10 keys
inline constexpr uint16_t ISAM_READ_ONLY = 10065;              // write on a read-only file
inline constexpr uint16_t ISAM_SHORT_READ = 10070;
inline constexpr uint16_t ISAM_SHORT_WRITE = 10075;  // disk full
inline constexpr uint16_t ISAM_CLOSE_NOT_OPEN = 10080;
inline constexpr uint16_t ISAM_NO_MEMORY_MAKE = 10090;
inline constexpr uint16_t ISAM_NO_MEMORY_OPEN = 10100;
inline constexpr uint16_t ISAM_DRIVE_NOT_READY = 10110;
inline constexpr uint16_t ISAM_BAD_KEY_LENGTH = 10120;  // derived key length outside 1..30
inline constexpr uint16_t ISAM_BAD_PAGE_SIZE = 10121;   // page size gives no whole key length
inline constexpr uint16_t ISAM_KEY_TOO_LONG = 10125;
inline constexpr uint16_t ISAM_RECORD_ZERO = 10130;
inline constexpr uint16_t ISAM_BAD_RECORD_NUMBER = 10135;
inline constexpr uint16_t ISAM_DOS_FAILURE = 10140;  // other DOS failure, lock refused
inline constexpr uint16_t ISAM_COMMIT_IMPOSSIBLE = 10150;
inline constexpr uint16_t ISAM_CLOSE_FAILED = 10160;
inline constexpr uint16_t ISAM_BAD_KEY_NUMBER = 10164;
// 10170 also reports a damaged index page (item count above 62, a wrong key
// length byte, a page outside the key's pages, a descent deeper than 8
// levels or one that loops), and a pair whose headers do not fit its files
// (counts that contradict each other or the files' lengths, a chain head or
// root outside its file, a free chain whose head is not a free slot): the
// damaged-file status. The operation (or the open) then writes nothing.
inline constexpr uint16_t ISAM_FREE_CHAIN_DAMAGED = 10170;
inline constexpr uint16_t ISAM_PAGE_DAMAGED = ISAM_FREE_CHAIN_DAMAGED;  // the same code, for pages
inline constexpr uint16_t ISAM_FILE_DAMAGED = ISAM_FREE_CHAIN_DAMAGED;  // and for the headers
inline constexpr uint16_t ISAM_JOURNAL_INVALID = 10180;
inline constexpr uint16_t ISAM_KEY_NOT_FOUND = 10200;
inline constexpr uint16_t ISAM_RECORD_HEAD_LOCKED = 10205;
inline constexpr uint16_t ISAM_NO_KEY_AT_OR_ABOVE = 10210;
inline constexpr uint16_t ISAM_ENTRY_NOT_FOUND = 10220;
inline constexpr uint16_t ISAM_KEY_EXISTS = 10230;
inline constexpr uint16_t ISAM_NO_KEY_ABOVE = 10240;
inline constexpr uint16_t ISAM_NO_KEY_BELOW = 10245;
inline constexpr uint16_t ISAM_AT_LAST = 10250;
inline constexpr uint16_t ISAM_NEXT_POSITION_LOST = 10255;
inline constexpr uint16_t ISAM_AT_FIRST = 10260;
inline constexpr uint16_t ISAM_PREV_POSITION_LOST = 10265;
inline constexpr uint16_t ISAM_NO_EXACT_MATCH = 10270;
inline constexpr uint16_t ISAM_FRACTION_EMPTY = 10280;
inline constexpr uint16_t ISAM_POSITION_EMPTY = 10285;
inline constexpr uint16_t ISAM_NO_STATION = 10306;
inline constexpr uint16_t ISAM_NET_START_FAILED = 10310;
inline constexpr uint16_t ISAM_NET_STOP_FAILED = 10315;
inline constexpr uint16_t ISAM_CLOSE_FILE_UNLOCK_FAILED = 10322;
inline constexpr uint16_t ISAM_CLOSE_RECORD_UNLOCK_FAILED = 10323;
inline constexpr uint16_t ISAM_WRITE_LOCK_REFUSED = 10330;
inline constexpr uint16_t ISAM_REFRESH_CONFLICT = 10332;
inline constexpr uint16_t ISAM_RECORD_LOCK_REFUSED = 10335;
inline constexpr uint16_t ISAM_NO_MEMORY_RECORD_LOCKS = 10337;
inline constexpr uint16_t ISAM_FILE_LOCK_FAILED = 10340;
inline constexpr uint16_t ISAM_REGION_UNLOCK_FAILED = 10341;
inline constexpr uint16_t ISAM_OPEN_UNLOCK_FAILED = 10342;
inline constexpr uint16_t ISAM_RECORD_UNLOCK_FAILED = 10345;
inline constexpr uint16_t ISAM_OPEN_LOCKED = 10355;
inline constexpr uint16_t ISAM_NO_MEMORY_SHARED = 10356;
inline constexpr uint16_t ISAM_SHARED_DOS_FAILURE = 10397;
inline constexpr uint16_t ISAM_NEEDS_WRITE_LOCK = 10398;
inline constexpr uint16_t ISAM_AUTO_LOCK_REFUSED = 10399;
inline constexpr uint16_t ISAM_FRACTION_RANGE = 10420;
inline constexpr uint16_t ISAM_POSITION_RANGE = 10425;
inline constexpr uint16_t ISAM_ROLLBACK_READ_ONLY = 10430;
inline constexpr uint16_t ISAM_DIA_UNUSABLE = 10440;
inline constexpr uint16_t ISAM_BAD_HANDLE = 10445;
inline constexpr uint16_t ISAM_ALREADY_STARTED = 10450;
inline constexpr uint16_t ISAM_NOT_STARTED = 10455;

// Ranges of the table: the "absent" codes (10200..10299, class ABSENT) and
// the codes of an operation rolled back (10001..10009, class ROLLED_BACK).
inline constexpr uint16_t ISAM_ABSENT_FIRST = 10200;
inline constexpr uint16_t ISAM_ABSENT_LAST = 10299;
inline constexpr uint16_t ISAM_ROLLED_BACK_FIRST = 10001;
inline constexpr uint16_t ISAM_ROLLED_BACK_LAST = 10009;

// Status classes of isam_status_class.
inline constexpr int ISAM_CLASS_OK = 0;
inline constexpr int ISAM_CLASS_ABSENT = 1;       // 9903, 10200..10299
inline constexpr int ISAM_CLASS_CONFLICT = 2;     // 9900, 10065, 10110, 10306, 10330, ...
inline constexpr int ISAM_CLASS_ROLLED_BACK = 3;  // 10001..10009
inline constexpr int ISAM_CLASS_OTHER = 4;
