// Settings registry: registration, lookup ignoring case, typed set and get,
// toggling, reapplying and the factory-value pass.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"

namespace {

// A component of our own: two integers, one string, one refusing setter.
int value_a;
int value_b;
// Owned by this component: set_text replaces the copy and TearDown frees the last one.
char *text_s;
int refuse_below_zero;
std::vector<std::string> calls;     // setter calls in order, "name=value"

// One setter serves two settings; the param text from the table row picks the variable and labels
// the call in the log.
int set_int(int v, void *param)
{
    calls.push_back(std::string(static_cast<const char *>(param)) + "=" + std::to_string(v));
    if (strcmp(static_cast<const char *>(param), "A") == 0) {
        value_a = v;
    } else {
        value_b = v;
    }
    return 0;
}

// The unusual code -5 lets a test tell this setter's refusal from the registry's own -1. A refused
// value leaves the variable untouched.
int set_refusing(int v, void *)
{
    if (v < 0) {
        return -5;
    }
    refuse_below_zero = v;
    return 0;
}

int set_text(const char *v, void *)
{
    // A std::string must not be built from a null pointer, so null is logged as a word.
    calls.push_back(std::string("S=") + (v ? v : "(null)"));
    // Frees the old copy before it reads the new value, as a careless
    // component might: reapply must hand over a copy.
    lib_free(text_s);
    text_s = v ? lib_strdup(v) : nullptr;
    return 0;
}

// A row ties a name and factory value to the variable's address, the setter and its param. The
// cast only makes the literal fit a void pointer; set_int reads it and never writes to it. The end
// row closes the list.
const resource_int_t ints[] = {
    {"ValueA", 3, RES_EVENT_NO, 0, &value_a, set_int, const_cast<char *>("A")},
    {"ValueB", 7, RES_EVENT_SAME, 1, &value_b, set_int, const_cast<char *>("B")},
    {"Refusing", 1, RES_EVENT_STRICT, 0, &refuse_below_zero, set_refusing, nullptr},
    RESOURCE_INT_LIST_END
};

// The row holds the address of the pointer, not the text, because set_text puts a new copy there
// on each call.
const resource_string_t strings[] = {
    {"TextS", "factory", RES_EVENT_NO, nullptr, &text_s, set_text, nullptr},
    RESOURCE_STRING_LIST_END
};

// Takes a plain function pointer, so only lambdas without captures fit; those passed in declare
// their own variables.
std::string captured_stdout_of(void (*fn)())
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Gives each test a fresh registry in a known state: ValueA 3, ValueB 7, Refusing 1 and TextS
// "factory".
class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        log_reset_destination_for_tests();
        calls.clear();
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(resources_register_int(ints), 0);
        ASSERT_EQ(resources_register_string(strings), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        // The factory pass has just logged its own setter calls; emptying the list leaves a test
        // with only the calls it causes.
        calls.clear();
    }
    void TearDown() override
    {
        resources_shutdown();
        lib_free(text_s);
        // The next SetUp runs set_text, which frees whatever text_s holds. A stale pointer here
        // would be freed twice.
        text_s = nullptr;
    }
};

} // namespace

TEST_F(Registry, FactoryPassRunsEverySetterInRegistrationOrder)
{
    // Zeroed first, so that a 3 afterwards can only come from the setter.
    value_a = value_b = 0;
    EXPECT_EQ(resources_set_defaults(), 0);
    // Refusing is set between B and S but does not log, so it is absent here. The integers come
    // first because their table was registered first.
    EXPECT_EQ(calls, (std::vector<std::string>{"A=3", "B=7", "S=factory"}));
    EXPECT_EQ(value_a, 3);
    EXPECT_STREQ(text_s, "factory");
}

