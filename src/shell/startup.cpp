// Start-up: the command line, the usage screen and the notice line's check.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "cli/cli.h"
#include "dos/dos.h"
#include "host/host.h"
#include "kit/kit.h"
#include "screen/state.h"
#include "shell/program.h"

int parse_arguments(int argc, const char* const* argv, StartupArgs* args) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--sample") == 0) {
            args->sample = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0) {
            args->help = true;
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            args->version = true;
            return 0;
        }
        // A lone "/" or "-" (or an empty argument) has no switch letter: the
        // third character would lie past the end of the text.
        if (arg[0] == '\0' || arg[1] == '\0') return -1;
        if (arg[0] != '-' && arg[0] != '/') return -1;
        const char second = arg[1];
        const char c1 = static_cast<char>(std::toupper(static_cast<unsigned char>(second)));
        const char c2 = arg[2];  // the terminator when the argument has two characters
        switch (c1) {
            case 'F':
                args->allow_special_names = 1;
                break;
            case 'M':
                args->colour_attributes = 0;
                args->text_mode = 1;
                break;
            case 'S':
                args->cdrom_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(c2)));
                break;
            case 'T':
                args->text_mode = 1;
                break;
            default:
                if (c2 == ':' && std::isalpha(static_cast<unsigned char>(second)) &&
                    static_cast<unsigned char>(second) < 0x80) {
                    args->temp_drive = second;
                    break;
                }
                return -1;
        }
    }
    return 0;
}

std::string usage_text(const char* name) {
    char line2[96];
    char line8[96];
    char line9[96];
    std::snprintf(line2, sizeof line2, "Usage: %s [/f,/m,/t] [/c:]\n", name);
    std::snprintf(line8, sizeof line8, "       Example:  %s /t   - for text mode\n", name);
    std::snprintf(line9, sizeof line9,
                  "       Normally %s will automatically determine monitor type.", name);
    std::string text = "Version 1.05\n";
    text += line2;
    text += "               /f - if your CD-ROM driver supports # or ! as the\n";
    text += "                    first character of a filename.\n";
    text += "               /m - for monochrome mode\n";
    text += "               /t - for text mode\n";
    text += "               /c: - where c is ram/hard drive for temporary files\n";
    text += line8;
    text += line9;
    return text;
}

// The notice line at the foot of the title screen. Its CRC-32 is recorded
// below; the program refuses to run when the two no longer agree.
char notice_line[] = "Copyright (c) 1995 Tamarack Code Works.  All Rights Reserved.";
static const std::uint32_t NOTICE_CRC = 0x859FF44Au;

