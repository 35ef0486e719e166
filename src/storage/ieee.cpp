/*
 * ieee.cpp - the IEEE-488 bus: handshake lines as sets of sources holding
 * them low, data as the AND of the sources' bytes, and the handshake state
 * machine through which the units of the serial device table (virtual and
 * file-system drives, printers) listen and talk.
 *
 * Handlers run inside the line operation that changed a line between
 * released and held (by any source, the virtual devices included), so one
 * handler's line changes may run further handlers.
 */
#include "storage/ieee.h"

#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/ieeedrive.h"
#include "machine/maincpu.h"
#include "storage/attach.h"
#include "storage/serial.h"

namespace {

// Clearing ANDs this into a line, dropping only the virtual devices' bit: a line at 0x03 becomes
// 0x02 and stays low because the computer still holds it.
constexpr uint8_t VIRT_CLR = static_cast<uint8_t>(~IEEE_SRC_VIRTUAL);

// The values index both EVENT_NAMES and the columns of each STATES row, so all three must keep the
// same order.
enum event_t { ATN_LO, ATN_HI, DAV_LO, DAV_HI, NDAC_LO, NDAC_HI, NRFD_LO, NRFD_HI };
const char *const EVENT_NAMES[8] = {"ATN low",   "ATN high",  "DAV low",  "DAV high",
                                    "NDAC low",  "NDAC high", "NRFD low", "NRFD high"};

struct bus_t {
    uint8_t atn, dav, nrfd, ndac, eoi;
    uint8_t data[4];   // virtual devices, computer, drive 0, drive 1
    uint8_t bus;
    // Row of STATES in force, from 0 (WaitATN) to 6 (Out2). Handlers assign these numbers
    // directly, so moving or inserting a row means changing them too.
    int state;
    // The low byte is the device status, nonzero for an error or end of file; the high byte is the
    // LISTEN or TALK byte. A good LISTEN to unit 8 gives 0x2800. in1_atn_high decides from both
    // parts.
    int last_status;
    uint8_t device;      // last LISTEN or TALK byte, 0 when none
    uint8_t secondary;
    uint8_t name[256];
    unsigned int name_len;
};

bus_t b = {0, 0, 0, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, 0, 0, 0, 0, {}, 0};

int debug;
int virtual_devices = 1;
void (*eof_callback)(void);
void (*attention_callback)(void);
log_t bus_log = LOG_DEFAULT;

void handle(int event);

// ---- lines ------------------------------------------------------------------------

void line_set(uint8_t &line, uint8_t mask, const char *name, const char *low_text, int event)
{
    const uint8_t old = line;
    line = static_cast<uint8_t>(line | mask);
    if (debug) {
        if (old == 0 && line != 0) {
            log_warning(LOG_DEFAULT, "set_%s(%02x) -> %s", name, mask, low_text);
        } else {
            log_warning(LOG_DEFAULT, "set_%s(%02x) -> %02x", name, mask, line);
        }
    }
    // Only the first source to pull a line makes an edge; a second one joins silently. The line
    // already has its new value when the handler runs, and a negative event, as EOI passes, runs
    // none.
    if (old == 0 && line != 0 && event >= 0 && virtual_devices) {
        handle(event);
    }
}

void line_clr(uint8_t &line, uint8_t mask, const char *name, const char *high_text, int event)
{
    const uint8_t old = line;
    line = static_cast<uint8_t>(line & mask);
    if (debug) {
        if (old != 0 && line == 0) {
            log_warning(LOG_DEFAULT, "clr_%s(%02x) -> %s", name, static_cast<uint8_t>(~mask), high_text);
        } else {
            log_warning(LOG_DEFAULT, "clr_%s(%02x) -> %02x", name, static_cast<uint8_t>(~mask), line);
        }
    }
    // The edge comes when the last holder lets go. Clearing a line that is already released does
    // nothing, so callers such as release_lines can clear without checking first.
    if (old != 0 && line == 0 && event >= 0 && virtual_devices) {
        handle(event);
    }
}

void set_bus(int source, uint8_t byte, const char *name)
{
    b.data[source] = byte;
    // A source that is not talking must leave 0xFF here, or it would pull bits of the talker's
    // byte low. With 0xBF from one source and 0xFF from the rest, the bus is 0xBF, which a
    // listener complements to 0x40. Data changes run no handler; only DAV announces them.
    b.bus = static_cast<uint8_t>(b.data[0] & b.data[1] & b.data[2] & b.data[3]);
    if (debug) {
        log_warning(LOG_DEFAULT, "%s(%02x) -> %02x (%02x)", name, byte, b.bus, static_cast<uint8_t>(~b.bus));
    }
}

// ATN reaches every true-emulated drive (the drive decides whether its
// model is on this bus).
void drives_signal_atn(int state)
{
    for (drive_context_t *drv : drive_context) {
        if (drv != nullptr && drv->drive != nullptr && drv->drive->enable) {
            ieeedrive_atn_signal(state, drv);
        }
    }
}

// ---- the virtual devices' side ------------------------------------------------------

unsigned int unit(void)
{
    return b.device & 0x0F;
}

struct vdrive_s *context(void)
{
    return unit() >= 8 && unit() <= 11 ? attach_get_vdrive(unit()) : nullptr;
}

// A unit whose true drive of this bus runs answers on the lines itself:
// no virtual device may answer in its place. A true drive of the serial
// bus (a 1541 as unit 8) has no chips here and hides nothing.
bool true_drive_answers(void)
{
    if (unit() < 8 || unit() > 11) {
        return false;
    }
    const drive_context_t *drv = drive_context[unit() - 8];
    return drv != nullptr && drv->drive != nullptr && drv->drive->enable && drive_type_is_ieee(drv->drive->type);
}

// Reads through a one-byte cache per channel. With keep set the byte stays cached, so the next
// call returns it again; without keep it is used up and the next call reads a new one. The talker
// peeks in send() and takes the byte in out2_ndac_high once the listener has accepted it.
int receive_byte(uint8_t *out, int keep)
{
    if (true_drive_answers()) {
        return 0x83;
    }
    serial_t *p = serial_device_get(unit());
    const unsigned int sa = b.secondary & 0x0F;
    if (!p->last_valid[sa]) {
        p->last_status[sa] = p->read(context(), &p->last_byte[sa], sa);
        p->last_valid[sa] = 1;
    }
    *out = p->last_byte[sa];
    if (!keep) {
        p->last_valid[sa] = 0;
    }
    if (debug) {
        log_message(bus_log, "receive: sa=%02x lastb = %02x (data=%02x), ok=%s, st=%04x, nextb = %02x, ok=%s, st=%04x.",
                    sa, p->last_byte[sa], *out, p->last_valid[sa] ? "ok" : "no", static_cast<unsigned>(p->last_status[sa]),
                    p->next_byte[sa], p->next_valid[sa] ? "ok" : "no", static_cast<unsigned>(p->next_status[sa]));
    }
    // This looks at the cached status, so peeking at the last byte and then taking it runs the
    // callback both times.
    if ((p->last_status[sa] & 0x40) && eof_callback != nullptr) {
        eof_callback();
    }
    return p->last_status[sa] + (b.device << 8);
}

int attention_secondary(void)
{
    if (true_drive_answers()) {
        return 0x83;
    }
    serial_t *p = serial_device_get(unit());
    const unsigned int sa = b.secondary & 0x0F;
    const int group = b.secondary & 0xF0;
    // OPEN and CLOSE start the channel afresh, so a byte read ahead from its earlier use must not
    // be delivered. A data secondary (0x60) keeps it, which lets an interrupted TALK go on where
    // it stopped.
    if (group != 0x60) {
        p->last_valid[sa] = 0;
        p->next_valid[sa] = 0;
    }
    int st = 0;
    switch (group) {
    case 0xE0:
        p->channel_state[sa] = 0;
        return p->close(context(), sa);
    case 0xF0:
        if (p->channel_state[sa] == 2) {
            log_warning(bus_log, "Bogus close?");
            p->close(context(), sa);
        }
        // send_byte stops at 255 characters, so the terminator still fits in the 256-byte buffer.
        b.name[b.name_len] = 0;
        p->channel_state[sa] = 2;
        st = p->open(context(), b.name, b.name_len, sa, nullptr);
        b.name_len = 0;
        if (st != 0) {
            p->channel_state[sa] = 0;
            p->close(context(), sa);
            log_error(bus_log, "Cannot open file. Status $%02x.", static_cast<unsigned>(st));
        }
        if (p->flush != nullptr) {
            p->flush(context(), sa);
        }
        return st;
    case 0x60:
        // Data addressed to a channel that was never opened, such as a command to channel 15,
        // opens it without a name; characters still held in the name buffer are then written as
        // data.
        if (p->channel_state[sa] == 0) {
            p->channel_state[sa] = 2;
            st = p->open(context(), nullptr, 0, sa, nullptr);
            for (unsigned int i = 0; i < b.name_len; i++) {
                p->write(context(), b.name[i], sa);
            }
            b.name_len = 0;
        }
        if (p->flush != nullptr) {
            p->flush(context(), sa);
        }
        // For a TALK the first byte is read now, so a failing read shows in the status before ATN
        // is released. End of file is masked out: a one-byte file gives 0x4840 here, and
        // in1_atn_high would take the 0x40 for a failure and never send that byte.
        if (st == 0 && (b.device & 0xF0) == 0x40) {
            uint8_t ahead;
            return receive_byte(&ahead, 1) & ~0x40;
        }
        return st;
    default:
        log_error(bus_log, "Unknown command %02X.", b.secondary);
        return 0;
    }
}

int parallel_attention(uint8_t byte)
{
    if (debug) {
        log_message(bus_log, "ParallelAttention(%02x).", byte);
    }
    int st = 0;
    const int group = byte & 0xF0;
    // UNLISTEN completes what the secondary address began: after 0xF0 to 0xFF the file name is
    // complete and the file is opened, and on channel 15 the device's flush gets its call at the
    // end of the command.
    if (byte == 0x3F && (b.secondary >= 0xF0 || (b.secondary & 0x0F) == 0x0F)) {
        st = attention_secondary();
    } else {
        switch (group) {
        case 0x20:
        case 0x40:
            b.device = byte;
            break;
        case 0x30:
        case 0x50:
            // LISTEN or TALK to an address above 15: no unit of ours; the
            // bus addresses no one until the next LISTEN or TALK.
            if (byte != 0x3F && byte != 0x5F) {
                b.device = 0;
                st = 0x80;
            }
            break;
        case 0x60:
        case 0xE0:
            b.secondary = byte;
            st = attention_secondary();
            break;
        case 0xF0: {
            b.secondary = byte;
            serial_t *p = serial_device_get(unit());
            const unsigned int sa = byte & 0x0F;
            if (p->channel_state[sa] == 2) {
                p->close(context(), sa);
            }
            // State 1 makes send_byte collect the following bytes as a file name; the open itself
            // waits for UNLISTEN. State 2 is an open channel and 0 a closed one.
            p->channel_state[sa] = 1;
            break;
        }
        default:
            break;
        }
    }
    // Looked up again because the command may have changed the addressed unit. This must come
    // before UNLISTEN and UNTALK clear the device below.
    serial_t *p = serial_device_get(unit());
    if ((group == 0x20 || group == 0x40 || group == 0x60 || byte == 0x3F) && p->listen != nullptr && unit() >= 8) {
        p->listen(context(), b.secondary & 0x0F);
    }
    const int absent = p->in_use ? 0 : 0x80;
    if (byte == 0x3F || byte == 0x5F) {
        b.secondary = 0;
        b.device = 0;
    }
    if (attention_callback != nullptr) {
        attention_callback();
    }
    // The parts must be ORed, not added: after a TALK, st already carries the device byte. 0x4800
    // | 0x4800 stays 0x4800, while a sum would give 0x9000 and in1_atn_high would no longer see a
    // talker.
    return st | absent | (b.device << 8);
}

int send_byte(uint8_t byte)
{
    if (true_drive_answers()) {
        return 0x83;
    }
    serial_t *p = serial_device_get(unit());
    if (!p->in_use) {
        return 0x83;
    }
    const unsigned int sa = b.secondary & 0x0F;
    int st = 0;
    if (p->channel_state[sa] == 1) {
        if (debug) {
            log_message(bus_log, "SerialSendByte[%2u] = %02x.", b.name_len, byte);
        }
        // Characters past the 255th are dropped, yet the byte still counts as accepted.
        if (b.name_len < 255) {
            b.name[b.name_len++] = byte;
        }
    } else {
        st = p->write(context(), byte, sa);
    }
    return st + (b.device << 8);
}

// ---- the handshake state machine -------------------------------------------------

void release_lines(void)
{
    ieee_clr_dav(VIRT_CLR);
    ieee_clr_eoi(VIRT_CLR);
    ieee_clr_nrfd(VIRT_CLR);
    ieee_clr_ndac(VIRT_CLR);
    ieee_emu_set_bus(0xFF);
    b.last_status = 0;
}

typedef void (*handler_t)(int event);

struct state_row_t {
    const char *name;
    handler_t on[8];
};
// Declared ahead of its definition because unexpected() prints a state's name, while the table
// itself needs the handlers below.
extern const state_row_t STATES[7];

void ignore(int)
{
}

void unexpected(int event)
{
    if (debug) {
        log_warning(LOG_DEFAULT, "IEEE488: unexpected line transition in state %s: %s.", STATES[b.state].name,
                    EVENT_NAMES[event]);
    }
}

void unexpected_unless_atn(int event)
{
    if (b.atn == 0) {
        unexpected(event);
    }
}

void attention(int)
{
    // NDAC goes low while the old state is still in force. In OldPet that edge can run send(),
    // which drives data and DAV; the releases that follow and the state set at the end undo this,
    // so NDAC must come first and the state last.
    ieee_set_ndac(IEEE_SRC_VIRTUAL);
    ieee_clr_dav(VIRT_CLR);
    ieee_clr_eoi(VIRT_CLR);
    ieee_emu_set_bus(0xFF);
    ieee_clr_nrfd(VIRT_CLR);
    b.state = 1;
}

void release_to_wait(int)
{
    // Releasing lines can run handlers of the old state, so the state changes only afterwards. A
    // byte peeked but not taken stays in the channel's cache.
    release_lines();
    b.state = 0;
}

void in1_dav_low(int)
{
    // NRFD low holds off the next byte, the data is read while DAV still vouches for it, and
    // releasing NDAC tells the talker it was accepted. A bus of 0xD7 is the byte 0x28: a command
    // under ATN, otherwise data for the listener.
    ieee_set_nrfd(IEEE_SRC_VIRTUAL);
    const uint8_t byte = static_cast<uint8_t>(~b.bus);
    ieee_clr_ndac(VIRT_CLR);
    b.last_status = b.atn ? parallel_attention(byte) : send_byte(byte);
    if (debug) {
        log_warning(LOG_DEFAULT, "IEEE488: sendbyte returns %04x", static_cast<unsigned>(b.last_status));
    }
    b.state = 2;
}

void in2_dav_high(int)
{
    // NDAC is pulled before NRFD is released, since both lines high at once tell a talker that no
    // listener is present.
    ieee_set_ndac(IEEE_SRC_VIRTUAL);
    ieee_clr_nrfd(VIRT_CLR);
    b.state = 1;
}

void send(int)
{
    uint8_t byte = 0;
    // Only a peek: if ATN cuts the transfer short, the byte is not lost. Data and EOI are set
    // before DAV, because the listener may read them as soon as DAV falls.
    b.last_status = receive_byte(&byte, 1);
    ieee_emu_set_bus(static_cast<uint8_t>(~byte));
    if (b.last_status & 0x40) {
        ieee_set_eoi(IEEE_SRC_VIRTUAL);
    } else {
        ieee_clr_eoi(VIRT_CLR);
    }
    ieee_set_dav(IEEE_SRC_VIRTUAL);
    b.state = 5;
}

void oldpet_ndac_low(int event)
{
    // A listener still holding NRFD is not ready, so Out1 waits for its release to send the byte.
    if (b.nrfd == 0) {
        send(event);
    } else {
        b.state = 4;
    }
}

void oldpet_nrfd_low(int event)
{
    if (debug) {
        log_warning(LOG_DEFAULT, "OPet_nrfdlo()");
    }
    send(event);
}

void in1_atn_high(int event)
{
    if (b.last_status & 0xFF) {
        release_to_wait(event);
        return;
    }
    switch ((b.last_status >> 12) & 0x0F) {
    case 0x2:   // still the listener
        b.state = 1;
        break;
    case 0x4:   // the talker: the computer now listens
        release_lines();
        b.state = 3;
        // The computer may have pulled NDAC before releasing ATN. No new edge would then come, so
        // the handler is called directly; the state is set before this because the handler moves
        // it on.
        if (b.ndac != 0) {
            oldpet_ndac_low(event);
        }
        break;
    // UNLISTEN and UNTALK also end here, as they leave the device byte at 0.
    default:
        if (debug) {
            log_warning(LOG_DEFAULT, "IEEE488: Ouch, something weird happened: %s got %s", "In1", EVENT_NAMES[event]);
        }
        release_to_wait(event);
        break;
    }
}

void out1a_nrfd_low(int)
{
    // The listener has begun taking the byte; only from this state does NDAC high count as
    // accepting it.
    b.state = 6;
}

void out2_ndac_high(int event)
{
    ieee_clr_dav(VIRT_CLR);
    ieee_clr_eoi(VIRT_CLR);
    ieee_emu_set_bus(0xFF);
    uint8_t byte;
    // Takes the byte the listener has just accepted. Its status is the one sent with it, so end of
    // file (0x40) ends the talk here, after the last byte, and otherwise Out1 waits for NRFD high
    // to send the next.
    b.last_status = receive_byte(&byte, 0);
    if (b.last_status & 0xFF) {
        release_to_wait(event);
    } else {
        b.state = 4;
    }
}

#define U unexpected
#define UA unexpected_unless_atn
#define I ignore
#define A attention
// Columns follow event_t. A listener alternates between In1 and In2, one round per byte; a talker
// goes from OldPet to Out1a, Out2, Out1 and back to Out1a. ATN low leads to attention() from every
// row, so the computer can break in at any point.
const state_row_t STATES[7] = {
    {"WaitATN", {A, I, I, I, I, I, I, I}},
    {"In1", {A, in1_atn_high, in1_dav_low, U, UA, I, I, UA}},
    {"In2", {A, release_to_wait, U, in2_dav_high, I, UA, U, I}},
    {"OldPet", {A, U, U, U, oldpet_ndac_low, U, oldpet_nrfd_low, U}},
    {"Out1", {A, U, I, U, I, U, U, send}},
    {"Out1a", {A, U, U, U, U, release_to_wait, out1a_nrfd_low, U}},
    {"Out2", {A, U, U, I, U, out2_ndac_high, U, U}},
};
#undef U
#undef UA
#undef I
#undef A

void handle(int event)
{
    // The row is picked before the call, so a handler may change the state or cause further edges
    // that come back through here.
    STATES[b.state].on[event](event);
}

} // namespace

