// The shared test environment of the video tests (video_env.cpp).
#pragma once

#include <gtest/gtest.h>

#include "video/video.h"

namespace video_test {

extern const video_chip_cap_t vicii_cap;

// The canvas whose chip-named "VICII..." settings are registered. It is
// never attached to a raster: its setters only store.
video_canvas_t *chip_canvas();

} // namespace video_test
