; peer.nsi - NSIS 3 peer of our setup.exe, for the size/speed benchmark.
;
; Does the same job as our installer, per user and without elevation:
; installs vessik-widget.exe and vessik-meter.exe into
; $LOCALAPPDATA\vessik-meter, writes an uninstaller and an HKCU
; "Uninstall\VessikMeter" entry, puts "Vessik Widget.lnk" in the user's
; Startup folder and starts the widget at the end. /S installs silently.
;
; Build (Debian's makensis):
;   makensis -V2 -DWIDGET=/path/vessik-widget.exe -DMETER=/path/vessik-meter.exe \
;            -DOUTFILE=/path/peer-lzma.exe peer.nsi
; Optional defines:
;   -DCOMPRESSOR=zlib          compressor line (default "/SOLID lzma"), e.g.
;                              "-DCOMPRESSOR=/SOLID zlib", "-DCOMPRESSOR=bzip2"
;   -DDICTSIZE=16              LZMA dictionary size in MB (NSIS default: 8)
;   -DNOFILES                  leave the two programs out (measures the stub:
;                              same code, pages, uninstaller, no payload)
;   -DNOSTART                  do not start the widget at the end
;   -DVERSION=1.0.0            DisplayVersion

Unicode true
Target amd64-unicode

!ifndef COMPRESSOR
  !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}
!ifdef DICTSIZE
  SetCompressorDictSize ${DICTSIZE}
!endif

!ifndef VERSION
  !define VERSION "1.0.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "peer.exe"
!endif
!ifndef NOFILES
  !ifndef WIDGET
    !error "define WIDGET=path of vessik-widget.exe (or NOFILES)"
  !endif
  !ifndef METER
    !error "define METER=path of vessik-meter.exe (or NOFILES)"
  !endif
!endif

!define APPKEY   "Software\Microsoft\Windows\CurrentVersion\Uninstall\VessikMeter"
!define WIDGETEXE "vessik-widget.exe"
!define METEREXE  "vessik-meter.exe"

!include "FileFunc.nsh"

Name "Vessik Meter"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\vessik-meter"
RequestExecutionLevel user
ShowInstDetails show
ShowUninstDetails show
BrandingText "Vessik Meter ${VERSION}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Vessik Meter" SecMain
  SectionIn RO
  ; A running widget would keep its .exe locked: stop it before overwriting.
  nsExec::Exec 'taskkill.exe /F /IM "${WIDGETEXE}"'
  Pop $0

  SetOutPath "$INSTDIR"
  SetOverwrite on
!ifndef NOFILES
  File "/oname=${WIDGETEXE}" "${WIDGET}"
  File "/oname=${METEREXE}" "${METER}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMSTARTUP\Vessik Widget.lnk" "$INSTDIR\${WIDGETEXE}" "" "$INSTDIR\${WIDGETEXE}" 0

  WriteRegStr   HKCU "${APPKEY}" "DisplayName" "Vessik Meter"
  WriteRegStr   HKCU "${APPKEY}" "DisplayIcon" "$INSTDIR\${WIDGETEXE}"
  WriteRegStr   HKCU "${APPKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr   HKCU "${APPKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr   HKCU "${APPKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr   HKCU "${APPKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr   HKCU "${APPKEY}" "Publisher" "Vessik"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${APPKEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${APPKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${APPKEY}" "NoRepair" 1

!ifndef NOSTART
!ifndef NOFILES
  Exec '"$INSTDIR\${WIDGETEXE}"'
!endif
!endif
SectionEnd

Section "Uninstall"
  nsExec::Exec 'taskkill.exe /F /IM "${WIDGETEXE}"'
  Pop $0
  Delete "$SMSTARTUP\Vessik Widget.lnk"
  Delete "$INSTDIR\${WIDGETEXE}"
  Delete "$INSTDIR\${METEREXE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${APPKEY}"
SectionEnd