// ---- switches ---------------------------------------------------------------------

void ieee_set_virtual_devices(int flag)
{
    // This only gates the handlers: the state and the lines held stay as they are, and edges that
    // pass while it is off are not replayed.
    virtual_devices = flag;
}

void ieee_set_eof_callback(void (*func)(void))
{
    eof_callback = func;
}

void ieee_set_attention_callback(void (*func)(void))
{
    attention_callback = func;
}

void ieee_set_debug(int flag)
{
    debug = flag;
    // The log is opened once, on first use; until then the messages sent to bus_log go to the
    // default log.
    if (flag && bus_log == LOG_DEFAULT) {
        bus_log = log_open("IEEE488");
    }
}

// ---- line operations --------------------------------------------------------------

void ieee_set_atn(uint8_t mask)
{
    const uint8_t old = b.atn;
    // The virtual devices' handler runs inside this call, so they have answered ATN before the
    // true drives are told of it.
    line_set(b.atn, mask, "atn", "ATNlo", ATN_LO);
    if (old == 0 && b.atn != 0) {
        drives_signal_atn(1);
    }
}

void ieee_clr_atn(uint8_t mask)
{
    const uint8_t old = b.atn;
    line_clr(b.atn, mask, "atn", "ATNhi", ATN_HI);
    if (old != 0 && b.atn == 0) {
        drives_signal_atn(0);
    }
}

