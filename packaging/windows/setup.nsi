; The Windows setup: the parts of files.txt into the hosts' 64-bit folders, an uninstaller in a
; folder of ours under Program Files, one entry in Add/Remove Programs. make-setup.sh passes
; PRODUCT, VENDOR, VERSION, OUTFILE, LICENSE and PARTS (the generated sections and removal list).
;
; The setup is a 64-bit program, like the modules it installs: 32-bit Windows refuses to start
; it with its own message that the program is not made for this version of Windows, so no 32-bit
; Windows ever reaches the pages below.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!addincludedir "${__FILEDIR__}"
!include webview2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VENDOR} ${PRODUCT}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
BrandingText "${VENDOR}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${VENDOR}"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Every folder is the machine's: Common Files, ProgramData, Program Files, HKLM.
!macro all_users
  SetShellVarContext all
  SetRegView 64
!macroend

Function .onInit
  !insertmacro all_users
FunctionEnd

Function un.onInit
  !insertmacro all_users
FunctionEnd

; An earlier or the same version is removed by its own uninstaller first, so the files of this
; version replace it in place and one entry remains.
Section "-remove the installed copy"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\Uninstall.exe"
    DetailPrint "Removing the installed copy first"
    ExecWait '"$0\Uninstall.exe" /S _?=$0'
    Delete "$0\Uninstall.exe"
    RMDir "$0"
  ${EndIf}
SectionEnd

!include "${PARTS}"

Section "-register"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  !insertmacro parts_selected_size $1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://vantle.audio"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\Uninstall.exe",0'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The plug-ins work without the runtime (hosts show their own controls), so the install
  ; completes either way.
  Call webview2_version
  ${If} $0 == ""
    DetailPrint "The Microsoft Edge WebView2 Runtime is not installed."
    MessageBox MB_OK|MB_ICONINFORMATION "The editor of ${PRODUCT} needs the Microsoft Edge WebView2 Runtime, free from ${WEBVIEW2_DOWNLOAD}; until it is installed your host shows its own controls instead." /SD IDOK
  ${Else}
    DetailPrint "Microsoft Edge WebView2 Runtime $0 found."
  ${EndIf}
SectionEnd

; Exactly what the setup installed, nothing of the user's: the news under the user's AppData and
; any preset the user saved stay, and shared host folders are removed only when empty.
Section "Uninstall"
  !insertmacro parts_remove
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${VENDOR}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
