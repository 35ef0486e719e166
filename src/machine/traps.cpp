/*
 * traps.cpp - KERNAL traps: the registered-trap list, installation with
 * check bytes, the "VirtualDevices" switch and the trap-opcode dispatch.
 *
 * The list holds pointers to the owners' constant rows, newest first, so a
 * later registration at the same address shadows an earlier one.
 */
#include "machine/traps.h"

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/translate.h"
#include "machine/maincpu.h"
#include "machine/c64glue.h"

namespace {

// One registration. The node belongs to the list, but the row it points to is not copied, so that
// row must stay valid for as long as it is registered.
struct traplist_t {
    traplist_t *next;
    const trap_t *trap;
};

traplist_t *traplist;
log_t traps_log = LOG_DEFAULT;
int traps_enabled;      // "VirtualDevices"

// Patches only when all three bytes match, so a ROM with other contents stays untouched. An
// address that already holds the trap opcode normally fails here too, because its first byte no
// longer equals check[0].
int install_trap(const trap_t *t)
{
    for (int i = 0; i < 3; i++) {
        if (t->readfunc(static_cast<uint16_t>(t->address + i)) != t->check[i]) {
            log_error(traps_log, "Incorrect checkbyte for trap `%s'.  Not installed.", t->name);
            return -1;
        }
    }
    t->storefunc(t->address, TRAP_OPCODE);
    return 0;
}

int remove_trap(const trap_t *t)
{
    if (t->readfunc(t->address) != TRAP_OPCODE) {
        log_error(traps_log, "No trap `%s' installed?", t->name);
        return -1;
    }
    // Installation overwrote only the first byte, so only that one is put back.
    t->storefunc(t->address, t->check[0]);
    return 0;
}

const resource_int_t resources_int[] = {
    { "VirtualDevices", 1, RES_EVENT_SAME, 0, &traps_enabled, traps_set_virtual_devices, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-virtualdev", SET_RESOURCE, 0, nullptr, nullptr, "VirtualDevices", 1,
      USE_PARAM_STRING, USE_DESCRIPTION_ID, 0, IDCLS_ENABLE_VIRTUAL_DEVICES, nullptr, nullptr},
    { "+virtualdev", SET_RESOURCE, 0, nullptr, nullptr, "VirtualDevices", 0,
      USE_PARAM_STRING, USE_DESCRIPTION_ID, 0, IDCLS_DISABLE_VIRTUAL_DEVICES, nullptr, nullptr},
    CMDLINE_LIST_END
};

} // namespace

int traps_resources_init(void)
{
    return resources_register_int(resources_int);
}

int traps_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void traps_init(void)
{
    traps_log = log_open("Traps");
}

void traps_shutdown(void)
{
    while (traplist != nullptr) {
        // Read before the free, since the node is gone afterwards. The loop leaves the list empty,
        // and patched ROM bytes stay as they are.
        traplist_t *next = traplist->next;
        lib_free(traplist);
        traplist = next;
    }
}

int traps_add(const trap_t *trap)
{
    traplist_t *node = static_cast<traplist_t *>(lib_malloc(sizeof(traplist_t)));
    node->trap = trap;
    node->next = traplist;
    traplist = node;
    // With the switch off the trap is only listed; traps_set_virtual_devices patches it in when
    // the switch goes on.
    if (traps_enabled) {
        install_trap(trap);
    }
    return 0;
}

int traps_remove(const trap_t *trap)
{
    // Points at the link that leads to the current node, so unlinking the head needs no special
    // case. Rows match by address, not by pointer.
    traplist_t **link = &traplist;
    while (*link != nullptr && (*link)->trap->address != trap->address) {
        link = &(*link)->next;
    }
    if (*link == nullptr) {
        log_error(traps_log, "Trap `%s' not found.", trap->name);
        return -1;
    }
    traplist_t *node = *link;
    *link = node->next;
    lib_free(node);
    if (traps_enabled) {
        remove_trap(trap);
    }
    return 0;
}

int traps_handler(void)
{
    const uint16_t pc = static_cast<uint16_t>(maincpu_regs.pc);
    for (const traplist_t *p = traplist; p != nullptr; p = p->next) {
        const trap_t *t = p->trap;
        if (t->address != pc) {
            continue;
        }
        if (t->func()) {
            maincpu_regs.pc = t->resume_address;
            return 0;
        }
        // The routine declined, so the PC stays at the trap address unless the routine moved it.
        // Check bytes $20 $13 $EE give $EE1320.
        return t->check[0] | (t->check[1] << 8) | (t->check[2] << 16);
    }
    return -1;
}

int traps_set_virtual_devices(int value, void *param)
{
    (void)param;
    // Only a change between zero and non-zero touches the ROM: going from 1 to 5 runs neither
    // loop, which avoids patching twice.
    if (value && !traps_enabled) {
        for (const traplist_t *p = traplist; p != nullptr; p = p->next) {
            install_trap(p->trap);
        }
    } else if (!value && traps_enabled) {
        for (const traplist_t *p = traplist; p != nullptr; p = p->next) {
            remove_trap(p->trap);
        }
    }
    // Stored after the loops because they compare against the old value.
    traps_enabled = value;
    c64_bus_set_virtual_devices(value ? 1 : 0);
    return 0;
}

int traps_get_virtual_devices(void)
{
    return traps_enabled;
}
