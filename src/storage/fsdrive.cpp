/*
 * fsdrive.cpp - the emulated-device layer: bus commands to calls of a
 * unit's operations.
 *
 * An OPEN only marks its channel; the data bytes that follow are the file
 * name, collected in one buffer shared by all units, and the device's open
 * runs at UNLISTEN. A DATA (secondary) command on a channel still collecting
 * opens it without a name and hands the collected bytes over as data.
 */
#include "storage/fsdrive.h"

#include "core/log.h"
#include "storage/attach.h"

namespace {

// A channel goes from CLOSED to NAME in fsdrive_open and to OPEN in fsdrive_command, just before
// the device's open runs. A close command, a failed named open or a reset brings it back to
// CLOSED.
enum { CHANNEL_CLOSED = 0, CHANNEL_NAME = 1, CHANNEL_OPEN = 2 };
enum { NAME_MAX = 255 };

log_t fsdrive_log = LOG_DEFAULT;
// The extra byte keeps room for the terminator: a full name of 255 bytes gets its zero at index
// 255.
uint8_t name_buffer[NAME_MAX + 1];
unsigned int name_length;

// The device context: the virtual drive record of a disk unit.
struct vdrive_s *context_of(unsigned int unit)
{
    // Units outside 8 to 11 have no drive record, so their operations receive a null context.
    return (unit >= 8 && unit <= 11) ? attach_get_vdrive(unit) : nullptr;
}

// The high nibble selects the action and the low nibble the channel: 0xF2 opens channel 2, 0xE2
// closes it, 0x62 addresses it for data. The result is a status that the public functions narrow
// to one byte for their callback.
int fsdrive_command(unsigned int device, uint8_t command)
{
    const unsigned int unit = device & 0x0F;
    const unsigned int channel = command & 0x0F;
    serial_t *p = serial_device_get(unit);
    struct vdrive_s *ctx = context_of(unit);
    if ((command & 0xF0) != 0x60) {
        p->next_valid[channel] = 0;
    }
    switch (command & 0xF0) {
    case 0xE0:
        p->channel_state[channel] = CHANNEL_CLOSED;
        return p->close(ctx, channel);
    case 0xF0: {
        // With no open pending there is nothing to do, and the flush further down is skipped as
        // well.
        if (p->channel_state[channel] == CHANNEL_CLOSED) {
            return 0;
        }
        if (p->channel_state[channel] == CHANNEL_OPEN) {
            log_warning(fsdrive_log, "Bogus close?");
            p->close(ctx, channel);
        }
        p->channel_state[channel] = CHANNEL_OPEN;
        name_buffer[name_length] = 0;
        const int st = p->open(ctx, name_buffer, name_length, channel, nullptr);
        name_length = 0;
        // A refused open is undone by marking the channel closed and calling the device's close.
        // Control then still reaches the flush, and the caller gets the open's status.
        if (st != 0) {
            p->channel_state[channel] = CHANNEL_CLOSED;
            p->close(ctx, channel);
            log_error(fsdrive_log, "Cannot open file. Status $%02x.", static_cast<unsigned int>(st));
        }
        if (p->flush != nullptr) {
            p->flush(ctx, channel);
        }
        return st;
    }
    case 0x60: {
        int st = 0;
        // The collected bytes can only be replayed after the nameless open, since they are written
        // to the channel it opens. The status returned is the open's.
        if (p->channel_state[channel] == CHANNEL_NAME) {
            p->channel_state[channel] = CHANNEL_OPEN;
            st = p->open(ctx, nullptr, 0, channel, nullptr);
            for (unsigned int i = 0; i < name_length; i++) {
                p->write(ctx, name_buffer[i], channel);
            }
            name_length = 0;
        }
        if (p->flush != nullptr) {
            p->flush(ctx, channel);
        }
        return st;
    }
    default:
        log_error(fsdrive_log, "Unknown command %02X.", static_cast<unsigned int>(command));
        return 0;
    }
}

} // namespace

