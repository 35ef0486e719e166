/*
 * archdep.cpp - the Linux host layer: where the program lives, default file
 * names, path lookup, external programs, temporary files, the monitor's
 * console, dynamic loading and the host side of joysticks and the mouse.
 *
 * Signals and the exit handler are in archdep_signals.cpp.
 */
#include "core/archdep.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/cmdline.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "frontend/ui.h"

extern char **environ;

namespace {

char *argv0;
char *program_name;
char *program_directory;
char *default_system_path;
char *temp_directory;
int temp_name_counter;
int temp_file_counter;

constexpr const char *lib_dir = "/usr/local/lib/telk";
constexpr const char *user_dir = ".telk";
constexpr const char *machine_name = "C64";

// Length limit of a path built by findpath (the host limit minus room for
// a separator and a terminator, as the lookup has always used).
constexpr size_t findpath_limit = 4091;
constexpr size_t findpath_cwd_room = 3968;

// Directory of the running executable as the kernel knows it; NULL when
// /proc is not there.
char *proc_self_exe_directory()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) {
        return nullptr;
    }
    buf[n] = '\0';
    char *slash = strrchr(buf, '/');
    if (slash == nullptr) {
        return nullptr;
    }
    *slash = '\0';
    return lib_strdup(buf);
}

void compute_program_directory()
{
    if (program_directory != nullptr) {
        return;
    }
    const char *name = (argv0 != nullptr) ? argv0 : "";
    char *found = nullptr;
    if (*name != '\0') {
        found = findpath(name, getenv("PATH"), IOUTIL_ACCESS_X_OK);
    }
    if (found != nullptr) {
        char *slash = strrchr(found, '/');
        if (slash != nullptr) {
            *slash = '\0';
            program_directory = found;
            return;
        }
        lib_free(found);
    }
    // Not found along PATH (no PATH, a renamed or deleted binary, a bare
    // argv[0]): the kernel still knows where the program is.
    program_directory = proc_self_exe_directory();
    if (program_directory == nullptr) {
        program_directory = lib_strdup(".");
    }
}

// Removes the private temporary directory and whatever callers left in it.
void remove_temp_directory()
{
    if (temp_directory == nullptr) {
        return;
    }
    ioutil_dir_t *dir = ioutil_opendir(temp_directory);
    if (dir != nullptr) {
        for (unsigned int i = 0; i < dir->file_amount; i++) {
            char *path = util_concat(temp_directory, "/", dir->files[i], nullptr);
            unlink(path);
            lib_free(path);
        }
        ioutil_closedir(dir);
    }
    rmdir(temp_directory);
    lib_free(temp_directory);
    temp_directory = nullptr;
}

// Creates a new empty file "telk<counter>-XXXXXX.tmp" in the private
// directory; returns its descriptor (or -1) and its name in *name.
int make_temp_file(int *counter, char **name)
{
    const char *dir = archdep_temp_directory();
    if (dir == nullptr) {
        return -1;
    }
    char *pattern = lib_sprintf_alloc("%s/telk%d-XXXXXX.tmp", dir, (*counter)++);
    int fd = mkstemps(pattern, 4);
    if (fd < 0) {
        lib_free(pattern);
        return -1;
    }
    fchmod(fd, S_IRUSR | S_IWUSR);
    *name = pattern;
    return fd;
}

// Opens a redirection target for a spawned program in the parent, so the
// child only has to duplicate descriptors.
int open_redirect(const char *file)
{
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_error(LOG_DEFAULT, "freopen(\"%s\") failed: %s.", file, strerror(errno));
    }
    return fd;
}

// ---- joystick devices --------------------------------------------------

int joystick_device[4];

int set_joystick_device(int value, void *param)
{
    joystick_device[reinterpret_cast<intptr_t>(param)] = value;
    return 0;
}

