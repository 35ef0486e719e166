/*
 * opencbmlib.h - the entry points we call in the host's real-drive library
 * (libopencbm.so), found by name at run time. Only what this system uses is
 * declared, as the library's documentation describes the calls.
 */
#pragma once

#include <cstddef>

// The library's driver handle.
typedef int opencbm_handle_t;

typedef struct opencbmlib_s {
    int (*p_cbm_driver_open)(opencbm_handle_t *f, int port);   // 0 on success
    void (*p_cbm_driver_close)(opencbm_handle_t f);
    const char *(*p_cbm_get_driver_name)(int port);
    int (*p_cbm_listen)(opencbm_handle_t f, unsigned char dev, unsigned char secondary);
    int (*p_cbm_talk)(opencbm_handle_t f, unsigned char dev, unsigned char secondary);
    int (*p_cbm_open)(opencbm_handle_t f, unsigned char dev, unsigned char secondary,
                      const void *name, size_t length);
    int (*p_cbm_close)(opencbm_handle_t f, unsigned char dev, unsigned char secondary);
    int (*p_cbm_raw_read)(opencbm_handle_t f, void *buf, size_t size);          // bytes moved
    int (*p_cbm_raw_write)(opencbm_handle_t f, const void *buf, size_t size);   // bytes moved
    int (*p_cbm_unlisten)(opencbm_handle_t f);
    int (*p_cbm_untalk)(opencbm_handle_t f);
    int (*p_cbm_get_eoi)(opencbm_handle_t f);    // non-zero at the end of the data
    int (*p_cbm_reset)(opencbm_handle_t f);
} opencbmlib_t;

// Loads "libopencbm.so" and looks up every entry (a missing one is logged
// and stays NULL). 0 once loaded, -1 when the library is not there.
int opencbmlib_open(opencbmlib_t *lib);
void opencbmlib_close(void);
int opencbmlib_is_loaded(void);

// Where the real-device layer gets its entry points: the host library
// (the default, restored with NULL) or, for tests, a loader of its own.
typedef struct opencbmlib_loader_s {
    int (*open)(opencbmlib_t *lib);   // 0 with the table filled, or -1
    void (*close)(void);
} opencbmlib_loader_t;
void realdevice_set_loader(const opencbmlib_loader_t *loader);
