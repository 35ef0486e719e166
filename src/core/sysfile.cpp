/*
 * sysfile.cpp - finding and loading system files along the search path.
 *
 * The setting "Directory" is what the user wrote; the expanded path (every
 * "$$" replaced by the machine's default path, every relative element made
 * absolute against the directory current at the time) is what is searched,
 * so a later change of directory does not change where files come from.
 * The machine's folder beside the program, which holds the shipped key maps
 * and palettes, is tried last even when "Directory" leaves out "$$". A ROM
 * that cannot be loaded is explained: where it was looked for and why each
 * place did not serve.
 */
#include "core/sysfile.h"

#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"

namespace {

char *default_path;
char *expanded_path;
char *system_path;     // value of "Directory"
char *shipped_dir;     // the machine's folder beside the program

// The ":"-separated elements of a search path, in order.
std::vector<std::string> path_elements(const char *path)
{
    std::vector<std::string> out;
    if (path == nullptr) {
        return out;
    }
    for (const char *p = path;;) {
        const char *end = strchr(p, ':');
        out.emplace_back(p, end != nullptr ? static_cast<size_t>(end - p) : strlen(p));
        if (end == nullptr) {
            return out;
        }
        p = end + 1;
    }
}

// Where a name without "/" is looked for: the expanded path, then the
// shipped folder when the path does not hold it already.
std::vector<std::string> searched_directories()
{
    std::vector<std::string> dirs = path_elements(expanded_path);
    if (shipped_dir != nullptr) {
        bool listed = false;
        for (const std::string &d : dirs) {
            listed = listed || d == shipped_dir;
        }
        if (!listed) {
            dirs.emplace_back(shipped_dir);
        }
    }
    return dirs;
}

// Full path of a readable system file, or NULL.
char *find_file(const char *name)
{
    char *found = findpath(name, expanded_path, IOUTIL_ACCESS_R_OK);
    if (found == nullptr && shipped_dir != nullptr && strchr(name, '/') == nullptr) {
        found = findpath(name, shipped_dir, IOUTIL_ACCESS_R_OK);
    }
    return found;
}

// Why one candidate file did not serve, or its size when it is there.
std::string candidate_state(const std::string &path, int minsize)
{
    unsigned int len = 0;
    unsigned int isdir = 0;
    if (ioutil_stat(path.c_str(), &len, &isdir) < 0) {
        return ioutil_errno_is(IOUTIL_ERRNO_EACCES) ? "permission denied" : "not there";
    }
    if (isdir) {
        return "a directory";
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return "not a regular file";      // FIFO, device or socket: never read
    }
    if (ioutil_access(path.c_str(), IOUTIL_ACCESS_R_OK) < 0) {
        return "permission denied";
    }
    std::string state = std::to_string(len) + " bytes";
    if (static_cast<long>(len) < minsize) {
        state += ", too short";
    }
    return state;
}

std::string expected_size(int minsize, int maxsize)
{
    if (minsize == maxsize) {
        return std::to_string(minsize) + " bytes";
    }
    return std::to_string(minsize) + " to " + std::to_string(maxsize) + " bytes";
}

int set_system_path(const char *val, void *)
{
    util_string_set(&system_path, val);
    lib_free(expanded_path);
    expanded_path = nullptr;

    char *with_default = util_replace_all(system_path != nullptr ? system_path : "", "$$",
                                          default_path != nullptr ? default_path : "");
    char *cwd = ioutil_getcwd_alloc();
    // Without a current directory relative elements cannot be anchored;
    // they are anchored at the root rather than left relative.
    const char *base = cwd != nullptr ? cwd : "";

    char *result = nullptr;
    const char *p = with_default;
    for (;;) {
        const char *end = strchr(p, ':');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        char *element = static_cast<char *>(lib_malloc(len + 1));
        memcpy(element, p, len);
        element[len] = '\0';
        char *absolute = (*element == '/') ? lib_strdup(element) : util_concat(base, "/", element, nullptr);
        lib_free(element);
        if (result == nullptr) {
            result = absolute;
        } else {
            char *joined = util_concat(result, ":", absolute, nullptr);
            lib_free(result);
            lib_free(absolute);
            result = joined;
        }
        if (end == nullptr) {
            break;
        }
        p = end + 1;
    }
    expanded_path = result;
    lib_free(cwd);
    lib_free(with_default);
    return 0;
}

const resource_string_t resources_string[] = {
    {"Directory", "$$", RES_EVENT_NO, nullptr, &system_path, set_system_path, nullptr},
    RESOURCE_STRING_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-directory", SET_RESOURCE, 1, nullptr, nullptr, "Directory", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_PATH, IDCLS_DEFINE_SYSFILE_SEARCH_PATH, nullptr, nullptr},
    CMDLINE_LIST_END
};

} // namespace