void ieee_set_atn_line(uint8_t mask)
{
    b.atn = static_cast<uint8_t>(b.atn | mask);
}

void ieee_clr_atn_line(uint8_t mask)
{
    b.atn = static_cast<uint8_t>(b.atn & mask);
}

void ieee_set_dav(uint8_t mask)
{
    line_set(b.dav, mask, "dav", "DAVlo", DAV_LO);
}

void ieee_clr_dav(uint8_t mask)
{
    line_clr(b.dav, mask, "dav", "DAVhi", DAV_HI);
}

void ieee_set_ndac(uint8_t mask)
{
    line_set(b.ndac, mask, "ndac", "NDAClo", NDAC_LO);
}

void ieee_clr_ndac(uint8_t mask)
{
    line_clr(b.ndac, mask, "ndac", "NDAChi", NDAC_HI);
}

void ieee_set_nrfd(uint8_t mask)
{
    line_set(b.nrfd, mask, "nrfd", "NRFDlo", NRFD_LO);
}

void ieee_clr_nrfd(uint8_t mask)
{
    line_clr(b.nrfd, mask, "nrfd", "NRFDhi", NRFD_HI);
}

void ieee_set_eoi(uint8_t mask)
{
    line_set(b.eoi, mask, "eoi", "EOIlo", -1);
}

