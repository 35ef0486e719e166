// mkpalette - writes the VIC-II palette generated from the colour model and
// the factory colour settings as a ".tpl" palette file (data/C64/default.tpl).
//
//   mkpalette OUTPUT [new|old]
#include <cstdio>
#include <cstring>

#include "core/resources.h"
#include "video/palette.h"
#include "video/video.h"
#include "video/video_color.h"

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "new") != 0 && strcmp(argv[2], "old") != 0)) {
        fprintf(stderr, "usage: %s OUTPUT [new|old]\n", argv[0]);
        return 2;
    }
    const bool old = argc == 3 && strcmp(argv[2], "old") == 0;
    const video_color_model_t *model = old ? &vicii_color_model_old : &vicii_color_model_new;
    // The factory values come from the settings themselves.
    if (resources_init("C64") < 0 || video_resources_init() < 0 || resources_set_defaults() < 0) {
        fprintf(stderr, "%s: cannot set up the colour settings\n", argv[0]);
        return 1;
    }
    palette_t *p = video_color_palette_internal(model, video_color_settings());
    FILE *f = fopen(argv[1], "w");
    if (f == nullptr) {
        perror(argv[1]);
        return 1;
    }
    fprintf(f, "#\n# Telk palette: the VIC-II colours generated from the colour model\n");
    fprintf(f, "# with the %s luminances and the factory colour settings.\n#\n", old ? "old" : "new");
    fprintf(f, "# red green blue dither, in hexadecimal\n#\n");
    for (unsigned int i = 0; i < p->num_entries; i++) {
        const palette_entry_t &e = p->entries[i];
        fprintf(f, "\n# %s\n%02X %02X %02X %X\n", model->entries[i].name, e.red, e.green, e.blue, e.dither);
    }
    palette_free(p);
    resources_shutdown();
    if (fclose(f) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
