/*
 * video_internal.h - what the video layer's own files share.
 */
#pragma once

#include "core/init.h"
#include "core/log.h"
#include "video/video.h"

// No picture ("-console" or "-zund"): the display is never touched.
inline bool video_disabled(void) { return video_disabled_mode != 0; }

// The "Palette" log (LOG_DEFAULT until palette_init opened it).
log_t video_palette_log(void);

// The canvas remembered by video_color_set_canvas, or NULL.
video_canvas_t *video_color_canvas(void);