void ieee_clr_eoi(uint8_t mask)
{
    line_clr(b.eoi, mask, "eoi", "EOIhi", -1);
}

void ieee_emu_set_bus(uint8_t byte)
{
    set_bus(0, byte, "emu_set_bus");
}

void ieee_cpu_set_bus(uint8_t byte)
{
    set_bus(1, byte, "cpu_set_bus");
}

void ieee_drv0_set_bus(uint8_t byte)
{
    set_bus(2, byte, "drv0_set_bus");
}

void ieee_drv1_set_bus(uint8_t byte)
{
    set_bus(3, byte, "drv1_set_bus");
}

void ieee_cpu_set_atn(int state)
{
    // The drives must reach the current clock before the line changes, or they would see the new
    // ATN level too early in their own time.
    drivecpu_run_all(maincpu_clk);
    if (state) {
        ieee_set_atn(IEEE_SRC_CPU);
    } else {
        ieee_clr_atn(static_cast<uint8_t>(~IEEE_SRC_CPU));
    }
}

ieee_lines_t ieee_lines(void)
{
    return ieee_lines_t{b.atn, b.dav, b.nrfd, b.ndac, b.eoi, b.bus};
}

void ieee_bus_reset(void)
{
    // Clearing the structure zeroes the data bytes, which would read as every data line held low,
    // hence the refill with 0xFF. No handler runs and no drive is signalled; the callbacks and
    // switches live outside the structure and survive.
    b = bus_t{};
    for (uint8_t &d : b.data) {
        d = 0xFF;
    }
    b.bus = 0xFF;
}
