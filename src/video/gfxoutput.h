/*
 * gfxoutput.h - the registry of graphics output drivers.
 *
 * Drivers register in a fixed order (BMP, GIF, IFF, JPEG, PCX, PNG, PPM)
 * and are found by name or display name. A driver's save is its open, a
 * write per line and its close; printers use the BMP driver's open, write
 * and close directly with records of their own.
 */
#pragma once

struct screenshot_s;

typedef struct gfxoutputdrv_s {
    const char *name;
    const char *displayname;
    const char *default_extension; // without the dot
    const void *formatlist;        // NULL for every driver here
    int (*open)(struct screenshot_s *screenshot, const char *filename);
    int (*close)(struct screenshot_s *screenshot);
    int (*write)(struct screenshot_s *screenshot);
    int (*save)(struct screenshot_s *screenshot, const char *filename);
    int (*record)(struct screenshot_s *screenshot);
    void (*shutdown)(void);
    int (*resources_init)(void);
    int (*cmdline_options_init)(void);
} gfxoutputdrv_t;

// Creates the list and registers the seven drivers; 0.
int gfxoutput_early_init(void);
// Opens the "Graphics Output" log; 0.
int gfxoutput_init(void);
void gfxoutput_shutdown(void);
int gfxoutput_resources_init(void);
int gfxoutput_cmdline_options_init(void);
int gfxoutput_register(gfxoutputdrv_t *drv);
int gfxoutput_num_drivers(void);
// The first driver whose name or display name is exactly name; NULL after logging.
gfxoutputdrv_t *gfxoutput_get_driver(const char *name);
// Registration order walk: the first driver, then each next; NULL at the end.
gfxoutputdrv_t *gfxoutput_drivers_iter_init(void);
gfxoutputdrv_t *gfxoutput_drivers_iter_next(void);

// Each driver's registration (in its own file).
void gfxoutput_init_bmp(void);
void gfxoutput_init_gif(void);
void gfxoutput_init_iff(void);
void gfxoutput_init_jpeg(void);
void gfxoutput_init_pcx(void);
void gfxoutput_init_png(void);
void gfxoutput_init_ppm(void);
