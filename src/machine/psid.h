/*
 * psid.h - the tune player: PSID and RSID files played by a small 6502
 * driver of our own.
 *
 * The loader reads a tune into one record and chooses free pages for the
 * driver; the machine installs driver and tune at its initialisation and
 * after every power-up, and prepares the chosen song at every reset.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Length of the header's texts (name, author, released), the last a NUL.
#define PSID_TEXT_LEN 32
#define PSID_SONGS_MAX 256

typedef struct psid_s {
    uint16_t version;
    uint16_t data_offset;
    uint16_t load_addr;
    uint16_t init_addr;
    uint16_t play_addr;
    uint16_t songs;
    uint16_t start_song;
    uint32_t speed;
    char name[PSID_TEXT_LEN];
    char author[PSID_TEXT_LEN];
    char released[PSID_TEXT_LEN];
    uint16_t flags;
    uint8_t start_page;
    uint8_t max_pages;
    uint16_t reserved;
    uint16_t data_size;
    uint8_t data[65536];
    uint32_t frames;
} psid_t;

// The loaded tune, or null.
const psid_t *psid_tune(void);

// Reads a tune (compressed files too); 0, or -1 with the reason on the
// "Zund" log and no tune loaded.
int psid_load_file(const char *name);

// Installs driver and tune in RAM, taking the header's video standard and
// SID model unless "PSIDKeepEnv" is set. Once, at the machine's start.
void psid_init_driver(void);
// Installs the relocated driver and the tune again (after a power-up has
// refilled RAM), without touching the settings.
void psid_reinstall(void);
// Prepares the chosen song and the reset hook; at every reset.
void psid_init_tune(void);

// -1 drops the tune and sets "PSIDTune" to 0; else the song to play.
void psid_set_tune(int tune);
// Number of songs (0 without a tune); *default_tune := the start song.
int psid_get_tune_counts(int *default_tune);
// Counts a frame of play; the frames played (0 without a tune).
uint32_t psid_frame_tick(void);

int psid_resources_init(void);
int psid_cmdline_options_init(void);

// The o65 relocator: image (size bytes) is relocated in place to address;
// 1 with *image/*size set to the text segment, 0 for an image it does not
// accept (nothing then points outside the input).
int psid_o65_relocate(uint8_t **image, size_t *size, uint16_t address);

// Page search of a loaded header: start page and free pages for a tune at
// load_addr with data_size bytes when header_page does not fit (0 = none
// given). The result page is $FF when there is no room.
void psid_find_driver_page(uint16_t load_addr, uint16_t data_size, uint8_t header_page, uint8_t header_pages,
                           uint8_t *start_page, uint8_t *max_pages);
