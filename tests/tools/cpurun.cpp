/*
 * cpurun - runs a raw 6502 program on the bare 6510 core with flat RAM.
 *
 *   cpurun FILE LOADADDR [STARTPC] [--max-cycles N]
 *
 * Addresses are hexadecimal ("0400" or "$0400"); STARTPC defaults to the
 * reset vector at $FFFC after loading. The run ends when the PC stays on one
 * instruction (a "jmp *" loop), at a JAM, or at the cycle limit. Prints
 *   PC=xxxx A=xx X=xx Y=xx SP=xx P=xx CYCLES=n
 * and exits 0 after a "jmp *" loop, 1 at the cycle limit or a JAM, 2 on bad
 * arguments or an unreadable file.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../machine/test_cpu_flat.h"

namespace {

constexpr uint32_t default_max_cycles = 200000000u;
constexpr uint32_t max_cycle_limit = 0xFFF00000u;

int usage(void)
{
    fprintf(stderr, "usage: cpurun FILE LOADADDR [STARTPC] [--max-cycles N]\n");
    return 2;
}

// A 16-bit hexadecimal address, with or without "$".
int parse_addr(const char *text, uint16_t *out)
{
    if (*text == '$') {
        text++;
    }
    if (*text == '\0' || strlen(text) > 4) {
        return -1;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(text, &end, 16);
    if (errno != 0 || *end != '\0' || v > 0xFFFF) {
        return -1;
    }
    *out = static_cast<uint16_t>(v);
    return 0;
}

int parse_cycles(const char *text, uint32_t *out)
{
    if (*text < '0' || *text > '9') {
        return -1;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v == 0 || v > max_cycle_limit) {
        return -1;
    }
    *out = static_cast<uint32_t>(v);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *file = nullptr;
    const char *positional[2] = {nullptr, nullptr};
    int npos = 0;
    uint32_t max_cycles = default_max_cycles;

    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--max-cycles") == 0) {
            if (i + 1 >= argc || parse_cycles(argv[i + 1], &max_cycles) < 0) {
                fprintf(stderr, "cpurun: bad cycle limit (1 to %u)\n", max_cycle_limit);
                return 2;
            }
            i++;
        } else if (file == nullptr) {
            file = argv[i];
        } else if (npos < 2) {
            positional[npos++] = argv[i];
        } else {
            return usage();
        }
    }
    if (file == nullptr || npos < 1) {
        return usage();
    }
    uint16_t load_addr = 0, start_pc = 0;
    if (parse_addr(positional[0], &load_addr) < 0 || (npos > 1 && parse_addr(positional[1], &start_pc) < 0)) {
        fprintf(stderr, "cpurun: bad address\n");
        return 2;
    }

    cpu_flat_t *m = cpu_flat_new();
    FILE *f = fopen(file, "rb");
    if (f == nullptr) {
        fprintf(stderr, "cpurun: cannot open %s: %s\n", file, strerror(errno));
        cpu_flat_free(m);
        return 2;
    }
    size_t room = 0x10000u - load_addr;
    size_t n = fread(m->ram + load_addr, 1, room, f);
    int extra = fgetc(f);
    bool read_error = ferror(f) != 0;
    fclose(f);
    if (read_error || extra != EOF) {
        fprintf(stderr, "cpurun: %s: %s\n", file, read_error ? "read error" : "does not fit below $10000");
        cpu_flat_free(m);
        return 2;
    }
    (void)n;

    if (npos < 2) {
        start_pc = static_cast<uint16_t>(m->ram[0xFFFC] | (m->ram[0xFFFD] << 8));
    }
    m->regs = {start_pc, 0, 0, 0, 0xFF, P_UNUSED | P_INTERRUPT, 0, 1};
    m->fast_fetch = true;
    m->stop_on_loop = true;
    m->stop_clk = max_cycles;
    cpu_flat_run(m);

    const maincpu_regs_t &r = m->regs;
    printf("PC=%04X A=%02X X=%02X Y=%02X SP=%02X P=%02X CYCLES=%u\n", static_cast<unsigned>(r.pc), r.a, r.x, r.y,
           r.sp, maincpu_regs_get_status(&r), m->clk);
    fflush(stdout);
    int rc = (m->looped && m->jams == 0) ? 0 : 1;
    if (m->jams > 0) {
        fprintf(stderr, "cpurun: JAM at $%04X\n", static_cast<unsigned>(r.pc));
    }
    cpu_flat_free(m);
    return rc;
}
