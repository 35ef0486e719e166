/*
 * mon_breakpoint.cpp - the monitor's checkpoints: breakpoints, tracepoints,
 * temporary breakpoints ("until") and watchpoints, per memory space, with
 * conditions, ignore counts and command lines, and the check the CPU loops
 * make before an instruction (or after a watched access).
 *
 * Divided into: lists and arming, conditions, operations, the check.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/interrupt.h"
#include "monitor/mon_internal.h"

// One node of a list sorted by start address; a watchpoint for loads and
// stores has a node in both watch lists.
struct checkpoint_list_s {
    // Two nodes may share this record, so whoever unlinks a node must make sure no other list
    // holds the checkpoint before freeing it.
    mon_checkpoint_t *checkpt;
    checkpoint_list_s *next;
};

namespace {

// These heads are private to this code, while plain breakpoints hang from mon_breakpoints. An
// empty list is a null head, and the code that arms and disarms a space relies on that.
checkpoint_list_t *watch_load_list[NUM_MEMSPACES];
checkpoint_list_t *watch_store_list[NUM_MEMSPACES];
// Also the exclusive upper bound for the loops that go through checkpoints by number. Numbers of
// deleted checkpoints are not given out again until mon_checkpoint_free_all starts over at 1.
int next_number = 1;

void list_insert(checkpoint_list_t **head, mon_checkpoint_t *cp)
{
    // After every node whose start is not higher: equal starts keep their
    // creation order.
    checkpoint_list_t **link = head;
    // Walking the address of the link rather than the node means an insertion at the head, in the
    // middle or into an empty list is the same assignment.
    while (*link != nullptr && mon_addr_loc((*link)->checkpt->start) <= mon_addr_loc(cp->start)) {
        link = &(*link)->next;
    }
    auto *node = lib_new_array<checkpoint_list_t>(1);
    node->checkpt = cp;
    node->next = *link;
    *link = node;
}

// Frees the node but not the checkpoint. The result tells the caller whether the checkpoint was
// really unlinked and may be freed.
bool list_remove(checkpoint_list_t **head, const mon_checkpoint_t *cp)
{
    for (checkpoint_list_t **link = head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->checkpt == cp) {
            checkpoint_list_t *dead = *link;
            *link = dead->next;
            lib_free(dead);
            return true;
        }
    }
    mon_out("Invalid checkpoint entry!\n");
    return false;
}

// The lists are sorted by address, not by number, so a search for a missing number walks to the
// end.
mon_checkpoint_t *list_find(checkpoint_list_t *list, int number)
{
    for (; list != nullptr; list = list->next) {
        if (list->checkpt->number == number) {
            return list->checkpt;
        }
    }
    return nullptr;
}

// A space without an interface or interrupt status has no CPU loop to notify, and the request is
// dropped quietly.
void request_monitor(MEMSPACE mem)
{
    monitor_interface_t *mi = mon_state.mi[mem];
    if (mi != nullptr && mi->int_status != nullptr) {
        interrupt_request_monitor(mi->int_status);
    }
}

// The pending bit stays while anything else of the space is armed (a step
// that is still running, say).
void release_monitor_if_idle(MEMSPACE mem)
{
    monitor_interface_t *mi = mon_state.mi[mem];
    if (mon_mask[mem] == 0 && mi != nullptr && mi->int_status != nullptr) {
        interrupt_clear_monitor(mi->int_status);
    }
}

// Tells the space's interface to switch its watching of memory accesses on or off. Callers do so
// only when the first watchpoint appears or the last one goes.
void toggle_watch(MEMSPACE mem, int on)
{
    monitor_interface_t *mi = mon_state.mi[mem];
    if (mi != nullptr && mi->toggle_watchpoints != nullptr) {
        mi->toggle_watchpoints(on, mi->context);
    }
}

// Names of every register id a condition can hold; ids the table does not
// know print as a number.
const char *register_name(int id)
{
    static constexpr const char *names[] = {"A", "X", "Y", "PC", "SP", "FL"};
    static constexpr const char *dtv[] = {"R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "R12",
                                          "R13", "R14", "R15", "ACM", "YXM"};
    if (id >= 0 && id < 6) {
        return names[id];
    }
    // Ids 18 to 32 map to the 15 names in the second table: 18 is R3, 32 is YXM. Ids 6 to 17 have
    // no name here.
    if (id >= 18 && id <= 32) {
        return dtv[id - 18];
    }
    return nullptr;
}

const char *kind_name(const mon_checkpoint_t *cp, bool store_list)
{
    // Tracing takes precedence over the access type, so a tracing watchpoint is reported as
    // "Trace".
    if (cp->trace) {
        return "Trace";
    }
    if (cp->watch_load && cp->watch_store) {
        // One record in both lists: say which access it was.
        return store_list ? "Watch-store" : "Watch-load";
    }
    if (cp->watch_load) {
        return "Watch-load";
    }
    if (cp->watch_store) {
        return "Watch-store";
    }
    return "Break";
}

void not_valid(int number)
{
    mon_out("#%d not a valid breakpoint\n", number);
}

} // namespace

// ---- conditions -----------------------------------------------------------------

int mon_cond_evaluate(mon_cond_node_t *node)
{
    // A missing tree counts as false here, although a checkpoint without a condition must hit;
    // mon_check_checkpoint therefore tests for null itself before calling.
    if (node == nullptr) {
        return 0;
    }
    if (node->op == MON_COND_LEAF) {
        if (!node->is_reg) {
            return node->value;
        }
        // A register leaf packs a memory space and a register id like an address. A register
        // without an explicit space is resolved at each evaluation, so it follows the current
        // default space.
        MEMSPACE mem = mon_addr_space(node->reg);
        if (mem == e_default_space) {
            mem = mon_state.default_space;
        }
        mon_cpu_type_t *cpu = (mem > e_default_space && mem < NUM_MEMSPACES) ? mon_state.cpu[mem] : nullptr;
        // An unavailable register reads as 0 rather than failing, so a comparison with 0 can then
        // be true.
        if (cpu == nullptr || cpu->register_get == nullptr) {
            return 0;
        }
        // The value read is also kept in the node, so evaluation changes the tree.
        node->value = static_cast<int>(cpu->register_get(mem, static_cast<int>(mon_addr_loc(node->reg))));
        return node->value;
    }
    if (node->left == nullptr || node->right == nullptr) {
        mon_out("No conditional!\n");
        return 0;
    }
    // Both sides are evaluated even for && and ||; there is no short circuit. Comparisons yield 0
    // or 1, which lets them nest as operands.
    const int l = mon_cond_evaluate(node->left);
    const int r = mon_cond_evaluate(node->right);
    int v;
    switch (node->op) {
    case MON_COND_EQ: v = l == r; break;
    case MON_COND_NE: v = l != r; break;
    case MON_COND_GT: v = l > r; break;
    case MON_COND_LT: v = l < r; break;
    case MON_COND_GE: v = l >= r; break;
    case MON_COND_LE: v = l <= r; break;
    case MON_COND_AND: v = l && r; break;
    case MON_COND_OR: v = l || r; break;
    default:
        mon_out("Unexpected conditional operator: %d\n", node->op);
        return 0;
    }
    node->value = v;
    return v;
}

void mon_cond_print(const mon_cond_node_t *node)
{
    // Indexed by the operator's MON_COND value, so the order must match that enumeration; the
    // empty first entry is never printed.
    static constexpr const char *ops[] = {"", "==", "!=", ">", "<", ">=", "<=", "&&", "||"};
    if (node == nullptr) {
        return;
    }
    // Parentheses are printed only where the node is marked, so nested operators without the mark
    // appear without grouping.
    if (node->is_paren) {
        mon_out("( ");
    }
    if (node->op != MON_COND_LEAF) {
        mon_cond_print(node->left);
        mon_out(" %s ", (node->op > 0 && node->op <= MON_COND_OR) ? ops[node->op] : "?");
        mon_cond_print(node->right);
    } else if (node->is_reg) {
        const int id = static_cast<int>(mon_addr_loc(node->reg));
        const char *name = register_name(id);
        if (name != nullptr) {
            mon_out(".%s", name);
        } else {
            mon_out(".<register %d>", id);
        }
    } else {
        mon_out("%d", node->value);
    }
    if (node->is_paren) {
        mon_out(" )");
    }
}

// Children go before their parent, because the parent holds the only pointers used to reach them.
// Null is accepted, so leaves and absent conditions need no test.
void mon_cond_free(mon_cond_node_t *node)
{
    if (node == nullptr) {
        return;
    }
    mon_cond_free(node->left);
    mon_cond_free(node->right);
    lib_free(node);
}

// ---- operations ---------------------------------------------------------------------

int mon_checkpoint_add(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                       int temporary, int print)
{
    // Returns the new number, or -1 for a missing start, an unusable range or an unusable space.
    // These exits come before anything is allocated or a number is used up.
    if (!mon_addr_present(start)) {
        return -1;
    }
    if (!mon_addr_present(end)) {
        end = start;   // one address
    }
    if (mon_evaluate_address_range(&start, &end, false, 0) <= 0) {
        return -1;
    }
    // The space is taken from start after the range evaluation, which may have rewritten both
    // addresses.
    const MEMSPACE mem = mon_addr_space(start);
    if (mem <= e_default_space || mem >= NUM_MEMSPACES) {
        return -1;
    }
    auto *cp = lib_new_array<mon_checkpoint_t>(1);
    cp->number = next_number++;
    cp->start = start;
    cp->end = end;
    cp->trace = trace;
    cp->enabled = 1;
    cp->watch_load = watch_load;
    cp->watch_store = watch_store;
    cp->temporary = temporary;

    if (watch_load || watch_store) {
        // Arming is needed only for the space's first watchpoint of either kind, so this test has
        // to come before the insertions below.
        if (watch_load_list[mem] == nullptr && watch_store_list[mem] == nullptr) {
            mon_mask[mem] |= MI_WATCH;
            toggle_watch(mem, 1);
            request_monitor(mem);
        }
        // A checkpoint that watches both accesses goes into both lists as the same record, so its
        // ignore and hit counts are shared between loads and stores.
        if (watch_load) {
            list_insert(&watch_load_list[mem], cp);
        }
        if (watch_store) {
            list_insert(&watch_store_list[mem], cp);
        }
    } else {
        // As with watchpoints, the space is armed only when its list goes from empty to filled.
        if (mon_breakpoints[mem] == nullptr) {
            mon_mask[mem] |= MI_BREAK;
            request_monitor(mem);
        }
        list_insert(&mon_breakpoints[mem], cp);
    }
    if (temporary) {
        mon_state.exit_request = 1;   // run until it is hit
    }
    if (print) {
        mon_checkpoint_print(cp);
    }
    return cp->number;
}

// The same as mon_checkpoint_add, with the new checkpoint always printed.
int mon_breakpoint_set(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                       int temporary)
{
    return mon_checkpoint_add(start, end, trace, watch_load, watch_store, temporary, 1);
}

// Searches every space, since numbers are unique across them. A load and store watchpoint is found
// through its load node. Returns null for an unknown or deleted number.
mon_checkpoint_t *mon_checkpoint_find(int number)
{
    for (MEMSPACE mem = e_comp_space; mem < NUM_MEMSPACES; mem++) {
        for (checkpoint_list_t *list : {mon_breakpoints[mem], watch_load_list[mem], watch_store_list[mem]}) {
            mon_checkpoint_t *cp = list_find(list, number);
            if (cp != nullptr) {
                return cp;
            }
        }
    }
    return nullptr;
}

// A disabled checkpoint stays in its list and keeps the space armed; the check merely passes over
// it, and its counts stand still.
void mon_checkpoint_switch(int number, int state)
{
    mon_checkpoint_t *cp = mon_checkpoint_find(number);
    if (cp == nullptr) {
        not_valid(number);
        return;
    }
    cp->enabled = state ? 1 : 0;
    mon_out("Set breakpoint #%d to state: %s\n", number, cp->enabled ? "enabled" : "disabled");
}

void mon_checkpoint_set_ignore_count(int number, int count)
{
    mon_checkpoint_t *cp = mon_checkpoint_find(number);
    if (cp == nullptr) {
        not_valid(number);
        return;
    }
    // Only crossings that are enabled and whose condition holds use up the count. With a count of
    // 2, two such crossings pass and the third is a hit.
    cp->ignore_count = count;
    mon_out("Ignoring the next %d crossings of breakpoint #%d\n", count, number);
}

// Takes ownership of the tree in every case: it is attached to the checkpoint, or freed when the
// number is unknown. A null tree makes the checkpoint unconditional again.
void mon_checkpoint_set_condition(int number, mon_cond_node_t *cond)
{
    mon_checkpoint_t *cp = mon_checkpoint_find(number);
    if (cp == nullptr) {
        not_valid(number);
        mon_cond_free(cond);
        return;
    }
    mon_cond_free(cp->condition);
    cp->condition = cond;
    mon_out("Setting breakpoint %d condition to: ", number);
    mon_cond_print(cond);
    mon_out("\n");
}

void mon_checkpoint_set_command(int number, const char *command)
{
    mon_checkpoint_t *cp = mon_checkpoint_find(number);
    if (cp == nullptr) {
        not_valid(number);
        return;
    }
    lib_free(cp->command);
    // The checkpoint keeps its own copy, so the caller's text may go away afterwards.
    cp->command = lib_strdup(command);
    mon_out("Setting breakpoint %d command to: %s\n", number, command);
}

void mon_checkpoint_print(const mon_checkpoint_t *cp)
{
    // The first matching kind wins, so a temporary checkpoint that also traces or watches is not
    // shown as "UNTIL".
    const char *kind = cp->trace ? "TRACE: "
                       : (cp->watch_load || cp->watch_store) ? "WATCH: "
                       : cp->temporary ? "UNTIL: "
                       : "BREAK: ";
    mon_out("%s%d %s:$%04x", kind, cp->number, mon_memspace_prefix[mon_addr_space(cp->start)],
            mon_addr_loc(cp->start));
    // A checkpoint on a single address shows that address only once.
    if (mon_addr_loc(cp->end) != mon_addr_loc(cp->start)) {
        mon_out("-$%04x", mon_addr_loc(cp->end));
    }
    if (cp->watch_load) {
        mon_out(" load");
    }
    if (cp->watch_store) {
        mon_out(" store");
    }
    mon_out("   %s\n", cp->enabled ? "enabled" : "disabled");
    if (cp->condition != nullptr) {
        mon_out("\tCondition: ");
        mon_cond_print(cp->condition);
        mon_out("\n");
    }
    if (cp->command != nullptr) {
        mon_out("\tCommand: %s\n", cp->command);
    }
}

void mon_checkpoint_list(void)
{
    bool any = false;
    // Going by number lists checkpoints in creation order across all spaces, and shows one that is
    // in both watch lists just once.
    for (int n = 1; n < next_number; n++) {
        const mon_checkpoint_t *cp = mon_checkpoint_find(n);
        if (cp != nullptr) {
            mon_checkpoint_print(cp);
            any = true;
        }
    }
    if (!any) {
        mon_out("No breakpoints are set\n");
    }
}

void mon_checkpoint_delete(int number)
{
    // The number -1 stands for all. Looking up each number afresh avoids holding a list position
    // while the lists shrink.
    if (number == -1) {
        mon_out("Deleting all breakpoints\n");
        for (int n = 1; n < next_number; n++) {
            if (mon_checkpoint_find(n) != nullptr) {
                mon_checkpoint_delete(n);
            }
        }
        return;
    }
    mon_checkpoint_t *cp = mon_checkpoint_find(number);
    if (cp == nullptr) {
        not_valid(number);
        return;
    }
    const MEMSPACE mem = mon_addr_space(cp->start);
    // Stays true only if each list that should hold the checkpoint really gave it up.
    bool unlinked = true;
    if (cp->watch_load || cp->watch_store) {
        if (cp->watch_load) {
            unlinked = list_remove(&watch_load_list[mem], cp) && unlinked;
        }
        if (cp->watch_store) {
            unlinked = list_remove(&watch_store_list[mem], cp) && unlinked;
        }
        // Tested after the removal: watching stays on while either list still has an entry. The
        // mask bit must be cleared first, because release_monitor_if_idle looks at the mask.
        if (watch_load_list[mem] == nullptr && watch_store_list[mem] == nullptr) {
            mon_mask[mem] &= ~MI_WATCH;
            toggle_watch(mem, 0);
            release_monitor_if_idle(mem);
        }
    } else {
        unlinked = list_remove(&mon_breakpoints[mem], cp);
        if (mon_breakpoints[mem] == nullptr) {
            mon_mask[mem] &= ~MI_BREAK;
            release_monitor_if_idle(mem);
        }
    }
    if (!unlinked) {
        return;   // a list still points at it: never free it
    }
    mon_cond_free(cp->condition);
    lib_free(cp->command);
    lib_free(cp);
}

void mon_checkpoint_free_all(void)
{
    for (MEMSPACE mem = e_comp_space; mem < NUM_MEMSPACES; mem++) {
        // The loop takes the addresses of the heads, so unlinking below empties the real lists and
        // not copies of their heads.
        for (checkpoint_list_t **head : {&mon_breakpoints[mem], &watch_load_list[mem], &watch_store_list[mem]}) {
            while (*head != nullptr) {
                checkpoint_list_t *node = *head;
                *head = node->next;
                mon_checkpoint_t *cp = node->checkpt;
                lib_free(node);
                // A load and store watchpoint is freed with its last node.
                if (list_find(watch_load_list[mem], cp->number) != cp &&
                    list_find(watch_store_list[mem], cp->number) != cp) {
                    // The lookups just above run after this node was unlinked, so a shared record
                    // survives its load node and is freed with its store node.
                    mon_cond_free(cp->condition);
                    lib_free(cp->command);
                    lib_free(cp);
                }
            }
        }
        mon_mask[mem] &= ~(MI_BREAK | MI_WATCH);
    }
    // Starting again at 1 cannot clash, since the loops above have emptied every list.
    next_number = 1;
}

// A space out of range gives null, which callers can treat like an empty list.
checkpoint_list_t *mon_watch_list(MEMSPACE mem, int store)
{
    if (mem <= e_default_space || mem >= NUM_MEMSPACES) {
        return nullptr;
    }
    return store ? watch_store_list[mem] : watch_load_list[mem];
}

// ---- the check ------------------------------------------------------------------------

int mon_check_checkpoint(MEMSPACE mem, unsigned int addr, checkpoint_list_t *list)
{
    // Returns 1 when execution should stop, 0 otherwise. A hit that only traces prints and runs
    // its command but does not stop.
    if (mem <= e_default_space || mem >= NUM_MEMSPACES) {
        return 0;
    }
    // The list is recognised by its head pointer. This matters only for the name printed for a
    // checkpoint that watches both accesses.
    const bool store_list = list != nullptr && list == watch_store_list[mem];
    const unsigned int a = mon_new_addr(mem, addr);
    // Every checkpoint whose range holds the address counts, wherever it
    // stands in the list. The hits' commands and temporary deletions run
    // only after the walk: they may change the list.
    std::vector<int> hits;
    bool stop = false;
    for (checkpoint_list_t *node = list; node != nullptr; node = node->next) {
        mon_checkpoint_t *cp = node->checkpt;
        if (!mon_addr_in_range(cp->start, cp->end, a) || !cp->enabled) {
            continue;
        }
        // The condition is tested before the ignore count, so crossings where it is false leave
        // the count alone.
        if (cp->condition != nullptr && !mon_cond_evaluate(cp->condition)) {
            continue;
        }
        if (cp->ignore_count > 0) {
            cp->ignore_count--;
            continue;
        }
        // Counts real hits only; ignored crossings are not included.
        cp->hit_count++;
        if (!cp->trace) {
            stop = true;
        }
        mon_out("#%d (%s) ", cp->number, kind_name(cp, store_list));
        // For a watchpoint, addr is the data address that was accessed, so the line shown is taken
        // from the program counter, register id 3. Without a readable CPU the address itself has
        // to do.
        unsigned int pc = addr;
        mon_cpu_type_t *cpu = mon_state.cpu[mem];
        if (cpu != nullptr && cpu->register_get != nullptr && mon_state.mi[mem] != nullptr) {
            pc = cpu->register_get(mem, 3) & 0xFFFF;
        }
        const int inside = mon_state.inside;
        mon_state.inside = 1;
        mon_disassemble_line(mem, pc);
        mon_state.inside = inside;
        // Numbers are collected rather than pointers, since a command run below may free any of
        // these checkpoints.
        hits.push_back(cp->number);
    }
    // The session that follows a stop looks at the CPU that stopped: its
    // prompt, registers and addresses without a prefix are that space's.
    if (stop) {
        // Set before the commands run, so they too resolve addresses without a prefix in the space
        // that stopped.
        mon_state.default_space = mem;
    }
    for (const int number : hits) {
        mon_checkpoint_t *cp = mon_checkpoint_find(number);
        if (cp == nullptr) {
            continue;   // an earlier hit's command deleted it
        }
        if (cp->command != nullptr) {
            // A copy is needed because the command may delete its own checkpoint or replace its
            // command text, freeing the string while it is being executed.
            const std::string command = cp->command;
            mon_out("Executing: %s\n", command.c_str());
            mon_parse_and_execute(command.c_str());
            // Looked up again, because the pointer from before the command may no longer be valid.
            cp = mon_checkpoint_find(number);
        }
        // A temporary checkpoint goes after its first real hit; crossings that were ignored or
        // failed the condition leave it in place.
        if (cp != nullptr && cp->temporary) {
            mon_checkpoint_delete(number);
        }
    }
    // When a stop is due or a session is already open, the request is left for that session to
    // handle.
    if (!stop && !mon_state.inside && mon_state.exit_request != 0) {
        // A command that leaves ("x", "g", "until") ran where no session is
        // open: there is nothing to leave, and kept, the request would end
        // the next session before it reads a line. "quit" still ends the
        // program, as it does from the start-up file.
        if (mon_state.exit_request == 2) {
            exit(0);
        }
        mon_state.exit_request = 0;
    }
    return stop ? 1 : 0;
}
