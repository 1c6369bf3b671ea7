// The setup dialog (template 100): its initialisation, command dispatch and
// the two interface languages.
#ifndef QZ_SETUP_WIN32_SETUP_DIALOG_H
#define QZ_SETUP_WIN32_SETUP_DIALOG_H

#include <windows.h>

#include "resources/resource_ids.h"

// The banner's font; only its height is set, at dialog start.
extern LOGFONTA BannerFont;

// Handles WM_INITDIALOG, WM_COMMAND and a change of scale (WM_DPICHANGED);
// FALSE for every message.
INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// UiLanguage from the German and English boxes: German only while German is
// checked and English is not. Applies the texts when it changed.
void UpdateUiLanguage(HWND dialog);

// Writes the texts of the current UiLanguage; nothing when it is unset.
void ApplyUiTexts(HWND dialog);

// Moves the dialog to the middle of the desktop, size and z-order kept.
void CentreOnDesktop(HWND dialog);

// The picture drawn for the dialog's scale: the resource id of the drawing
// (100, 150 or 200 %) whose scale is nearest that of a box of that many
// pixels, and that stands over it by at most an eighth on each axis; the
// 100 % one when none does.
int ChoosePicture(int box_width, int box_height);

// Shows the chosen picture centred in its box of the template (39, 55,
// 137 x 95 dialog units), as the dialog's scale lays that box out.
void ShowPictureAtScale(HWND dialog);

// Sends WM_DESTROY once to each running window of the product's class and
// waits until none is left, or five seconds have passed in all.
void CloseRunningInstances(void);

#endif  // QZ_SETUP_WIN32_SETUP_DIALOG_H
