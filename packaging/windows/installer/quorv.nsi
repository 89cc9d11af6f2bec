; setup.exe for Windows x86-64: the chat server as the Windows service quorv-server and the
; web page as the service quorv-web (both run by quorv-service.exe as NT AUTHORITY\LocalService),
; the chat client, the signed clients that the web page offers, their firewall rules and a
; Start-menu folder; an uninstaller that removes all of it. Built by CMake (the `installer`
; target of the Windows build, which scripts/package.sh uses), never by hand:
;   makensis -DVERSION=x.y.z -DOUTFILE=... -DSERVER_EXE=... -DSERVICE_EXE=... -DUPDATER_EXE=...
;            -DWEB_EXE=... [-DCHAT_EXE=...] [-DDOWNLOADS_DIR=...] -DREADME=... -DLICENSE=...
;            [-DSIGN_SCRIPT=...] quorv.nsi
;
; Every system command it runs goes through the Run macro, which records the command and its
; exit status in $INSTDIR\install.log: Wine's netsh and `sc failure` accept anything and do
; nothing, so the tests check what was asked for there.
Unicode true
Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "QUORV"
!define PUBLISHER "The QUORV developers"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QUORV"
!define SERVICE "quorv-server"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\quorv-server"
!define WEB_SERVICE "quorv-web"
; Firewall rule names: the uninstaller deletes exactly these (netsh deletes by name).
!define RULE_CHAT "QUORV chat server (TCP 8000)"
!define RULE_DISCOVERY "QUORV discovery (UDP 9000)"
!define RULE_ANSWERS "QUORV chat client discovery answers (UDP 9001)"
!define RULE_WEB "QUORV web page (TCP 8080)"
!define WEB_LINK "$SMPROGRAMS\${PRODUCT}\${PRODUCT} chat in the browser.url"

; Signing (scripts/sign-windows.sh signs when a certificate is configured, else does nothing):
; the uninstaller before it is packed into setup.exe, then setup.exe itself. A copy of the
; uninstaller as packed goes to UNINSTALLER_COPY, where scripts/check-packages.sh verifies its
; signature.
!ifdef SIGN_SCRIPT
  !uninstfinalize '"${SIGN_SCRIPT}" "%1" && cp "%1" "${UNINSTALLER_COPY}"' = 0
  !finalize '"${SIGN_SCRIPT}" "%1"' = 0
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes where the installed version is (unless /D= says otherwise).
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Runs a system program with its arguments, hidden, and logs the command and how it ended.
!macro Run COMMAND
  nsExec::ExecToStack `${COMMAND}`
  Pop $R0
  Pop $R1
  ClearErrors
  FileOpen $R2 "$INSTDIR\install.log" a
  ${IfNot} ${Errors}
    FileSeek $R2 0 END
    FileWrite $R2 `${COMMAND} -> $R0$\r$\n`
    FileClose $R2
  ${EndIf}
  ClearErrors
!macroend

; Stops a service if it exists. `net stop` returns once the service reports stopped; the
; host's process may take a moment longer (see StopServices).
!macro StopService SERVICE
  nsExec::ExecToStack `"$SYSDIR\sc.exe" query ${SERVICE}`
  Pop $0
  Pop $1
  ${If} $0 == 0
    !insertmacro Run `"$SYSDIR\net.exe" stop ${SERVICE}`
  ${EndIf}
!macroend

; Waits (up to 10 s) until a program file that a service ran can be replaced. (FileOpen's
; mode "a" would make a missing file, hence the check first.)
!macro WaitUntilReplaceable FILE
  ${If} ${FileExists} "$INSTDIR\${FILE}"
    ${ForEach} $2 1 100 + 1
      ClearErrors
      FileOpen $3 "$INSTDIR\${FILE}" a
      ${IfNot} ${Errors}
        FileClose $3
        ${Break}
      ${EndIf}
      Sleep 100
    ${Next}
  ${EndIf}
  ClearErrors
!macroend

; Stops every service of ours and waits until their programs can be replaced. Every service
; runs the one host, quorv-service.exe, so all of them stop before any file is replaced.
!macro StopServices UN
Function ${UN}StopServices
  !insertmacro StopService ${WEB_SERVICE}
  !insertmacro StopService ${SERVICE}
  !insertmacro WaitUntilReplaceable "quorv-service.exe"
  !insertmacro WaitUntilReplaceable "server.exe"
  !insertmacro WaitUntilReplaceable "quorv-web.exe"
