/*
 * mon_help.cpp - the monitor's help: one table of commands with their
 * abbreviations, parameters and descriptions, headings between groups.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "monitor/mon_internal.h"

namespace {

// Answers the help command from one constant table. Without an argument the rows are printed in
// columns under their headings; with one, the row whose command or abbreviation matches is shown
// with its syntax and description. Both paths walk the table from the top, so its order is the
// order on screen and the first match wins. Headings are rows too, marked by an empty command, and
// both loops test for that before they treat a row as a command.
struct help_row_t {
    const char *command;        // "" for a heading
    const char *abbrev;         // nullptr when there is none
    // nullptr for a command without parameters and for headings; mon_help prints nothing in its
    // place.
    const char *params;
    const char *description;    // the heading's text for a heading
};

// Holds text for the help only, so changing a row doesn't change what a command accepts. A word
// should occur once among commands and abbreviations, since a later row with the same word can't
// be reached by mon_help. Long descriptions carry their own line breaks, because nothing here
// wraps them.
constexpr help_row_t help_table[] = {
    {"", nullptr, nullptr, "Available commands are:"},
    {"", nullptr, nullptr, "Machine state commands:"},
    {"bank", nullptr, "[<memspace>] [bankname]",
     "Without a bank name, list the banks of the memory space; with one, make it the bank the\n"
     "monitor's memory accesses use."},
    {"backtrace", "bt", nullptr, "Print the JSR call chain found on the computer's stack."},
    {"cpu", nullptr, "[<type>]", "Select the CPU type of the default memory space, or list the ones it offers."},
    {"cpuhistory", "chis", "[<count>]", "Show the last instructions the CPU executed."},
    {"dump", nullptr, "\"<filename>\"", "Write a snapshot of the machine to the file."},
    {"goto", "g", "<address>", "Set the program counter to the address and leave the monitor."},
    {"io", nullptr, nullptr, "Show the registers of the I/O chips."},
    {"next", "n", "[<count>]", "Run the next instruction(s), treating a subroutine call as one instruction."},
    {"registers", "r", "[<reg_name> = <number> [, <reg_name> = <number>]*]",
     "Show the registers, or assign the given ones."},
    {"reset", nullptr, "[<type>]", "Reset the machine (1: hard reset) or, with 8-11, that drive."},
    {"return", "ret", nullptr, "Run until the current subroutine returns."},
    {"screen", "sc", nullptr, "Show the text screen."},
    {"step", "z", "[<count>]", "Run the next instruction(s), entering subroutines."},
    {"undump", nullptr, "\"<filename>\"", "Read a snapshot of the machine from the file."},
    {"", nullptr, nullptr, "Symbol table commands:"},
    {"add_label", "al", "[<memspace>] <address> <label>", "Give the address a name."},
    {"delete_label", "dl", "[<memspace>] <label>", "Remove a name."},
    {"load_labels", "ll", "[<memspace>] \"<filename>\"", "Read names from a file."},
    {"save_labels", "sl", "[<memspace>] \"<filename>\"", "Write the names to a file."},
    {"show_labels", "shl", "[<memspace>]", "List the names."},
    {"", nullptr, nullptr, "Assembler and memory commands:"},
    {">", nullptr, "[<address>] <data_list>", "Write the data to memory from the address."},
    {"a", nullptr, "<address> [ <instruction> [: <instruction>]* ]",
     "Assemble the instructions at the address; without instructions, enter assembly mode\n"
     "(an empty line leaves it)."},
    {"compare", "c", "<address_range> <address>", "Compare the range with the memory at the address."},
    {"delete", "del", "[<checknum>]", "Delete the checkpoint, or all of them."},
    {"disass", "d", "[<address> [<address>]]", "Disassemble the range."},
    {"fill", "f", "<address_range> <data_list>", "Fill the range with the data, repeated."},
    {"hunt", "h", "<address_range> <data_list>", "Find the data in the range (xx matches any byte)."},
    {"i", nullptr, "<address_range>", "Show memory as PETSCII text."},
    {"ii", nullptr, "<address_range>", "Show memory as screen-code text."},
    {"mem", "m", "[<data_type>] [<address_range>]",
     "Show memory in the radix h, d, o or b (default: the default radix)."},
    {"memchar", "mc", "[<data_type>] [<address_range>]", "Show memory as character patterns."},
    {"memmapsave", "mmsave", "\"<filename>\" [<format>]", "Save the memory map as a picture."},
    {"memmapshow", "mmsh", "[<mask>] [<address_range>]", "Show the memory map."},
    {"memmapzap", "mmzap", nullptr, "Clear the memory map."},
    {"memsprite", "ms", "[<data_type>] [<address_range>]", "Show memory as sprite patterns."},
    {"move", "t", "<address_range> <address>", "Copy the range to the address."},
    {"", nullptr, nullptr, "Checkpoint commands:"},
    {"break", nullptr, "[<address> [<address>] [if <cond_expr>]]",
     "Stop when the CPU executes in the range; without arguments, list the checkpoints."},
    {"command", nullptr, "<checknum> \"<command>\"", "Run the command line whenever the checkpoint is hit."},
    {"condition", "cond", "<checknum> if <cond_expr>", "Give the checkpoint a condition."},
    {"disable", nullptr, "<checknum>", "Switch the checkpoint off."},
    {"enable", nullptr, "<checknum>", "Switch the checkpoint on."},
    {"ignore", nullptr, "<checknum> [<count>]", "Pass the checkpoint the given number of times."},
    {"until", "un", "[<address>]", "Run until the address is reached, once."},
    {"watch", "w", "[loadstore] [address [address]]", "Stop when the range is read (load), written (store) or both."},
    {"trace", "tr", "[address [address]]", "Report when the CPU executes in the range, and go on."},
    {"", nullptr, nullptr, "Monitor state commands:"},
    {"device", "dev", "[c:|8:|9:|10:|11:]", "Make the memory space the default one."},
    {"exit", "x", nullptr, "Leave the monitor and go on."},
    {"quit", nullptr, nullptr, "Leave the monitor and end the program."},
    {"radix", "rad", "[H|D|O|B]", "Set the default radix, or show it."},
    {"sidefx", "sfx", "[on|off|toggle]", "Set, clear or flip the I/O side effects flag, or show it."},
    {"", nullptr, nullptr, "Disk commands:"},
    {"@", nullptr, "<disk command>", "Send the command to drive 8's command channel."},
    {"attach", nullptr, "\"<filename>\" <device>", "Attach an image to the device (8-11 disk, 1 tape, 32 cartridge)."},
    {"bload", "bl", "\"<filename>\" <device> <address>", "Load the whole file to the address."},
    {"block_read", "br", "<track> <sector> [<address>]", "Read a disk block to memory, or show it."},
    {"bsave", "bs", "\"<filename>\" <device> <address1> <address2>", "Save the range without a load address."},
    {"block_write", "bw", "<track> <sector> <address>", "Write 256 bytes of memory to a disk block."},
    {"cd", nullptr, "<directory>", "Change the working directory."},
    {"detach", nullptr, "<device>", "Detach the image of the device."},
    {"dir", "ls", "[<directory>]", "List the directory."},
    {"load", "l", "\"<filename>\" <device> [<address>]", "Load the file (its first two bytes give the address)."},
    {"pwd", nullptr, nullptr, "Show the working directory."},
    {"save", "s", "\"<filename>\" <device> <address1> <address2>", "Save the range with its load address."},
    {"", nullptr, nullptr, "Other commands:"},
    {"~", nullptr, "<number>", "Show the number in every radix."},
    {"cartfreeze", nullptr, nullptr, "Press the cartridge's freeze button."},
    {"help", "?", "[<command>]", "List the commands, or show the help of one."},
    {"keybuf", nullptr, "<string>", "Type the text into the keyboard buffer."},
    {"playback", "pb", "\"<filename>\"", "Run the commands of the file."},
    {"print", "p", "<expression>", "Show the value of the expression."},
    {"record", "rec", "\"<filename>\"", "Write the commands typed from now on to the file."},
    {"resourceget", "resget", "\"<resource>\"", "Show the setting."},
    {"resourceset", "resset", "\"<resource>\" \"<value>\"", "Change the setting."},
    {"stop", nullptr, nullptr, "End the recording."},
    {"screenshot", "scrsh", "\"<filename>\" [<format>]", "Save the screen (0 BMP, 1 PCX, 2 PNG, 3 GIF, 4 IFF)."},
    {"tapectrl", nullptr, "<command>", "Control the datasette (0 stop, 1 play, 2 forward, 3 rewind, 4 record, 5 reset, 6 counter reset)."},
};
// Counts headings as well: 8 of them and 73 commands. Adding or removing a row stops the build
// until the number is changed along with it.
static_assert(sizeof(help_table) / sizeof(help_table[0]) == 81, "the help has 81 rows");

// Compares whole words without regard to case: "BT" matches "bt", but "disa" doesn't match
// "disass". The first argument may be null, as it is for a row without an abbreviation; the second
// must not be.
bool same_word(const char *a, const char *b)
{
    if (a == nullptr) {
        return false;
    }
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        // tolower is defined for unsigned char values and EOF, and a plain char above 127 may be
        // negative, hence the casts.
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // The loop stops at the end of the shorter word, so the two are equal only if both end here.
    // For "mem" and "memchar" this compares the terminator with 'c' and gives false.
    return *a == *b;
}

// Goes through the table twice: once to find the widest entry, then to print with that width, so a
// longer command added later adjusts the columns by itself.
void list_commands(void)
{
    size_t longest = 0;
    for (const help_row_t &r : help_table) {
        size_t n = strlen(r.command);
        if (r.abbrev != nullptr) {
            // The 3 stands for the space and the two parentheses added when printing: "backtrace
            // (bt)" is 9 + 2 + 3 = 14 characters.
            n += strlen(r.abbrev) + 3;
        }
        longest = n > longest ? n : longest;
    }
    // Two spaces separate the columns. The widest entry is "resourceget (resget)" with 20
    // characters, which gives a width of 22 and 80 / 22 = 3 columns.
    const size_t width = longest + 2;
    const size_t columns = 80 / width;
    size_t column = 0;
    for (const help_row_t &r : help_table) {
        // Polled for each row, so a long list can be interrupted. The break still reaches the end
        // of the function, where a line begun is finished.
        if (mon_abort_requested()) {
            break;
        }
        if (r.command[0] == '\0') {
            // Ends a partly filled line, so that the newline printed with the heading leaves a
            // blank line above it.
            if (column != 0) {
                mon_out("\n");
            }
            mon_out("\n%s\n", r.description);
            // The first command after a heading starts at the left edge again.
            column = 0;
            continue;
        }
        std::string entry = r.command;
        // Must build the same text that the first pass measured, or the columns no longer line up.
        if (r.abbrev != nullptr) {
            entry += std::string(" (") + r.abbrev + ")";
        }
        // Left-aligned and padded to the column width; the * in the format takes an int, hence the
        // cast.
        mon_out("%-*s", static_cast<int>(width), entry.c_str());
        // The line is full after the third entry; the count starts again for the next.
        if (++column == columns) {
            mon_out("\n");
            column = 0;
        }
    }
    // The last group seldom fills its line exactly, so the open one is ended here and the prompt
    // starts on a new line.
    if (column != 0) {
        mon_out("\n");
    }
}

} // namespace

void mon_help(const char *command)
{
    // Null means that no command was named; an empty string isn't null and goes on to the search.
    if (command == nullptr) {
        list_commands();
        return;
    }
    for (const help_row_t &r : help_table) {
        // Headings are skipped before the comparison, since an empty argument would otherwise
        // match the first of them.
        if (r.command[0] == '\0' || !(same_word(r.command, command) || same_word(r.abbrev, command))) {
            continue;
        }
        // Covers a row that was entered without a description: the command is known, so the answer
        // differs from the one for an unknown word.
        if (r.description == nullptr || r.description[0] == '\0') {
            mon_out("No help available for `%s'\n", command);
            return;
        }
        // Prints the full name even if the abbreviation was typed: "help d" shows "Syntax: disass
        // [<address> [<address>]]".
        mon_out("\nSyntax: %s %s\n", r.command, r.params != nullptr ? r.params : "");
        if (r.abbrev != nullptr) {
            mon_out("Abbreviation: %s\n", r.abbrev);
        }
        mon_out("\n%s\n\n", r.description);
        // Leaving at the first match means that the message below the loop is reached only when no
        // row fits.
        return;
    }
    // Repeats the word as it was typed, with its case unchanged.
    mon_out("Command `%s' unknown.\n", command);
}
