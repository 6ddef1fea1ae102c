// iso_image.h - writes a disc folder into an ISO 9660 image file.
//
// The image holds the folder's directories and plain files under ISO 9660
// names of level 1 (8.3, upper case, as a disc of the time had them) with
// Rock Ridge and Joliet names beside them, which keep each name as it is
// spelled in the folder. Files and directories are read-only on the disc
// (modes 0444 and 0555, owner 0); their times are the folder's; the volume's
// times are those of its newest entry, so that one folder always gives the
// same image. Links, devices and other special entries are refused.
#pragma once

#include <map>
#include <string>

struct IsoOptions {
    bool rock_ridge = true;
    bool joliet = true;
    std::string volume_id = "BMC_DISC";
};

// iso_write_image: writes folder `folder`, with the files of `extra` (path
// below the root with '/', as spelled in the folder, -> contents) added or in
// place of the folder's own, into the image `image`. The image is written
// beside its name and moved into place only when complete, so an earlier
// image stays as it was on failure. Returns "" or a message saying what
// failed.
std::string iso_write_image(const std::string& folder, const std::map<std::string, std::string>& extra,
                            const std::string& image, const IsoOptions& options);
