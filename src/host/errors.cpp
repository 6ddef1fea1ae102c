// errors.cpp - the host layer: host errors as DOS error codes (see host.h).
#include <cerrno>

#include "host/host.h"
#include "host/host_internal.h"

int host_dos_error(int err_no) {
    switch (err_no) {
        case 0:
            return DOS_OK;
        case ENOENT:
            return DOS_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return DOS_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY:
            return DOS_ACCESS_DENIED;
        case EBADF:
            return DOS_INVALID_HANDLE;
        case ENOMEM:
            return DOS_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return DOS_INVALID_ACCESS;
        case EXDEV:
            return DOS_NOT_SAME_DEVICE;
        case EROFS:
            return DOS_WRITE_PROTECTED;
        case EIO:
        case ENOMEDIUM:
        case ENXIO:
        case ENODEV:
            return DOS_DRIVE_NOT_READY;
        case EWOULDBLOCK:
            return DOS_LOCK_VIOLATION;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // past the file-size limit (ulimit -f): as full a disk as any
            return DOS_DISK_FULL;
        default:
            return DOS_GENERAL_FAILURE;
    }
}

namespace host_detail {

// An errno value standing for a DOS code, for callers that show the
// runtime's error number.
int errno_for_dos(int code) {
    // Not an exact inverse of host_dos_error: ENOTDIR becomes DOS_PATH_NOT_FOUND there and comes
    // back from here as ENOENT.
    switch (code) {
        case DOS_FILE_NOT_FOUND:
        case DOS_PATH_NOT_FOUND:
        case DOS_INVALID_DRIVE:
            return ENOENT;
        case DOS_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case DOS_ACCESS_DENIED:
        case DOS_SHARING_VIOLATION:
        case DOS_LOCK_VIOLATION:
            return EACCES;
        case DOS_INVALID_HANDLE:
            return EBADF;
        case DOS_NOT_ENOUGH_MEMORY:
            return ENOMEM;
        case DOS_INVALID_ACCESS:
            return EINVAL;
        case DOS_WRITE_PROTECTED:
            return EROFS;
        case DOS_DRIVE_NOT_READY:
            return EIO;
        case DOS_DISK_FULL:
            return ENOSPC;
        // DOS_NOT_SAME_DEVICE has no case, so EXDEV ends up as EIO after both conversions. DOS_OK
        // would give EIO too, so pass only the code of a failure.
        default:
            return EIO;
    }
}

}  // namespace host_detail
