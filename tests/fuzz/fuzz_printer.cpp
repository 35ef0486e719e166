// fuzz-runs: 1500
// A printer's byte stream as a program sends it to unit 4, after settings
// of the printers, the RS-232 user port and the ACIA taken from the input:
// each driver with each output on a character ROM of our own. A refused
// value leaves the setting as it was; an MPS-803 line in the text output
// is always 480 dots wide.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/resources.h"
#include "fuzz_common.h"
#include "storage/printer.h"
#include "storage/printer_internal.h"
#include "storage/rs232.h"
#include "storage/serial.h"
#include "video/gfxoutput.h"

namespace {

struct setup_t {
    fuzz::TempDir dir;
    std::string out;

    setup_t()
    {
        if (resources_init("C64") < 0 || printer_resources_init() < 0 || rsuser_resources_init() < 0
            || acia_resources_init() < 0) {
            abort();
        }
        gfxoutput_early_init();
        serial_device_init();
        printer_init();
        std::vector<uint8_t> rom(512 * 7);
        for (size_t i = 0; i < rom.size(); i++) {
            rom[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFC);
        }
        const std::string rom_name = dir.file("mps803.rom");
        fuzz::write_file(rom_name, rom.data(), rom.size());
        if (drv_mps803_load_charset(rom_name.c_str()) < 0) {
            abort();
        }
        out = dir.file("out");
        if (resources_set_string("PrinterTextDevice1", out.c_str()) < 0 || resources_set_int("Printer4", 1) < 0
            || printer_serial_late_init() < 0) {
            abort();
        }
    }
};

const char *const int_settings[] = {"Printer4TextDevice", "Printer4", "PrinterUserport", "RsUserBaud",
                                    "RsUserEnable", "Acia1Irq", "Acia1Mode", "Acia1Dev"};
const char *const drivers[] = {"ascii", "mps803", "nl10"};
const char *const outputs[] = {"text", "graphics"};

// Sets a setting from four input bytes; a refused value must leave it.
void fuzz_setting(const char *name, const uint8_t *v)
{
    int value = 0;
    memcpy(&value, v, sizeof value);
    int before = 0;
    if (resources_get_int(name, &before) < 0) {
        abort();
    }
    if (resources_set_int(name, value) < 0) {
        int after = 0;
        if (resources_get_int(name, &after) < 0 || after != before) {
            abort();
        }
    }
}

void check_text_rows(const std::string &file)
{
    FILE *f = fopen(file.c_str(), "rb");
    if (f == nullptr) {
        return;
    }
    size_t len = 0;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n') {
            if (len != 0 && len != 480) {
                abort();
            }
            len = 0;
        } else {
            len++;
        }
    }
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static setup_t setup;
    if (size < 3) {
        return 0;
    }
    const unsigned int driver = data[0] % 3;
    const unsigned int output = (data[0] / 3) % 2;
    const unsigned int secondary = data[1] & 0x0F;
    const unsigned int settings = data[2] % 4;
    data += 3;
    size -= 3;
    for (unsigned int i = 0; i < settings && size >= 5; i++) {
        fuzz_setting(int_settings[data[0] % (sizeof int_settings / sizeof int_settings[0])], data + 1);
        data += 5;
        size -= 5;
    }
    // The printer under test is unit 4 on the first text device.
    resources_set_int("PrinterUserport", 0);
    if (resources_set_int("Printer4TextDevice", 0) < 0 || resources_set_int("Printer4", 1) < 0
        || resources_set_string("Printer4Driver", drivers[driver]) < 0
        || resources_set_string("Printer4Output", outputs[output]) < 0) {
        abort();
    }
    serial_t *p = serial_device_get(4);
    if (!p->in_use) {
        abort();
    }
    for (size_t i = 0; i < size; i++) {
        p->write(nullptr, data[i], secondary);
    }
    p->close(nullptr, secondary);
    if (driver == 1 && output == 0) {
        check_text_rows(setup.out);
    }
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(setup.dir.path(), ec)) {
        if (e.path().filename() != "mps803.rom") {
            std::filesystem::remove(e.path(), ec);
        }
    }
    return 0;
}
