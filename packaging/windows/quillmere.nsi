; The per-user Windows installer: quillmere.exe into %LOCALAPPDATA%\Programs\Quillmere, a
; Start-menu shortcut and an uninstall entry under the current user's Uninstall key. It needs
; no elevation and carries nothing but the program: a machine without the WebView2 runtime is
; handled by the program's own fallback.
;
; Defined by the build (makensis /D...; release.sh passes them):
;   VERSION  the project version, three numbers (1.0.0)
;   EXE      the quillmere.exe to ship, byte for byte
;   ICON     the product icon as an .ico file (make_icon.py)
;   WIZARD   the finish page's image, drawn from the icon (make_wizard_bitmap.py)
;   ORIGIN   the product's web site, shown in the uninstall entry
;   OUTFILE  the installer to write
; and, when the release is signed, SIGN_UNINSTALLER: a command that signs the file it is given in
; place (release.sh writes it for this run), so that the uninstaller the installer writes out is
; signed too.
; `/S` installs silently, `/D=<folder>` (last) names another folder; the uninstaller takes `/S`.
; Exit status: 0 when everything was done; 2 when nothing was changed because Quillmere is running
; (or its program file cannot be replaced), or the version installed in another folder could not
; be removed, and the user, or /S, cancelled; from the uninstaller, 3 when it went through but left
; something it could not delete (named in its details).
;
; An install into another folder than the installed version's removes that version first, with
; its own uninstaller (silently, where it is installed, its status checked), as an upgrade in
; place replaces it: otherwise its files would stay with no entry that points to them, and its
; uninstaller would take the new entry and shortcut with it. An uninstaller, in turn, removes the
; entry, the shortcut and the loader copies only when the entry is its own (its InstallLocation
; is the uninstaller's folder), and the shortcut only when it starts the program in that folder.
;
; The entry's commands run the uninstaller where it is installed (`_?=<folder>`) and so wait for
; it: without that, NSIS's uninstaller starts a copy of itself from the temporary folder and
; returns 0 at once, whatever the copy then does, and callers that trust the status (package
; managers, admin scripts) would take a refused uninstall for a done one. A program that is
; running cannot be deleted, so the uninstaller hands its own file to a copy of itself in the
; temporary folder, which waits for it to end and then deletes it and the folders that are left
; empty (see un.handOverOwnFile).
;
; The build is reproducible: makensis writes no time of its own, and each file's time in the
; installer is the one it had (release.sh sets the program's from SOURCE_DATE_EPOCH).

!ifndef VERSION | EXE | ICON | WIZARD | ORIGIN | OUTFILE
  !error "quillmere.nsi needs /DVERSION, /DEXE, /DICON, /DWIZARD, /DORIGIN and /DOUTFILE"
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
; The entry's record of the outermost folder the installer made to hold the install folder, so
; that the uninstaller removes those folders again once they are empty, and no others.
!define MADE_FOLDER_VALUE "QuillmereMadeFolder"
; The copy that deletes the uninstaller after it has ended: $TEMP\Quillmere-remove-uninstaller-<id>.exe.
!define HANDOVER_PREFIX "Quillmere-remove-uninstaller-"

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
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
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

Var madeFolder
Var leftOver

; The uninstaller's copies that earlier uninstalls left in the temporary folder: each ends once
; it has done its work, but a program cannot delete its own file. Those that no longer run go at
; the next install or uninstall.
!macro QUILLMERE_REMOVE_HANDOVER_COPIES
  Delete "$TEMP\${HANDOVER_PREFIX}*.exe"
!macroend

; The uninstaller's copy in the temporary folder, started by un.handOverOwnFile as
; `/S /after=<handle> /upto="<folder>" _?=<install folder>`, waits for the uninstaller to end
; (<handle> is an inherited handle to it) and then removes what only its end lets go.
Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/after=" $1
  ${If} ${Errors}
    Return
  ${EndIf}
  ${GetOptions} $0 "/upto=" $madeFolder
  System::Call 'kernel32::WaitForSingleObject(p r1, i -1) i'
  System::Call 'kernel32::CloseHandle(p r1)'
  ; A virus scanner may still hold the file as it is let go: tries for up to 30 seconds.
  StrCpy $2 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\uninstall.exe"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= 300
      ${Break}
    ${EndIf}
    Sleep 100
  ${Loop}
  Call un.removeEmptyFolders
  SetErrorLevel 0
  Quit
FunctionEnd

; Removes the install folder if it is empty, then each folder above it that the installer made
; ($madeFolder, from the entry), as long as each is empty.
Function un.removeEmptyFolders
  StrCpy $0 "$INSTDIR"
  StrLen $1 "$madeFolder\"
  ${Do}
    ClearErrors
    RMDir "$0"
    ${If} ${Errors}
    ${OrIf} ${FileExists} "$0\*.*"
    ${OrIf} $madeFolder == ""
    ${OrIf} $0 == $madeFolder
      ${Break}
    ${EndIf}
    ${GetParent} "$0" $0
    ; Only folders inside the one the installer made (StrCmp ignores case, as Windows does).
    StrCpy $2 "$0\" $1
    ${If} $2 != "$madeFolder\"
      ${Break}
    ${EndIf}
  ${Loop}
FunctionEnd

; Starts the copy that deletes this uninstaller's file once it has ended (see un.onInit). It
; inherits a handle to this process, so it waits for this process and no other. Sets $leftOver
; when it cannot be started.
Function un.handOverOwnFile
  System::Call 'kernel32::GetCurrentProcessId() i.r0'
  StrCpy $1 "$TEMP\${HANDOVER_PREFIX}$0.exe"
  ClearErrors
  CopyFiles /SILENT "$EXEPATH" "$1"
  ${If} ${Errors}
    StrCpy $leftOver "$INSTDIR\uninstall.exe"
    Return
  ${EndIf}
  ; SYNCHRONIZE access, inheritable.
  System::Call 'kernel32::GetCurrentProcess() p.r2'
  System::Call 'kernel32::DuplicateHandle(p r2, p r2, p r2, *p .r3, i 0x00100000, i 1, i 0) i.r4'
  ; STARTUPINFOW (104 bytes, cb first) and PROCESS_INFORMATION (24 bytes).
  System::Call '*(i 104, &i100) p.r5'
  System::Call '*(p, p, i, i) p.r6'
  ; It runs in the temporary folder, so that the install folder is nobody's current folder.
  StrCpy $7 '"$1" /S /after=$3 /upto="$madeFolder" _?=$INSTDIR'
  StrCpy $R0 "$TEMP"
  System::Call 'kernel32::CreateProcessW(p 0, w r7, p 0, p 0, i 1, i 0, p 0, w R0, p r5, p r6) i.r8'
  ${If} $8 != 0
    System::Call '*$6(p .r9, p .r0)'
    System::Call 'kernel32::CloseHandle(p r9)'
    System::Call 'kernel32::CloseHandle(p r0)'
  ${Else}
    StrCpy $leftOver "$INSTDIR\uninstall.exe"
    Delete "$1"
  ${EndIf}
  ${If} $4 != 0
    System::Call 'kernel32::CloseHandle(p r3)'
  ${EndIf}
  System::Free $5
  System::Free $6
FunctionEnd

; Stops, with nothing changed, while the installed program cannot be replaced or deleted: Windows
; denies writing a program that is running, and deleting a file that anyone holds open without
; sharing it for deletion. The file is opened for both, sharing nothing, before anything is
; touched, since a step that failed halfway would leave a program and an entry that disagree.
; Interactively the user closes Quillmere and retries, or cancels; silently (/S) it cancels.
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

; Removes the version installed in another folder than $INSTDIR, if there is one, with its own
; uninstaller, run silently where it is installed so that its status is the real one. Status 0 or
; 3 (it went through; what it could not delete is named in its details, and the entry and the
; shortcut are written again here) goes on. Otherwise nothing has been changed here: interactively
; the user may close Quillmere and retry, or cancel; silently (/S) it cancels, with status 2. An
; entry whose folder holds neither program nor uninstaller is only replaced.
Function removeInstalledElsewhere
retry:
  ClearErrors
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ; StrCmp ignores case, as Windows does.
  ${If} ${Errors}
  ${OrIf} $0 == ""
  ${OrIf} $0 == $INSTDIR
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$0\uninstall.exe"
    ${IfNot} ${FileExists} "$0\quillmere.exe"
      Return
    ${EndIf}
    StrCpy $1 "no uninstaller"
  ${Else}
    DetailPrint "Removing the version installed in $0."
    ClearErrors
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} ${Errors}
      StrCpy $1 "not started"
    ${ElseIf} $1 = 0
    ${OrIf} $1 = 3
      Return
    ${EndIf}
  ${EndIf}
  DetailPrint "The version installed in $0 could not be removed (status $1)."
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is installed in $0, and it could not be removed ($1). Close ${PRODUCT}, then click Retry to go on, or Cancel to stop and leave everything as it is." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd

; $0: the program that the shortcut starts, or "" when it cannot be read (through the shell's
; IShellLinkW and IPersistFile, as Explorer reads it).
Function un.shortcutTarget
  StrCpy $0 ""
  ; CLSID_ShellLink, CLSCTX_INPROC_SERVER, IID_IShellLinkW.
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i.r2'
  ${If} $2 <> 0
    Return
  ${EndIf}
  ; QueryInterface(IID_IPersistFile), then IPersistFile::Load(STGM_READ) and
  ; IShellLinkW::GetPath(SLGP_RAWPATH).
  System::Call '$1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .r3) i.r2'
  ${If} $2 = 0
    System::Call '$3->5(w "${SHORTCUT}", i 0) i.r2'
    ${If} $2 = 0
      System::Call '$1->3(w .r4, i ${NSIS_MAX_STRLEN}, p 0, i 4) i.r2'
      ${If} $2 = 0
        StrCpy $0 $4
      ${EndIf}
    ${EndIf}
    System::Call '$3->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

Section "Quillmere"
  Call waitUntilReplaceable
  Call removeInstalledElsewhere
  ; The outermost of the folders that SetOutPath is about to make for the install folder, if any.
  StrCpy $0 ""
  StrCpy $1 "$INSTDIR"
  ${DoUntil} ${FileExists} "$1\*.*"
    StrCpy $0 "$1"
    ${GetParent} "$1" $1
    ${If} $1 == ""
      ${ExitDo}
    ${EndIf}
  ${Loop}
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
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  ; An upgrade in place made no folder: the first install's record stays.
  ${If} $0 != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}" "$0"
  ${EndIf}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What the two files take, in KiB: the folder may hold files of the user's, which are not ours.
  ${GetSize} "$INSTDIR" "/M=quillmere.exe /S=0B /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=uninstall.exe /S=0B /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  !insertmacro QUILLMERE_REMOVE_HANDOVER_COPIES
