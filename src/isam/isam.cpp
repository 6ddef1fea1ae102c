// Classification of the engine's status codes.
#include "isam.h"

int isam_status_class() {
    const uint16_t s = IsamStatus;
    if (s == 0) return ISAM_CLASS_OK;
    if (s == 9903 || (s >= 10200 && s <= 10299)) return ISAM_CLASS_ABSENT;
    switch (s) {
        case 9900:
        case 10065:
        case 10110:
        case 10306:
        case 10330:
        case 10332:
        case 10335:
        case 10355:
        case 10397:
        case 10399:
            return ISAM_CLASS_CONFLICT;
        default:
            break;
    }
    if (s >= 10001 && s <= 10009) return ISAM_CLASS_ROLLED_BACK;
    return ISAM_CLASS_OTHER;
}