void fsdrive_open(unsigned int device, uint8_t secondary)
{
    const unsigned int unit = device & 0x0F;
    const unsigned int channel = secondary & 0x0F;
    serial_t *p = serial_device_get(unit);
    // Opening a channel again without a CLOSE first ends the earlier file, so the device sees a
    // close before the next open.
    if (p->channel_state[channel] == CHANNEL_OPEN) {
        p->close(context_of(unit), channel);
    }
    p->channel_state[channel] = CHANNEL_NAME;
}

void fsdrive_close(unsigned int device, uint8_t secondary, serial_status_t status)
{
    status(static_cast<uint8_t>(fsdrive_command(device, secondary)));
}

void fsdrive_listen_talk(unsigned int device, uint8_t secondary, serial_status_t status)
{
    const unsigned int unit = device & 0x0F;
    status(static_cast<uint8_t>(fsdrive_command(device, secondary)));
    serial_t *p = serial_device_get(unit);
    if (unit >= 8 && p->listen != nullptr) {
        p->listen(context_of(unit), secondary & 0x0F);
    }
}

void fsdrive_unlisten(unsigned int device, uint8_t secondary, serial_status_t status)
{
    const unsigned int unit = device & 0x0F;
    const unsigned int channel = secondary & 0x0F;
    serial_t *p = serial_device_get(unit);
    // Only an OPEN address or channel 15 becomes a command here: 0xF2 opens the collected name and
    // 0x6F flushes the command channel, while 0x62 merely reaches the listen hook.
    if ((secondary & 0xF0) == 0xF0 || channel == 15) {
        status(static_cast<uint8_t>(fsdrive_command(device, secondary)));
        p->next_valid[channel] = 0;
    } else if (unit >= 8 && p->listen != nullptr) {
        p->listen(context_of(unit), channel);
    }
}

void fsdrive_write(unsigned int device, uint8_t secondary, uint8_t data, serial_status_t status)
{
    const unsigned int unit = device & 0x0F;
    const unsigned int channel = secondary & 0x0F;
    serial_t *p = serial_device_get(unit);
    if (!p->in_use) {
        status(SERIAL_ST_NOT_PRESENT | SERIAL_ST_TIMEOUT_WRITE);
        return;
    }
    if (p->channel_state[channel] == CHANNEL_NAME) {
        // Name bytes beyond 255 are dropped, and the status callback is not called while a name is
        // being collected.
        if (name_length < NAME_MAX) {
            name_buffer[name_length++] = data;
        }
        return;
    }
    status(static_cast<uint8_t>(p->write(context_of(unit), data, channel)));
}

uint8_t fsdrive_read(unsigned int device, uint8_t secondary, serial_status_t status)
{
    const unsigned int unit = device & 0x0F;
    const unsigned int channel = secondary & 0x0F;
    serial_t *p = serial_device_get(unit);
    // The device stores straight into next_byte, and that slot is returned whatever the status
    // says.
    const int st = p->read(context_of(unit), &p->next_byte[channel], channel);
    p->next_valid[channel] = 0;
    status(static_cast<uint8_t>(st));
    return p->next_byte[channel];
}

void fsdrive_reset(void)
{
    for (unsigned int unit = 0; unit < SERIAL_UNITS; unit++) {
        serial_t *p = serial_device_get(unit);
        if (!p->in_use) {
            continue;
        }
        // Channels still collecting a name are closed too, and the shared name length is cleared
        // afterwards so that no leftover bytes lead the next name.
        for (unsigned int ch = 0; ch < SERIAL_CHANNELS; ch++) {
            if (p->channel_state[ch] != CHANNEL_CLOSED) {
                p->channel_state[ch] = CHANNEL_CLOSED;
                p->close(context_of(unit), ch);
            }
        }
    }
    name_length = 0;
}

void fsdrive_init(void)
{
    fsdrive_log = log_open("FSDrive");
}
