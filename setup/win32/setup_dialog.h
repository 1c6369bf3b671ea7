// The setup dialog (template 100): its initialisation, command dispatch and
// the two interface languages.
#ifndef QZ_SETUP_WIN32_SETUP_DIALOG_H
#define QZ_SETUP_WIN32_SETUP_DIALOG_H

#include <windows.h>

#include "resources/resource_ids.h"

// The banner's font; only its height is set, at dialog start.
extern LOGFONTA BannerFont;

// Handles WM_INITDIALOG and WM_COMMAND; FALSE for every message.
INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// UiLanguage from the German and English boxes: German only while German is
// checked and English is not. Applies the texts when it changed.
void UpdateUiLanguage(HWND dialog);

// Writes the texts of the current UiLanguage; nothing when it is unset.
void ApplyUiTexts(HWND dialog);

// Moves the dialog to the middle of the desktop, size and z-order kept.
void CentreOnDesktop(HWND dialog);

// Sends WM_DESTROY once to each running window of the product's class and
// waits until none is left, or five seconds have passed in all.
void CloseRunningInstances(void);

#endif  // QZ_SETUP_WIN32_SETUP_DIALOG_H
