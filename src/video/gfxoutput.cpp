/*
 * gfxoutput.cpp - the registry of graphics output drivers: a singly linked
 * list that always ends with an empty node, in registration order.
 */
#include "video/gfxoutput.h"

#include <cstring>

#include "core/lib.h"
#include "core/log.h"

namespace {

// Keeps the available image drivers in a list that other code searches by name or walks in order.
// Early init empties any old list and lets each driver append itself; the two option hooks then
// visit the drivers, and shutdown runs their hooks and frees the nodes. Loops stop at the node
// with a null driver, so a new node must start with both pointers null. The driver records belong
// to their own files and are not freed here.
struct gfxoutputdrv_list_s {
    gfxoutputdrv_t *drv;
    gfxoutputdrv_list_s *next;
};

gfxoutputdrv_list_s *gfxoutputdrv_list;
// One position shared by all callers: starting a second walk restarts the first.
gfxoutputdrv_list_s *gfxoutputdrv_iter;
int gfxoutputdrv_count;
log_t gfxoutput_log = LOG_DEFAULT;

} // namespace

int gfxoutput_early_init(void)
{
    // Makes a repeated init start from an empty list instead of registering the drivers twice.
    gfxoutput_shutdown();
    gfxoutputdrv_list = static_cast<gfxoutputdrv_list_s *>(lib_malloc(sizeof(gfxoutputdrv_list_s)));
    gfxoutput_init_bmp();
    gfxoutput_init_gif();
    gfxoutput_init_iff();
    gfxoutput_init_jpeg();
    gfxoutput_init_pcx();
    gfxoutput_init_png();
    gfxoutput_init_ppm();
    return 0;
}

int gfxoutput_init(void)
{
    gfxoutput_log = log_open("Graphics Output");
    return 0;
}

void gfxoutput_shutdown(void)
{
    gfxoutputdrv_list_s *node = gfxoutputdrv_list;
    while (node != nullptr) {
        if (node->drv != nullptr && node->drv->shutdown != nullptr) {
            node->drv->shutdown();
        }
        // Read before the node is freed, since the link is gone afterwards.
        gfxoutputdrv_list_s *next = node->next;
        lib_free(node);
        node = next;
    }
    gfxoutputdrv_list = nullptr;
    // Would otherwise point into a freed node.
    gfxoutputdrv_iter = nullptr;
    gfxoutputdrv_count = 0;
}

int gfxoutput_register(gfxoutputdrv_t *drv)
{
    if (gfxoutputdrv_list == nullptr) {
        gfxoutputdrv_list = static_cast<gfxoutputdrv_list_s *>(lib_malloc(sizeof(gfxoutputdrv_list_s)));
    }
    gfxoutputdrv_list_s *node = gfxoutputdrv_list;
    while (node->next != nullptr) {
        node = node->next;
    }
    // Fills the empty tail and hangs a new empty one behind it, so seven drivers occupy eight
    // nodes.
    node->drv = drv;
    node->next = static_cast<gfxoutputdrv_list_s *>(lib_malloc(sizeof(gfxoutputdrv_list_s)));
    gfxoutputdrv_count++;
    return 0;
}

int gfxoutput_num_drivers(void) { return gfxoutputdrv_count; }

gfxoutputdrv_t *gfxoutput_drivers_iter_init(void)
{
    gfxoutputdrv_iter = gfxoutputdrv_list;
    return gfxoutputdrv_iter ? gfxoutputdrv_iter->drv : nullptr;
}

gfxoutputdrv_t *gfxoutput_drivers_iter_next(void)
{
    // Stays on the empty tail once reached, so further calls keep returning null rather than
    // stepping past the end.
    if (gfxoutputdrv_iter == nullptr || gfxoutputdrv_iter->drv == nullptr) {
        return nullptr;
    }
    gfxoutputdrv_iter = gfxoutputdrv_iter->next;
    return gfxoutputdrv_iter->drv;
}

gfxoutputdrv_t *gfxoutput_get_driver(const char *name)
{
    for (gfxoutputdrv_list_s *node = gfxoutputdrv_list; node != nullptr && node->drv != nullptr;
         node = node->next) {
        // A null name matches nothing and ends in the logged failure. The comparison is case
        // sensitive.
        if (name != nullptr &&
            (strcmp(node->drv->name, name) == 0 || strcmp(node->drv->displayname, name) == 0)) {
            return node->drv;
        }
    }
    log_error(gfxoutput_log, "Requested graphics output driver %s not found.", name ? name : "(null)");
    return nullptr;
}

int gfxoutput_resources_init(void)
{
    for (gfxoutputdrv_list_s *node = gfxoutputdrv_list; node != nullptr && node->drv != nullptr;
         node = node->next) {
        if (node->drv->resources_init != nullptr) {
            int result = node->drv->resources_init();
            // The first failure ends the walk and is passed on; drivers already initialised are
            // not undone.
            if (result != 0) {
                return result;
            }
        }
    }
    return 0;
}

int gfxoutput_cmdline_options_init(void)
{
    for (gfxoutputdrv_list_s *node = gfxoutputdrv_list; node != nullptr && node->drv != nullptr;
         node = node->next) {
        if (node->drv->cmdline_options_init != nullptr) {
            int result = node->drv->cmdline_options_init();
            if (result != 0) {
                return result;
            }
        }
    }
    return 0;
}
