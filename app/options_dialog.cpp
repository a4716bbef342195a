/*
 * Three instances of one dialog class (main, advanced and NTSC/PAL) edit the global conversion
 * options through a shared working copy of their check boxes. LoadControls fills the copy from the
 * options and sets the controls, OnOptionClicked reads the boxes back into the copy, and
 * CommitAndClose writes the copy and the edit boxes into the options. A commit is refused while
 * processing runs, and for the main dialog while either sub-dialog is open. The NTSC/PAL field
 * options reach the options only through the main dialog's copies, so they take effect when the
 * main dialog's OK commits them.
 */
#include "app/options_dialog.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/file_prompts.h"
#include "app/guide.h"
#include "app/options_dialog_templates.h"
#include "engine/conversion_options.h"
#include "mpeg2/yuv_to_rgb_scale.h"
#include "passes/process_control.h"
#include "passes/ui_hooks.h"
#include "passes/ui_state.h"
#include "platform/sys/text.h"

// Holds each box's state between clicks and OK for all three dialogs; Cancel leaves it edited, and
// the next LoadControls overwrites what it reloads.
OptionsWorkingCopy gOptionsWorkingCopy;

COptionsDialog gOptionsDialog(COptionsDialog::Kind::Main, kOptionsDialogTemplate);
COptionsDialog gAdvancedDialog(COptionsDialog::Kind::Advanced, kAdvancedDialogTemplate);
COptionsDialog gNtscPalDialog(COptionsDialog::Kind::NtscPal, kNtscPalDialogTemplate);

