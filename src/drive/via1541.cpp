/*
 * via1541.cpp - the two VIAs of the 1541 family, wired to their pins.
 *
 * VIA1 sits on the serial bus (and on a 1570/1571 also on the speed, side
 * and track-0 lines); VIA2 on the disk mechanics: stepper, spindle motor,
 * LED, speed zone, write protect, SYNC and the GCR byte. The chips are the
 * VIA core; this file is their hooks.
 */
#include "drive/via1541.h"

#include "core/lib.h"
#include "drive/cia1571.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "drive/iecbus.h"
#include "drive/iecdrive.h"
#include "drive/parallel.h"
#include "drive/rotation.h"
#include "drive/viacore.h"
#include "machine/alarm.h"
#include "machine/interrupt.h"

namespace {

inline drive_context_t *drive_of(via_context_t *via)
{
    return static_cast<drive_context_t *>(via->context);
}

inline bool is_1571_class(int model)
{
    return model == DRIVE_TYPE_1570 || model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR;
}

void set_int(via_context_t *via, int int_num, int value, uint32_t clk)
{
    drive_context_t *drv = drive_of(via);
    interrupt_set_irq(drv->cpu->int_status, int_num, value, clk);
}

void restore_int(via_context_t *via, int int_num, int value)
{
    drive_context_t *drv = drive_of(via);
    interrupt_restore_irq(drv->cpu->int_status, int_num, value);
}

void nothing_byte(via_context_t *, uint8_t) {}
void nothing_level(via_context_t *, int) {}
uint8_t pcr_as_is(via_context_t *, uint8_t value, uint16_t) { return value; }

// ---- VIA1: the serial bus ----------------------------------------------------

void via1_bus_out(via_context_t *via, uint8_t value)
{
    c64_iec_drive_write(static_cast<uint8_t>(~value), static_cast<unsigned int>(drive_of(via)->mynumber));
}

void via1_store_prb(via_context_t *via, uint8_t value, uint8_t old, uint16_t)
{
    if (value != old) {
        iecbus_drive_store(drive_of(via), static_cast<uint8_t>(~value));
    }
}

void via1_undump_prb(via_context_t *via, uint8_t value)
{
    via1_bus_out(via, value);
}

uint8_t via1_read_prb(via_context_t *via)
{
    const uint8_t lines = iecbus_drive_lines(drive_of(via));
    const uint8_t orb = via->regs[VIA_PRB];
    return static_cast<uint8_t>((((lines & 0x85) | (orb & 0x1A)) ^ 0x85) | (drive_of(via)->mynumber << 5));
}

void via1_apply_pa_1571(via_context_t *via, uint8_t value, uint8_t changed)
{
    drive_context_t *drv = drive_of(via);
    if (changed & 0x20) {
        drivecpu_set_frequency(drv, (value & 0x20) ? 2 : 1);
    }
    // The 1570 has one head: its side line reaches nothing.
    if ((changed & 0x04) && drv->drive->type != DRIVE_TYPE_1570) {
        iecdrive_set_side(drv->drive, (value & 0x04) ? 1 : 0);
    }
}

// A 1541 with the standard parallel cable has its port A on the cable.
inline bool on_standard_cable(const drive_t *drive)
{
    return drive->parallel_cable == PARALLEL_CABLE_STANDARD
           && (drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II);
}

// CA2 in pulse mode strobes the computer's FLAG at each access of register
// 1 (register 15 has no handshake).
inline int cable_handshake(const via_context_t *via, uint16_t reg)
{
    return reg == VIA_PRA && (via->regs[VIA_PCR] & 0x0E) == 0x0A ? 1 : 0;
}

void via1_store_pra(via_context_t *via, uint8_t value, uint8_t old, uint16_t reg)
{
    drive_context_t *drv = drive_of(via);
    if (is_1571_class(drv->drive->type)) {
        via1_apply_pa_1571(via, value, static_cast<uint8_t>(value ^ old));
        if ((value ^ old) & 0x02) {
            c64_fastserial_set_direction((value & 0x02) ? 1 : 0, static_cast<unsigned int>(drv->mynumber));
        }
    } else if (on_standard_cable(drv->drive)) {
        c64_parallel_cable_drive_write(value, cable_handshake(via, reg), static_cast<unsigned int>(drv->mynumber));
    }
}

void via1_undump_pra(via_context_t *via, uint8_t value)
{
    drive_context_t *drv = drive_of(via);
    if (is_1571_class(drv->drive->type)) {
        via1_apply_pa_1571(via, value, 0x24);
    } else if (on_standard_cable(drv->drive)) {
        c64_parallel_cable_drive_write(value, 0, static_cast<unsigned int>(drv->mynumber));
    }
}

uint8_t via1_read_pra(via_context_t *via, uint16_t reg)
{
    drive_t *drive = drive_of(via)->drive;
    if (on_standard_cable(drive)) {
        // The lines themselves: the drive's own outputs are in them.
        return c64_parallel_cable_drive_read(cable_handshake(via, reg));
    }
    const uint8_t ora = via->regs[VIA_PRA];
    const uint8_t ddra = via->regs[VIA_DDRA];
    if (is_1571_class(drive->type)) {
        if (drive->byte_ready_active == BRA_ROTATING) {
            rotation_turn(drive);
        }
        uint8_t in = 0;
        if (!drive->byte_ready_level) {
            in |= 0x80;
        }
        // The track-0 sensor sees the head on either side.
        if (drive->current_half_track - 70 * drive->side != 2) {
            in |= 0x01;
        }
        return static_cast<uint8_t>((in & ~ddra) | (ora & ddra));
    }
    return static_cast<uint8_t>((ora & ddra) | ~ddra);
}

// The monitor's look at port A: no handshake on the cable.
uint8_t via1_peek_pra(via_context_t *via, uint16_t reg)
{
    if (on_standard_cable(drive_of(via)->drive)) {
        return c64_parallel_cable_drive_read(0);
    }
    return via1_read_pra(via, reg);
}

// ---- VIA2: the disk ------------------------------------------------------------

void via2_store_pra(via_context_t *via, uint8_t value, uint8_t, uint16_t)
{
    drive_t *drive = drive_of(via)->drive;
    if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_rotate_disk(drive);
    }
    drive->gcr_write_value = value;
    drive->byte_ready_level = 0;
}

