/*
 * Shows and edits the filter's two settings: on or off, and a level from 1 to 9. OnInitDialog sets
 * the slider's range, loads the stored pair and starts a half-second timer. Each tick pulls the
 * controls into the members and refreshes the level label. OK writes the members to the store, and
 * Cancel writes nothing.
 */
#include "manager/settings_dialog.h"

#include <iterator>

#include "classlib/data_exchange.h"
#include "classlib/slider_ctrl.h"
#include "classlib/win_app.h"
#include "manager/resource.h"
#include "settings/settings_store.h"

namespace {

const UINT_PTR kRefreshTimer = 1;
const UINT kRefreshPeriod = 500;  // milliseconds

const WCHAR kAboutText[] = WIDE("Manager Application\r\nVersion 1.0.0.1\r\nCompression for the storage volume");

}  // namespace

const MessageMapEntry SettingsDialog::messageEntries[] = {
    TimerEntry<SettingsDialog, &SettingsDialog::OnTimer>(),
};

// Messages not listed in messageEntries fall through to CDialog's map.
const MessageMap SettingsDialog::messageMap = {&CDialog::messageMap, messageEntries, std::size(messageEntries)};

const MessageMap* SettingsDialog::GetMessageMap() const { return &messageMap; }

// The members stay 0 until OnInitDialog calls LoadSettings.
SettingsDialog::SettingsDialog()
    : CDialog(IDD_SETTINGS, nullptr), enabled(0), level(0), icon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

void SettingsDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, IDC_ENABLE, enabled);
    DDX_Slider(dx, IDC_LEVEL_SLIDER, level);
    DDX_Text(dx, IDC_LEVEL_TEXT, levelText);
}

BOOL SettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    CenterWindow();

    // The local wrapper borrows the dialog's control, and Detach lets go of it before the wrapper
    // goes out of scope.
    CSliderCtrl slider;
    slider.Attach(::GetDlgItem(m_hWnd, IDC_LEVEL_SLIDER));
    slider.SetRange(1, 9, TRUE);
    slider.Detach();

    SetDlgItemText(IDC_ABOUT, kAboutText);
    LoadSettings();
    SetTimer(kRefreshTimer, kRefreshPeriod, nullptr);
    return TRUE;
}

// The dialog always shows a valid pair, whatever the store holds.
void SettingsDialog::LoadSettings() {
    const FilterSettings settings = ReadSettings();
    // Any nonzero enable becomes 1, the value the check box takes. A stored level of 0 shows as 1,
    // and a level of 12 shows as 9.
    enabled = settings.enable != 0 ? 1 : 0;
    level = settings.level;
    if (level < 1) {
        level = 1;
    } else if (level > 9) {
        level = 9;
    }
    levelText.Format(WIDE("%d"), level);
    // FALSE pushes the members into the controls.
    UpdateData(FALSE);
}

// Members follow the controls here and only here, so OK writes what the
// level label shows, at most one period behind the slider.
void SettingsDialog::OnTimer(UINT_PTR id) {
    if (id == kRefreshTimer) {
        UpdateData(TRUE);
        levelText.Format(WIDE("%d"), level);
        UpdateData(FALSE);
    }
    CDialog::OnTimer(id);
}

void SettingsDialog::OnOK() {
    SaveSettings();
    CDialog::OnOK();
}

void SettingsDialog::SaveSettings() { WriteSettings(static_cast<DWORD>(enabled), level); }

void SettingsDialog::OnCancel() { CDialog::OnCancel(); }
