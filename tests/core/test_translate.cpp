// Message texts by id, with and without an installed catalogue.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <libintl.h>
#include <map>
#include <string>
#include <sys/stat.h>

#include "core/log.h"
#include "core/translate.h"
#include "support/temp_dir.h"

namespace {

// A missing text becomes a visible word, because building a std::string from a null pointer is
// undefined. A wrong id then shows up as an ordinary mismatch.
std::string text_of(int id)
{
    const char *t = translate_text(id);
    return t ? t : "(null)";
}

// Appends the value lowest byte first, whatever the host's own byte order: 0x950412de goes out as
// de 12 04 95.
void put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        out += static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

// Writes a message catalogue file (the host's binary .mo form, without a
// hash table) that translates each key of the map into its value.
void write_catalogue(const std::string &name, std::map<std::string, std::string> texts)
{
    // The map is a copy, so this extra entry stays out of the caller's map. It must be added
    // before n is taken, since n counts it.
    texts[""] = "Content-Type: text/plain; charset=UTF-8\n";   // the header entry
    uint32_t n = static_cast<uint32_t>(texts.size());
    // The head is seven 32-bit words, 28 bytes, and each table row is a length and an offset, 8
    // bytes. With two entries the tables start at 28 and 44 and the strings at 60.
    uint32_t orig_table = 28;
    uint32_t trans_table = orig_table + 8 * n;
    uint32_t data = trans_table + 8 * n;
    std::string head, orig, trans, strings;
    put32(head, 0x950412de);
    put32(head, 0);
    put32(head, n);
    put32(head, orig_table);
    put32(head, trans_table);
    put32(head, 0);
    put32(head, data);
    for (const auto &kv : texts) {      // std::map keeps the keys sorted
        // The length leaves out the closing NUL that is stored with the string. The offset is
        // taken before the append, so it points at the string's first byte.
        put32(orig, static_cast<uint32_t>(kv.first.size()));
        put32(orig, data + static_cast<uint32_t>(strings.size()));
        strings += kv.first + '\0';
    }
    // The same map order as above makes row i of this table the translation of row i of the first.
    for (const auto &kv : texts) {
        put32(trans, static_cast<uint32_t>(kv.second.size()));
        put32(trans, data + static_cast<uint32_t>(strings.size()));
        strings += kv.second + '\0';
    }
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The parts must be joined in this order, as the offsets above were computed for it.
    std::string all = head + orig + trans + strings;
    ASSERT_EQ(fwrite(all.data(), 1, all.size(), f), all.size());
    fclose(f);
}

class Translate : public testing::Test {
protected:
    void SetUp() override { log_reset_destination_for_tests(); }
};

} // namespace

TEST_F(Translate, FixedRowsGiveTheirEnglishTexts)
{
    struct {
        int id;
        const char *text;
    } cases[] = {
        {0x10002, "Cannot load snapshot file."},
        {0x1011A, "Resource %s blocked by %s."},
        {0x10142, "I/O read collision at %X from "},
        {0x1014C, " and "},
        {0x10156, ".\nAll the named devices will be detached."},
        {0x10228, "<name>"},
        {0x10E80, "Show a list of the available options and exit normally"},
        {0x11254, "Command `%s' unknown.\n"},
        {0x1127C, "Available commands are:"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(c.id), c.text) << std::hex << c.id;
    }
}

TEST_F(Translate, SpecialAndMissingIds)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(translate_text(IDCLS_UNUSED), nullptr);
    for (int id : {0x10003, 0x10004, 0x1179A + 10, -1, 0x7fffffff}) {
        EXPECT_EQ(translate_text(id), nullptr) << std::hex << id;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    // Asked for twice, to show that the error is logged on each request and not just on the first.
    EXPECT_STREQ(translate_text(0), "ID 0 translate error");
    EXPECT_STREQ(translate_text(0), "ID 0 translate error");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TRANSLATE ERROR: ID 0 was requested.\nTRANSLATE ERROR: ID 0 was requested.\n");
}

TEST_F(Translate, InstalledCatalogueReplacesTheEnglishText)
{
    const test_support::temp_dir tmp("locale");
    ASSERT_TRUE(tmp.made());
    const std::string base = tmp.path();
    // gettext looks in base/locale/LC_MESSAGES/domain.mo. The directories are made one by one
    // because mkdir creates no parents.
    std::string dir = base + "/C.utf8/LC_MESSAGES";
    ASSERT_EQ(mkdir((base + "/C.utf8").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write_catalogue(dir + "/" TRANSLATE_DOMAIN ".mo", {{"Resource %s blocked by %s.", "Ressource %s belegt von %s."}});
    if (setlocale(LC_ALL, "C.utf8") == nullptr) {
        GTEST_SKIP() << "no C.utf8 locale on this host";
    }
    bindtextdomain(TRANSLATE_DOMAIN, base.c_str());

    EXPECT_EQ(text_of(0x1011A), "Ressource %s belegt von %s.");
    EXPECT_EQ(text_of(0x10002), "Cannot load snapshot file.");     // no translation: English
    // Id 0 writes its error line to stdout; capturing it keeps it out of the test's output.
    testing::internal::CaptureStdout();
    EXPECT_STREQ(translate_text(0), "ID 0 translate error");       // never looked up
    testing::internal::GetCapturedStdout();

    // Binding and locale belong to the whole process, so they are put back for the tests that
    // follow.
    bindtextdomain(TRANSLATE_DOMAIN, "/usr/local/share/locale");
    setlocale(LC_ALL, "C");
}