uint8_t via2_read_pra(via_context_t *via, uint16_t)
{
    drive_t *drive = drive_of(via)->drive;
    rotation_read_prepare(drive);
    drive->byte_ready_level = 0;
    return static_cast<uint8_t>((drive->gcr_read & ~via->regs[VIA_DDRA]) | (via->regs[VIA_PRA] & via->regs[VIA_DDRA]));
}

void via2_apply_prb(via_context_t *via, uint8_t value)
{
    drive_context_t *drv = drive_of(via);
    drive_t *drive = drv->drive;
    drive_led_set(drive, (value & 0x08) ? 1 : 0);
    rotation_speed_zone_set((value >> 5) & 3, static_cast<unsigned int>(drv->mynumber));
    drive->byte_ready_active = (drive->byte_ready_active & ~BRA_MOTOR_ON) | (value & BRA_MOTOR_ON);
}

void via2_store_prb(via_context_t *via, uint8_t value, uint8_t old, uint16_t)
{
    drive_context_t *drv = drive_of(via);
    drive_t *drive = drv->drive;
    if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_rotate_disk(drive);
    }
    drive_led_set(drive, (value & 0x08) ? 1 : 0);
    if (((value ^ old) & 0x03) && (value & 0x04)) {
        const unsigned int now_phase = value & 3;
        const unsigned int was = old & 3;
        if (now_phase == ((was + 1) & 3)) {
            drive_gcr_flush(drive);
            drive_move_head(+1, drive);
        } else if (now_phase == ((was - 1) & 3)) {
            drive_gcr_flush(drive);
            drive_move_head(-1, drive);
        }
    }
    if ((value ^ old) & 0x60) {
        rotation_speed_zone_set((value >> 5) & 3, static_cast<unsigned int>(drv->mynumber));
    }
    if ((value ^ old) & 0x04) {
        drive->byte_ready_active = (drive->byte_ready_active & ~BRA_MOTOR_ON) | (value & BRA_MOTOR_ON);
    }
    drive->byte_ready_level = 0;
}