int sysfile_init(const char *machine)
{
    lib_free(default_path);
    default_path = lib_strdup(archdep_default_system_path(machine));
    lib_free(shipped_dir);
    shipped_dir = util_concat(archdep_program_directory(), "/", machine, nullptr);
    return 0;
}

int sysfile_resources_init(void)
{
    return resources_register_string(resources_string);
}

int sysfile_register_settings(void)
{
    return sysfile_resources_init();
}

int sysfile_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

int sysfile_register_options(void)
{
    return sysfile_cmdline_options_init();
}

void sysfile_shutdown(void)
{
    lib_free(default_path);
    default_path = nullptr;
    lib_free(shipped_dir);
    shipped_dir = nullptr;
    lib_free(expanded_path);
    expanded_path = nullptr;
}

void sysfile_settings_shutdown(void)
{
    lib_free(system_path);
    system_path = nullptr;
}

void sysfile_resources_shutdown(void)
{
    sysfile_settings_shutdown();
}

const char *sysfile_search_path(void)
{
    return expanded_path;
}

char *sysfile_locate(const char *name)
{
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    return find_file(name);
}

FILE *sysfile_open(const char *name, char **complete_path_return, const char *open_mode)
{
    if (name == nullptr || *name == '\0') {
        log_error(LOG_DEFAULT, "Missing name for system file.");
        return nullptr;
    }
    char *p = find_file(name);
    if (p == nullptr) {
        if (complete_path_return != nullptr) {
            *complete_path_return = nullptr;
        }
        return nullptr;
    }
    FILE *f = ioutil_open_user_file(p, open_mode);
    if (complete_path_return != nullptr) {
        if (f == nullptr) {
            lib_free(p);
            p = nullptr;
        }
        *complete_path_return = p;
    } else {
        lib_free(p);
    }
    return f;
}

int sysfile_load(const char *name, uint8_t *dest, int minsize, int maxsize)
{
    char *complete_path = nullptr;
    FILE *fp = sysfile_open(name, &complete_path, "r");
    if (fp == nullptr) {
        return -1;
    }
    log_message(LOG_DEFAULT, "Loading system file `%s'.", complete_path);

    int result = -1;
    long rsize = util_file_length(fp);
    if (rsize < 0 || rsize < minsize) {
        log_error(LOG_DEFAULT, "ROM %s: short file.", complete_path);
    } else {
        bool ok = true;
        if (rsize == static_cast<long>(maxsize) + 2) {
            log_warning(LOG_DEFAULT, "ROM `%s': two bytes too large - removing assumed start address.",
                        complete_path);
            uint8_t skip[2];
            if (fread(skip, 1, 2, fp) < 2) {
                ok = false;
            }
            rsize = maxsize;
        }
        if (ok) {
            if (rsize < maxsize) {
                dest += maxsize - rsize;
            } else if (rsize > maxsize) {
                log_warning(LOG_DEFAULT, "ROM `%s': long file, discarding end.", complete_path);
                rsize = maxsize;
            }
            size_t got = fread(dest, 1, static_cast<size_t>(rsize), fp);
            if (got >= static_cast<size_t>(minsize)) {
                result = static_cast<int>(got);
            }
        }
    }
    fclose(fp);
    lib_free(complete_path);
    return result;
}

void sysfile_explain_load_failure(const char *name, int minsize, int maxsize)
{
    if (name == nullptr || *name == '\0') {
        return;
    }
    const std::string size = expected_size(minsize, maxsize);
    if (strchr(name, '/') != nullptr) {
        char *path = findpath(name, nullptr, IOUTIL_ACCESS_R_OK);
        log_message(LOG_DEFAULT, "`%s' (%s) is a path of its own, not looked for along the search path: %s.",
                    name, size.c_str(), path != nullptr ? candidate_state(path, minsize).c_str() : "too long");
        lib_free(path);
        log_message(LOG_DEFAULT, "Name a file that is there, or give only its name and its directory with "
                    "-directory '/your/roms:$$' (see README.md, \"ROM images\").");
        return;
    }
    log_message(LOG_DEFAULT, "`%s' (%s) was looked for in these directories, in order:", name, size.c_str());
    for (const std::string &dir : searched_directories()) {
        std::string candidate = dir;
        if (candidate.empty() || candidate.back() != '/') {
            candidate += '/';
        }
        candidate += name;
        log_message(LOG_DEFAULT, "  %s: %s", dir.c_str(), candidate_state(candidate, minsize).c_str());
    }
    log_message(LOG_DEFAULT, "Put `%s' into one of them, or name the directory that holds it with "
                "-directory '/your/roms:$$' (see README.md, \"ROM images\").", name);
}
