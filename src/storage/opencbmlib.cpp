/*
 * opencbmlib.cpp - loading the host's real-drive library at run time.
 */
#include "storage/opencbmlib.h"

#include "core/archdep.h"
#include "core/log.h"

namespace {

constexpr const char *LIBNAME = "libopencbm.so";
void *handle;

template <typename F>
void lookup(F *entry, const char *symbol)
{
    void *p = archdep_dlsym(handle, symbol);
    if (p == nullptr) {
        log_message(LOG_DEFAULT, "symbol %s failed!", symbol);
    }
    *entry = reinterpret_cast<F>(p);
}

} // namespace

int opencbmlib_open(opencbmlib_t *lib)
{
    if (handle != nullptr) {
        return 0;
    }
    handle = archdep_dlopen(LIBNAME);
    if (handle == nullptr) {
        log_message(LOG_DEFAULT, "opening dynamic library %s failed!", LIBNAME);
        return -1;
    }
    lookup(&lib->p_cbm_driver_open, "cbm_driver_open");
    lookup(&lib->p_cbm_driver_close, "cbm_driver_close");
    lookup(&lib->p_cbm_get_driver_name, "cbm_get_driver_name");
    lookup(&lib->p_cbm_listen, "cbm_listen");
    lookup(&lib->p_cbm_talk, "cbm_talk");
    lookup(&lib->p_cbm_open, "cbm_open");
    lookup(&lib->p_cbm_close, "cbm_close");
    lookup(&lib->p_cbm_raw_read, "cbm_raw_read");
    lookup(&lib->p_cbm_raw_write, "cbm_raw_write");
    lookup(&lib->p_cbm_unlisten, "cbm_unlisten");
    lookup(&lib->p_cbm_untalk, "cbm_untalk");
    lookup(&lib->p_cbm_get_eoi, "cbm_get_eoi");
    lookup(&lib->p_cbm_reset, "cbm_reset");
    log_message(LOG_DEFAULT, "sucessfully loaded %s", LIBNAME);
    return 0;
}

void opencbmlib_close(void)
{
    if (handle != nullptr) {
        archdep_dlclose(handle);
        handle = nullptr;
    }
}

int opencbmlib_is_loaded(void)
{
    return handle != nullptr;
}
