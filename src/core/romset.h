/*
 * romset.h - ROM-set settings.
 *
 * A ROM set names the ROM images a machine uses. Here the component only
 * keeps its settings (stored and saved, acted on by nothing) and a log;
 * the images themselves are chosen by their owners' ROM-name settings,
 * each with a "Romset" + name flag setting of its own.
 */
#pragma once

// Registers "RomsetArchiveName", "RomsetArchiveActive", "RomsetFileName"
// and "RomsetSourceFile". 0, or -1 when a registration fails.
int romset_register_settings(void);
// Opens the log "Romset".
void romset_init(void);
// Frees the stored texts; safe when never registered.
void romset_settings_shutdown(void);