FunctionEnd
!macroend
!insertmacro StopServices ""
!insertmacro StopServices "un."

; Registers (or, on an upgrade, updates) a service run by quorv-service.exe, which learns from
; the service's name which program to run: the name must be one that the host knows
; (service/hosted_program.h).
!macro RegisterService SERVICE DISPLAY DESCRIPTION
  nsExec::ExecToStack `"$SYSDIR\sc.exe" query ${SERVICE}`
  Pop $0
  Pop $1
  ${If} $0 == 0
    !insertmacro Run `"$SYSDIR\sc.exe" config ${SERVICE} binPath= "\"$INSTDIR\quorv-service.exe\"" start= auto obj= "NT AUTHORITY\LocalService" DisplayName= "${DISPLAY}"`
  ${Else}
    !insertmacro Run `"$SYSDIR\sc.exe" create ${SERVICE} binPath= "\"$INSTDIR\quorv-service.exe\"" start= auto obj= "NT AUTHORITY\LocalService" DisplayName= "${DISPLAY}"`
  ${EndIf}
  !insertmacro Run `"$SYSDIR\sc.exe" description ${SERVICE} "${DESCRIPTION}"`
  ; The service manager restarts the host if it ever ends without reporting stopped; the host
  ; itself restarts its program, and a stop with an error (its port taken) is not restarted.
  !insertmacro Run `"$SYSDIR\sc.exe" failure ${SERVICE} reset= 86400 actions= restart/5000/restart/10000/restart/60000`
!macroend

; Sets VAR to 1 when PATH is a link (a junction or symbolic link: a reparse point).
!macro IsLink PATH VAR
  ${GetFileAttributes} "${PATH}" "REPARSE_POINT" ${VAR}
  ClearErrors  ; set when PATH does not exist
!macroend

; Removes a link at PATH itself, never what it leads to (RemoveDirectory removes a junction or a
; folder's symbolic link and leaves its target as it was).
!macro RemoveLink PATH
  !insertmacro IsLink "${PATH}" $R3
  ${If} $R3 == 1
    DetailPrint "Removing the link ${PATH}"
    RMDir "${PATH}"
  ${EndIf}
!macroend

; %ProgramData%\QUORV and its log folder, which every service shares. Any user may make
; %ProgramData%\QUORV before the install and would keep control of it (and could later put a
; junction in the place of logs, which the services and the elevated uninstaller would follow):
; the install takes it over. A link at either is removed itself, never followed, since whoever
; made it chose where it leads; the service host refuses one too (service/log_folder_walk.h).
; %ProgramData%\QUORV: owned by the administrators, full control for SYSTEM and administrators,
; read for users, nothing inherited from %ProgramData% (where users may make folders). /L: on
; what is there, never through a link put back meanwhile; should one be there after all, setup
; stops. The log folder: full control for SYSTEM and administrators, modify for LocalService
; (the services' account) alone, read for users (the Start-menu entries open the logs), owned
; by the administrators.
Function ProtectDataFolder
  !insertmacro RemoveLink "$APPDATA\${PRODUCT}"
  CreateDirectory "$APPDATA\${PRODUCT}"
  !insertmacro Run `"$SYSDIR\icacls.exe" "$APPDATA\${PRODUCT}" /setowner *S-1-5-32-544 /L`
  !insertmacro Run `"$SYSDIR\icacls.exe" "$APPDATA\${PRODUCT}" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX /L`
  !insertmacro IsLink "$APPDATA\${PRODUCT}" $R3
  ${If} $R3 == 1
    Abort "$APPDATA\${PRODUCT} is a junction or symbolic link, which setup could not remove: remove it and run setup again."
  ${EndIf}
  !insertmacro RemoveLink "$APPDATA\${PRODUCT}\logs"
  CreateDirectory "$APPDATA\${PRODUCT}\logs"
  !insertmacro Run `"$SYSDIR\icacls.exe" "$APPDATA\${PRODUCT}\logs" /setowner *S-1-5-32-544 /T /C`
  ; A user who made the folder before the install may have given themselves rights on it: /reset
  ; drops every permission set on it and its files, leaving what they inherit.
  !insertmacro Run `"$SYSDIR\icacls.exe" "$APPDATA\${PRODUCT}\logs" /reset /T /C`
  !insertmacro Run `"$SYSDIR\icacls.exe" "$APPDATA\${PRODUCT}\logs" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-19:(OI)(CI)M *S-1-5-32-545:(OI)(CI)RX`
FunctionEnd

; The host and the folders that every service shares.
!macro InstallServiceHost
  File "/oname=quorv-service.exe" "${SERVICE_EXE}"
  Call ProtectDataFolder
!macroend

; Deletes the server's service and firewall rules (what the uninstaller and a deselected
; component remove).
!macro RemoveServer
!ifdef __UNINSTALL__
  Call un.StopServices
!else
  Call StopServices
!endif
  !insertmacro Run `"$SYSDIR\sc.exe" delete ${SERVICE}`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_CHAT}"`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_DISCOVERY}"`
  Delete "$INSTDIR\server.exe"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} server log.lnk"
!macroend

; Deletes the web page's service, firewall rule, files and Start-menu entry.
!macro RemoveWeb
!ifdef __UNINSTALL__
  Call un.StopServices
!else
  Call StopServices
!endif
  !insertmacro Run `"$SYSDIR\sc.exe" delete ${WEB_SERVICE}`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_WEB}"`
  Delete "$INSTDIR\quorv-web.exe"
  RMDir /r "$INSTDIR\downloads"
  Delete "${WEB_LINK}"