namespace {

using Kind = COptionsDialog::Kind;
using Copy = OptionsWorkingCopy;

// The check boxes and radios of the three dialogs in guide order: the position in this table
// plus 7 is the guide page a box that turns on shows. field is what the dialog's OK commits the
// copy to (none for "No Letterbox", and for the NTSC/PAL field options, which go through the main
// dialog's copies).
struct CheckBoxEntry
{
    Kind dialog;
    int id;
    int Copy::*copy;
    // A member pointer into the options record; nullptr makes LoadControls and CommitBoxes skip
    // the entry.
    int32_t ConversionOptions::*field;
};
using CO = ConversionOptions;
// Order sets the guide pages: IDC_CROP_LETTERBOX at index 0 shows page 7 and IDC_DEINTERLACE at
// index 5 shows page 12, so inserting an entry moves the page of every later box. The 20 entries
// use pages 7 to 26.
const CheckBoxEntry kCheckBoxes[] = {
    {Kind::Main, IDC_CROP_LETTERBOX, &Copy::cropLetterbox, &CO::cropLetterbox},
    {Kind::Main, IDC_NO_LETTERBOX, &Copy::noLetterbox, nullptr},
    {Kind::Main, IDC_UNSQUEEZE_LETTERBOX, &Copy::unsqueezeLetterbox, &CO::unsqueezeLetterbox},
    {Kind::Main, IDC_RED_BOOST, &Copy::redBoost, &CO::redBoost},
    {Kind::Main, IDC_ADD_GRAIN, &Copy::addGrain, &CO::addGrain},
    {Kind::Main, IDC_DEINTERLACE, &Copy::deinterlace, &CO::deinterlace},
    {Kind::Advanced, IDC_SHOW_MOTION_MASK, &Copy::showMotionMask, &CO::showMotionMask},
    {Kind::Advanced, IDC_SHOW_LINE_MASK, &Copy::showLineMask, &CO::showLineMask},
    {Kind::Advanced, IDC_LINE_DETECTOR_ON, &Copy::lineDetectorOn, &CO::lineDetectorOn},
    {Kind::Advanced, IDC_BLUR_LINES, &Copy::blurLinesOnMotion, &CO::blurLinesOnMotion},
    {Kind::Advanced, IDC_USE_YUV, &Copy::useYuvProcessing, &CO::useYuvProcessing},
    {Kind::Advanced, IDC_ALWAYS_MAKE_QUICKTIME, &Copy::alwaysMakeQuickTime,
     &CO::alwaysMakeQuickTime},
    {Kind::Advanced, IDC_USER_SELECTS_FOLDER, &Copy::userSelectsOutputFolder,
     &CO::userSelectsOutputFolder},
    {Kind::Advanced, IDC_USER_SELECTS_COMPRESSION, &Copy::userSelectsCompression,
     &CO::userSelectsCompression},
    {Kind::NtscPal, IDC_CONVERT_60I_TO_25P, &Copy::convert60iTo25P, &CO::convert60iTo25P},
    {Kind::NtscPal, IDC_PULLDOWN_32_TO_25P, &Copy::pulldown32To25P, &CO::pulldown32To25P},
    {Kind::NtscPal, IDC_PULLDOWN_2332_TO_25P, &Copy::pulldown2332To25P, &CO::pulldown2332To25P},
    {Kind::NtscPal, IDC_TWO_PASS_REMOVAL, &Copy::twoPassPulldownRemoval,
     &CO::twoPassPulldownRemoval},
    {Kind::NtscPal, IDC_UPPER_FIELD_FIRST, &Copy::ntscUpperFieldFirst, nullptr},
    {Kind::NtscPal, IDC_OUTPUT_486_LINES, &Copy::ntscOutput486Lines, nullptr},
};
// The hidden resize box of the advanced dialog has a copy but no guide page.
const CheckBoxEntry kResizeBox = {Kind::Advanced, IDC_RESIZE_ON, &Copy::resizeOn, &CO::resizeOn};

// Every box of one dialog, the resize box included.
template <class Fn> void ForEachBox(Kind dialog, Fn fn)
{
    // Table entries come first, in table order; the resize box is visited last because it is
    // outside the table and has no page index.
    for (const CheckBoxEntry &e : kCheckBoxes) {
        if (e.dialog == dialog) {
            fn(e);
        }
    }
    if (dialog == kResizeBox.dialog) {
        fn(kResizeBox);
    }
}
constexpr int kFirstCheckBoxPage = 7;

using Entry = lc::ui::CDialog::Entry<COptionsDialog>;
using lc::ui::Notify;

// One table serves the three dialogs; ids a dialog lacks never send anything there.
const Entry kCommands[] = {
    {IDC_START, Notify::Clicked, &COptionsDialog::OnStart},
    {IDC_ADVANCED_OPTIONS, Notify::Clicked, &COptionsDialog::OnAdvancedOptions},
    {IDC_NTSC_PAL_OPTIONS, Notify::Clicked, &COptionsDialog::OnNtscPalOptions},
    {IDC_BROWSE, Notify::Clicked, &COptionsDialog::OnBrowseOutputFolder},
    {1002, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1003, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1004, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1005, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1006, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1007, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1012, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1013, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1015, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1016, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1018, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1019, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1023, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1028, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1029, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1034, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1035, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1036, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1038, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1039, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1045, Notify::Clicked, &COptionsDialog::OnOptionClicked},
    {1014, Notify::SetFocus, &COptionsDialog::OnSensitivityFocus},
    {1016, Notify::SetFocus, &COptionsDialog::OnGrainAmountFocus},
    {1017, Notify::SetFocus, &COptionsDialog::OnRedBoostAmountFocus},
    {1037, Notify::SetFocus, &COptionsDialog::OnBlurAmountFocus},
    {1039, Notify::SetFocus, &COptionsDialog::OnOutputFolderFocus},
    {1033, Notify::SetFocus, &COptionsDialog::OnDelayAudioFocus},
    {1027, Notify::SetFocus, &COptionsDialog::OnFlickerRemovalFocus},
};

void SetEditNumber(lc::ui::CDialog &dlg, int id, int value)
{
    dlg.SetDlgItemText(id, std::to_string(value).c_str());
}

// Needs lo <= hi; for example Clamp(1500, 0, 1000) gives 1000 and Clamp(-3, 1, 100) gives 1.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// Every instance maps the same table, so one handler serves a given id in whichever dialog sends
// it.
COptionsDialog::COptionsDialog(Kind kind, const lc::ui::DialogTemplate &tmpl)
    : CDialog(tmpl)
    , kind_(kind)
{
    MapNotifies(kCommands);
}

bool COptionsDialog::OnInitDialog()
{
    // The folder goes into a 256-byte field.
    LimitText(IDC_OUTPUT_FOLDER, static_cast<int>(sizeof gConversionOptions.outputFolder) - 1);
    return true;
}

// Leaves field unchanged when no digit follows the blanks and optional sign: "abc" or "" keeps the
// old value, " -12x" gives -12, and "99999999999" gives INT32_MAX.
void COptionsDialog::ReadEdit(int id, int32_t &field) const
{
    // As "%d" reads: blanks, a sign, digits; a value past the int range is held at its end.
    std::string text = GetDlgItemText(id);
    const char *s = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*s))) {
        s++;
    }
    const char *digits = s + (*s == '+' || *s == '-');
    if (!std::isdigit(static_cast<unsigned char>(*digits))) {
        return;
    }
    // strtoll stops at the first non-digit and saturates at the long long range before the int32
    // clamp below.
    long long v = std::strtoll(s, nullptr, 10);
    field = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Fills the copy first, then sets every box from it at the end, so boxes whose copy is set in the
