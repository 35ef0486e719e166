/*
 * output_text.cpp - the "text" printer output: a printer's bytes go
 * unchanged into one of three host files, the text devices.
 *
 * A text device is opened once, for appending, and shared by every printer
 * that names it: a user count keeps it open until the last of them closes,
 * and a new print job adds to what the earlier ones wrote. A name that
 * begins with "|" is a file name like any other.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "storage/printer_internal.h"

namespace {

enum { TEXT_DEVICES = 3 };

char *device_name[TEXT_DEVICES];     // "PrinterTextDevice1" to "PrinterTextDevice3"
int printer_device[PRINTER_DEVICES]; // "Printer4TextDevice", ...: 0-2

struct text_device_t {
    FILE *fd;
    int users;                       // printers that opened it
    int failed;                      // a write failed since it was opened (reported once)
};
text_device_t devices[TEXT_DEVICES];
int open_device[PRINTER_DEVICES] = {-1, -1, -1};  // the device each printer holds, -1 none

log_t text_log = LOG_DEFAULT;

int set_device_name(const char *val, void *param)
{
    const auto n = reinterpret_cast<uintptr_t>(param);
    util_string_set(&device_name[n], val);
    return 0;
}

int set_printer_device(int val, void *param)
{
    const auto prnr = reinterpret_cast<uintptr_t>(param);
    if (val < 0 || val >= TEXT_DEVICES) {
        return -1;
    }
    printer_device[prnr] = val;
    return 0;
}

void *param_of(unsigned int n)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(n));
}

const resource_string_t string_resources[] = {
    {"PrinterTextDevice1", "print.dump", RES_EVENT_NO, nullptr, &device_name[0], set_device_name, param_of(0)},
    {"PrinterTextDevice2", "print2.dump", RES_EVENT_NO, nullptr, &device_name[1], set_device_name, param_of(1)},
    {"PrinterTextDevice3", "print3.dump", RES_EVENT_NO, nullptr, &device_name[2], set_device_name, param_of(2)},
    RESOURCE_STRING_LIST_END};

const resource_int_t int_resources[] = {
    {"Printer4TextDevice", 0, RES_EVENT_NO, 0, &printer_device[0], set_printer_device, param_of(0)},
    {"Printer5TextDevice", 0, RES_EVENT_NO, 0, &printer_device[1], set_printer_device, param_of(1)},
    {"PrinterUserportTextDevice", 0, RES_EVENT_NO, 0, &printer_device[2], set_printer_device, param_of(2)},
    RESOURCE_INT_LIST_END};

#define TEXT_OPTION(opt, res, param, desc)                                                             \
    { opt, SET_RESOURCE, 1, nullptr, nullptr, res, 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, param, desc }

const cmdline_option_t cmdline_options[] = {
    TEXT_OPTION("-prtxtdev1", "PrinterTextDevice1", "<name>", "Specify name of printer text device or dump file"),
    TEXT_OPTION("-prtxtdev2", "PrinterTextDevice2", "<name>", "Specify name of printer text device or dump file"),
    TEXT_OPTION("-prtxtdev3", "PrinterTextDevice3", "<name>", "Specify name of printer text device or dump file"),
    TEXT_OPTION("-pr4txtdev", "Printer4TextDevice", "<0-2>", "Specify printer text output device for printer #4"),
    TEXT_OPTION("-pr5txtdev", "Printer5TextDevice", "<0-2>", "Specify printer text output device for printer #5"),
    TEXT_OPTION("-prusertxtdev", "PrinterUserportTextDevice", "<0-2>",
                "Specify printer text output device for userport printer"),
    CMDLINE_LIST_END};

text_device_t *device_of(unsigned int prnr)
{
    return open_device[prnr] >= 0 ? &devices[open_device[prnr]] : nullptr;
}

void device_close(int n)
{
    text_device_t &d = devices[n];
    if (d.fd == nullptr) {
        return;
    }
    if (fclose(d.fd) != 0 && !d.failed) {
        log_error(text_log, "Cannot close text device %d `%s': %s.", n + 1,
                  device_name[n] != nullptr ? device_name[n] : "", strerror(errno));
    }
    d.fd = nullptr;
    d.users = 0;
    d.failed = 0;
}

void write_failed(int n)
{
    if (!devices[n].failed) {
        log_error(text_log, "Cannot write to text device %d `%s': %s.", n + 1,
                  device_name[n] != nullptr ? device_name[n] : "", strerror(errno));
        devices[n].failed = 1;
    }
}

int text_open(unsigned int prnr, output_parameter_t *)
{
    if (open_device[prnr] >= 0) {
        return 0;                    // this printer already holds its device
    }
    const int n = printer_device[prnr];
    if (n < 0 || n >= TEXT_DEVICES || device_name[n] == nullptr || device_name[n][0] == '\0') {
        return -1;
    }
    text_device_t &d = devices[n];
    if (d.fd == nullptr) {
        d.fd = fopen(device_name[n], "ab+");
        if (d.fd == nullptr) {
            log_error(text_log, "Cannot open text device %d `%s': %s.", n + 1, device_name[n], strerror(errno));
            return -1;
        }
        d.users = 0;
        d.failed = 0;
    }
    d.users++;
    open_device[prnr] = n;
    return 0;
}

void text_close(unsigned int prnr)
{
    const int n = open_device[prnr];
    if (n < 0) {
        return;
    }
    open_device[prnr] = -1;
    text_device_t &d = devices[n];
    if (--d.users <= 0) {
        if (d.fd != nullptr && fflush(d.fd) != 0) {
            write_failed(n);
        }
        device_close(n);
    }
}

int text_putc(unsigned int prnr, uint8_t b)
{
    text_device_t *d = device_of(prnr);
    if (d == nullptr || d->fd == nullptr) {
        return -1;
    }
    if (fputc(b, d->fd) == EOF) {
        write_failed(open_device[prnr]);
        return -1;
    }
    return 0;
}

int text_getc(unsigned int prnr, uint8_t *b)
{
    text_device_t *d = device_of(prnr);
    if (d == nullptr || d->fd == nullptr) {
        return -1;
    }
    const int c = fgetc(d->fd);
    if (c == EOF) {
        return -1;
    }
    *b = static_cast<uint8_t>(c);
    return 0;
}

int text_flush(unsigned int prnr)
{
    text_device_t *d = device_of(prnr);
    if (d == nullptr || d->fd == nullptr) {
        return -1;
    }
    if (fflush(d->fd) != 0) {
        write_failed(open_device[prnr]);
        return -1;
    }
    return 0;
}

const printer_output_t text_output = {
    .name = "text",
    .open = text_open,
    .close = text_close,
    .putc = text_putc,
    .getc = text_getc,
    .flush = text_flush,
};

} // namespace

int output_text_init_resources(void)
{
    printer_output_register(&text_output);
    if (resources_register_string(string_resources) < 0 || resources_register_int(int_resources) < 0) {
        return -1;
    }
    return 0;
}

int output_text_init_cmdline_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void output_text_init(void)
{
    text_log = log_open("Text Output");
}

// The printers stay open across a machine reset (the computer forgets
// them, the files do not), so a reset only puts what is buffered on disk.
void output_text_reset(void)
{
    for (int n = 0; n < TEXT_DEVICES; n++) {
        if (devices[n].fd != nullptr && fflush(devices[n].fd) != 0) {
            write_failed(n);
        }
    }
}

void output_text_shutdown(void)
{
    for (int n = 0; n < TEXT_DEVICES; n++) {
        device_close(n);
        lib_free(device_name[n]);
        device_name[n] = nullptr;
    }
    for (int &d : open_device) {
        d = -1;
    }
}

const char *output_text_device_name(unsigned int prnr)
{
    if (prnr >= PRINTER_DEVICES || printer_device[prnr] < 0 || printer_device[prnr] >= TEXT_DEVICES) {
        return nullptr;
    }
    return device_name[printer_device[prnr]];
}
