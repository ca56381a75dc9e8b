; The per-user setup program of Orbilane. scripts/build-windows defines
; VERSION, STAGE (the unpacked program), ICON, FILES and UNFILES (the
; generated lists of what is installed), LICENCE (the licence with the
; third-party notices), COPYRIGHT (LICENSE's copyright line) and OUTFILE.
; A 64-bit setup program for a 64-bit program (Wine without 32-bit
; support runs it too).
Target amd64-unicode
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orbilane"
; "Analyze with Orbilane" in the context menu of folders, for this user.
!define FOLDER_VERB_KEY "Software\Classes\Directory\shell\Orbilane.Analyze"

Name "Orbilane ${VERSION}"
OutFile "${OUTFILE}"
; No administrator rights: everything goes into the user's own folders.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Orbilane"
SetCompressor /SOLID lzma
ManifestDPIAware true

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Orbilane"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Orbilane ${VERSION} setup"
VIAddVersionKey "CompanyName" "Orbilane"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Orbilane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Orbilane"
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

Section "Orbilane" SecProgram
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Orbilane.lnk" "$INSTDIR\Orbilane.exe" "" "$INSTDIR\Orbilane.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Orbilane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Orbilane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Orbilane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Settings > Apps expects; the section's size is counted when
  ; the setup program is made.
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; The folder is the program's argument: the window opens on it.
  WriteRegStr HKCU "${FOLDER_VERB_KEY}" "" "Analyze with Orbilane"
  WriteRegStr HKCU "${FOLDER_VERB_KEY}" "Icon" "$INSTDIR\Orbilane.exe"
  WriteRegStr HKCU "${FOLDER_VERB_KEY}\command" "" '"$INSTDIR\Orbilane.exe" "%1"'
SectionEnd

Section "Uninstall"
  ; Only what the setup program put there: a folder the user chose keeps
  ; the user's own files.
  !include "${UNFILES}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Orbilane.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${FOLDER_VERB_KEY}"
SectionEnd