!macroend

!macro RemoveClient
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_ANSWERS}"`
  Delete "$INSTDIR\quorv-chat.exe"
  Delete "$INSTDIR\quorv-updater.exe"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} Chat.lnk"
!macroend

Var installed  ; the version already installed, if any

Function .onInit
  SetShellVarContext all
  SetRegView 64
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "Installing ${PRODUCT} needs administrator rights." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
  ReadRegStr $installed HKLM "${UNINST_KEY}" "DisplayVersion"
  ${If} $installed != ""
    ${VersionCompare} "${VERSION}" "$installed" $0
    ${If} $0 == 2
      ; A downgrade: silently never, and only when asked otherwise.
      ${If} ${Silent}
        SetErrorLevel 3
        Quit
      ${EndIf}
      MessageBox MB_YESNO|MB_ICONQUESTION "${PRODUCT} $installed is installed, newer than this \
          ${VERSION}.$\r$\nReplace it with the older version?" /SD IDNO IDYES downgrade
      SetErrorLevel 3
      Quit
      downgrade:
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "-Stop the running services"
  SetOutPath "$INSTDIR"
  Call StopServices
SectionEnd

Section "Chat server (Windows service)" SecServer
  SetOutPath "$INSTDIR"
  File "/oname=server.exe" "${SERVER_EXE}"
  !insertmacro InstallServiceHost
  !insertmacro RegisterService ${SERVICE} "QUORV chat server" "Relays the QUORV LAN chat: TCP port 8000, discovery on UDP port 9000. Log: %ProgramData%\QUORV\logs\server.log"

  ; Inbound rules for the server's program and ports, on private and domain networks only, from
  ; the local subnet alone (as the Linux units answer private addresses alone).
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_CHAT}"`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE_CHAT}" dir=in action=allow program="$INSTDIR\server.exe" protocol=TCP localport=8000 remoteip=localsubnet profile=private,domain`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_DISCOVERY}"`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE_DISCOVERY}" dir=in action=allow program="$INSTDIR\server.exe" protocol=UDP localport=9000 remoteip=localsubnet profile=private,domain`
SectionEnd

