; SPDX-License-Identifier: GPL-3.0-or-later
; Ortolan's installer for 64-bit Windows (NSIS 3), made by scripts/windows-package, which defines
; VERSION, ICON, OUTFILE and LISTS, the folder of two file lists: files.nsh (what is
; installed) and unfiles.nsh (the same files and their folders, removed). The uninstaller removes
; exactly what the installer put there, its own entries and itself; the user's settings
; (%APPDATA%\Ortolan) are the user's and stay.
; A 64-bit installer: the program is 64-bit, and the installer runs where it runs (Wine too
; without its 32-bit half).
Target amd64-unicode
!include "MUI2.nsh"

Name "Ortolan"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Ortolan"
InstallDirRegKey HKLM "Software\Ortolan" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1041 "ProductName" "Ortolan"
VIAddVersionKey /LANG=1041 "FileDescription" "Ortolan setup"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "GPL-3.0-or-later"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ortolan"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Section "Ortolan"
    SetShellVarContext all
    !include "${LISTS}/files.nsh"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\Ortolan.lnk" "$INSTDIR\ortolan.exe"
    WriteRegStr HKLM "Software\Ortolan" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Ortolan"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ortolan.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Ortolan.lnk"
    !include "${LISTS}/unfiles.nsh"
    Delete "$INSTDIR\uninstall.exe"
    ; Only an empty folder goes: a file someone else put there stays, and with it the folder.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Ortolan"
SectionEnd