SectionEnd

; The folder may be one the user chose, even their profile or LOCALAPPDATA itself: only the files
; put there are deleted, by name, and a folder goes only if that leaves it empty. The program
; goes first: if it cannot, the entry and the shortcut stay, so it can still be uninstalled.
Section "Uninstall"
  Call un.waitUntilReplaceable
  ClearErrors
  Delete "$INSTDIR\quillmere.exe"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "$INSTDIR\quillmere.exe could not be deleted; nothing was uninstalled."
  ${EndIf}
  StrCpy $leftOver ""
  ; The entry, and with it the record of the folders the install made, is this uninstaller's only
  ; when it points to this folder; one that points to another folder belongs to the Quillmere
  ; installed there (this folder was copied, say), and stays with its shortcut and the loader
  ; copies that its program uses.
  StrCpy $madeFolder ""
  StrCpy $R1 ""
  ClearErrors
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${Errors}
  ${AndIf} $0 == $INSTDIR
    StrCpy $R1 "own"
    ReadRegStr $madeFolder HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}"
  ${ElseIfNot} ${Errors}
    DetailPrint "The entry and the shortcut belong to the ${PRODUCT} in $0, and stay."
  ${EndIf}
  Call un.shortcutTarget
  ${If} $0 == "$INSTDIR\quillmere.exe"
    ClearErrors
    Delete "${SHORTCUT}"
    ${If} ${Errors}
      StrCpy $leftOver "${SHORTCUT}"
    ${EndIf}
  ${EndIf}
  ${If} $R1 == "own"
    ; What the program made in %LOCALAPPDATA%\Quillmere: its copies of the WebView2 loader
    ; (WebView2Loader-<hash>.dll) and the temporary files of writes that were cut short
    ; (WebView2Loader-<hash>.dll.<process>-<n>.tmp), files only; and the folder, if that leaves it
    ; empty. The rest of it is the user's browser profile and stays.
    ClearErrors
    Delete "$LOCALAPPDATA\Quillmere\WebView2Loader-*.dll"
    Delete "$LOCALAPPDATA\Quillmere\WebView2Loader-*.dll.*.tmp"
    ${If} ${Errors}
      StrCpy $leftOver "$LOCALAPPDATA\Quillmere\WebView2Loader-*"
    ${EndIf}
    RMDir "$LOCALAPPDATA\Quillmere"
    ClearErrors
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${If} ${Errors}
      StrCpy $leftOver "HKCU\${UNINSTALL_KEY}"
    ${EndIf}
  ${EndIf}
  !insertmacro QUILLMERE_REMOVE_HANDOVER_COPIES
  ; Last, this uninstaller's own file: run where it is installed, as the entry runs it, it cannot
  ; delete itself, and a copy of it does so once it has ended.
  ClearErrors
  Delete "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    ${If} "$EXEPATH" == "$INSTDIR\uninstall.exe"
      Call un.handOverOwnFile
    ${Else}
      StrCpy $leftOver "$INSTDIR\uninstall.exe"
    ${EndIf}
  ${Else}
    Call un.removeEmptyFolders
  ${EndIf}
  ${If} $leftOver != ""
    DetailPrint "$leftOver could not be deleted."
    SetErrorLevel 3
  ${EndIf}
SectionEnd