// The monitor's look at port A: the byte under the head, byte ready left alone.
uint8_t via2_peek_pra(via_context_t *via, uint16_t)
{
    drive_t *drive = drive_of(via)->drive;
    const uint32_t now = *drive->clk;
    const bool quiet = (drive->attach_clk != 0 && now - drive->attach_clk < ROTATION_ATTACH_QUIET_CYCLES)
                       || (drive->attach_detach_clk != 0 && now - drive->attach_detach_clk < ROTATION_REATTACH_QUIET_CYCLES);
    // The disk turned on up to now either way.
    if (!quiet && drive->byte_ready_active == BRA_ROTATING) {
        rotation_rotate_disk(drive);
    }
    const uint8_t in = quiet ? 0 : drive->gcr_read;
    return static_cast<uint8_t>((in & ~via->regs[VIA_DDRA]) | (via->regs[VIA_PRA] & via->regs[VIA_DDRA]));
}

uint8_t via2_peek_prb(via_context_t *via)
{
    drive_t *drive = drive_of(via)->drive;
    if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_rotate_disk(drive);
    }
    return static_cast<uint8_t>(rotation_sync_found(drive) | drive_write_protect_peek(drive));
}

uint8_t via2_read_prb(via_context_t *via)
{
    drive_t *drive = drive_of(via)->drive;
    if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_turn(drive);
    }
    drive->byte_ready_level = 0;
    return static_cast<uint8_t>(rotation_sync_found(drive) | drive_write_protect_sense(drive));
}

void via2_apply_pcr(drive_t *drive, uint8_t effective)
{
    drive->byte_ready_active = (drive->byte_ready_active & ~BRA_BYTE_READY) | (effective & BRA_BYTE_READY);
    drive->read_write_mode = (effective & 0x20) ? DRIVE_MODE_READ : DRIVE_MODE_WRITE;
}

uint8_t via2_store_pcr(via_context_t *via, uint8_t value, uint16_t)
{
    drive_context_t *drv = drive_of(via);
    drive_t *drive = drv->drive;
    const uint8_t current = via->regs[VIA_PCR];
    if (value == current) {
        return value;
    }
    uint8_t effective = value;
    if ((value & 0x0C) != 0x0C) {
        effective |= 0x02;
    }
    if ((value & 0xC0) != 0xC0) {
        effective |= 0x20;
    }
    if ((value ^ current) & 0x20) {
        // The byte under way ends in the mode it was begun in.
        if (drive->byte_ready_active == BRA_ROTATING) {
            rotation_rotate_disk(drive);
        }
        rotation_mode_changed(static_cast<unsigned int>(drv->mynumber));
    }
    via2_apply_pcr(drive, effective);
    return value;
}

void via2_undump_pcr(via_context_t *via, uint8_t value)
{
    via2_apply_pcr(drive_of(via)->drive, value);
}

void arm_byte_alarm(drive_context_t *drv);

void via2_reset(via_context_t *via)
{
    drive_led_set(drive_of(via)->drive, 1);
    arm_byte_alarm(drive_of(via));
}

