// Shell shortcuts to the installed program: the Start-menu group entry and the
// desktop icon, made through the shell's link object. COM must be initialised
// on the calling thread. Nothing here shows a message; a failure only leaves
// a shortcut missing.
#ifndef QZ_SYSTEM_SHORTCUTS_H
#define QZ_SYSTEM_SHORTCUTS_H

#include <windows.h>

// The Start-menu step, given the target directory ending in '\'.
void CreateStartMenuEntry(const char* target_dir);

// The desktop step, given the target directory followed by "QZPX.EXE".
void CreateDesktopIcon(const char* program_path);

// The file-system path of a special folder into a PathBuffer, or the empty text.
void SpecialFolderPath(int csidl, char* out);

// Makes folder + name + ".lnk" pointing to directory + file_name, when that
// file exists. folder and directory end in '\'.
void AddProgramShortcut(const char* name, const char* file_name, const char* folder,
                        const char* directory);

// Makes one link file with exactly target path, description and working
// directory. The HRESULT of the failing creation or query, else of the save.
HRESULT CreateShellLink(const char* link_target, const char* working_dir, const char* link_file,
                        const char* description);

#endif  // QZ_SYSTEM_SHORTCUTS_H
