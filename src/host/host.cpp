// host.cpp - the host layer on Linux (see host.h).
#include "host.h"

#include <cerrno>

int host_dos_error(int err_no) {
    switch (err_no) {
        case 0: return DOS_OK;
        case ENOENT: return DOS_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY: return DOS_ACCESS_DENIED;
        case EBADF: return DOS_INVALID_HANDLE;
        case ENOMEM: return DOS_NOT_ENOUGH_MEMORY;
        case EINVAL: return DOS_INVALID_ACCESS;
        case EXDEV: return DOS_NOT_SAME_DEVICE;
        case EROFS: return DOS_WRITE_PROTECTED;
        case EIO:
        case ENOMEDIUM:
        case ENXIO:
        case ENODEV: return DOS_DRIVE_NOT_READY;
        case EWOULDBLOCK: return DOS_LOCK_VIOLATION;
        case ENOSPC:
        case EDQUOT: return DOS_DISK_FULL;
        default: return DOS_GENERAL_FAILURE;
    }
}