// switch also show the new value.
void COptionsDialog::LoadControls()
{
    const ConversionOptions &o = gConversionOptions;
    Copy &w = gOptionsWorkingCopy;
    ForEachBox(kind_, [&](const CheckBoxEntry &e) {
        if (e.field) {
            w.*e.copy = o.*e.field;
        }
    });
    switch (kind_) {
    case Kind::Main:
        w.upperFieldFirst = o.upperFieldFirst;
        w.output486Lines = o.output486Lines;
        w.filmMotion24P = o.filmMotion24P;
        // "No Letterbox" has no field of its own; it is on exactly when neither crop nor unsqueeze
        // is set.
        w.noLetterbox = (o.cropLetterbox == 0 && o.unsqueezeLetterbox == 0) ? 1 : 0;
        break;
    case Kind::Advanced:
        SetEditNumber(*this, IDC_MOTION_SENSITIVITY, o.motionSensitivity);
        SetEditNumber(*this, IDC_RED_BOOST_AMOUNT, o.redBoostAmount);
        SetEditNumber(*this, IDC_GRAIN_AMOUNT, o.grainAmount);
        SetEditNumber(*this, IDC_BLUR_AMOUNT, o.blurAmount);
        SetEditNumber(*this, IDC_RESIZE_WIDTH, o.resizeWidth);
        SetEditNumber(*this, IDC_RESIZE_HEIGHT, o.resizeHeight);
        SetDlgItemText(IDC_OUTPUT_FOLDER, o.outputFolder);
        break;
    // This branch depends on the main dialog's LoadControls having run, which ShowOptionsDialog
    // does before either sub-dialog can be opened.
    case Kind::NtscPal:
        w.use23976Timing = o.use23976Timing;
        w.add32Pulldown = o.add32Pulldown;
        w.add2332Pulldown = o.add2332Pulldown;
        // The field options start from the main dialog's copies (loaded when it was shown).
        w.ntscUpperFieldFirst = w.upperFieldFirst;
        w.ntscOutput486Lines = w.output486Lines;
        SetEditNumber(*this, IDC_FLICKER_REMOVAL, o.flickerRemoval);
        SetEditNumber(*this, IDC_DELAY_AUDIO, o.delayAudioFrames);
        break;
    }
    ForEachBox(kind_, [&](const CheckBoxEntry &e) { CheckDlgButton(e.id, w.*e.copy); });
}

// A box that is checked on screen but still 0 in the copy has just been turned on.
void COptionsDialog::OnOptionClicked()
{
    Copy &w = gOptionsWorkingCopy;
    // A box that has just turned on shows its guide page; one already on shows nothing.
    int index = 0;
    // index counts every table entry, including those of other dialogs, so the page stays tied to
    // the table position.
    for (const CheckBoxEntry &e : kCheckBoxes) {
        if (e.dialog == kind_ && IsDlgButtonChecked(e.id) && w.*e.copy == 0) {
            ShowGuidePage(index + kFirstCheckBoxPage);
        }
        index++;
    }
    // Must run after the loop, since the loop compares the controls with the copy's old values; in
    // the other order no click would ever show a page.
    ForEachBox(kind_, [&](const CheckBoxEntry &e) { w.*e.copy = IsDlgButtonChecked(e.id); });
}

