; Setup.exe of the Windows edition: a per-machine installation under Program Files with a Start-menu
; shortcut and an uninstaller. Built by the installer target of the Windows build:
;   makensis -INPUTCHARSET UTF8 -DROOT=<installation tree> -DFILES=<uninstall list> -DVERSION=<x.y>
;            -DLICENCE_FR=<French licence page> -DOUTFILE=<Setup.exe> -DICON=<icon.ico>
;            -DCONSOLE_CHECK=<TessaronConsoleCheck.exe>
;            [-DSIGN=<signing command> -DUNINSTALLER_COPY=<file>] installer.nsi
; Silent installation: Setup.exe /S (optionally /D=<folder>, last on the command line). The probe simulator
; (TessaronCoreSim.dll and its scenarios, for tests and training) is installed only with /SIMULATOR; the
; installed deployment.ini names the maker's library. One installation per
; machine: when the program is installed already, Setup.exe installs into that folder, whatever /D says.
; A refusal ends with an exit code: 2 for Windows older than 10, 3 for a console that runs (the uninstaller's
; code reaches its caller only when it runs in place, Uninstall.exe /S _?=<folder>, since it otherwise goes on
; from a copy of itself); a silent one is written to %TEMP%\TessaronOnlineCalibration-Setup.log, since a
; silent installer shows no message.
; English or French, as the system's language is.

Unicode true
; Setup.exe and the uninstaller it writes are signed as makensis finishes them (sign.sh signs only when a
; signing certificate is given); the uninstaller is also copied out, so that its signature can be checked.
!ifdef SIGN
  !finalize '${SIGN} "%1"'
  !uninstfinalize '${SIGN} "%1" "${UNINSTALLER_COPY}"'
!endif
SetCompressor /SOLID lzma
!include "LogicLib.nsh"
!include "WinVer.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Tessaron Online Calibration"
!define MAKER "Harmeld"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TessaronOnlineCalibration"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${MAKER}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${MAKER} Medical Systems"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${MAKER} Medical Systems"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\French.nlf"

; The program's licence, also installed as licences\Licence.txt with the texts of the components it names.
LicenseLangString Licence ${LANG_ENGLISH} "${ROOT}/licences/Licence.txt"
; The French page says first that the licence exists in English only.
LicenseLangString Licence ${LANG_FRENCH} "${LICENCE_FR}"
LicenseData $(Licence)

LangString SettingsKept ${LANG_ENGLISH} "The settings in deployment.ini had been changed, so they were kept as $INSTDIR\deployment.ini.kept. The next installation into this folder will use them again."
LangString SettingsKept ${LANG_FRENCH} "Les paramètres de deployment.ini avaient été modifiés : ils ont été conservés dans $INSTDIR\deployment.ini.kept. La prochaine installation dans ce dossier les utilisera de nouveau."
LangString SettingsRestored ${LANG_ENGLISH} "The settings kept by the last uninstallation are in use again: deployment.ini.kept became deployment.ini."
LangString SettingsRestored ${LANG_FRENCH} "Les paramètres conservés par la dernière désinstallation sont de nouveau utilisés : deployment.ini.kept est redevenu deployment.ini."

LangString NeedsWindows10 ${LANG_ENGLISH} "${PRODUCT} needs Windows 10 or later. Nothing was installed."
LangString NeedsWindows10 ${LANG_FRENCH} "${PRODUCT} nécessite Windows 10 ou une version ultérieure. Rien n'a été installé."

Page license
Page directory SkipWhenInstalled
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Ends Setup with exit code 2 after telling why: in a box, or in the log of a silent installation.
!macro Refuse text
  ${If} ${Silent}
    FileOpen $9 "$TEMP\TessaronOnlineCalibration-Setup.log" a
    FileSeek $9 0 END $8
    ${If} $8 == 0
      FileWriteWord $9 0xFEFF
    ${EndIf}
    FileWriteUTF16LE $9 "${text}$\r$\n"
    FileClose $9
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; Windows replaces and removes no file of a running program: with a console running, an installation or a
; removal would end half done. The check (packaging/windows/ConsoleCheck.cpp) asks a person to close the
; console, and refuses a silent run with a line in the log; its exit code is 0 when nothing runs (any more).
!macro RefuseWhileConsoleRuns
  InitPluginsDir
  File "/oname=$PLUGINSDIR\ConsoleCheck.exe" "${CONSOLE_CHECK}"
  StrCpy $0 0
  ${If} ${Silent}
    ExecWait '"$PLUGINSDIR\ConsoleCheck.exe" 2' $0
  ${Else}
    ExecWait '"$PLUGINSDIR\ConsoleCheck.exe" 5' $0
  ${EndIf}
  ${If} $0 != 0
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

