/*
 * Drives the main, Advanced and NTSC/PAL options dialogs through a UI driver. It checks what
 * reaches the shared gConversionOptions record, which message-box texts appear, which guide page
 * is selected and whether each dialog stays visible. Before each test the fixture creates and
 * hides all three dialogs, resets the record, the working copy and every UI and process flag, and
 * replaces the start-processing hook with a counter. Open always shows the main dialog first and
 * reaches a sub-dialog through the main dialog's button, so every sub-dialog is tested with the
 * main dialog open behind it.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/guide.h"
#include "app/options_dialog.h"
#include "app/options_dialog_templates.h"
#include "engine/conversion_options.h"
#include "mpeg2/yuv_to_rgb_scale.h"
#include "passes/process_control.h"
#include "passes/ui_hooks.h"
#include "passes/ui_state.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_driver.h"

using namespace lc::ui;

namespace {

// Counts calls made through the start-processing hook, so a test can tell whether Start launched
// processing; SetUp sets it back to zero.
int gStarts = 0;
void FakeStartProcessingThread()
{
    gStarts++;
}

// Builds the exact text the recorder is expected to hold: for example, "Blur Amount must be 1, 2
// or 3" gains the fixed continuation line after a newline.
std::string Warning(const char *text)
{
    return std::string(text) + "\nPress OK to continue.";
}

class OptionsDialogs : public ::testing::Test
{
protected:
    // The flags are zeroed because a leftover open or running flag would make OK refuse. This
    // method is also called once per table row, so every step here must tolerate being repeated on
    // already created dialogs.
    void SetUp() override
    {
        EnsureGuiApplication();
        for (COptionsDialog *d : {&gOptionsDialog, &gAdvancedDialog, &gNtscPalDialog}) {
            ASSERT_TRUE(d->Create());
            d->ShowWindow(SW_HIDE);
        }
        ResetConversionOptions(gConversionOptions);
        gOptionsWorkingCopy = OptionsWorkingCopy{};
        for (auto *f : {&gUiState.optionsOpen, &gUiState.advancedOpen, &gUiState.ntscPalOpen,
                        &gUiState.optionsOpenAux, &gUiState.batchListShown, &gUiState.guidePage,
                        &gProcessControl.running, &gProcessControl.batchRunning}) {
            // Each flag is reset with an atomic store, the same way the code under test reads them
            // with load.
            f->store(0);
        }
        InstallGuideHooks();
        // Assigned after InstallGuideHooks, so the counter stays in place whatever that call
        // installs.
        gUiHooks.startProcessingThread = &FakeStartProcessingThread;
        gStarts = 0;
        // Flushes the hide and show events queued above, so visibility checks in the test start
        // from hidden windows.
        driver::ProcessEvents();
    }
    void TearDown() override
    {
        // Hides the dialogs and restores default hooks, so the fake start hook and open windows do
        // not carry into the next test.
        for (COptionsDialog *d : {&gOptionsDialog, &gAdvancedDialog, &gNtscPalDialog}) {
            d->ShowWindow(SW_HIDE);
        }
        gUiHooks = UiHooks{};
        driver::ProcessEvents();
    }

    // The main dialog as the menu shows it, then the sub-dialog by its button.
    COptionsDialog &Open(COptionsDialog::Kind kind)
    {
        ShowOptionsDialog();
        // Events are processed so the main dialog is shown before its button is clicked. EXPECT is
        // used instead of ASSERT because gtest's ASSERT macros can only return from functions that
        // return void.
        driver::ProcessEvents();
        if (kind == COptionsDialog::Kind::Advanced) {
            EXPECT_TRUE(driver::Click(gOptionsDialog, IDC_ADVANCED_OPTIONS));
            return gAdvancedDialog;
        }
        if (kind == COptionsDialog::Kind::NtscPal) {
            EXPECT_TRUE(driver::Click(gOptionsDialog, IDC_NTSC_PAL_OPTIONS));
            return gNtscPalDialog;
        }
        return gOptionsDialog;
    }

    // Collects message-box texts for the whole test; tests clear it before any step whose messages
    // they compare.
    MessageRecorder rec;
};

using Kind = COptionsDialog::Kind;

} // namespace

TEST_F(OptionsDialogs, TypedValuesAreCommittedClampedOrRefused)
{
    // One typed value and its outcome; field is a pointer-to-member selecting the record field
    // that is read after OK. The rows show the rules: "5000" is silently clamped to 1000, "abc"
    // leaves 50, " 70x" takes the leading 70, and "99999999999" also ends at 1000. Blur 0 commits
    // 1 yet still warns, and the delay is held to plus or minus 14400.
    struct Row
    {
        Kind dialog;
        int edit;
        const char *typed;
        int32_t ConversionOptions::*field;
        int32_t committed;
        const char *message; // null: none, and the dialog closes
    };
    const Row rows[] = {
        {Kind::Advanced, IDC_MOTION_SENSITIVITY, "5000", &ConversionOptions::motionSensitivity,
         1000, nullptr},
        {Kind::Advanced, IDC_MOTION_SENSITIVITY, "-3", &ConversionOptions::motionSensitivity, 0,
         nullptr},
        {Kind::Advanced, IDC_MOTION_SENSITIVITY, "abc", &ConversionOptions::motionSensitivity, 50,
         nullptr},
        {Kind::Advanced, IDC_MOTION_SENSITIVITY, " 70x", &ConversionOptions::motionSensitivity, 70,
         nullptr},
        {Kind::Advanced, IDC_MOTION_SENSITIVITY, "99999999999",
         &ConversionOptions::motionSensitivity, 1000, nullptr},
        {Kind::Advanced, IDC_GRAIN_AMOUNT, "0", &ConversionOptions::grainAmount, 1, nullptr},
        {Kind::Advanced, IDC_GRAIN_AMOUNT, "250", &ConversionOptions::grainAmount, 100, nullptr},
        {Kind::Advanced, IDC_RED_BOOST_AMOUNT, "0", &ConversionOptions::redBoostAmount, 1, nullptr},
        {Kind::Advanced, IDC_RED_BOOST_AMOUNT, "55", &ConversionOptions::redBoostAmount, 55,
         nullptr},
        {Kind::Advanced, IDC_BLUR_AMOUNT, "0", &ConversionOptions::blurAmount, 1,
         "Blur Amount must be 1, 2 or 3"},
        {Kind::Advanced, IDC_BLUR_AMOUNT, "9", &ConversionOptions::blurAmount, 3,
         "Blur Amount must be 1, 2 or 3"},
        {Kind::Advanced, IDC_BLUR_AMOUNT, "2", &ConversionOptions::blurAmount, 2, nullptr},
        {Kind::NtscPal, IDC_FLICKER_REMOVAL, "7", &ConversionOptions::flickerRemoval, 4,
         "Flicker Removal must be 0-4"},
        {Kind::NtscPal, IDC_FLICKER_REMOVAL, "-1", &ConversionOptions::flickerRemoval, 0,
         "Flicker Removal must be 0-4"},
        {Kind::NtscPal, IDC_FLICKER_REMOVAL, "3", &ConversionOptions::flickerRemoval, 3, nullptr},
        {Kind::NtscPal, IDC_DELAY_AUDIO, "-12", &ConversionOptions::delayAudioFrames, -12, nullptr},
        {Kind::NtscPal, IDC_DELAY_AUDIO, "12 frames", &ConversionOptions::delayAudioFrames, 12,
         nullptr},
        {Kind::NtscPal, IDC_DELAY_AUDIO, "2147483647", &ConversionOptions::delayAudioFrames, 14400,
         nullptr},
        {Kind::NtscPal, IDC_DELAY_AUDIO, "-20000", &ConversionOptions::delayAudioFrames, -14400,
         nullptr},
    };
    // Every row shares one test body, so SetUp is re-run to get a fresh record and fresh dialogs.
    // The clear drops messages left from the previous row.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.typed) + " into " + std::to_string(r.edit));
        SetUp();
        rec.Clear();
        COptionsDialog &dlg = Open(r.dialog);
        ASSERT_TRUE(driver::TypeText(dlg, r.edit, r.typed));
        ASSERT_TRUE(driver::Click(dlg, IDOK));
        // For refused rows the record still holds the clamped value (blur "9" gives 3), even
        // though the dialog stays open.
        EXPECT_EQ(gConversionOptions.*r.field, r.committed);
        if (r.message) {
            EXPECT_EQ(rec.Texts(), std::vector<std::string>{Warning(r.message)});
            EXPECT_TRUE(dlg.IsWindowVisible());
        } else {
            EXPECT_TRUE(rec.Texts().empty());
            EXPECT_FALSE(dlg.IsWindowVisible());
        }
    }
}

TEST_F(OptionsDialogs, RefusedValuesLeaveTheRestAsTheOrderSays)
{
    // Flicker 7: the delay after it is not read.
    COptionsDialog &n = Open(Kind::NtscPal);
    // The delay is typed first, but flicker is read before it, so refusing 7 leaves the delay at 0
    // and the NTSC/PAL open flag at 1.
    ASSERT_TRUE(driver::TypeText(n, IDC_DELAY_AUDIO, "5"));
    ASSERT_TRUE(driver::TypeText(n, IDC_FLICKER_REMOVAL, "7"));
    ASSERT_TRUE(driver::Click(n, IDOK));
    EXPECT_EQ(gConversionOptions.delayAudioFrames, 0);
    EXPECT_EQ(gUiState.ntscPalOpen.load(), 1);
    // Blur 9: what came before is committed, the folder is not taken.
    COptionsDialog &a = Open(Kind::Advanced);
    // Grain is read before blur and is committed as 9. The folder is read after blur, so it stays
    // empty when blur is refused.
    ASSERT_TRUE(driver::TypeText(a, IDC_GRAIN_AMOUNT, "9"));
    ASSERT_TRUE(driver::TypeText(a, IDC_OUTPUT_FOLDER, "/media/out"));
    ASSERT_TRUE(driver::TypeText(a, IDC_BLUR_AMOUNT, "9"));
    ASSERT_TRUE(driver::Click(a, IDOK));
    EXPECT_EQ(gConversionOptions.grainAmount, 9);
    EXPECT_STREQ(gConversionOptions.outputFolder, "");
    EXPECT_EQ(gUiState.advancedOpen.load(), 1);
    // Mended in the edit, OK goes through and takes the folder.
    ASSERT_TRUE(driver::TypeText(a, IDC_BLUR_AMOUNT, "3"));
    ASSERT_TRUE(driver::Click(a, IDOK));
    EXPECT_STREQ(gConversionOptions.outputFolder, "/media/out");
    EXPECT_EQ(gUiState.advancedOpen.load(), 0);
}

TEST_F(OptionsDialogs, OutputFolderIsHeldTo255Characters)
{
    COptionsDialog &a = Open(Kind::Advanced);
    // A slash plus 300 characters is 301 in all; the record keeps only the first 255.
    std::string longFolder = "/" + std::string(300, 'f');
    ASSERT_TRUE(driver::TypeText(a, IDC_OUTPUT_FOLDER, longFolder));
    ASSERT_TRUE(driver::Click(a, IDOK));
    EXPECT_EQ(std::string(gConversionOptions.outputFolder), longFolder.substr(0, 255));
}

TEST_F(OptionsDialogs, ClicksChangeWorkingCopiesCommittedByOk)
{
    COptionsDialog &m = Open(Kind::Main);
    // After the reset, No Letterbox starts checked.
    EXPECT_EQ(m.IsDlgButtonChecked(IDC_NO_LETTERBOX), 1);
    ASSERT_TRUE(driver::Click(m, IDC_UNSQUEEZE_LETTERBOX));
    // Each click selects its own guide page: 9, then 12, then 10 here.
    EXPECT_EQ(gUiState.guidePage.load(), 9);
    ASSERT_TRUE(driver::Click(m, IDC_DEINTERLACE));
    EXPECT_EQ(gUiState.guidePage.load(), 12);
    ASSERT_TRUE(driver::Click(m, IDC_RED_BOOST));
    EXPECT_EQ(gUiState.guidePage.load(), 10);
    // Clicking a radio that is already on shows no page.
    ASSERT_TRUE(driver::Click(m, IDC_UNSQUEEZE_LETTERBOX));
    EXPECT_EQ(gUiState.guidePage.load(), 10);
    EXPECT_EQ(gConversionOptions.unsqueezeLetterbox, 0); // nothing before OK
    ASSERT_TRUE(driver::Click(m, IDOK));
    EXPECT_EQ(gConversionOptions.unsqueezeLetterbox, 1);
    EXPECT_EQ(gConversionOptions.cropLetterbox, 0);
    EXPECT_EQ(gConversionOptions.deinterlace, 1);
    EXPECT_EQ(gConversionOptions.redBoost, 1);
    // After OK the guide page becomes 2 and the open flag is cleared.
    EXPECT_EQ(gUiState.guidePage.load(), 2);
    EXPECT_EQ(gUiState.optionsOpen.load(), 0);

    // Shown again it loads the record; "No Letterbox" clears both letterbox options.
    Open(Kind::Main);
    EXPECT_EQ(m.IsDlgButtonChecked(IDC_UNSQUEEZE_LETTERBOX), 1);
    EXPECT_EQ(m.IsDlgButtonChecked(IDC_NO_LETTERBOX), 0);
    ASSERT_TRUE(driver::Click(m, IDC_NO_LETTERBOX));
    ASSERT_TRUE(driver::Click(m, IDCANCEL));
    EXPECT_EQ(gConversionOptions.unsqueezeLetterbox, 1); // Cancel commits nothing
    Open(Kind::Main);
    ASSERT_TRUE(driver::Click(m, IDC_NO_LETTERBOX));
    ASSERT_TRUE(driver::Click(m, IDOK));
    EXPECT_EQ(gConversionOptions.unsqueezeLetterbox + gConversionOptions.cropLetterbox, 0);
}

TEST_F(OptionsDialogs, AdvancedAndNtscPalCheckBoxesAndFocusPages)
{
    COptionsDialog &a = Open(Kind::Advanced);
    ASSERT_TRUE(driver::Click(a, IDC_USE_YUV));
    EXPECT_EQ(gUiState.guidePage.load(), 17);
    ASSERT_TRUE(driver::Focus(a, IDC_GRAIN_AMOUNT));
    EXPECT_EQ(gUiState.guidePage.load(), 28);
    ASSERT_TRUE(driver::Focus(a, IDC_OUTPUT_FOLDER));
    EXPECT_EQ(gUiState.guidePage.load(), 31);
    // The driver returns false for a control that is not shown, so this click changes nothing.
    EXPECT_FALSE(driver::Click(a, IDC_RESIZE_ON)); // hidden
    // Called directly while YUV is not yet committed, to set up the RGB coefficients; OK then
    // recomputes them for the committed YUV setting.
    SetYuvToRgbScale();
    EXPECT_EQ(gYuvToRgbCoefficients.tvScale, 1); // TV scale for RGB processing
    ASSERT_TRUE(driver::Click(a, IDOK));
    EXPECT_EQ(gConversionOptions.useYuvProcessing, 1);
    EXPECT_EQ(gYuvToRgbCoefficients.tvScale, 0); // PC scale for YUV processing
    EXPECT_EQ(gYuvToRgbCoefficients.lumaScale[0], 0x10002000u);

    COptionsDialog &n = Open(Kind::NtscPal);
    ASSERT_TRUE(driver::Click(n, IDC_PULLDOWN_32_TO_25P));
    EXPECT_EQ(gUiState.guidePage.load(), 22);
    ASSERT_TRUE(driver::Click(n, IDC_TWO_PASS_REMOVAL));
    EXPECT_EQ(gUiState.guidePage.load(), 24);
    ASSERT_TRUE(driver::Focus(n, IDC_FLICKER_REMOVAL));
    EXPECT_EQ(gUiState.guidePage.load(), 33);
    ASSERT_TRUE(driver::Click(n, IDOK));
    EXPECT_EQ(gConversionOptions.pulldown32To25P, 1);
    EXPECT_EQ(gConversionOptions.twoPassPulldownRemoval, 1);
    EXPECT_EQ(gConversionOptions.use23976Timing, 1); // carried through
}

TEST_F(OptionsDialogs, RefusalsWhileAnotherDialogIsOpenOrAProcessRuns)
{
    COptionsDialog &m = Open(Kind::Main);
    // Opening Advanced leaves the main dialog visible. The main dialog's OK is then refused with a
    // warning naming the open sub-dialog.
    Open(Kind::Advanced);
    ASSERT_TRUE(driver::Click(m, IDOK));
    EXPECT_EQ(rec.Texts(),
              std::vector<std::string>{Warning("Please OK or Cancel Advanced Options")});
    EXPECT_TRUE(m.IsWindowVisible());
    ASSERT_TRUE(driver::Click(gAdvancedDialog, IDCANCEL));
    Open(Kind::NtscPal);
    rec.Clear();
    // Start is refused in the same way while NTSC/PAL is open, and the start hook is never called.
    ASSERT_TRUE(driver::Click(m, IDC_START));
    EXPECT_EQ(rec.Texts(),
              std::vector<std::string>{Warning("Please OK or Cancel PAL/NTSC Options")});
    EXPECT_EQ(gStarts, 0);
    ASSERT_TRUE(driver::Click(gNtscPalDialog, IDCANCEL));

    // While processing runs no dialog commits.
    gProcessControl.running.store(1);
    for (Kind k : {Kind::Main, Kind::Advanced, Kind::NtscPal}) {
        rec.Clear();
        COptionsDialog &d = Open(k);
        if (k == Kind::Advanced) {
            // Clicked so that the check after the loop shows the refused OK committed nothing.
            ASSERT_TRUE(driver::Click(d, IDC_LINE_DETECTOR_ON));
        }
        ASSERT_TRUE(driver::Click(d, IDOK));
        EXPECT_EQ(rec.Texts(), std::vector<std::string>{
                                   Warning("Stop current process before changing options")});
        EXPECT_TRUE(d.IsWindowVisible());
        ASSERT_TRUE(driver::Click(d, IDCANCEL));
        if (k != Kind::Main) {
            ASSERT_TRUE(driver::Click(m, IDCANCEL));
        }
    }
    EXPECT_EQ(gConversionOptions.lineDetectorOn, 0);
    // During a batch the refusal stands but shows nothing.
    gProcessControl.batchRunning.store(1);
    rec.Clear();
    Open(Kind::Main);
    ASSERT_TRUE(driver::Click(m, IDOK));
    EXPECT_TRUE(rec.Texts().empty());
    EXPECT_TRUE(m.IsWindowVisible());
}

TEST_F(OptionsDialogs, StartCommitsThenRunsOrRefersToTheBatch)
{
    COptionsDialog &m = Open(Kind::Main);
    // The grain click lives only in the working copy until Start, which commits it, calls the
    // start hook once, clears batchRunning and hides the dialog.
    ASSERT_TRUE(driver::Click(m, IDC_ADD_GRAIN));
    gProcessControl.batchRunning.store(1);
    ASSERT_TRUE(driver::Click(m, IDC_START));
    EXPECT_EQ(gConversionOptions.addGrain, 1);
    EXPECT_EQ(gStarts, 1);
    EXPECT_EQ(gProcessControl.batchRunning.load(), 0);
    EXPECT_FALSE(m.IsWindowVisible());

    // With the batch list shown, Start still commits first but shows a message instead of
    // starting.
    gUiState.batchListShown.store(1);
    Open(Kind::Main);
    ASSERT_TRUE(driver::Click(m, IDC_DEINTERLACE));
    ASSERT_TRUE(driver::Click(m, IDC_START));
    EXPECT_EQ(gConversionOptions.deinterlace, 1); // committed first
    EXPECT_EQ(rec.Texts(),
              std::vector<std::string>{Warning("Press Start Batch to process all movies")});
    EXPECT_EQ(gStarts, 1);
}

TEST_F(OptionsDialogs, NtscPalFieldOptionsReachTheRecordOnlyThroughBothOks)
{
    // Its Cancel drops the change.
    COptionsDialog &m = Open(Kind::Main);
    COptionsDialog &n = Open(Kind::NtscPal);
    ASSERT_TRUE(driver::Click(n, IDC_OUTPUT_486_LINES));
    EXPECT_EQ(gUiState.guidePage.load(), 26);
    ASSERT_TRUE(driver::Click(n, IDCANCEL));
    // The NTSC/PAL Cancel discarded the click, so the main dialog's OK has nothing of it to
    // commit.
    ASSERT_TRUE(driver::Click(m, IDOK));
    EXPECT_EQ(gConversionOptions.output486Lines, 0);
    // Its OK hands it to the main dialog, whose Close commits it.
    Open(Kind::NtscPal);
    ASSERT_TRUE(driver::Click(n, IDC_OUTPUT_486_LINES));
    ASSERT_TRUE(driver::Click(n, IDC_UPPER_FIELD_FIRST));
    // The NTSC/PAL OK passes its values to the main dialog's working copy only. The record changes
    // when the main dialog's OK commits.
    ASSERT_TRUE(driver::Click(n, IDOK));
    EXPECT_EQ(gConversionOptions.output486Lines, 0);
    ASSERT_TRUE(driver::Click(m, IDOK));
    EXPECT_EQ(gConversionOptions.output486Lines, 1);
    EXPECT_EQ(gConversionOptions.upperFieldFirst, 1);
    // Shown again it starts from the main dialog's copies.
    Open(Kind::NtscPal);
    EXPECT_EQ(n.IsDlgButtonChecked(IDC_OUTPUT_486_LINES), 1);
    ASSERT_TRUE(driver::Click(n, IDCANCEL));
}

TEST_F(OptionsDialogs, BrowseFillsTheFolderAtOnceAndCancelKeepsIt)
{
    COptionsDialog &a = Open(Kind::Advanced);
    {
        // Scripts two file-dialog answers in order: OK with a path whose last part is the prompt
        // text, then Cancel. The inner block ends the script before the dialog is cancelled.
        FileDialogScript script(
            {{IDOK, "/media/out/Navigate to output folder and click Open"}, {IDCANCEL, ""}});
        ASSERT_TRUE(driver::Click(a, IDC_BROWSE));
        // Browse commits the folder part of the returned path to the record at once, without OK.
        // The second, cancelled Browse keeps that folder.
        EXPECT_STREQ(gConversionOptions.outputFolder, "/media/out");
        EXPECT_EQ(a.GetDlgItemText(IDC_OUTPUT_FOLDER), "/media/out");
        ASSERT_TRUE(driver::Click(a, IDC_BROWSE));
        EXPECT_STREQ(gConversionOptions.outputFolder, "/media/out");
        auto req = script.Requests();
        ASSERT_EQ(req.size(), 2u);
        // Requests records each file dialog shown; the first is checked for its title and
        // prefilled file name.
        EXPECT_EQ(req[0].title, "Open");
        EXPECT_EQ(req[0].fileName, "Navigate to output folder and click Open");
    }
    ASSERT_TRUE(driver::Click(a, IDCANCEL));
}

TEST_F(OptionsDialogs, ScreenshotsOfEachDialog)
{
    // Images go under the build folder, named after each dialog's template.
    std::string dir = std::string(LC_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    Open(Kind::Main);
    Open(Kind::Advanced);
    Open(Kind::NtscPal);
    for (COptionsDialog *d : {&gOptionsDialog, &gAdvancedDialog, &gNtscPalDialog}) {
        std::string path = dir + "/" + d->Template().name + ".png";
        ASSERT_TRUE(driver::SaveScreenshot(*d, path)) << path;
        // More than one colour shows the saved image is not a single flat fill.
        EXPECT_GT(driver::DistinctColours(path), 1) << path;
    }
}
