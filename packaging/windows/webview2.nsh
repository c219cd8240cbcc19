; Finds the installed WebView2 runtime the documented way: its installers record the version
; ("pv") under the runtime's EdgeUpdate client key, in the 32-bit view of the machine's registry
; (per-machine installs on 64-bit Windows), in its 64-bit view, or in the user's (per-user
; installs). A missing, empty or zero version means no runtime.
; webview2_version: $0 = the runtime's version, or "" when there is none. Leaves the 64-bit view
; selected.
!define WEBVIEW2_CLIENT "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Function webview2_version
  SetRegView 32
  ReadRegStr $0 HKLM "${WEBVIEW2_CLIENT}" "pv"
  SetRegView 64
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd
