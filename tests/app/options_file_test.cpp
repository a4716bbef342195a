/*
 * Tests the text form of the conversion options, the "noguide" options file built on it, and the
 * guide page table. FormatOptionLines writes one line of space-separated numbers followed by a
 * folder line, and ParseOptionLines reads them back with the dialogs' clamps, returns how many
 * numbers it took, and reads the folder from where the scan stopped. The fixture gives each test
 * its own temporary folder and clears gOptionsFile, whose open flag and path are set by a
 * successful load or write. SaveOptionsIfNoguide is expected to write nothing when no file is
 * recorded as open.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/guide_pages.h"
#include "app/options_file.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/text.h"

namespace {

class OptionsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so tmpl then holds the name of the folder it
        // created.
        char tmpl[] = "/tmp/lc_options_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        gOptionsFile = {};
    }
    void TearDown() override
    {
        // Only the noguide file is removed before rmdir, which fails on a non-empty folder; the
        // tests create no other file there.
        lc::DeletePath((dir_ + "/noguide").c_str());
        rmdir(dir_.c_str());
        gOptionsFile = {};
    }
    std::string Path() const { return dir_ + "/noguide"; }
    std::string Read() const
    {
        auto r = lc::ReadWholeFile(Path().c_str());
        // A missing file yields a marker string, so comparisons fail with a readable value instead
        // of dereferencing an empty result.
        return r ? *r : std::string("<missing>");
    }
    void Write(const std::string &text) const
    {
        ASSERT_TRUE(lc::WriteWholeFile(Path().c_str(), text.data(), text.size()));
    }

    std::string dir_;
};

TEST(OptionLines, DefaultsWriteAll33Values)
{
    // Twelve zeros between use23976Timing and blurAmount: the record has 33 fields.
    ConversionOptions o;
    EXPECT_EQ(FormatOptionLines(o),
              "0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 \n\n");
}

TEST(OptionLines, ParseCases)
{
    // taken is the count ParseOptionLines returns. The folder starts as "/old", so an empty
    // expected folder shows the folder is overwritten even when no folder line is present.
    struct Case
    {
        const char *text;
        int taken;
        int32_t sensitivity, flicker, blur, delay;
        const char *folder;
    };
    const Case cases[] = {
        // Every field and a folder.
        {"1 0 1 0 0 1 300 1 1 3 1 9 1 5 0 1 0 0 2 1 -4 0 1 0 0 1 1 0 3 1 0 720 576 \n/out/x\n", 33,
         300, 2, 3, -4, "/out/x"},
        // Out-of-range values get the dialogs' clamps; the delay is held to ten minutes.
        {"0 0 0 0 0 0 5000 0 0 3 0 7 0 4 0 1 0 0 9 0 -99999 0 0 0 0 0 0 0 0 0 0 1 1 \n\n", 33, 1000,
         4, 1, -14400, ""},
        {"0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 2147483647 \n", 21, 50, 0, 1, 14400, ""},
        // A number beyond 32 bits saturates before the clamp.
        {"0 0 0 0 0 0 99999999999999 \n", 7, 1000, 0, 1, 0, ""},
        // A damaged field stops the scan; the folder is read from there.
        {"1 0 1 x 7 7\n/f\n", 3, 50, 0, 1, 0, "x 7 7"},
        // Blanks before the folder go with the last number's white space.
        {"0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 \n   /sp\n", 33,
         50, 0, 1, 0, "/sp"},
        // Lines from a file with "\r\n" line ends.
        {"0 0 0 0 0 0 60 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 2 0 0 1440 1080 \r\n/w\r\n", 33,
         60, 0, 2, 0, "/w"},
        // Nothing at all.
        {"", 0, 50, 0, 1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ConversionOptions o;
        lc::CopyText(o.outputFolder, "/old");
        // For "1 0 1 x 7 7" the scan stops at x after 3 numbers, and the rest of that line, "x 7
        // 7", becomes the folder. Empty text takes nothing and leaves the defaults.
        EXPECT_EQ(ParseOptionLines(c.text, o), c.taken);
        EXPECT_EQ(o.motionSensitivity, c.sensitivity);
        EXPECT_EQ(o.flickerRemoval, c.flicker);
        EXPECT_EQ(o.blurAmount, c.blur);
        EXPECT_EQ(o.delayAudioFrames, c.delay);
        EXPECT_STREQ(o.outputFolder, c.folder);
    }
}

TEST(OptionLines, FolderLengths)
{
    ConversionOptions o;
    std::string full(255, 'a');
    full[0] = '/';
    lc::CopyText(o.outputFolder, full.c_str());
    ConversionOptions back;
    // A folder of exactly 255 characters survives a format-and-parse round trip.
    ParseOptionLines(FormatOptionLines(o), back);
    EXPECT_EQ(std::string(back.outputFolder), full); // the longest folder keeps every character

    // 401 folder characters are cut to 255: the slash plus 254 letters.
    std::string tooLong = "0 \n/" + std::string(400, 'b') + "\n";
    ParseOptionLines(tooLong, back);
    EXPECT_EQ(std::string(back.outputFolder), "/" + std::string(254, 'b'));
}

TEST_F(OptionsFileTest, RoundTripThroughTheFile)
{
    ConversionOptions o;
    o.deinterlace = 1;
    o.grainAmount = 9;
    o.resizeHeight = 720;
    lc::CopyText(o.outputFolder, "/media/out put");
    ASSERT_TRUE(WriteOptionsFile(Path().c_str(), o));
    // The file is the fixed first line followed by the formatted options. Reloading sets the open
    // flag and stores the path.
    EXPECT_EQ(Read(), std::string(kOptionsFileFirstLine) + FormatOptionLines(o));

    gOptionsFile = {};
    ConversionOptions back;
    ASSERT_TRUE(LoadOptionsFile(Path().c_str(), back));
    EXPECT_EQ(FormatOptionLines(back), FormatOptionLines(o));
    EXPECT_EQ(gOptionsFile.open, 1);
    EXPECT_EQ(gOptionsFile.path, Path());
}

TEST_F(OptionsFileTest, ShorterFolderLeavesNoTail)
{
    ConversionOptions o;
    lc::CopyText(o.outputFolder, "/a/very/long/folder/name/that/is/longer");
    ASSERT_TRUE(WriteOptionsFile(Path().c_str(), o));
    lc::CopyText(o.outputFolder, "/b");
    // The save writes from the global record, which is reset at the end so other tests do not see
    // "/b".
    gConversionOptions = o;
    SaveOptionsIfNoguide();
    // The whole file is replaced, so no trace of the longer folder remains after the shorter one.
    EXPECT_EQ(Read(), std::string(kOptionsFileFirstLine) + FormatOptionLines(o));

    ConversionOptions back;
    ASSERT_TRUE(LoadOptionsFile(Path().c_str(), back));
    EXPECT_STREQ(back.outputFolder, "/b");
    gConversionOptions = ConversionOptions{};
}

TEST_F(OptionsFileTest, RelativeNameIsTakenInTheCurrentFolder)
{
    // Only two numbers are present, so only the first two fields change and the rest keep their
    // defaults.
    Write(std::string(kOptionsFileFirstLine) + "1 1 \n/cur\n");
    std::string old = lc::CurrentFolder();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ConversionOptions o;
    bool found = LoadOptionsFile(kOptionsFileName, o);
    // The folder is restored before the result is asserted, so a failed load cannot leave the
    // process in the temporary folder. The stored path is the full path, not the relative name.
    ASSERT_EQ(chdir(old.c_str()), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(o.cropLetterbox, 1);
    EXPECT_EQ(o.unsqueezeLetterbox, 1);
    EXPECT_EQ(o.deinterlace, 0);
    EXPECT_STREQ(o.outputFolder, "/cur");
    EXPECT_EQ(gOptionsFile.path, Path());
}

TEST_F(OptionsFileTest, MissingFileLeavesOptionsAndSavesNothing)
{
    ConversionOptions o;
    o.redBoost = 1;
    EXPECT_FALSE(LoadOptionsFile(Path().c_str(), o));
    EXPECT_EQ(o.redBoost, 1);
    EXPECT_EQ(gOptionsFile.open, 0);
    SaveOptionsIfNoguide();
    EXPECT_FALSE(lc::PathExists(Path().c_str()));
}

TEST_F(OptionsFileTest, UnwritableFolderFails)
{
    std::string missing = dir_ + "/no/such/noguide";
    // Writing into a folder that does not exist fails and leaves nothing recorded as open.
    EXPECT_FALSE(WriteOptionsFile(missing.c_str(), ConversionOptions{}));
    EXPECT_EQ(gOptionsFile.open, 0);
}

TEST(GuidePages, TableAndAfterProcessingVariant)
{
    for (int i = 0; i < kGuidePageCount; ++i) {
        ASSERT_NE(kGuidePages[i], nullptr);
        EXPECT_EQ(std::string(kGuidePages[i]).find("http"), std::string::npos) << i;
    }
    EXPECT_EQ(std::string(GuidePageText(0, 0)).rfind("Drop a Movie File into the Window.", 0), 0u);
    EXPECT_EQ(std::string(GuidePageText(8, 0)).rfind("No Lettterbox - ", 0), 0u);
    EXPECT_EQ(std::string(GuidePageText(26, 0)).rfind("Output 486 Lines - ", 0), 0u);
    EXPECT_EQ(std::string(GuidePageText(33, 0)).rfind("Flicker Removal, range 0-4", 0), 0u);
    // With the second argument set, page 3 is replaced by page 34 and page 4 is unchanged. Index
    // 35 and -1 both fall back to page 0.
    EXPECT_STREQ(GuidePageText(3, 1), kGuidePages[34]);
    EXPECT_STREQ(GuidePageText(3, 0), kGuidePages[3]);
    EXPECT_STREQ(GuidePageText(4, 1), kGuidePages[4]);
    EXPECT_STREQ(GuidePageText(35, 0), kGuidePages[0]);
    EXPECT_STREQ(GuidePageText(-1, 0), kGuidePages[0]);
}

} // namespace
