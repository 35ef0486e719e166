/*
 * drivecia.cpp - the set-up and interrupt line the drives' CIAs share.
 */
#include "drive/drivecia.h"

#include <cstdio>

#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "machine/cia.h"
#include "machine/interrupt.h"

namespace {

// Ties a drive's CIA to its drive CPU. drivecia_new makes the chip on the drive's clock and stores
// the drive as its context, drivecia_init then connects alarms, interrupt status and clock guard,
// and the interrupt hooks find their CPU through that context.
inline drive_context_t *drive_of(cia_context_t *cia)
{
    return static_cast<drive_context_t *>(cia->context);
}

} // namespace

cia_context_t *drivecia_new(drive_context_t *drv, const char *prefix, const cia_hooks_t *hooks)
{
    char name[32];
    snprintf(name, sizeof name, "%s%d", prefix, drv->mynumber);
    cia_context_t *cia = cia_context_new(name, CIA_INT_IRQ, hooks, drv->clk_ptr, &drv->cpu->rmw_flag, drv);
    cia->tod_ticks = CIA_TOD_TICKS_DEFAULT;
    return cia;
}

void drivecia_init(drive_context_t *drv, cia_context_t *cia)
{
    // A timer already present marks a finished set-up; repeating it would connect the chip twice.
    if (cia->timer_a != nullptr) {
        return;   // set up once for the program's life
    }
    cia_init(cia, drv->cpu->alarm_context, drv->cpu->int_status, drv->cpu->clk_guard);
}

void drivecia_set_int(cia_context_t *cia, int kind, uint32_t clk)
{
    interrupt_set_irq(drive_of(cia)->cpu->int_status, cia->int_num, kind, clk);
}

void drivecia_restore_int(cia_context_t *cia, int kind)
{
    interrupt_restore_irq(drive_of(cia)->cpu->int_status, cia->int_num, kind);
}