// Entries with a null field are skipped; their copies are committed by hand in CommitAndClose.
void COptionsDialog::CommitBoxes() const
{
    ForEachBox(kind_, [](const CheckBoxEntry &e) {
        if (e.field) {
            gConversionOptions.*e.field = gOptionsWorkingCopy.*e.copy;
        }
    });
}

// Returns 1 when the values are stored and the window is hidden, and 0 when the dialog stays open.
int COptionsDialog::CommitAndClose()
{
    ConversionOptions &o = gConversionOptions;
    Copy &w = gOptionsWorkingCopy;
    // The passes read the record while they run.
    if (gProcessControl.running.load(std::memory_order_relaxed)) {
        ShowWarning("Stop current process before changing options");
        return 0;
    }
    switch (kind_) {
    case Kind::Main:
        // Advanced is checked first, so with both sub-dialogs open only its warning shows.
        if (gUiState.advancedOpen.load(std::memory_order_relaxed)) {
            ShowWarning("Please OK or Cancel Advanced Options");
            return 0;
        }
        if (gUiState.ntscPalOpen.load(std::memory_order_relaxed)) {
            ShowWarning("Please OK or Cancel PAL/NTSC Options");
            return 0;
        }
        CommitBoxes();
        o.filmMotion24P = w.filmMotion24P;
        o.output486Lines = w.output486Lines;
        o.upperFieldFirst = w.upperFieldFirst;
        ShowGuidePage(2);
        SaveOptionsIfNoguide();
        gUiState.optionsOpen.store(0, std::memory_order_relaxed);
        gUiState.optionsOpenAux.store(0, std::memory_order_relaxed);
        break;
    case Kind::Advanced:
        // Every box is committed even when the blur amount is refused below.
        CommitBoxes();
        ReadEdit(IDC_MOTION_SENSITIVITY, o.motionSensitivity);
        o.motionSensitivity = Clamp(o.motionSensitivity, 0, 1000);
        ReadEdit(IDC_RED_BOOST_AMOUNT, o.redBoostAmount);
        o.redBoostAmount = Clamp(o.redBoostAmount, 1, 100);
        ReadEdit(IDC_GRAIN_AMOUNT, o.grainAmount);
        o.grainAmount = Clamp(o.grainAmount, 1, 100);
        ReadEdit(IDC_RESIZE_WIDTH, o.resizeWidth);
        // The resize sizes are stored unclamped, and SetYuvToRgbScale runs only after they and the
        // boxes are stored.
        ReadEdit(IDC_RESIZE_HEIGHT, o.resizeHeight);
        SetYuvToRgbScale();
        ReadEdit(IDC_BLUR_AMOUNT, o.blurAmount);
        // On refusal the out-of-range value is stored clamped (7 becomes 3), the boxes and the
        // other numbers stay committed, and the folder and advancedOpen are left as they were.
        if (o.blurAmount < 1 || o.blurAmount > 3) {
            ShowWarning("Blur Amount must be 1, 2 or 3");
            o.blurAmount = o.blurAmount < 1 ? 1 : 3;
            return 0;
        }
        lc::CopyText(o.outputFolder, GetDlgItemText(IDC_OUTPUT_FOLDER).c_str());
        gUiState.advancedOpen.store(0, std::memory_order_relaxed);
        break;
    case Kind::NtscPal:
        CommitBoxes();
        o.use23976Timing = w.use23976Timing;
        o.add32Pulldown = w.add32Pulldown;
        o.add2332Pulldown = w.add2332Pulldown;
        ReadEdit(IDC_FLICKER_REMOVAL, o.flickerRemoval);
        // On refusal, -2 is stored as 0 and 9 as 4; the delay and the field copies are not read,
        // and the dialog stays open.
        if (o.flickerRemoval < 0 || o.flickerRemoval > 4) {
            ShowWarning("Flicker Removal must be 0-4");
            o.flickerRemoval = o.flickerRemoval < 0 ? 0 : 4;
            return 0;
        }
        ReadEdit(IDC_DELAY_AUDIO, o.delayAudioFrames);
        // Clamped symmetrically: with a limit of L, any entry beyond +L or -L becomes +L or -L.
        o.delayAudioFrames = Clamp(o.delayAudioFrames, -kMaxDelayAudioFrames, kMaxDelayAudioFrames);
        // The field options go to the main dialog, whose OK commits them.
        w.upperFieldFirst = w.ntscUpperFieldFirst;
        w.output486Lines = w.ntscOutput486Lines;
        gUiState.ntscPalOpen.store(0, std::memory_order_relaxed);
        break;
    }
    ShowWindow(lc::ui::SW_HIDE);
    return 1;
}

