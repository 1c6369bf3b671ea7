// The installer's registry records and the product's profile language value.
//
// None of these operations shows a message or reports a result: a record that
// cannot be written is simply missing, and the install goes on.
#ifndef QZ_SYSTEM_RECORDS_H
#define QZ_SYSTEM_RECORDS_H

// Per-user "Software\QZPolaxenor" value "Dir": the target exactly as typed.
void WriteInstallDirRecord(const char* directory);

// The machine's uninstall record: "DisplayName" and the quoted "UninstallString".
void WriteUninstallRecord(const char* uninstaller_path);

// The machine's program-files directory into a PathBuffer, or the empty text.
void ReadProgramFilesDir(char* out);

// Brings "Language" of the profile file in line with the LanguageTable.
void UpdateProfileLanguage(const char* profile_path);

#endif  // QZ_SYSTEM_RECORDS_H