via_context_t *new_via(drive_context_t *drv, char *name, char *module)
{
    auto *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    via->clk_ptr = drv->clk_ptr;
    via->rmw_flag = &drv->cpu->rmw_flag;
    via->context = drv;
    via->name = name;
    via->module_name = module;
    via_context_defaults(via);
    via->irq_kind = 2;
    via->set_int = set_int;
    via->restore_int = restore_int;
    via->undump_pcr = nothing_byte;
    via->undump_acr = nothing_byte;
    via->store_acr = nothing_byte;
    via->store_sr = nothing_byte;
    via->store_t2l = nothing_byte;
    via->set_ca2 = nothing_level;
    via->set_cb2 = nothing_level;
    via->store_pcr = pcr_as_is;
    return via;
}

// The byte ready of every completed byte also reaches VIA2's CA1, as the
// signal does on the drive's board.
void byte_ready_to_via2(drive_t *drive)
{
    drive_context_t *drv = drive_context[drive->number & 3];
    if (drv != nullptr && drv->via2 != nullptr && drv->via2->enabled) {
        via_signal(drv->via2, VIA_SIG_CA1, 0);
    }
}

// While VIA2's CA1 interrupt is enabled and the disk turns, an alarm at
// each byte's clock turns the disk there, so a drive program that waits
// for the interrupt without looking at the disk still gets it on time.
// Otherwise the disk turns only when looked at and no alarm is set.
alarm_t *byte_alarm[DRIVE_NUM];

bool wants_byte_alarm(const drive_context_t *drv)
{
    const via_context_t *via = drv->via2;
    return via != nullptr && via->enabled && (via->ier & VIA_IM_CA1) != 0
           && drv->drive->byte_ready_active == BRA_ROTATING;
}

void arm_byte_alarm(drive_context_t *drv)
{
    alarm_t *alarm = byte_alarm[drv->mynumber & 3];
    if (alarm == nullptr) {
        return;
    }
    if (!wants_byte_alarm(drv)) {
        alarm_unset(alarm);
        return;
    }
    drive_t *drive = drv->drive;
    uint32_t next = rotation_next_byte_clk(drive);
    if (static_cast<int32_t>(next - *drive->clk) <= 0) {
        // Bytes went by unseen: their flag is there now.
        rotation_rotate_disk(drive);
        next = rotation_next_byte_clk(drive);
    }
    alarm_set(alarm, next);
}

void byte_alarm_fired(uint32_t offset, void *data)
{
    auto *drv = static_cast<drive_context_t *>(data);
    drive_t *drive = drv->drive;
    if (wants_byte_alarm(drv)) {
        // The CPU looks at alarms between instructions: the byte (and the
        // interrupt it raises) belongs to the clock the alarm was set for,
        // unless the disk was already turned past it.
        uint32_t &now = *drive->clk;
        const uint32_t edge = now - offset;
        if (static_cast<int32_t>(edge - rotation_last_clk(drive)) >= 0) {
            now = edge;
            rotation_rotate_disk(drive);
            now = edge + offset;
        }
    }
    arm_byte_alarm(drv);
}

void byte_timing_changed(unsigned int dnr)
{
    if (dnr < DRIVE_NUM && drive_context[dnr] != nullptr) {
        arm_byte_alarm(drive_context[dnr]);
    }
}

} // namespace

void via1d1541_setup_context(drive_context_t *drv)
{
    const int dnr = drv->mynumber;
    via_context_t *via = new_via(drv, lib_sprintf_alloc("1541Drive%dVia1", dnr), lib_sprintf_alloc("1541VIA1D%d", dnr));
    via->module_name_old1 = lib_sprintf_alloc("VIA1D%d", dnr);
    via->module_name_old2 = lib_strdup("VIA1D1541");
    via->undump_pra = via1_undump_pra;
    via->undump_prb = via1_undump_prb;
    via->store_pra = via1_store_pra;
    via->store_prb = via1_store_prb;
    via->read_pra = via1_read_pra;
    via->read_prb = via1_read_prb;
    via->peek_pra = via1_peek_pra;
    drv->via1d1541 = via;
}