// The result is ignored; a refused commit leaves the window shown with its warning.
void COptionsDialog::OnOK()
{
    CommitAndClose();
}

// Only the open flag and the window change; gConversionOptions keeps what it held.
void COptionsDialog::OnCancel()
{
    switch (kind_) {
    case Kind::Main:
        gUiState.optionsOpen.store(0, std::memory_order_relaxed);
        gUiState.optionsOpenAux.store(0, std::memory_order_relaxed);
        break;
    case Kind::Advanced:
        gUiState.advancedOpen.store(0, std::memory_order_relaxed);
        break;
    case Kind::NtscPal:
        gUiState.ntscPalOpen.store(0, std::memory_order_relaxed);
        break;
    }
    ShowWindow(lc::ui::SW_HIDE);
}

// Start first commits like OK; a refused commit starts nothing.
void COptionsDialog::OnStart()
{
    if (!CommitAndClose()) {
        return;
    }
    // With the batch list shown, the options are already committed and the dialog hidden, but no
    // processing thread starts.
    if (gUiState.batchListShown.load(std::memory_order_relaxed)) {
        ShowWarning("Press Start Batch to process all movies");
        return;
    }
    gProcessControl.batchRunning.store(0, std::memory_order_relaxed);
    StartProcessingThread();
}

void COptionsDialog::OnAdvancedOptions()
{
    gAdvancedDialog.ShowWindow(lc::ui::SW_SHOW);
    gAdvancedDialog.LoadControls();
    gUiState.advancedOpen.store(1, std::memory_order_relaxed);
}

void COptionsDialog::OnNtscPalOptions()
{
    gNtscPalDialog.ShowWindow(lc::ui::SW_SHOW);
    gNtscPalDialog.LoadControls();
    gUiState.ntscPalOpen.store(1, std::memory_order_relaxed);
}

// The folder goes straight into gConversionOptions, outside the advanced dialog's OK, so its
// Cancel does not undo a browse.
void COptionsDialog::OnBrowseOutputFolder()
{
    std::string folder = BrowseForOutputFolder();
    // A cancelled chooser keeps the folder the user had.
    if (!folder.empty()) {
        lc::CopyText(gConversionOptions.outputFolder, folder.c_str());
        gAdvancedDialog.SetDlgItemText(IDC_OUTPUT_FOLDER, gConversionOptions.outputFolder);
    }
    gAdvancedDialog.BringWindowToTop();
}

// Each focus handler shows a fixed page that follows the check-box pages, 27 to 33.
void COptionsDialog::OnSensitivityFocus()
{
    ShowGuidePage(27);
}
void COptionsDialog::OnGrainAmountFocus()
{
    ShowGuidePage(28);
}
void COptionsDialog::OnRedBoostAmountFocus()
{
    ShowGuidePage(29);
}
void COptionsDialog::OnBlurAmountFocus()
{
    ShowGuidePage(30);
}
void COptionsDialog::OnOutputFolderFocus()
{
    ShowGuidePage(31);
}
void COptionsDialog::OnDelayAudioFocus()
{
    ShowGuidePage(32);
}
void COptionsDialog::OnFlickerRemovalFocus()
{
    ShowGuidePage(33);
}

// Loads the main copies that the NTSC/PAL dialog later starts its field options from.
void ShowOptionsDialog()
{
    gOptionsDialog.ShowWindow(lc::ui::SW_SHOW);
    gOptionsDialog.LoadControls();
    gUiState.optionsOpen.store(1, std::memory_order_relaxed);
}