!ifdef CHAT_EXE
Section "Chat client" SecClient
  SetOutPath "$INSTDIR"
  File "/oname=quorv-chat.exe" "${CHAT_EXE}"
  File "/oname=quorv-updater.exe" "${UPDATER_EXE}"
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_ANSWERS}"`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE_ANSWERS}" dir=in action=allow program="$INSTDIR\quorv-chat.exe" protocol=UDP localport=9001 remoteip=localsubnet profile=private,domain`
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} Chat.lnk" "$INSTDIR\quorv-chat.exe"
SectionEnd
!endif

Section "Web page for browsers and phones" SecWeb
  SetOutPath "$INSTDIR"
  File "/oname=quorv-web.exe" "${WEB_EXE}"
  !insertmacro InstallServiceHost
  !insertmacro RegisterService ${WEB_SERVICE} "QUORV web page" "Serves the QUORV chat to browsers and phones on the LAN: TCP port 8080, joined to the chat server on this computer. Log: %ProgramData%\QUORV\logs\web.log"
  ; The signed clients, where quorv-web.exe finds them (a folder beside it); what an earlier
  ; version left there goes first, so that it never offers an older client.
  RMDir /r "$INSTDIR\downloads"
!ifdef DOWNLOADS_DIR
  SetOutPath "$INSTDIR\downloads"
  File "${DOWNLOADS_DIR}/*"
  SetOutPath "$INSTDIR"
!endif

  ; Inbound, for the web page's program and port, on private and domain networks only, from the
  ; local subnet alone.
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_WEB}"`
  !insertmacro Run `"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE_WEB}" dir=in action=allow program="$INSTDIR\quorv-web.exe" protocol=TCP localport=8080 remoteip=localsubnet profile=private,domain`
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  ; An Internet shortcut: opens the page in the user's own browser.
  WriteINIStr "${WEB_LINK}" "InternetShortcut" "URL" "http://localhost:8080/"
SectionEnd

Section "-Finish"
  SetOutPath "$INSTDIR"
  File "/oname=README.md" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; An upgrade that leaves a component out removes what an earlier install put there.
  ${IfNot} ${SectionIsSelected} ${SecServer}
    !insertmacro RemoveServer
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecWeb}
    !insertmacro RemoveWeb
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecServer}
  ${AndIfNot} ${SectionIsSelected} ${SecWeb}
    Delete "$INSTDIR\quorv-service.exe"
  ${EndIf}
!ifdef CHAT_EXE
  ${IfNot} ${SectionIsSelected} ${SecClient}
    !insertmacro RemoveClient
  ${EndIf}
!else
  !insertmacro RemoveClient
!endif

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\uninstall.exe"
  ${If} ${SectionIsSelected} ${SecServer}
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} server log.lnk" "$APPDATA\${PRODUCT}\logs\server.log"
  ${EndIf}

  ; One Add/Remove Programs entry, whatever the version: an upgrade rewrites it.
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0

  ${If} ${SectionIsSelected} ${SecServer}
    !insertmacro Run `"$SYSDIR\sc.exe" start ${SERVICE}`
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecWeb}
    !insertmacro Run `"$SYSDIR\sc.exe" start ${WEB_SERVICE}`
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecServer} "The chat server, run as the Windows service quorv-server at every start of Windows, with its firewall rules."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecWeb} "The chat in any browser on the network, phones included, at http://<this computer>:8080/: the Windows service quorv-web, its firewall rule, a Start-menu entry, and the chat clients it offers for download."
!ifdef CHAT_EXE
  !insertmacro MUI_DESCRIPTION_TEXT ${SecClient} "The chat client, with a Start-menu entry."
!endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

; Removes the path on the top of the stack and, if it is a folder, all in it, without following
; a link (a junction or symbolic link: a reparse point) anywhere: a link is removed itself, and
; what it leads to stays as it was. (RMDir /r follows a junction: it deletes the files of the
; folder it leads to, and then the junction.)
Function un.RemoveTree
  Exch $0  ; the path
  Push $1  ; a search
  Push $2  ; the name of an entry in it
  Push $3
  !insertmacro IsLink "$0" $3
  ${If} $3 == 1
    RMDir "$0"
    ; A file's symbolic link (RemoveDirectory leaves it): DeleteFile removes the link alone.
    ${If} ${FileExists} "$0"
      System::Call 'kernel32::DeleteFileW(w "$0")'
    ${EndIf}
  ${ElseIf} ${FileExists} "$0\*"
    FindFirst $1 $2 "$0\*"
    ${DoWhile} $2 != ""
      ${If} $2 != "."
      ${AndIf} $2 != ".."
        Push "$0\$2"
        Call un.RemoveTree
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
    RMDir "$0"
  ${Else}
    Delete "$0"
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "Uninstall"
  !insertmacro RemoveWeb
  !insertmacro RemoveServer
  !insertmacro RemoveClient
  Delete "$INSTDIR\quorv-service.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\install.log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Push "$APPDATA\${PRODUCT}"
  Call un.RemoveTree
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