void via2d_setup_context(drive_context_t *drv)
{
    const int dnr = drv->mynumber;
    via_context_t *via = new_via(drv, lib_sprintf_alloc("Drive%dVia2", dnr), lib_sprintf_alloc("VIA2D%d", dnr));
    via->undump_pra = nothing_byte;
    via->undump_prb = [](via_context_t *v, uint8_t value) { via2_apply_prb(v, value); };
    via->undump_pcr = via2_undump_pcr;
    via->store_pra = via2_store_pra;
    via->store_prb = via2_store_prb;
    via->store_pcr = via2_store_pcr;
    via->read_pra = via2_read_pra;
    via->read_prb = via2_read_prb;
    via->peek_pra = via2_peek_pra;
    via->peek_prb = via2_peek_prb;
    via->reset = via2_reset;
    drv->via2 = via;
    rotation_set_byte_ready_hook(byte_ready_to_via2);
    rotation_set_timing_hook(byte_timing_changed);
}

void via1d1541_init(drive_context_t *drv)
{
    via_init(drv->via1d1541, drv->cpu->alarm_context, drv->cpu->int_status, drv->cpu->clk_guard);
}

void via2d_init(drive_context_t *drv)
{
    via_init(drv->via2, drv->cpu->alarm_context, drv->cpu->int_status, drv->cpu->clk_guard);
    alarm_t *&alarm = byte_alarm[drv->mynumber & 3];
    if (alarm == nullptr) {
        char *name = lib_sprintf_alloc("%sByte", drv->via2->name);
        alarm = alarm_new(drv->cpu->alarm_context, name, byte_alarm_fired, drv);
        lib_free(name);
    }
}

bool via2d_in_model(int model)
{
    return model == DRIVE_TYPE_1541 || model == DRIVE_TYPE_1541II || is_1571_class(model) || model == DRIVE_TYPE_2031;
}

void via2d_reset(drive_context_t *drv)
{
    if (via2d_in_model(drv->drive->type)) {
        via_reset(drv->via2);
    } else {
        via_disable(drv->via2);
        arm_byte_alarm(drv);
    }
}

void via2d_shutdown(drive_context_t *drv)
{
    // The alarm goes with the drive's alarm context.
    byte_alarm[drv->mynumber & 3] = nullptr;
    via_shutdown(drv->via2);
    drv->via2 = nullptr;
}

int via2d_snapshot_read(drive_context_t *drv, struct snapshot_s *s)
{
    return drv->via2->enabled ? via_snapshot_read_module(drv->via2, s) : 0;
}

int via2d_snapshot_write(drive_context_t *drv, struct snapshot_s *s)
{
    return drv->via2->enabled ? via_snapshot_write_module(drv->via2, s) : 0;
}

uint8_t via1d1541_read(drive_context_t *drv, uint16_t addr)
{
    iecbus_drive_atn(drv);
    return via_read(drv->via1d1541, addr);
}

void via1d1541_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    iecbus_drive_atn(drv);
    via_store(drv->via1d1541, addr, value);
}

uint8_t via2d_read(drive_context_t *drv, uint16_t addr)
{
    // Byte ready reaches the CA1 flag only as the disk is turned, which is
    // lazy: a loop that polls the flag must turn it, or it waits forever.
    if ((addr & 0x0F) == VIA_IFR && drv->drive->byte_ready_active == BRA_ROTATING) {
        rotation_turn(drv->drive);
    }
    return via_read(drv->via2, addr);
}

uint8_t via1d1541_peek(drive_context_t *drv, uint16_t addr)
{
    return via_peek(drv->via1d1541, addr);
}

uint8_t via2d_peek(drive_context_t *drv, uint16_t addr)
{
    return via_peek(drv->via2, addr);
}

void via2d_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    via_store(drv->via2, addr, value);
    // The interrupt enable, the motor, byte ready or the zone may have changed.
    arm_byte_alarm(drv);
}
