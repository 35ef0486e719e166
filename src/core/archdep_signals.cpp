/*
 * archdep_signals.cpp - process signals and the exit handler.
 *
 * A stop signal (SIGINT, SIGTERM, SIGHUP, and SIGPIPE and SIGQUIT unless
 * core dumps are wanted) only records its number; the frame loop polls the
 * record once per frame and then leaves through exit, so the shutdown list
 * runs on the emulation thread with nothing half-done. A fault (SIGSEGV,
 * SIGILL) cannot be survived: its handler writes a fixed line and ends the
 * process at once, without writing any image back from a broken state.
 * During the start-up (before the frame loop polls) the stop signals are
 * caught without restarting the interrupted call, so a step that blocks
 * (a log file that is a FIFO nobody reads) returns, and the start-up polls
 * the record between its steps.
 */
#include "core/archdep.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "core/log.h"
#include "machine/machine.h"
#include "monitor/monitor.h"

namespace {

volatile sig_atomic_t signal_received;
volatile sig_atomic_t exit_handler_running;

struct sigaction monitor_saved_sigint;
bool monitor_sigint_installed;

void install(int signo, void (*handler)(int), bool restart = true)
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    sigaction(signo, &sa, nullptr);
}

// Async-signal safe: formats the number by hand and writes with write(2).
void write_fault_line(int signo)
{
    char buf[48] = "Received signal ";
    size_t n = 16;
    char digits[12];
    int d = 0;
    unsigned int v = static_cast<unsigned int>(signo);
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && d < 11);
    while (d > 0) {
        buf[n++] = digits[--d];
    }
    const char tail[] = ".\n";
    for (size_t i = 0; tail[i] != '\0'; i++) {
        buf[n++] = tail[i];
    }
    ssize_t r = write(STDERR_FILENO, buf, n);
    (void)r;
}

void fault_handler(int signo)
{
    write_fault_line(signo);
    _exit(255);
}

} // namespace

void archdep_signal_handler(int signo)
{
    if (signal_received == 0) {
        signal_received = signo;
    }
}

void archdep_signals_init_startup(void)
{
    install(SIGINT, archdep_signal_handler, false);
    install(SIGTERM, archdep_signal_handler, false);
}

void archdep_signals_init(int core_dumps)
{
    install(SIGINT, archdep_signal_handler);
    install(SIGTERM, archdep_signal_handler);
    if (core_dumps == 0) {
        install(SIGSEGV, fault_handler);
        install(SIGILL, fault_handler);
        install(SIGPIPE, archdep_signal_handler);
        install(SIGHUP, archdep_signal_handler);
        install(SIGQUIT, archdep_signal_handler);
    }
}

int archdep_signal_pending(void)
{
    return signal_received;
}

void archdep_signal_clear(void)
{
    signal_received = 0;
}

void archdep_signal_poll(void)
{
    int signo = signal_received;
    if (signo == 0 || exit_handler_running) {
        return;
    }
    log_message(LOG_DEFAULT, "Received signal %d.", signo);
    exit(-1);
}

int archdep_exiting(void)
{
    return exit_handler_running;
}

void archdep_exit_handler(void)
{
    if (exit_handler_running) {
        return;
    }
    exit_handler_running = 1;
    // Nothing polls the stop record any more; a further stop signal must
    // neither end the shutdown half-way nor start a second one.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    log_message(LOG_DEFAULT, "\nExiting...");
    machine_shutdown();
    putchar('\n');
    fflush(stdout);
}

void archdep_monitor_sigint_handler(int)
{
    mon_abort();
    // Handlers installed with sigaction stay installed; nothing to re-arm.
}

void archdep_monitor_sigint_install(void)
{
    struct sigaction sa = {};
    sa.sa_handler = archdep_monitor_sigint_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &sa, &monitor_saved_sigint) == 0) {
        monitor_sigint_installed = true;
    }
}

void archdep_monitor_sigint_restore(void)
{
    if (monitor_sigint_installed) {
        sigaction(SIGINT, &monitor_saved_sigint, nullptr);
        monitor_sigint_installed = false;
    }
}
