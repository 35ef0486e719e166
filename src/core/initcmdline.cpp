/*
 * initcmdline.cpp - the start-up options and what the command line names.
 *
 * The first table (help, console mode, core dumps) exists in every mode;
 * the second (factory values, settings file, images to autostart or
 * attach) not in tune-player mode. After parsing, the first argument left
 * over is the image to autostart (in tune-player mode the tune file).
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/archdep.h"
#include "core/charset.h"
#include "core/cmdline.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"
#include "machine/machine.h"
#include "storage/attach.h"
#include "storage/autostart.h"
#include "storage/tape.h"

namespace {

// The four names below start empty, are filled while the command line is parsed, read by
// init_check_psid_file and init_attach_command_line_images, and dropped by
// init_cmdline_names_clear. Each non-null one is a copy owned here.
char *autostart_string;
int autostart_mode = AUTOSTART_MODE_RUN;
char *tape_name;
// Indexed by unit minus 8, so unit 10 is slot 2; a null slot means that no image was named for the
// unit.
char *disk_names[4];    // units 8 to 11

int cmdline_help(const char *, void *)
{
    cmdline_show_help(nullptr);
    exit(0);
}

int cmdline_console(const char *, void *)
{
    init_set_console_mode();
    return 0;
}

// Passes the result of the reset on as the option's own result, so a failed reset counts as a
// failed option.
int cmdline_default(const char *, void *)
{
    return resources_set_defaults();
}

// The name was taken by the start-up's scan of the arguments.
int cmdline_config(const char *, void *)
{
    // Nothing is left to do: scan_mode_switches handed the name to resources_set_config_file_name
    // before the settings were loaded. The option is still registered, with one argument, so that
    // the parser accepts it and its file name.
    return 0;
}

// Shared by "-autostart" and "-autoload", which differ only in the mode packed into param. Name
// and mode are replaced together, so the last of several such options wins.
int cmdline_autostart(const char *arg, void *param)
{
    util_string_set(&autostart_string, nullptr);
    autostart_string = lib_strdup(arg);
    autostart_mode = static_cast<int>(reinterpret_cast<intptr_t>(param));
    return 0;
}

// Keeps only the name; the image is attached by init_attach_command_line_images once the machine
// is initialised. The table passes unit 1 for the tape and 8 to 11 for disks, and repeating an
// option replaces the earlier name for that unit.
int cmdline_attach(const char *arg, void *param)
{
    int unit = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (unit == 1) {
        util_string_set(&tape_name, nullptr);
        tape_name = lib_strdup(arg);
    } else if (unit >= 8 && unit <= 11) {
        util_string_set(&disk_names[unit - 8], nullptr);
        disk_names[unit - 8] = lib_strdup(arg);
    } else {
        archdep_startup_error("cmdline_attach(): unexpected unit number %d?!\n", unit);
    }
    return 0;
}

// Packs a small integer into the handler's pointer argument so that one handler serves several
// rows; cmdline_autostart and cmdline_attach cast it back. The pointer must not be dereferenced.
void *param_of(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// "-core" and "+core" write 1 and 0 to the same setting, which init_subsystems reads after parsing
// to set up the signal handlers.
const cmdline_option_t common_options[] = {
    {"-help", CALL_FUNCTION, 0, cmdline_help, nullptr, nullptr, 0,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, IDCLS_UNUSED, IDCLS_SHOW_COMMAND_LINE_OPTIONS, nullptr, nullptr},
    {"-?", CALL_FUNCTION, 0, cmdline_help, nullptr, nullptr, 0,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, IDCLS_UNUSED, IDCLS_SHOW_COMMAND_LINE_OPTIONS, nullptr, nullptr},
    {"-h", CALL_FUNCTION, 0, cmdline_help, nullptr, nullptr, 0,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, IDCLS_UNUSED, IDCLS_SHOW_COMMAND_LINE_OPTIONS, nullptr, nullptr},
    {"-console", CALL_FUNCTION, 0, cmdline_console, nullptr, nullptr, 0,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, IDCLS_UNUSED, IDCLS_CONSOLE_MODE, nullptr, nullptr},
    {"-core", SET_RESOURCE, 0, nullptr, nullptr, "DoCoreDump", 1,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, IDCLS_UNUSED, IDCLS_ALLOW_CORE_DUMPS, nullptr, nullptr},
    {"+core", SET_RESOURCE, 0, nullptr, nullptr, "DoCoreDump", 0,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, IDCLS_UNUSED, IDCLS_DONT_ALLOW_CORE_DUMPS, nullptr, nullptr},
    CMDLINE_LIST_END
};

// Rows with the same handler are told apart only by their param_of value, so a new unit needs a
// value that cmdline_attach accepts as well as a slot in disk_names.
const cmdline_option_t image_options[] = {
    {"-default", CALL_FUNCTION, 0, cmdline_default, nullptr, nullptr, 0,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, IDCLS_UNUSED, IDCLS_RESTORE_DEFAULT_SETTINGS, nullptr, nullptr},
    {"-config", CALL_FUNCTION, 1, cmdline_config, nullptr, nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_FILENAME, IDCLS_SPECIFY_CONFIG_FILE, nullptr, nullptr},
    {"-autostart", CALL_FUNCTION, 1, cmdline_autostart, param_of(AUTOSTART_MODE_RUN), nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_ATTACH_AND_AUTOSTART, nullptr, nullptr},
    {"-autoload", CALL_FUNCTION, 1, cmdline_autostart, param_of(AUTOSTART_MODE_LOAD), nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_ATTACH_AND_AUTOLOAD, nullptr, nullptr},
    {"-1", CALL_FUNCTION, 1, cmdline_attach, param_of(1), nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_ATTACH_AS_TAPE, nullptr, nullptr},
    {"-8", CALL_FUNCTION, 1, cmdline_attach, param_of(8), nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_ATTACH_AS_DISK_8, nullptr, nullptr},
    {"-9", CALL_FUNCTION, 1, cmdline_attach, param_of(9), nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_ATTACH_AS_DISK_9, nullptr, nullptr},
    {"-10", CALL_FUNCTION, 1, cmdline_attach, param_of(10), nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_ATTACH_AS_DISK_10, nullptr, nullptr},
    {"-11", CALL_FUNCTION, 1, cmdline_attach, param_of(11), nullptr, 0,
     USE_PARAM_ID, USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_ATTACH_AS_DISK_11, nullptr, nullptr},
    CMDLINE_LIST_END
};

// Holds just the end marker, so tune-player mode goes through the same registration call and adds
// nothing.
const cmdline_option_t no_options[] = {
    CMDLINE_LIST_END
};

// Value of one hexadecimal digit, or -1 for any other character. Lower case is folded first: 'b'
// becomes 'B', which gives 11.
int hex_digit(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        c = static_cast<unsigned char>(c - 'a' + 'A');
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Relies on zund_mode being set already; main_program scans the mode switches before it registers
// any options.
int init_register_startup_options(void)
{
    if (cmdline_register_options(common_options) < 0) {
        return -1;
    }
    return cmdline_register_options(zund_mode ? no_options : image_options);
}

// Must run after the options are registered. Once parsing succeeds, argc is taken as the number of
// arguments left over, which start at argv[1].
int init_parse_command_line(int argc, char **argv)
{
    if (cmdline_parse(&argc, argv) < 0) {
        archdep_startup_error("Error parsing command-line options, bailing out. For help use '-help'\n");
        return -1;
    }
    int first = 1;
    // A bare argument counts as the image only when no option named one. The mode needs no change
    // here, as cmdline_autostart, the one handler that alters it, also sets the name.
    if (argc > 0 && autostart_string == nullptr) {
        autostart_string = lib_strdup(argv[1]);
        first = 2;
        argc--;
    }
    // With "a.d64 b.d64" left over, the first is taken above, first is 2 and argc is 1, so only
    // "b.d64" is refused. After "-autostart x", both would be.
    if (argc > 0) {
        std::string extra;
        for (int i = 0; i < argc; i++) {
            extra += ' ';
            extra += argv[first + i];
        }
        archdep_startup_error("Extra arguments on command-line: %s\n", extra.c_str());
        return -1;
    }
    return 0;
}

// Runs before init_subsystems, so a bad tune file stops the start early. Without a name there is
// nothing to check and the start goes on.
int init_check_psid_file(void)
{
    if (zund_mode && autostart_string != nullptr) {
        if (c64_autodetect_psid(autostart_string) == -1) {
            log_error(LOG_DEFAULT, "`%s' is not a valid PSID file.", autostart_string);
            return -1;
        }
    }
    return 0;
}

// Returns a new string that the caller frees. The character set is converted before the escapes
// are decoded, so "$41" yields exactly the byte 0x41, untouched by the conversion.
char *init_decode_program_name(const char *text)
{
    char *converted = lib_strdup(text);
    charset_convert_string(converted, CONVERT_TO_PETSCII);
    size_t len = strlen(converted);
    // The input length is enough room, because an escape turns three characters into one and
    // everything else is copied one for one.
    char *out = static_cast<char *>(lib_malloc(len + 1));
    size_t o = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(converted[i]);
        if (c == '$') {
            // Only "$" with two hex digits is an escape; anything else is
            // kept as it stands, the characters after "$" included. The
            // terminating zero is no hex digit, so reads stay in the text.
            int hi = hex_digit(static_cast<unsigned char>(converted[i + 1]));
            int lo = (hi >= 0) ? hex_digit(static_cast<unsigned char>(converted[i + 2])) : -1;
            if (hi >= 0 && lo >= 0) {
                out[o++] = static_cast<char>(hi * 16 + lo);
                // Together with the loop's own increment this steps over all three characters of
                // the escape.
                i += 2;
                continue;
            }
        }
        out[o++] = static_cast<char>(c);
    }
    out[o] = '\0';
    lib_free(converted);
    return out;
}

// Splits "image:program" only if the part before the colon is an existing file: "games.d64:demo"
// gives both parts when games.d64 exists, otherwise the whole text is the image and program stays
// null. The caller owns both results.
void init_split_autostart_name(const char *name, char **image, char **program)
{
    *image = nullptr;
    *program = nullptr;
    // The last colon is used, so earlier ones stay part of the image's path.
    const char *colon = strrchr(name, ':');
    if (colon != nullptr) {
        std::string before(name, static_cast<size_t>(colon - name));
        if (util_file_exists(before.c_str())) {
            *image = lib_strdup(before.c_str());
            *program = init_decode_program_name(colon + 1);
            return;
        }
    }
    *image = lib_strdup(name);
}

// Last step before the CPU loop. A disk or tape that cannot be attached is logged and the others
// are still tried; the start does not fail for it.
void init_attach_command_line_images(void)
{
    if (!zund_mode) {
        if (autostart_string != nullptr) {
            char *image;
            char *program;
            init_split_autostart_name(autostart_string, &image, &program);
            autostart_autodetect(image, program, 0, static_cast<unsigned int>(autostart_mode));
            lib_free(image);
            lib_free(program);
        }
        for (unsigned int unit = 8; unit <= 11; unit++) {
            const char *disk = disk_names[unit - 8];
            if (disk != nullptr && attach_disk_image(unit, disk) < 0) {
                log_error(LOG_DEFAULT, "Cannot attach disk image `%s' to unit %u.", disk, unit);
            }
        }
        if (tape_name != nullptr && tape_image_attach(1, tape_name) < 0) {
            log_error(LOG_DEFAULT, "Cannot attach tape image `%s'.", tape_name);
        }
    }
    // Done in tune-player mode too, so from here on the name getters below return null.
    init_cmdline_names_clear();
}

// The pointer stays owned here; it must not be freed or kept past init_cmdline_names_clear.
const char *init_autostart_name(void)
{
    return autostart_string;
}

int init_autostart_mode(void)
{
    return autostart_mode;
}

const char *init_tape_name(void)
{
    return tape_name;
}

// Any unit outside 8 to 11 gives null, the same answer as a unit without an image.
const char *init_disk_name(unsigned int unit)
{
    return (unit >= 8 && unit <= 11) ? disk_names[unit - 8] : nullptr;
}

// Puts the mode back as well, since a later bare argument would set a name without setting a mode.
void init_cmdline_names_clear(void)
{
    autostart_mode = AUTOSTART_MODE_RUN;
    util_string_set(&autostart_string, nullptr);
    util_string_set(&tape_name, nullptr);
    // The loop variable is a reference to the array slot; a plain copy would leave the slots
    // pointing at the old names.
    for (char *&disk : disk_names) {
        util_string_set(&disk, nullptr);
    }
}
