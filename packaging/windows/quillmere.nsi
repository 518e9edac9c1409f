; The per-user Windows installer: quillmere.exe into %LOCALAPPDATA%\Programs\Quillmere, a
; Start-menu shortcut and an uninstall entry under the current user's Uninstall key. It needs
; no elevation and carries nothing but the program: a machine without the WebView2 runtime is
; handled by the program's own fallback.
;
; Defined by the build (makensis /D...; release.sh passes them):
;   VERSION  the project version, three numbers (1.0.0)
;   EXE      the quillmere.exe to ship, byte for byte
;   ICON     the product icon as an .ico file (make_icon.py)
;   ORIGIN   the product's web site, shown in the uninstall entry
;   OUTFILE  the installer to write
; `/S` installs silently, `/D=<folder>` (last) names another folder; the uninstaller takes `/S`.

!ifndef VERSION | EXE | ICON | ORIGIN | OUTFILE
  !error "quillmere.nsi needs /DVERSION, /DEXE, /DICON, /DORIGIN and /DOUTFILE"
!endif

; A 64-bit installer for the 64-bit program: no WOW64 file or registry redirection to reason
; about, and it runs wherever the program can.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "Quillmere"
!define PUBLISHER "Quillmere"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmere"
!define SHORTCUT "$SMPROGRAMS\Quillmere.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillmere"
; An upgrade goes where the installed version is, whichever folder the user chose then.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

; The installer's own version resource (quillmere.exe has none, and keeps it that way).
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillmere.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Quillmere"
  SetOutPath "$INSTDIR"
  ; Installing over an older version replaces its files and its entry in place.
  File "/oname=quillmere.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The working folder is left to the shell; the icon is the program's icon group 1 (index 0).
  CreateShortcut "${SHORTCUT}" "$INSTDIR\quillmere.exe" "" "$INSTDIR\quillmere.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillmere.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ORIGIN}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What the two files take, in KiB: the folder may hold files of the user's, which are not ours.
  ${GetSize} "$INSTDIR" "/M=quillmere.exe /S=0B /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=uninstall.exe /S=0B /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The folder may be one the user chose, even their profile or LOCALAPPDATA itself: only the files
; put there are deleted, by name, and the folder goes only if that leaves it empty.
Section "Uninstall"
  Delete "$INSTDIR\quillmere.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