std::uint32_t notice_crc(const char* text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        crc ^= *p;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

int notice_line_intact(const char* text) {
    return notice_crc(text) == NOTICE_CRC ? 1 : 0;
}

// --help: the program's own usage screen is the one a switch it does not
// know shows (exit 99); this is the package's help beside it.
const CliProgram bmc_program = {
    "bmc",
    "usage: bmc [/f] [/m] [/t] [/c:] [/Sx] [--sample]\n"
    "       bmc --help | --version\n",
    "The disc's menu-driven front end. Start it in the root of a disc (the folder\n"
    "that holds install\\files.dat), which becomes its drive D, or with --sample on\n"
    "the sample disc installed with it.\n"
    "  /f        your CD-ROM driver supports # or ! as the first character of a name\n"
    "  /m        monochrome text mode\n"
    "  /t        text mode\n"
    "  /c:       c is the drive for temporary files (default C)\n"
    "  /Sx       x is the CD-ROM drive (default: the current drive, D)\n"
    "  --sample  start on the sample disc installed with bmc\n"
    "  --help    this help;  --version  the version\n"
    "Switches begin with / or -, in either case; any other switch shows the usage\n"
    "screen and exits 99.\n"
    "Environment: BMC_VIDEO=vga or ega opens a window (default: the terminal),\n"
    "BMC_DRIVES maps drives (\"C=/home/me/dos;E=/media/cdrom\"), BMC_PRINTER is the\n"
    "printer (a file, or |command), BMC_PKUNZIP the extractor, BMC_RENDERER=accelerated\n"
    "draws the window with SDL's first renderer choice (default: its software one).\n"
    "Exit status: 0 Quit To Dos, 1 a screen font is missing, 3 the window's display\n"
    "went away, 99 no install\\files.dat, the usage screen, no terminal or window,\n"
    "or the program's check failed.\n",
};

std::string sample_disc_dir(const std::string& program_dir, std::string* looked_in) {
    *looked_in = program_dir.empty() ? "" : program_dir + "/" BMC_FROM_BIN_SAMPLE_DISC;
    return host_first_place(program_dir, {BMC_FROM_BIN_SAMPLE_DISC, "sample-disc"}, "install/files.dat");
}

// ---------------------------------------------------------------------------
// The program

namespace {

// The settings the environment gives for the run: BMC_VIDEO, the screen
// the kit shows on.
void read_environment(ScreenState& screen) {
    if (const char* video = host_getenv("BMC_VIDEO")) {
        screen.settings.video_chosen = true;
        screen.settings.video = kit_video_by_name(video);
    }
}

// The settings the switches leave for the run.
void apply_arguments(ScreenState& screen, const StartupArgs& args) {
    screen.settings.text_mode = args.text_mode;
    screen.settings.colour_attributes = args.colour_attributes;
    screen.settings.allow_special_names = args.allow_special_names;
    screen.settings.cdrom_drive = args.cdrom_drive;
    screen.settings.catalog_copy_path[0] = args.temp_drive;
}

// The disc: the sample disc installed beside the program when asked for,
// and INSTALL\FILES.DAT on the current drive. 0, or the exit code 99 with
// the reason told.
int find_disc(const StartupArgs& args) {
    if (args.sample) {
        std::string looked_in;
        const std::string disc = sample_disc_dir(host_program_dir(), &looked_in);
        if (disc.empty() || host_start_in(disc.c_str()) != 0) {
            std::fprintf(stderr, "bmc: no sample disc in %s\n",
                         looked_in.empty() ? "the program's folder" : looked_in.c_str());
            return 99;
        }
    }
    // Nothing is touched before the disc has been found.
    if (dos_probe_path("install\\files.dat") != 1) {
        std::puts("Can't find INSTALL\\FILES.DAT");
        std::puts("Check to be sure the CD-ROM is the default drive.");
        // an image file as the drive: why it cannot be read
        for (const std::string& problem : host_drive_problems(0)) std::puts(problem.c_str());
        std::fflush(stdout);
        return 99;
    }
    return 0;
}

// The run's own files and the CD-ROM drive.
void claim_drives(ScreenState& screen) {
    // The catalogue's working copy and the extractor's listing are this
    // run's own: no other run and no file of the user's is reached through
    // their names (a failure shows when the file is first used).
    host_run_file(screen.settings.catalog_copy_path);
    char listing[16];
    std::snprintf(listing, sizeof listing, "%c:\\UNZIP.TMP", screen.settings.catalog_copy_path[0]);
    host_run_file(listing);

    if (screen.settings.cdrom_drive == 0) {
        int drive = 0;
        dos_current_drive(&drive);
        screen.settings.cdrom_drive = static_cast<char>(64 + drive);
    }
    // The CD-ROM drive is read-only, as the medium is (unless BMC_DRIVES
    // maps it ":rw" on purpose): a copy to it gives 19, write-protected.
    host_set_read_only(screen.settings.cdrom_drive, true);
}

// Starts the kit on the backend the settings chose, with the terminal
// restored at every end. 0, or the exit code 99 with the reason told.
int start_kit(ScreenState& screen) {
    if (screen.settings.video_chosen) kit_select_video(screen.settings.video);
    kit_install_exit_restore();
    // Files registered for it (the catalogue's working copy) go on a signal too.
    kit_set_signal_cleanup(host_signal_remove_files);
    if (kit_init() != KIT_OK) {
        const KitVideo video = kit_selected_video();
        if (video == KIT_VIDEO_VGA || video == KIT_VIDEO_EGA) {
            std::fprintf(stderr, "bmc could not open its window (BMC_VIDEO=%s).\n",
                         video == KIT_VIDEO_EGA ? "ega" : "vga");
            return 99;
        }
        // The kit cannot tell the two causes apart: name both.
        std::fputs(
            "bmc needs a terminal: standard input and output must be one, and TERM must name\n"
            "a terminal type known here (for example TERM=xterm-256color).\n",
            stderr);
        return 99;
    }
    kit_set_option(KIT_OPT_CHECK_BLANK, ' ');
    screen.settings.mouse_status = kit_reset_mouse();
    return 0;
}

// The video mode for the run from the display: graphics on an EGA or VGA
// unless text was asked for, text (monochrome on a display without colours)
// elsewhere. Returns the mode the display was in.
int choose_video_mode(ScreenState& screen) {
    int adapter = 0;
    int mode = 0;
    kit_get_video_info(&adapter, nullptr, nullptr, nullptr, &mode);
    screen.settings.video_mode = mode;
    switch (adapter) {
        case KIT_ADAPTER_CGA:
            screen.settings.text_mode = 1;
            break;
        case KIT_ADAPTER_EGA:
            if (screen.settings.text_mode == 0) screen.settings.video_mode = 0x10;
            break;
        case KIT_ADAPTER_VGA:
            if (screen.settings.text_mode == 0) screen.settings.video_mode = 0x12;
            break;
        default:
            screen.settings.text_mode = 1;
            screen.settings.colour_attributes = 0;
            break;
    }
    return mode;
}

}  // namespace

int bmc_main(int argc, char** argv) {
    // The switches are read before the disc is probed (reading them touches
    // nothing); a bad one shows the usage screen once the disc is found.
    StartupArgs args;
    const int parsed = parse_arguments(argc, argv, &args);
    if (args.help) return cli_help(bmc_program);
    if (args.version) return cli_version_line(bmc_program);
    if (find_disc(args) != 0) return 99;
    if (parsed != 0) {
        std::fputs(usage_text("bmc").c_str(), stdout);
        std::fflush(stdout);
        return 99;
    }
    ScreenState& screen = program_screen();
    apply_arguments(screen, args);
    read_environment(screen);
    claim_drives(screen);
    if (start_kit(screen) != 0) return 99;
    const int start_mode = choose_video_mode(screen);

    if (!notice_line_intact(notice_line)) {
        kit_restore_video(3);  // the message must land on the terminal as found
        std::puts("install.exe is corrupted.");
        std::fflush(stdout);
        return 99;
    }

    if (kit_set_video_mode(screen.settings.video_mode) == KIT_ERR_NOT_SUPPORTED) {
        // No graphics screens on this display: the interface runs in text.
        screen.settings.text_mode = 1;
        screen.settings.video_mode = start_mode;
        kit_set_video_mode(screen.settings.video_mode);
    }
    kit_get_video_info(nullptr, nullptr, nullptr, nullptr, nullptr);

    screen.settings.saved_verify = dos_get_verify();
    dos_set_verify(1);
    return title_loop(screen);
}
