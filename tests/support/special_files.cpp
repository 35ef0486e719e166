// FIFO, device and directory fixtures, and the watchdog against blocking calls.
#include "special_files.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File scope, because a signal handler is given nothing but the signal number. One buffer serves
// the process, so a second watchdog replaces the first one's text.
char watched[128];

void watchdog_fired(int)
{
    // Only write, strlen and _exit from here on: the alarm may interrupt malloc or stdio, whose
    // locks would then block again.
    const char head[] = "\nblocking_watchdog: blocked for ever: ";
    ssize_t r = write(STDERR_FILENO, head, sizeof head - 1);
    r = write(STDERR_FILENO, watched, strlen(watched));
    r = write(STDERR_FILENO, "\n", 1);
    (void)r;
    _exit(124);
}

} // namespace

std::vector<special_file_t> special_files_make(const std::string &dir)
{
    const std::string fifo = dir + "/fifo";
    const std::string sub = dir + "/directory";
    mkfifo(fifo.c_str(), 0600);
    mkdir(sub.c_str(), 0700);
    return {{"FIFO", fifo}, {"device", "/dev/zero"}, {"directory", sub}};
}

blocking_watchdog::blocking_watchdog(const char *what, unsigned int seconds)
{
    watched[0] = '\0';
    strncat(watched, what, sizeof watched - 1);
    signal(SIGALRM, watchdog_fired);
    alarm(seconds);
}

blocking_watchdog::~blocking_watchdog()
{
    // Cancelled before the default action returns, which would kill the process.
    alarm(0);
    signal(SIGALRM, SIG_DFL);
}