TEST_F(Registry, NamesAreFoundIgnoringCase)
{
    int v = 0;
    EXPECT_EQ(resources_get_int("valuea", &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(resources_get_int("VALUEB", &v), 0);
    EXPECT_EQ(v, 7);
    const char *s = nullptr;
    EXPECT_EQ(resources_get_string("texts", &s), 0);
    EXPECT_EQ(s, text_s);       // the component's text, not a copy
    EXPECT_EQ(resources_get_type("tExTs"), RES_STRING);
    EXPECT_EQ(resources_get_type("valueA"), RES_INTEGER);
    EXPECT_EQ(resources_get_type("NoSuch"), -1);
}

TEST_F(Registry, SetFromTextTakesOnlyWholeDecimalNumbers)
{
    struct {
        const char *text;
        int result;
        int expected;       // the value afterwards (12345: the setter never ran)
    } cases[] = {
        {"42", 0, 42}, {"  -7", 0, -7}, {"+3", 0, 3}, {"\t42", 0, 42}, {"5 ", 0, 5}, {"0", 0, 0},
        {"2147483647", 0, INT_MAX}, {"-2147483648", 0, INT_MIN},
        // Typing errors are refused, not read as some other number.
        {"12abc", -1, 12345}, {"abc", -1, 12345}, {"", -1, 12345}, {"   ", -1, 12345}, {"- 5", -1, 12345},
        {"+", -1, 12345}, {"1 2", -1, 12345}, {"0x10", -1, 12345}, {"2147483648", -1, 12345},
        {"-2147483649", -1, 12345}, {"99999999999999999999", -1, 12345},
    };
    for (const auto &c : cases) {
        // Set again for every row, so a value left by the row before cannot pass for a result.
        value_a = 12345;
        EXPECT_EQ(resources_set_from_text("ValueA", c.text), c.result) << c.text;
        EXPECT_EQ(value_a, c.expected) << c.text;
    }
    // The number check belongs to integer settings; a text setting takes the same characters as
    // they are.
    EXPECT_EQ(resources_set_from_text("TextS", "12abc"), 0);
    EXPECT_STREQ(text_s, "12abc");
}

TEST_F(Registry, ToggleFlipsBooleansAndClearsOtherValues)
{
    struct {
        int before;
        int after;
    } cases[] = {{0, 1}, {1, 0}, {5, 0}, {-1, 0}};
    for (const auto &c : cases) {
        value_a = c.before;
        // Neither possible result, so the comparison fails if the call does not write the new
        // value.
        int reported = -99;
        EXPECT_EQ(resources_toggle("ValueA", &reported), 0);
        EXPECT_EQ(reported, c.after);
        EXPECT_EQ(value_a, c.after);
    }
    // The new value need not be asked for: null is accepted.
    EXPECT_EQ(resources_toggle("ValueA", nullptr), 0);
    EXPECT_EQ(resources_toggle("TextS", nullptr), -1);
}

TEST_F(Registry, RefusalsPassThroughUnchanged)
{
    // Three ways of setting the value follow, and each must hand back the setter's own code
    // instead of turning it into -1.
    EXPECT_EQ(resources_set_int("Refusing", -1), -5);
    EXPECT_EQ(refuse_below_zero, 1);
    EXPECT_EQ(resources_set_from_text("Refusing", "-3"), -5);
    EXPECT_EQ(resources_set_value("Refusing", -2), -5);
    EXPECT_EQ(refuse_below_zero, 1);
    EXPECT_EQ(resources_set_int("Refusing", 9), 0);
    EXPECT_EQ(refuse_below_zero, 9);
}

TEST_F(Registry, SetValueGoesToTheSettersOwnType)
{
    // The value travels as one integer wide enough for a pointer. The registered type decides
    // whether it is the number itself or the address of a text, so a caller must know the type of
    // the setting it names.
    EXPECT_EQ(resources_set_value("ValueB", 42), 0);
    EXPECT_EQ(value_b, 42);
    EXPECT_EQ(resources_set_value("TextS", reinterpret_cast<intptr_t>("word")), 0);
    EXPECT_STREQ(text_s, "word");
    int i = 0;
    const char *s = nullptr;
    // The target is untyped here, so the caller's variable has to match the setting: an int for
    // ValueB, a const char pointer for TextS.
    EXPECT_EQ(resources_get_value("ValueB", &i), 0);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(resources_get_value("TextS", &s), 0);
    EXPECT_STREQ(s, "word");
    // The factory value stays available after the setting was changed: 7, while the current value
    // is 42.
    EXPECT_EQ(resources_get_default_value("ValueB", &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(resources_get_default_value("TextS", &s), 0);
    EXPECT_STREQ(s, "factory");
}

TEST_F(Registry, WrongTypeAndUnknownNamesAreReportedAsTheyShould)
{
    // Setting across types is refused silently; reading across types warns.
    std::string out = captured_stdout_of([] {
        EXPECT_EQ(resources_set_int("TextS", 1), -1);
        EXPECT_EQ(resources_set_string("ValueA", "1"), -1);
    });
    EXPECT_EQ(out, "");
    out = captured_stdout_of([] {
        int v;
        const char *s;
        EXPECT_EQ(resources_get_int("TextS", &v), -1);
        EXPECT_EQ(resources_get_string("ValueA", &s), -1);
    });
    EXPECT_EQ(out, "Unknown resource type for `TextS'\nUnknown resource type for `ValueA'\n");
    out = captured_stdout_of([] {
        int v;
        EXPECT_EQ(resources_set_int("Nope", 1), -1);
        EXPECT_EQ(resources_set_from_text("Nope", "1"), -1);
        EXPECT_EQ(resources_get_int("Nope", &v), -1);
        EXPECT_EQ(resources_get_default_value("Nope", &v), -1);
        EXPECT_EQ(resources_toggle("Nope", nullptr), -1);
    });
    // Five calls give five lines in call order. The two ways of setting share one wording, and
    // reading a current or a factory value shares another.
    EXPECT_EQ(out,
              "Trying to assign value to unknown resource `Nope'.\n"
              "Trying to assign value to unknown resource `Nope'.\n"
              "Trying to read value from unknown resource `Nope'.\n"
              "Trying to read value from unknown resource `Nope'.\n"
              "Trying to toggle boolean value of unknown resource `Nope'.\n");
}

TEST_F(Registry, LineBreaksInTextsAreRefused)
{
    // A value with CR or LF could not be saved as one line of the settings
    // file and would inject further settings.
    const char *bad[] = {"a\nValueA=9", "a\rb", "\n"};
    // Each way of setting a text has to refuse the break, since any of them could bring it in.
    for (const char *v : bad) {
        EXPECT_EQ(resources_set_string("TextS", v), -1);
        EXPECT_EQ(resources_set_from_text("TextS", v), -1);
        EXPECT_EQ(resources_set_value("TextS", reinterpret_cast<intptr_t>(v)), -1);
    }
    EXPECT_STREQ(text_s, "factory");
    // An empty list shows that the text was refused before the setter ran, not by it.
    EXPECT_TRUE(calls.empty());
}

TEST_F(Registry, ReapplyRunsTheSetterAgainWithTheCurrentValue)
{
    // Written directly, past the setter. Reapply reads the variable through its registered
    // address, so it passes on 11 and not the factory 3.
    value_a = 11;
    EXPECT_EQ(resources_reapply("ValueA"), 0);
    EXPECT_EQ(resources_reapply("TextS"), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"A=11", "S=factory"}));
    EXPECT_STREQ(text_s, "factory");
}

TEST_F(Registry, FormattedNames)
{
    // The value stands between the format and its arguments: "Value%c" with 'B' names ValueB.
    EXPECT_EQ(resources_set_int_fmt("Value%c", 21, 'B'), 0);
    int v = 0;
    // The finished name "valueb" is looked up ignoring case like any other.
    EXPECT_EQ(resources_get_int_fmt("value%s", &v, "b"), 0);
    EXPECT_EQ(v, 21);
    EXPECT_EQ(resources_set_string_fmt("Text%s", "fmt", "S"), 0);
    const char *s = nullptr;
    EXPECT_EQ(resources_get_string_fmt("%sS", &s, "Text"), 0);
    EXPECT_STREQ(s, "fmt");
}

namespace {

int many_values[150];

// The param is the array index itself stored in a pointer, not an address, and is turned back
// through intptr_t.
int set_many(int v, void *param)
{
    many_values[reinterpret_cast<intptr_t>(param)] = v;
    return 0;
}

} // namespace

TEST(RegistryGrowth, ManySettingsAndHostileNamesAreFound)
{
    ASSERT_EQ(resources_init("C64"), 0);
    std::vector<std::string> names;
    std::vector<resource_int_t> table;
    for (int i = 0; i < 150; i++) {
        names.push_back("SettingNumber" + std::to_string(i));
    }
    // Where char is signed these bytes are negative, so a table index computed from plain char
    // could fall below zero.
    names[149] = "\x80\xff\xc3\xa9High";   // bytes above 0x7F, as a file may hold
    // A second loop, because the rows keep pointers into the names. While the vector still grows
    // its strings may move, and short ones carry their text with them.
    for (int i = 0; i < 150; i++) {
        table.push_back({names[static_cast<size_t>(i)].c_str(), i * 2, 0, 0, &many_values[i], set_many,
                         reinterpret_cast<void *>(static_cast<intptr_t>(i))});
    }
    // Only a pointer is passed to the registration, so the end row is what stops the reading.
    table.push_back(RESOURCE_INT_LIST_END);
    ASSERT_EQ(resources_register_int(table.data()), 0);
    ASSERT_EQ(resources_set_defaults(), 0);
    for (int i = 0; i < 150; i++) {
        std::string mixed = names[static_cast<size_t>(i)];
        // Flips the case of every second character; ASCII upper and lower case are 32 apart.
        // SettingNumber7 becomes seTtInGNUmBeR7, while digits and bytes above 0x7F stay as they
        // are.
        for (size_t k = 0; k < mixed.size(); k += 2) {
            if (mixed[k] >= 'a' && mixed[k] <= 'z') {
                mixed[k] = static_cast<char>(mixed[k] - 32);
            } else if (mixed[k] >= 'A' && mixed[k] <= 'Z') {
                mixed[k] = static_cast<char>(mixed[k] + 32);
            }
        }
        // No factory value in the table is negative, so -1 cannot pass for a value that was read.
        int v = -1;
        EXPECT_EQ(resources_get_int(mixed.c_str(), &v), 0) << mixed;
        EXPECT_EQ(v, i * 2);
    }
    // Unknown names made of every byte value do not reach outside the table.
    testing::internal::CaptureStdout();
    // Starts at 1, because a zero byte would end the name at its first character.
    for (int c = 1; c < 256; c++) {
        std::string name(40, static_cast<char>(c));
        EXPECT_EQ(resources_get_type(name.c_str()), -1);
    }
    // Ends the capture and drops the text; only the return values matter here.
    testing::internal::GetCapturedStdout();
    resources_shutdown();
}

TEST(RegistryGrowth, LaterDuplicateIsFoundFirstAndBothGetFactoryValues)
{
    // Static variables can be used in a lambda without a capture, and only a lambda without
    // captures converts to the setter's function pointer.
    static int first, second;
    static int order;
    // Packs two facts into one number: the tens give the value received, the last digit the
    // position of the call.
    auto set_first = [](int v, void *) { first = v * 10 + ++order; return 0; };
    auto set_second = [](int v, void *) { second = v * 10 + ++order; return 0; };
    const resource_int_t one[] = {{"Dup", 1, 0, 0, &first, set_first, nullptr}, RESOURCE_INT_LIST_END};
    const resource_int_t two[] = {{"DUP", 2, 0, 0, &second, set_second, nullptr}, RESOURCE_INT_LIST_END};
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(resources_register_int(one), 0);
    ASSERT_EQ(resources_register_int(two), 0);
    order = 0;
    ASSERT_EQ(resources_set_defaults(), 0);
    // Value 1 in the first call gives 11; value 2 in the second gives 22, so both rows were served
    // in registration order.
    EXPECT_EQ(first, 11);
    EXPECT_EQ(second, 22);
    EXPECT_EQ(resources_set_int("dup", 5), 0);
    // Value 5 in the third call gives 5 * 10 + 3 = 53. The earlier row is hidden from lookups by
    // name and keeps its 11.
    EXPECT_EQ(second, 53);
    EXPECT_EQ(first, 11);
    resources_shutdown();
}

TEST(RegistryGrowth, FactoryPassStopsAtTheFirstRefusal)
{
    static int a, b, c;
    // Here the param is the address of the variable to fill, so one setter serves several rows.
    auto take = [](int v, void *p) { *static_cast<int *>(p) = v; return 0; };
    auto refuse = [](int, void *) { return -1; };
    const resource_int_t table[] = {
        {"First", 1, 0, 0, &a, take, &a},
        {"Refuser", 2, 0, 0, &b, refuse, nullptr},
        {"Third", 3, 0, 0, &c, take, &c},
        RESOURCE_INT_LIST_END
    };
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(resources_register_int(table), 0);
    // The 9 marks a variable that no setter has touched.
    a = b = c = 9;
    EXPECT_EQ(resources_set_defaults(), -1);
    // The pass does not roll back: the row before the refusal keeps its factory value, and the row
    // after it is never reached.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 9);
    resources_shutdown();
}

TEST(RegistryGrowth, InconsistentRowsStopRegistration)
{
    static int a;
    static char *s;
    auto take = [](int v, void *) { a = v; return 0; };
    auto take_s = [](const char *v, void *) { util_string_set(&s, v); return 0; };
    // The faulty row stands in the middle to show how far a table gets: Good stays registered
    // although the call returns -1, and After is never added.
    const resource_int_t no_setter[] = {
        {"Good", 1, 0, 0, &a, take, nullptr},
        {"NoSetter", 1, 0, 0, &a, nullptr, nullptr},
        {"After", 1, 0, 0, &a, take, nullptr},
        RESOURCE_INT_LIST_END
    };
    const resource_int_t no_variable[] = {{"NoVariable", 1, 0, 0, nullptr, take, nullptr}, RESOURCE_INT_LIST_END};
    // A text setting needs a factory text; null makes the row inconsistent.
    const resource_string_t no_factory[] = {{"NoFactory", nullptr, 0, nullptr, &s, take_s, nullptr},
                                            RESOURCE_STRING_LIST_END};
    ASSERT_EQ(resources_init("C64"), 0);
    // These messages are expected on standard error, whereas the lookup warnings elsewhere go to
    // standard output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(resources_register_int(no_setter), -1);
    EXPECT_EQ(resources_register_int(no_variable), -1);
    EXPECT_EQ(resources_register_string(no_factory), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Inconsistent resource declaration 'NoSetter'.\n"
              "Inconsistent resource declaration 'NoVariable'.\n"
              "Inconsistent resource declaration 'NoFactory'.\n");
    EXPECT_EQ(resources_get_type("Good"), RES_INTEGER);
    EXPECT_EQ(resources_get_type("After"), -1);
    EXPECT_EQ(resources_get_type("NoVariable"), -1);
    resources_shutdown();
    lib_free(s);
}

TEST(RegistryGrowth, ConfigFileNameOutlivesTheRegistryUntilShutdown)
{
    // Set before resources_init on purpose: starting the registry must keep the name, and shutting
    // it down resets it to null.
    resources_set_config_file_name("my.rc");
    ASSERT_EQ(resources_init("C64"), 0);
    EXPECT_STREQ(resources_get_config_file_name(), "my.rc");
    resources_shutdown();
    EXPECT_EQ(resources_get_config_file_name(), nullptr);
}
