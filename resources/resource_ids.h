// The ids of the installer's resources and of the controls of its dialog,
// read by resources/setup.rc and by the C++ code (the dialog, the language
// table, the Windows unit tests and the dialog driver). The resource compiler
// runs the C preprocessor over setup.rc but knows no C++, so the ids are
// plain #defines; the header includes nothing, so the portable language
// table can read it too.
//
// The manifest and the version information take the ids Windows looks for,
// CREATEPROCESS_MANIFEST_RESOURCE_ID and VS_VERSION_INFO (both 1, from
// <windows.h>).
#ifndef QZ_RESOURCES_RESOURCE_IDS_H
#define QZ_RESOURCES_RESOURCE_IDS_H

// ---- Resources -----------------------------------------------------------------
#define IDD_SETUP 100   // the setup dialog's template
#define IDB_PICTURE 1   // the dialog's picture, 205 x 154 pixels
#define IDB_PICTURE_150 2  // the same drawn at 150 %, 308 x 231 pixels
#define IDB_PICTURE_200 3  // and at 200 %, 410 x 308 pixels
#define IDI_SETUP 1     // the icon group of setup.exe

// ---- Controls of the setup dialog -------------------------------------------------
// OK and Exit carry IDOK and IDCANCEL, the commands the dialog manager sends
// for Enter and Esc.
#define IDC_OK_BUTTON 1
#define IDC_EXIT_BUTTON 2
#define IDC_BROWSE_BUTTON 7  // "...": the folder browser
#define IDC_BANNER 101       // product name and version
#define IDC_TARGET_LABEL 102
#define IDC_TARGET_EDIT 103
#define IDC_LANGUAGE_GROUP 104
#define IDC_START_MENU_BOX 105
#define IDC_DESKTOP_BOX 106
#define IDC_STATUS_LINE 107  // the entry being installed, over the two boxes above
#define IDC_PICTURE -1       // the picture (its control has no id of its own)
// The language boxes, one per row of the LanguageTable (setup/languages.h),
// numbered in the table's order.
#define IDC_GERMAN_BOX 201
#define IDC_ENGLISH_BOX 202
#define IDC_ADDITIONAL_BOX 203

#endif  // QZ_RESOURCES_RESOURCE_IDS_H
