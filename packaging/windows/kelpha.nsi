; The per-user installer of the Windows build, made by scripts/windows from
; the folder of the portable zip:
;   makensis -INPUTCHARSET UTF8 -DVERSION=2.0.0 -DFILES=files.nsh
;            -DUNFILES=unfiles.nsh -DOUTFILE=kelpha-2.0.0-win64-setup.exe kelpha.nsi
; FILES installs every file of that folder (SetOutPath and File lines);
; UNFILES deletes exactly those files and their subfolders, nothing else.
;
; It installs into %LOCALAPPDATA%\Programs\Kelpha without administrator
; rights. The folder stays the user's to write, so the program keeps KF.DAT
; and its other files beside kelpha.exe there, as it does in the unpacked
; zip. The uninstaller removes only what was installed: KF.DAT, its backups,
; kelpha.ini, the exports and anything else the user put there stay, and
; so does the folder while they are in it.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelpha"

Name "ケルファ"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kelpha"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1041 "ProductName" "ケルファ"
VIAddVersionKey /LANG=1041 "FileDescription" "ケルファ セットアップ"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Section
    SetShellVarContext current
    !include "${FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The shortcut starts in the program's folder (SetOutPath above).
    CreateShortCut "$SMPROGRAMS\ケルファ.lnk" "$INSTDIR\kelpha.exe"
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "ケルファ"
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\kelpha.exe"
    WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    !include "${UNFILES}"
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\ケルファ.lnk"
    DeleteRegKey HKCU "${UNINST_KEY}"
    ; Not /r: a folder that still holds KF.DAT or other files of the user's stays.
    RMDir "$INSTDIR"
SectionEnd
