; The Windows installer: a per-user install of Velune Desk under
; %LOCALAPPDATA%\Programs\Velune Desk, with a Start-menu shortcut and an uninstall entry of the
; user's. makensis -INPUTCHARSET UTF8 -DSTAGE=<files> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z>
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "LogicLib.nsh"

!define PRODUCT "Velune Desk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.velune.desk"
; The Evergreen WebView2 runtime's client id, under which the updater records the installed
; version ("pv"), per machine or per user.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "velune"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "velune"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

; $0: the runtime's version, empty when none is installed.
Function FindWebView2
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
FunctionEnd

Section "Velune Desk"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\velune-desk.exe"
  File "${STAGE}\desk-http.exe"
  File "${STAGE}\WebView2Loader.dll"
  ; The packaged CLI, where the application looks for it beside its executable.
  SetOutPath "$INSTDIR\velune\dist"
  File "${STAGE}\velune\dist\cli.js"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\velune-desk.exe" "" \
                 "$INSTDIR\velune-desk.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "velune"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velune-desk.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call FindWebView2
  ${If} $0 == ""
    MessageBox MB_OK|MB_ICONINFORMATION \
      "未检测到 Microsoft Edge WebView2 运行时，Velune Desk 需要它才能打开窗口。$\r$\n$\r$\n\
请打开 https://developer.microsoft.com/microsoft-edge/webview2/ ，下载并安装“常青版”（Evergreen）运行时，然后再启动 Velune Desk。Windows 11 和较新的 Windows 10 通常已自带该运行时。" \
      /SD IDOK
  ${EndIf}
SectionEnd

; Removes what the installer put down and nothing else: the user's data (%APPDATA%\Velune Desk,
; %LOCALAPPDATA%\Velune Desk) stays.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\velune\dist\cli.js"
  RMDir "$INSTDIR\velune\dist"
  RMDir "$INSTDIR\velune"
  Delete "$INSTDIR\velune-desk.exe"
  Delete "$INSTDIR\desk-http.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