Var Installed
Var Simulator

Function .onInit
  ; The Start menu and the shortcut's working folder are those of all users.
  SetShellVarContext all
  ; Qt 6 runs on Windows 10 and later only.
  ${IfNot} ${AtLeastWin10}
    !insertmacro Refuse "$(NeedsWindows10)"
  ${EndIf}
  ; One installation per machine: a second one goes where the first is, so that neither is orphaned.
  StrCpy $Installed ""
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\TessaronOnlineCalibration.exe"
    StrCpy $INSTDIR $0
    StrCpy $Installed 1
  ${EndIf}
  !insertmacro RefuseWhileConsoleRuns
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SIMULATOR" $1
  ${If} ${Errors}
    StrCpy $Simulator 0
  ${Else}
    StrCpy $Simulator 1
  ${EndIf}
FunctionEnd

Function SkipWhenInstalled
  ${If} $Installed == 1
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro RefuseWhileConsoleRuns
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ; The settings that an uninstallation kept because the deployer had changed them come back; a
  ; reinstallation over an installed program keeps its settings as they are.
  ${If} ${FileExists} "$INSTDIR\deployment.ini.kept"
  ${AndIfNot} ${FileExists} "$INSTDIR\deployment.ini"
    Rename "$INSTDIR\deployment.ini.kept" "$INSTDIR\deployment.ini"
    DetailPrint "$(SettingsRestored)"
  ${EndIf}
  SetOverwrite off
  File "${ROOT}/deployment.ini"
  SetOverwrite on
  File /r /x deployment.ini /x TessaronCoreSim.dll /x scenarios "${ROOT}/*.*"
  ; The simulator only when asked for: a clinic's console must not calibrate a simulated probe by mistake.
  ${If} $Simulator == 1
    File "${ROOT}/TessaronCoreSim.dll"
    File /r "${ROOT}/scenarios"
  ${EndIf}
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The program writes its certificates below its working folder: the shared Documents folder, which every
  ; user of the workstation can write to (Program Files cannot be).
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  SetOutPath "$DOCUMENTS"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\TessaronOnlineCalibration.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER} Medical Systems"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\TessaronOnlineCalibration.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  ; Apps and Features shows the size, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Pushes 1 when the two files (paths on the stack, the last pushed first) have the same bytes, else 0.
Function un.SameFiles
  Exch $0
  Exch
  Exch $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $5 0
  ClearErrors
  FileOpen $2 $0 r
  FileOpen $3 $1 r
  ${IfNot} ${Errors}
    FileSeek $2 0 END $4
    FileSeek $3 0 END $0
    ${If} $4 == $0
      FileSeek $2 0 SET
      FileSeek $3 0 SET
      StrCpy $5 1
      ${Do}
        ClearErrors
        FileReadByte $2 $0
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        FileReadByte $3 $4
        ${If} $0 != $4
          StrCpy $5 0
          ${ExitDo}
        ${EndIf}
      ${Loop}
    ${EndIf}
  ${EndIf}
  FileClose $2
  FileClose $3
  StrCpy $0 $5
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Uninstall"
  ; Exactly what the installer put there; anything else in the folder stays.
  !include "${FILES}"
  ; deployment.ini goes only when it is still the one installed; settings the deployer changed are kept
  ; under a name of their own, for the next installation.
  ${If} ${FileExists} "$INSTDIR\deployment.ini"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\deployment.ini" "${ROOT}/deployment.ini"
    Push "$INSTDIR\deployment.ini"
    Push "$PLUGINSDIR\deployment.ini"
    Call un.SameFiles
    Pop $0
    ${If} $0 == 1
      Delete "$INSTDIR\deployment.ini"
    ${Else}
      Delete "$INSTDIR\deployment.ini.kept"
      Rename "$INSTDIR\deployment.ini" "$INSTDIR\deployment.ini.kept"
      DetailPrint "$(SettingsKept)"
      MessageBox MB_OK|MB_ICONINFORMATION "$(SettingsKept)" /SD IDOK
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
