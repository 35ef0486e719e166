// Command-line options: prefix matching, the parser's errors, leftover
// arguments, the start-up tables, the help layout and program names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cmdline.h"
#include "core/debug.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"
#include "support/temp_dir.h"

namespace {

// The setters below store into these variables, so a test can read the effect of an option
// directly instead of asking the resource system. They outlive a single test; the fixture brings
// them back by setting the defaults.
int sound;
int rate;
int bufsize;
char *logname;

int set_sound(int v, void *)
{
    sound = v;
    return 0;
}

// Refuses zero and negative rates and leaves the old value in place. The parser reports the -1 as
// an argument that is not valid, which the "refused argument" case provokes with "0".
int set_rate(int v, void *)
{
    if (v <= 0) {
        return -1;
    }
    rate = v;
    return 0;
}

int set_bufsize(int v, void *)
{
    bufsize = v;
    return 0;
}

// Replaces the string through util_string_set, so logname must be changed by that function alone;
// TearDown resets it the same way.
int set_logname(const char *v, void *)
{
    util_string_set(&logname, v);
    return 0;
}

// The second column is the default. Sound must default to 0, because a later test sets it to 1 and
// expects "-default" to bring back 0.
const resource_int_t ints[] = {
    {"Sound", 0, 0, 0, &sound, set_sound, nullptr},
    {"SoundSampleRate", 44100, 0, 0, &rate, set_rate, nullptr},
    {"SoundBufferSize", 350, 0, 0, &bufsize, set_bufsize, nullptr},
    RESOURCE_INT_LIST_END
};

const resource_string_t strings[] = {
    {"TestLogName", "", 0, nullptr, &logname, set_logname, nullptr},
    RESOURCE_STRING_LIST_END
};

// Stands for an option function that fails. Its -1 must surface as "Option '-refuse' not valid."
int refuse(const char *, void *)
{
    return -1;
}

// Expands to a braced initializer, so it serves both for the constants below and as an argument of
// push_back. The value column matters for options without an argument; with need_arg set, the text
// from the command line supplies the value. need_arg is expanded twice, so pass it a plain
// constant.
#define ROW(name, need_arg, setting, value)                                                         \
    {name, SET_RESOURCE, need_arg, nullptr, nullptr, setting, value, USE_PARAM_STRING,              \
     USE_DESCRIPTION_STRING, 0, 0, need_arg ? "<value>" : nullptr, "test option"}

// The pair shares one setting: the minus form stores 1 and the plus form 0. The sign is part of
// the name, so neither is a prefix of the other.
const cmdline_option_t row_sound = ROW("-sound", 0, "Sound", 1);
const cmdline_option_t row_nosound = ROW("+sound", 0, "Sound", 0);
const cmdline_option_t row_rate = ROW("-soundrate", 1, "SoundSampleRate", 0);
const cmdline_option_t row_bufsize = ROW("-soundbufsize", 1, "SoundBufferSize", 0);
const cmdline_option_t row_logfile = ROW("-logname", 1, "TestLogName", 0);
const cmdline_option_t row_refusing = {"-refuse", CALL_FUNCTION, 0, refuse, nullptr, nullptr, 0,
                                       USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, nullptr, "refuses"};
// 7 is used as a kind the parser does not know. Registration accepts the row, and the error
// appears when the option is parsed.
const cmdline_option_t row_badtype = {"-badtype", 7, 0, nullptr, nullptr, nullptr, 0,
                                      USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, nullptr, "bad"};
const cmdline_option_t list_end = CMDLINE_LIST_END;

// Takes a copy so that the end marker can be appended. That array is gone on return, so later
// parses rely on the registry holding its own rows. The name strings are still the caller's and
// must stay alive as long as the rows are used.
void register_rows(std::vector<cmdline_option_t> rows)
{
    rows.push_back(list_end);
    ASSERT_EQ(cmdline_register_options(rows.data()), 0);
}

// What one parse produced: the return code, the arguments not consumed, and all that went to
// stderr.
struct parse_result {
    int result;
    std::vector<std::string> left;  // argv[1..argc] after the parse
    std::string err;
};

// Runs fn on a command line built like the one main() gets. The arguments are copied because the
// parser takes writable char pointers, and "telk" fills the program name's place in argv[0]. fn
// defaults to the plain parser; the start-up tests pass parse_startup.
parse_result parse(std::vector<std::string> args, int (*fn)(int *, char **) = cmdline_parse)
{
    args.insert(args.begin(), "telk");
    std::vector<char *> argv;
    for (std::string &a : args) {
        // These pointers lead into args, which must not grow or change from here on.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    testing::internal::CaptureStderr();
    parse_result r;
    r.result = fn(&argc, argv.data());
    r.err = testing::internal::GetCapturedStderr();
    // The meaning of argc depends on the outcome. After success it counts the leftovers without
    // the program name: "a.d64 -sound" enters as 3 and comes back as 2. After a failure it is
    // unchanged and still counts argv[0], hence the minus one.
    int count = (r.result == 0) ? argc : argc - 1;
    for (int i = 1; i <= count; i++) {
        r.left.push_back(argv[static_cast<size_t>(i)]);
    }
    return r;
}

// The start-up parse does not hand back what is left; nothing is.
int parse_startup(int *argc, char **argv)
{
    // init_parse_command_line takes argc by value, so the caller's count would keep its old value.
    // Setting it to 0 on success makes parse() collect nothing; on failure it stays, as with
    // cmdline_parse.
    int result = init_parse_command_line(*argc, argv);
    if (result == 0) {
        *argc = 0;
    }
    return result;
}

// Gives each test an empty option registry, the settings above at their defaults and no remembered
// image names. Tests register the rows they need themselves.
class Cmdline : public testing::Test {
protected:
    void SetUp() override
    {
        log_reset_destination_for_tests();
        // The order matters: settings are registered after resources_init, and the defaults are
        // set once all of them are known. A failed ASSERT here skips the test body, but TearDown
        // still runs.
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(resources_register_int(ints), 0);
        ASSERT_EQ(resources_register_string(strings), 0);
        ASSERT_EQ(debug_register_settings(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        ASSERT_EQ(cmdline_init(), 0);
        init_cmdline_names_clear();
    }
    void TearDown() override
    {
        init_cmdline_names_clear();
        cmdline_shutdown();
        resources_shutdown();
        util_string_set(&logname, nullptr);
        // Reset here rather than in the test that sets it, so that an early exit from a failed
        // ASSERT cannot leak the mode into the next test.
        zund_mode = 0;
    }
};

} // namespace

TEST_F(Cmdline, PrefixesMatchInRegistrationOrder)
{
    // The cases pin down how a name is looked up. Rows are tried in registration order; an equal
    // name wins at once, unless two longer names that start with it came before. So "-sound" is
    // ambiguous after "-soundrate" and "-soundbufsize", but found when just one of them precedes
    // it. A shortened name is fine if it fits one row, and errors about its argument then give the
    // full name: "-soundr" is reported as "-soundrate".
    struct {
        const char *name;
        std::vector<cmdline_option_t> rows;
        std::vector<std::string> args;
        int result;
        const char *err;
    } cases[] = {
        {"exact name", {row_sound, row_rate, row_bufsize}, {"-sound"}, 0, ""},
        {"unique prefix", {row_sound, row_rate, row_bufsize}, {"-soundr", "22050"}, 0, ""},
        {"other unique prefix", {row_sound, row_rate, row_bufsize}, {"-soundb", "100"}, 0, ""},
        {"ambiguous prefix", {row_sound, row_rate, row_bufsize}, {"-so"}, -1, "Option '-so' is ambiguous.\n"},
        {"case matters", {row_sound, row_rate, row_bufsize}, {"-SOUND"}, -1, "Unknown option '-SOUND'.\n"},
        {"longer names first", {row_rate, row_bufsize, row_sound}, {"-sound"}, -1, "Option '-sound' is ambiguous.\n"},
        {"one longer name first", {row_rate, row_sound, row_bufsize}, {"-sound"}, 0, ""},
        {"sign is part of the name", {row_sound, row_nosound}, {"+sound"}, 0, ""},
        {"longer than any name", {row_sound}, {"-soundx"}, -1, "Unknown option '-soundx'.\n"},
        {"empty registry", {}, {"-sound"}, -1, "Unknown option '-sound'.\n"},
        {"minus alone", {row_sound}, {"-"}, -1, "Invalid option '-'.\n"},
        {"plus alone", {row_sound}, {"-sound", "+"}, -1, "Invalid option '+'.\n"},
        {"missing argument", {row_sound, row_rate}, {"-soundr"}, -1, "Option '-soundrate' requires a parameter.\n"},
        {"refused argument", {row_rate}, {"-soundrate", "0"}, -1,
         "Argument '0' not valid for option `-soundrate'.\n"},
        {"argument that is no number", {row_rate}, {"-soundrate", "abc"}, -1,
         "Argument 'abc' not valid for option `-soundrate'.\n"},
        {"number with trailing garbage", {row_rate}, {"-soundrate", "50x"}, -1,
         "Argument '50x' not valid for option `-soundrate'.\n"},
        {"empty number", {row_rate}, {"-soundrate", ""}, -1, "Argument '' not valid for option `-soundrate'.\n"},
        {"refused option", {row_refusing}, {"-refuse"}, -1, "Option '-refuse' not valid.\n"},
        {"unknown kind", {row_badtype}, {"-badtype"}, -1, "Invalid type for option '-badtype'.\n"},
    };
    for (auto &c : cases) {
        // Starts an empty registry for each case, because the result depends on exactly which rows
        // are present and in what order.
        ASSERT_EQ(cmdline_init(), 0);
        register_rows(c.rows);
        ASSERT_EQ(resources_set_defaults(), 0);
        parse_result r = parse(c.args);
        EXPECT_EQ(r.result, c.result) << c.name;
        // The whole text is compared, so the successful cases also prove that nothing is printed.
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST_F(Cmdline, OptionsSetTheirSettings)
{
    register_rows({row_sound, row_nosound, row_rate, row_bufsize, row_logfile});
    // "-soundr" and "-soundb" each fit one of the five rows. "-sound" is a prefix of two others,
    // but its own row is registered first and matches exactly.
    parse_result r = parse({"-sound", "-soundr", "22050", "-soundb", "77", "-logname", "-sound"});
    ASSERT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(sound, 1);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(bufsize, 77);
    EXPECT_STREQ(logname, "-sound");     // an argument may look like an option
    EXPECT_TRUE(r.left.empty());
    // A second parse on the same registry: settings keep their values between parses until an
    // option changes them.
    r = parse({"+sound"});
    EXPECT_EQ(sound, 0);
}

TEST_F(Cmdline, WhereTheOptionsEnd)
{
    register_rows({row_sound, row_rate});
    // Parsing stops at the first argument without a sign, and that argument is kept with
    // everything after it, even "-soundrate". An argument with a minus as its second character
    // also ends the options but is itself dropped, whatever follows: "--", "--whatever" and "+-"
    // behave alike.
    struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> left;
    } cases[] = {
        {"nothing", {}, {}},
        {"no options", {"a.d64", "-sound"}, {"a.d64", "-sound"}},
        {"first non-option", {"-sound", "a.d64", "-soundrate", "1"}, {"a.d64", "-soundrate", "1"}},
        {"two minus signs", {"-sound", "--", "-x"}, {"-x"}},
        {"two minus signs and more", {"--whatever", "-x", "y"}, {"-x", "y"}},
        {"plus and minus", {"+-", "-sound"}, {"-sound"}},
    };
    for (auto &c : cases) {
        parse_result r = parse(c.args);
        EXPECT_EQ(r.result, 0) << c.name << r.err;
        EXPECT_EQ(r.left, c.left) << c.name;
    }
    // A failed parse leaves argc and argv as they were.
    parse_result r = parse({"-sound", "-nope", "x"});
    EXPECT_EQ(r.result, -1);
    // argc is still 4 here, so parse() returns all three arguments, including the "-sound" that
    // had been handled before the error.
    EXPECT_EQ(r.left, (std::vector<std::string>{"-sound", "-nope", "x"}));
}

TEST_F(Cmdline, StartupOptionsAndLeftoverArguments)
{
    ASSERT_EQ(init_register_startup_options(), 0);
    // One leftover argument becomes the autostart name with mode 0. Any further one is an error,
    // yet the first has been stored by then, so the failing cases still expect a name. A name
    // given by "-autostart" or "-autoload" uses up that place: with "-autostart a.d64 b.d64" the
    // single leftover is already extra. "-autoload" sets mode 1, and a later "-autostart" replaces
    // both name and mode.
    struct {
        const char *name;
        std::vector<std::string> args;
        int result;
        const char *autostart;
        int mode;
        const char *err;
    } cases[] = {
        {"one leftover", {"a.d64"}, 0, "a.d64", 0, ""},
        {"two leftovers", {"a.d64", "b.d64"}, -1, "a.d64", 0, "Extra arguments on command-line:  b.d64\n"},
        {"three leftovers", {"a", "b", "c"}, -1, "a", 0, "Extra arguments on command-line:  b c\n"},
        {"option and leftover", {"-autostart", "a.d64", "b.d64"}, -1, "a.d64", 0,
         "Extra arguments on command-line:  b.d64\n"},
        {"later option wins", {"-autoload", "a.d64", "-autostart", "b.d64"}, 0, "b.d64", 0, ""},
        {"load only", {"-autoload", "a.d64"}, 0, "a.d64", 1, ""},
        {"after two minus signs", {"-8", "a.d64", "--", "-x"}, 0, "-x", 0, ""},
        {"parse error", {"-nope"}, -1, nullptr, 0,
         "Unknown option '-nope'.\nError parsing command-line options, bailing out. For help use '-help'\n"},
    };
    for (auto &c : cases) {
        // Names stay stored between parses; without this the "parse error" case would see the name
        // of the case before it instead of null.
        init_cmdline_names_clear();
        parse_result r = parse(c.args, parse_startup);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.autostart) {
            EXPECT_STREQ(init_autostart_name(), c.autostart) << c.name;
        } else {
            EXPECT_EQ(init_autostart_name(), nullptr) << c.name;
        }
        EXPECT_EQ(init_autostart_mode(), c.mode) << c.name;
    }
}

TEST_F(Cmdline, StartupOptionsNameImagesAndSettings)
{
    ASSERT_EQ(init_register_startup_options(), 0);
    // Moves Sound off its default so that the effect of "-default" can be seen.
    ASSERT_EQ(resources_set_int("Sound", 1), 0);
    // "-1" is also the beginning of "-10" and "-11". It is not ambiguous because its row is
    // registered before theirs and matches exactly. Unit 11 is named twice to show that the last
    // name counts, and "-core" stands before "-default" so that the core dump setting must fall
    // back to 0.
    parse_result r = parse({"-1", "t.tap", "-8", "a", "-9", "b", "-10", "c", "-11", "d", "-11", "e",
                            "-config", "x.rc", "-core", "-default"},
                           parse_startup);
    ASSERT_EQ(r.result, 0) << r.err;
    EXPECT_STREQ(init_tape_name(), "t.tap");
    EXPECT_STREQ(init_disk_name(8), "a");
    EXPECT_STREQ(init_disk_name(9), "b");
    EXPECT_STREQ(init_disk_name(10), "c");
    EXPECT_STREQ(init_disk_name(11), "e");
    EXPECT_EQ(init_autostart_name(), nullptr);
    EXPECT_EQ(sound, 0);                       // "-default" came last
    // Starts at a value the setting is not expected to have, so a lookup that stored nothing would
    // not pass for 0.
    int core = -1;
    EXPECT_EQ(resources_get_int("DoCoreDump", &core), 0);
    EXPECT_EQ(core, 0);
    r = parse({"-core"}, parse_startup);
    resources_get_int("DoCoreDump", &core);
    EXPECT_EQ(core, 1);
    r = parse({"+core"}, parse_startup);
    resources_get_int("DoCoreDump", &core);
    EXPECT_EQ(core, 0);

    // The images the stand-in storage cannot attach are reported, and every
    // name is forgotten afterwards.
    testing::internal::CaptureStdout();
    // Uses the names stored by the first parse above; the two short parses in between did not
    // touch them.
    init_attach_command_line_images();
    std::string out = testing::internal::GetCapturedStdout();
    // Searches for single messages instead of comparing the whole output, which also holds lines
    // for the other units.
    EXPECT_NE(out.find("Cannot attach disk image `a' to unit 8.\n"), std::string::npos);
    EXPECT_NE(out.find("Cannot attach disk image `e' to unit 11.\n"), std::string::npos);
    EXPECT_NE(out.find("Cannot attach tape image `t.tap'.\n"), std::string::npos);
    EXPECT_EQ(init_tape_name(), nullptr);
    EXPECT_EQ(init_disk_name(8), nullptr);
}

TEST_F(Cmdline, TunePlayerModeHasOnlyTheFirstTable)
{
    // Must be set before the options are registered, since the mode decides which tables go in.
    // "-8" is then unknown, while "-core" from the first table still works.
    zund_mode = 1;
    ASSERT_EQ(init_register_startup_options(), 0);
    parse_result r = parse({"-8", "a.d64"}, parse_startup);
    EXPECT_EQ(r.result, -1);
    // rfind with position 0 tests for a beginning: the start-up parse adds its own line about
    // bailing out after this one.
    EXPECT_EQ(r.err.rfind("Unknown option '-8'.\n", 0), 0u);
    r = parse({"-core", "tune.sid"}, parse_startup);
    EXPECT_EQ(r.result, 0);
    EXPECT_STREQ(init_autostart_name(), "tune.sid");
    testing::internal::CaptureStdout();
    EXPECT_EQ(init_check_psid_file(), -1);     // no tune loader yet: nothing is a tune
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "`tune.sid' is not a valid PSID file.\n");
    // Called here for its side effect of forgetting the names, so that the next check runs with no
    // tune named.
    init_attach_command_line_images();
    EXPECT_EQ(init_autostart_name(), nullptr);
    EXPECT_EQ(init_check_psid_file(), 0);      // no tune named: nothing to load
}

TEST_F(Cmdline, HelpListsEveryRowInTheFixedLayout)
{
    ASSERT_EQ(init_register_startup_options(), 0);
    // Two rows added after the start-up tables, to show that help follows registration order. The
    // second one needs an argument but has no text for it, and must be listed by its bare name
    // without a trailing space.
    const cmdline_option_t later[] = {
        {"-later", SET_RESOURCE, 1, nullptr, nullptr, "Sound", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
         "<n>", "Registered after the start-up tables"},
        {"-noparam", SET_RESOURCE, 1, nullptr, nullptr, "Sound", 0, USE_PARAM_ID, USE_DESCRIPTION_STRING,
         IDCLS_UNUSED, 0, nullptr, "No parameter text"},
        CMDLINE_LIST_END
    };
    ASSERT_EQ(cmdline_register_options(later), 0);
    testing::internal::CaptureStdout();
    // Each option takes two lines: the name with its parameter text, if there is one, then a tab
    // and the description. The comparison is exact, so a new or reworded start-up option has to be
    // entered below as well.
    cmdline_show_help(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nAvailable command-line options:\n\n"
              "-help\n\tShow a list of the available options and exit normally\n"
              "-?\n\tShow a list of the available options and exit normally\n"
              "-h\n\tShow a list of the available options and exit normally\n"
              "-console\n\tConsole mode (for music playback)\n"
              "-core\n\tAllow production of core dumps\n"
              "+core\n\tDo not produce core dumps\n"
              "-default\n\tRestore default (factory) settings\n"
              "-config <filename>\n\tSpecify config file\n"
              "-autostart <name>\n\tAttach and autostart tape/disk image <name>\n"
              "-autoload <name>\n\tAttach and autoload tape/disk image <name>\n"
              "-1 <name>\n\tAttach <name> as a tape image\n"
              "-8 <name>\n\tAttach <name> as a disk image in drive #8\n"
              "-9 <name>\n\tAttach <name> as a disk image in drive #9\n"
              "-10 <name>\n\tAttach <name> as a disk image in drive #10\n"
              "-11 <name>\n\tAttach <name> as a disk image in drive #11\n"
              "-later <n>\n\tRegistered after the start-up tables\n"
              "-noparam\n\tNo parameter text\n"
              "\n");
}

TEST_F(Cmdline, HelpOptionExitsNormally)
{
    ASSERT_EQ(init_register_startup_options(), 0);
    // "-h" begins "-help" too, but just that one longer name comes before its own row, so the
    // exact match still wins. "-he" shows that a shortened form works here as well.
    for (const char *name : {"-help", "-h", "-?", "-he"}) {
        char prog[] = "telk";
        std::string arg = name;
        char *argv[] = {prog, arg.data(), nullptr};
        // The option ends the process, so the call runs in a child process and parse(), which
        // needs a return, cannot be used. Capturing stdout inside the child keeps the listing out
        // of the test output. The empty pattern accepts any stderr text; the exit code 0 is what
        // counts.
        EXPECT_EXIT(
            {
                testing::internal::CaptureStdout();
                init_parse_command_line(2, argv);
            },
            testing::ExitedWithCode(0), "")
            << name;
    }
}

TEST_F(Cmdline, RegistryGrowsAndKeepsDuplicates)
{
    std::vector<std::string> names;
    for (int i = 0; i < 250; i++) {
        // The closing "x" keeps one name from being the beginning of another, as "-opt1" would be
        // of "-opt10" and "-opt100".
        names.push_back("-opt" + std::to_string(i) + "x");
    }
    // Filled in a second loop, because the rows point into names: adding more names could move the
    // strings and leave the pointers dangling.
    std::vector<cmdline_option_t> rows;
    for (const std::string &n : names) {
        rows.push_back(ROW(n.c_str(), 0, "Sound", 1));
    }
    register_rows(rows);
    register_rows({row_sound, row_sound});
    // 250 numbered rows plus the two equal ones; duplicates are counted, not merged.
    EXPECT_EQ(cmdline_get_num_options(), 252);
    // The last numbered row is looked up to show that it survived the growth of the registry.
    parse_result r = parse({"-opt249x"});
    EXPECT_EQ(r.result, 0);
    r = parse({"-sound"});          // two equal rows: the first equal one wins
    EXPECT_EQ(r.result, 0) << r.err;
    const cmdline_option_t empty[] = {CMDLINE_LIST_END};
    // A list with nothing but the end marker is valid and adds no row, so the count below is still
    // 252.
    register_rows({});
    EXPECT_EQ(cmdline_register_options(empty), 0);
    EXPECT_EQ(cmdline_get_num_options(), 252);
}

TEST(ProgramName, EscapesAreDecodedAfterConversion)
{
    // The text is turned into PETSCII first, and then "$" with two hex digits becomes one byte.
    // The order shows in "$41", which gives 0x41; decoded first, it would be taken for 'A' and end
    // up as 0xc1. An incomplete escape is kept as text, and reading goes on right after its "$":
    // "$$41" gives "$A". The "1" after \xc3 is a separate literal because a hex escape would
    // otherwise swallow it.
    struct {
        const char *text;
        std::string bytes;
    } cases[] = {
        {"hello", "\x48\x45\x4c\x4c\x4f"},
        {"$41bc", "\x41\x42\x43"},
        {"$c1", "\xc1"},
        {"$C1", "$\xc3" "1"},       // the capital letter is no longer a hex digit
        {"$ff", "\xff"},
        {"$", "$"},
        {"a$", "A$"},
        {"$4", "$4"},
        {"$4x", "$4X"},             // one digit and a non-digit: all kept
        {"$zz", "$ZZ"},
        {"$$41", "$A"},
        {"$414", "A4"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char *out = init_decode_program_name(c.text);
        EXPECT_EQ(std::string(out), c.bytes) << c.text;
        // The decoded name is a new string that the caller has to free.
        lib_free(out);
    }
}

TEST(ProgramName, AutostartNameSplitsAtTheLastColonOfAnExistingImage)
{
    const test_support::temp_dir tmp("split");
    ASSERT_TRUE(tmp.made());
    const std::string dir = tmp.path();
    std::string game = dir + "/game.d64";
    std::string odd = dir + "/odd:name";
    // One byte is enough, as the split depends on whether the file exists and not on what it
    // holds.
    ASSERT_EQ(save_file(game.c_str(), "x", 1), 0);
    ASSERT_EQ(save_file(odd.c_str(), "x", 1), 0);
    // The last colon splits the name if the part before it is an existing file. "odd:name:prg" is
    // therefore cut after "odd:name", while "game.d64:a:b" stays whole because no file
    // "game.d64:a" exists. An empty program after the colon gives an empty string, and no split
    // gives null; callers can tell the two apart. The program comes back converted to PETSCII, the
    // image name as it was.
    struct {
        std::string name;
        std::string image;
        const char *program;
    } cases[] = {
        {game + ":hello", game, "\x48\x45\x4c\x4c\x4f"},
        {game + ":", game, ""},
        {game, game, nullptr},
        {dir + "/missing.d64:hello", dir + "/missing.d64:hello", nullptr},
        {odd + ":prg", odd, "\x50\x52\x47"},
        {game + ":a:b", game + ":a:b", nullptr},
    };
    for (const auto &c : cases) {
        char *image = nullptr;
        char *program = nullptr;
        init_split_autostart_name(c.name.c_str(), &image, &program);
        EXPECT_EQ(std::string(image), c.image) << c.name;
        if (c.program) {
            ASSERT_NE(program, nullptr) << c.name;
            EXPECT_EQ(std::string(program), c.program) << c.name;
        } else {
            EXPECT_EQ(program, nullptr) << c.name;
        }
        // Both results belong to the caller, so they are freed for each case.
        lib_free(image);
        lib_free(program);
    }
}
