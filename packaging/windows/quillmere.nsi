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
; and, when the release is signed, SIGN_UNINSTALLER: a command that signs the file it is given in
; place (release.sh writes it for this run), so that the uninstaller the installer writes out is
; signed too.
; `/S` installs silently, `/D=<folder>` (last) names another folder; the uninstaller takes `/S`.
; Exit status: 0 when everything was done; 2 when nothing was changed because Quillmere is running
; (or its program file cannot be replaced), and the user, or /S, cancelled.

!ifndef VERSION | EXE | ICON | ORIGIN | OUTFILE
  !error "quillmere.nsi needs /DVERSION, /DEXE, /DICON, /DORIGIN and /DOUTFILE"
!endif

; A 64-bit installer for the 64-bit program: no WOW64 file or registry redirection to reason
; about, and it runs wherever the program can.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be written stops the install: never a success that left the old file behind.
AllowSkipFiles off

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

!ifdef SIGN_UNINSTALLER
  ; Run on the uninstaller as it is made, before it goes into the installer; a failure stops the
  ; build.
  !uninstfinalize '"${SIGN_UNINSTALLER}" "%1"' = 0
!endif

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
!include "LogicLib.nsh"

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

; Stops, with nothing changed, while the installed program cannot be replaced or deleted: Windows
; denies writing a program that is running, and deleting a file that anyone holds open without
; sharing it for deletion. The file is opened for both, sharing nothing, before anything is
; touched, since a step that failed halfway would leave a program and an entry that disagree.
; Interactively the user closes Quillmere and retries, or cancels; silently (/S) it cancels. The
; status is the uninstaller proper's: the uninstall.exe of the entry starts a copy of itself from
; the temporary folder and returns 0 at once.
!macro QUILLMERE_WAIT_UNTIL_REPLACEABLE UN
Function ${UN}waitUntilReplaceable
retry:
  ; GENERIC_WRITE | DELETE, no sharing, OPEN_EXISTING; a missing file is nothing to wait for.
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\quillmere.exe", i 0x40010000, i 0, p 0, i 3, i 0x80, p 0) p.r0 ?e'
  Pop $1
  ${If} $0 P<> -1
    System::Call 'kernel32::CloseHandle(p r0)'
    Return
  ${EndIf}
  ${If} $1 = 2 ; ERROR_FILE_NOT_FOUND
  ${OrIf} $1 = 3 ; ERROR_PATH_NOT_FOUND
    Return
  ${EndIf}
  DetailPrint "$INSTDIR\quillmere.exe is in use (error $1)."
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close ${PRODUCT}, then click Retry to go on, or Cancel to stop and leave everything as it is." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro QUILLMERE_WAIT_UNTIL_REPLACEABLE ""
!insertmacro QUILLMERE_WAIT_UNTIL_REPLACEABLE "un."

Section "Quillmere"
  Call waitUntilReplaceable
  SetOutPath "$INSTDIR"
  ; Installing over an older version replaces its files and its entry in place.
  File "/oname=quillmere.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The shortcut starts the program in $OUTDIR, the install folder (set just above): the
  ; program's own folder, not whatever folder the shell happened to be in. The icon is the
  ; program's icon group 1 (index 0).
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
; put there are deleted, by name, and the folder goes only if that leaves it empty. The program
; goes first: if it cannot, the entry and the shortcut stay, so it can still be uninstalled.
Section "Uninstall"
  Call un.waitUntilReplaceable
  ClearErrors
  Delete "$INSTDIR\quillmere.exe"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "$INSTDIR\quillmere.exe could not be deleted; nothing was uninstalled."
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  ; The program's copies of the WebView2 loader (WebView2Loader-<hash>.dll), files only: the rest
  ; of the folder is the user's browser profile and stays.
  Delete "$LOCALAPPDATA\Quillmere\WebView2Loader-*.dll"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
