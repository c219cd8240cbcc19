; A silent probe around the setup's WebView2 runtime lookup: writes what the lookup found (or
; nothing) to found.txt beside itself.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"
!include LogicLib.nsh
!include "${WEBVIEW2_NSH}"

Section
  Call webview2_version
  FileOpen $1 "$EXEDIR\found.txt" w
  FileWrite $1 "$0"
  FileClose $1
SectionEnd