const resource_int_t joystick_resources[] = {
    {"JoyDevice1", 0, RES_EVENT_NO, 0, &joystick_device[0], set_joystick_device, reinterpret_cast<void *>(0)},
    {"JoyDevice2", 0, RES_EVENT_NO, 0, &joystick_device[1], set_joystick_device, reinterpret_cast<void *>(1)},
    {"JoyDevice3", 0, RES_EVENT_NO, 0, &joystick_device[2], set_joystick_device, reinterpret_cast<void *>(2)},
    {"JoyDevice4", 0, RES_EVENT_NO, 0, &joystick_device[3], set_joystick_device, reinterpret_cast<void *>(3)},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t joydev1_option[] = {
    {"-joydev1", SET_RESOURCE, 1, nullptr, nullptr, "JoyDevice1", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<0-8>", "Set device for joystick port 1"},
    CMDLINE_LIST_END
};
const cmdline_option_t joydev2_option[] = {
    {"-joydev2", SET_RESOURCE, 1, nullptr, nullptr, "JoyDevice2", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<0-8>", "Set device for joystick port 2"},
    CMDLINE_LIST_END
};
const cmdline_option_t extrajoydev1_option[] = {
    {"-extrajoydev1", SET_RESOURCE, 1, nullptr, nullptr, "JoyDevice3", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<0-8>", "Set device for extra joystick port 1"},
    CMDLINE_LIST_END
};
const cmdline_option_t extrajoydev2_option[] = {
    {"-extrajoydev2", SET_RESOURCE, 1, nullptr, nullptr, "JoyDevice4", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<0-8>", "Set device for extra joystick port 2"},
    CMDLINE_LIST_END
};

// ---- mouse ---------------------------------------------------------------

struct mouse_axis_t {
    int host;     // host pointer position; nothing in this system moves it
    int last;     // last value handed out
    int scale;
};
mouse_axis_t mouse_x = {0, 0, 2};
mouse_axis_t mouse_y = {0, 0, 2};

// The emulated pointer follows the host by at most 16 units per read.
uint8_t mouse_axis_get(mouse_axis_t *axis)
{
    int diff = axis->host - axis->last;
    if (diff >= -16 && diff <= 16) {
        axis->last = axis->host;
    } else {
        axis->last += diff > 0 ? 16 : -16;
    }
    return static_cast<uint8_t>(((axis->last * axis->scale) >> 1) & 0x7E);
}

} // namespace

// ---- program, paths, default file names --------------------------------

int archdep_init(int *argc, char **argv)
{
    lib_free(argv0);
    argv0 = lib_strdup((argv != nullptr && *argc > 0 && argv[0] != nullptr) ? argv[0] : "");
    ui_early_init(*argc);
    return 0;
}

void archdep_shutdown(void)
{
    lib_free(argv0);
    argv0 = nullptr;
    lib_free(program_name);
    program_name = nullptr;
    lib_free(program_directory);
    program_directory = nullptr;
    lib_free(default_system_path);
    default_system_path = nullptr;
    remove_temp_directory();
}

const char *archdep_program_name(void)
{
    if (program_name == nullptr) {
        const char *name = argv0 != nullptr ? argv0 : "";
        const char *slash = strrchr(name, '/');
        program_name = lib_strdup(slash != nullptr ? slash + 1 : name);
    }
    return program_name;
}

const char *archdep_program_directory(void)
{
    compute_program_directory();
    return program_directory;
}

const char *archdep_boot_path(void)
{
    return archdep_program_directory();
}

const char *archdep_home_directory(void)
{
    return ".";
}

const char *archdep_default_system_path(const char *machine)
{
    if (default_system_path == nullptr) {
        const char *home = archdep_home_directory();
        const char *boot = archdep_program_directory();
        default_system_path = util_concat(
            lib_dir, "/", machine, ":",
            home, "/", user_dir, "/", machine, ":",
            boot, "/", machine, ":",
            lib_dir, "/DRIVES:",
            home, "/", user_dir, "/DRIVES:",
            boot, "/DRIVES:",
            lib_dir, "/PRINTER:",
            home, "/", user_dir, "/PRINTER:",
            boot, "/PRINTER", nullptr);
    }
    return default_system_path;
}

const char *archdep_default_sysfile_pathlist(const char *machine)
{
    return archdep_default_system_path(machine);
}

char *archdep_default_settings_file_name(void)
{
    return util_concat(archdep_home_directory(), "/", user_dir, "/telkrc", nullptr);
}

char *archdep_save_settings_file_name(void)
{
    char *dir = util_concat(archdep_home_directory(), "/", user_dir, nullptr);
    if (ioutil_access(dir, IOUTIL_ACCESS_F_OK) < 0) {
        ioutil_mkdir(dir, 0700);
    }
    char *name = util_concat(dir, "/telkrc", nullptr);
    lib_free(dir);
    return name;
}

char *archdep_backup_file_name(const char *name)
{
    return util_concat(name, "~", nullptr);
}

char *archdep_fliplist_default_name(void)
{
    return util_concat(archdep_home_directory(), "/", user_dir, "/fliplist-", machine_name, ".tfl", nullptr);
}

char *archdep_autostart_image_default_name(void)
{
    return util_concat(archdep_home_directory(), "/", user_dir, "/autostart-", machine_name, ".d64", nullptr);
}

int archdep_is_relative_path(const char *path)
{
    if (path == nullptr) {
        return 0;
    }
    return *path != '/';
}

int archdep_absolute_path(char **out, const char *path)
{
    if (*path == '/') {
        *out = lib_strdup(path);
        return 0;
    }
    char *cwd = ioutil_getcwd_alloc();
    if (cwd == nullptr) {
        *out = lib_strdup(path);
        return -1;
    }
    *out = util_concat(cwd, "/", path, nullptr);
    lib_free(cwd);
    return 0;
}

char *findpath(const char *name, const char *list, int mode)
{
    if (name == nullptr) {
        return nullptr;
    }
    size_t name_len = strlen(name);
    if (strchr(name, '/') != nullptr) {
        // A path of its own: fold it against the current directory.
        std::string out;
        size_t cwd_len = 0;
        if (*name != '/') {
            char cwd[findpath_cwd_room];
            if (getcwd(cwd, sizeof(cwd)) == nullptr) {
                return nullptr;
            }
            cwd_len = strlen(cwd);
            out = cwd;
            if (out.empty() || out.back() != '/') {
                out += '/';
            }
        } else {
            out = "/";
        }
        if (cwd_len + name_len >= findpath_limit) {
            return nullptr;
        }
        const char *p = name;
        while (*p == '/') {
            p++;
        }
        while (*p != '\0') {
            const char *end = strchr(p, '/');
            size_t elen = end ? static_cast<size_t>(end - p) : strlen(p);
            bool has_slash = end != nullptr;
            if (has_slash && elen == 1 && p[0] == '.') {
                // "./" disappears
            } else if (has_slash && elen == 2 && p[0] == '.' && p[1] == '.') {
                // "../" takes the previous element with it, never above the root
                if (out.size() > 1) {
                    out.pop_back();
                    out.erase(out.rfind('/') + 1);
                }
            } else {
                out.append(p, elen);
                if (has_slash) {
                    out += '/';
                }
            }
            p += elen;
            while (*p == '/') {
                p++;
            }
        }
        return lib_strdup(out.c_str());
    }

    if (list == nullptr) {
        return nullptr;
    }
    const char *p = list;
    for (;;) {
        const char *end = strchr(p, ':');
        size_t elen = end ? static_cast<size_t>(end - p) : strlen(p);
        if (elen + name_len + 1 <= findpath_limit) {
            std::string candidate(p, elen);
            if (candidate.empty() || candidate.back() != '/') {
                candidate += '/';
            }
            candidate += name;
            for (char &c : candidate) {
                if (c == '\\') {
                    c = '/';
                }
            }
            if (ioutil_access(candidate.c_str(), mode) == 0) {
                return lib_strdup(candidate.c_str());
            }
        }
        if (end == nullptr) {
            break;
        }
        p = end + 1;
    }
    return nullptr;
}

// ---- processes and temporary files -------------------------------------

const char *archdep_temp_directory(void)
{
    if (temp_directory == nullptr) {
        const char *base = getenv("TMPDIR");
        if (base == nullptr || *base != '/') {
            base = "/tmp";
        }
        char *pattern = util_concat(base, "/telk-XXXXXX", nullptr);
        if (mkdtemp(pattern) == nullptr) {
            log_error(LOG_DEFAULT, "Cannot create a directory for temporary files in %s: %s.", base,
                      strerror(errno));
            lib_free(pattern);
            return nullptr;
        }
        temp_directory = pattern;
    }
    return temp_directory;
}

char *archdep_temp_file_name(void)
{
    char *name = nullptr;
    int fd = make_temp_file(&temp_name_counter, &name);
    if (fd < 0) {
        return nullptr;
    }
    close(fd);
    return name;
}

FILE *archdep_open_temp_file(char **name, const char *mode)
{
    char *tmp = nullptr;
    int fd = make_temp_file(&temp_file_counter, &tmp);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
        close(fd);
        unlink(tmp);
        lib_free(tmp);
        return nullptr;
    }
    *name = tmp;
    return f;
}

int archdep_spawn(const char *program, char **argv, char **stdout_file, const char *stderr_file)
{
    return archdep_spawn_limited(program, argv, stdout_file, stderr_file, 0, nullptr);
}

int archdep_spawn_limited(const char *program, char **argv, char **stdout_file, const char *stderr_file,
                          long long max_bytes, int *hit)
{
    if (hit != nullptr) {
        *hit = 0;
    }
    const char *out_name = nullptr;
    if (stdout_file != nullptr) {
        if (*stdout_file == nullptr) {
            *stdout_file = archdep_temp_file_name();
            if (*stdout_file == nullptr) {
                return -1;
            }
        }
        out_name = *stdout_file;
    }

    // The redirections are opened here; a target that cannot be opened
    // ends the run as a child that could not start would.
    int out_fd = -1;
    int err_fd = -1;
    if (out_name != nullptr && (out_fd = open_redirect(out_name)) < 0) {
        return 255;
    }
    if (stderr_file != nullptr && (err_fd = open_redirect(stderr_file)) < 0) {
        if (out_fd >= 0) {
            close(out_fd);
        }
        return 255;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    }
    if (err_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    }
    pid_t child;
    // The child takes the file-size limit with it; the parent holds it
    // only while the child is made, when it writes nothing.
    struct rlimit saved {};
    const bool limited = max_bytes > 0 && getrlimit(RLIMIT_FSIZE, &saved) == 0;
    if (limited) {
        struct rlimit lower = saved;
        const rlim_t want = static_cast<rlim_t>(max_bytes);
        lower.rlim_cur = saved.rlim_cur == RLIM_INFINITY || saved.rlim_cur > want ? want : saved.rlim_cur;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    int rc = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    if (limited) {
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (out_fd >= 0) {
        close(out_fd);
    }
    if (err_fd >= 0) {
        close(err_fd);
    }
    if (rc != 0) {
        if (rc == EAGAIN || rc == ENOMEM || rc == ENOSYS) {
            log_error(LOG_DEFAULT, "posix_spawnp() failed: %s.", strerror(rc));
            return -1;
        }
        // The child was made but the program could not be run.
        return 255;
    }

    int status;
    pid_t w;
    bool stopped = false;
    do {
        w = waitpid(child, &status, 0);
        // A stop signal interrupts the wait during the start-up: the child
        // is ended so the program can stop now, not when the child is done.
        if (w < 0 && errno == EINTR && archdep_signal_pending() && !stopped) {
            kill(child, SIGTERM);
            stopped = true;
        }
    } while (w < 0 && errno == EINTR);
    if (w != child) {
        log_error(LOG_DEFAULT, "waitpid() failed: %s", strerror(errno));
        return -1;
    }
    if (max_bytes > 0 && hit != nullptr && out_name != nullptr) {
        struct stat st;
        *hit = stat(out_name, &st) == 0 && st.st_size >= max_bytes;
    }
    if (stopped || WIFSIGNALED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

char *archdep_spawn_argument(const char *name)
{
    return lib_strdup(name);
}

int archdep_is_gzip_name(const char *name)
{
    size_t n = strlen(name);
    if (n < 3) {
        return 0;
    }
    const char *end = name + n;
    if (n == 3) {
        return strcasecmp(end - 2, ".z") == 0;
    }
    if (strcasecmp(end - 3, ".gz") == 0 || strcasecmp(end - 2, ".z") == 0) {
        return 1;
    }
    return end[-4] == '.' && (end[-1] == 'z' || end[-1] == 'Z');
}

// ---- messages outside logging ------------------------------------------

void archdep_startup_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
}

FILE *archdep_default_log_stream(void)
{
    return stdout;
}

int archdep_default_logger(const char *prefix, const char *text)
{
    if (fputs(prefix, stdout) == EOF || fputs(text, stdout) == EOF || fputc('\n', stdout) == EOF) {
        return -1;
    }
    return 0;
}

// ---- text console of the monitor ---------------------------------------

int archdep_console_init(void)
{
    return 0;
}

console_t *archdep_console_open(const char *)
{
    console_t *console = lib_new_array<console_t>(1);
    console->console_xres = 80;
    console->console_yres = 25;
    return console;
}

int archdep_console_close(console_t *console)
{
    lib_free(console);
    return 0;
}

int archdep_console_out(console_t *, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stdout, format, ap);
    va_end(ap);
    return 0;
}

char *archdep_console_in(console_t *, const char *prompt)
{
    for (;;) {
        fprintf(stdout, "%s", prompt);
        fflush(stdout);
        // A line is taken whole or not at all: a piece of one would run as a
        // command of its own.
        std::string line;
        bool too_long = false;
        bool has_nul = false;
        int c;
        while ((c = getc(stdin)) != EOF && c != '\n') {
            if (c == '\0') {
                has_nul = true;
            } else if (line.size() < ARCHDEP_CONSOLE_LINE_MAX) {
                line.push_back(static_cast<char>(c));
            } else {
                too_long = true;
            }
        }
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (too_long) {
            fprintf(stdout, "Line longer than %zu characters: ignored.\n", ARCHDEP_CONSOLE_LINE_MAX);
            continue;
        }
        if (has_nul) {
            fprintf(stdout, "Line with a NUL character: ignored.\n");
            continue;
        }
        return lib_strdup(line.c_str());
    }
}

int archdep_console_shutdown(void)
{
    return 0;
}

// ---- dynamic loading ---------------------------------------------------

void *archdep_dlopen(const char *name)
{
    return dlopen(name, RTLD_LAZY);
}

void *archdep_dlsym(void *handle, const char *symbol)
{
    return dlsym(handle, symbol);
}

void archdep_dlclose(void *handle)
{
    if (handle != nullptr) {
        dlclose(handle);
    }
}

// ---- joystick devices and mouse ----------------------------------------

int archdep_joystick_register_settings(void)
{
    return resources_register_int(joystick_resources);
}

int archdep_joystick_register_options(void)
{
    const cmdline_option_t *const tables[] = {joydev1_option, joydev2_option, extrajoydev1_option,
                                              extrajoydev2_option};
    for (const cmdline_option_t *table : tables) {
        if (cmdline_register_options(table) < 0) {
            return -1;
        }
    }
    return 0;
}

int archdep_joystick_init(void)
{
    return 0;
}

int archdep_joystick_device(int port)
{
    if (port < 1 || port > 4) {
        return 0;
    }
    return joystick_device[port - 1];
}

int archdep_mouse_register_settings(void)
{
    return 0;
}

int archdep_mouse_register_options(void)
{
    return 0;
}

void archdep_mouse_init(void)
{
}

void archdep_mouse_enable_hook(void)
{
    ui_pointer_hook();
}

uint8_t archdep_mouse_get_x(void)
{
    return mouse_axis_get(&mouse_x);
}

uint8_t archdep_mouse_get_y(void)
{
    return mouse_axis_get(&mouse_y);
}
