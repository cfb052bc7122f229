// The terminal server: keeps a TCP connection to every data-collection terminal it knows, speaks
// their protocol, builds the forms and display commands shown on their displays and reports what
// the terminals send as events.
//
// Texts are UTF-8 here and 8-bit in the terminals' code page on the wire. No method throws: a
// failure is a negative result code. A text argument given as nullptr is "missing".
// Events are raised on the library's own threads, never on the caller's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ventra {

// Receives the control's events. Handlers may run concurrently with each other and with the
// host's threads; only TerminalData events of one terminal arrive one at a time, in order.
class IVentraEvents {
 public:
  virtual ~IVentraEvents() = default;
  virtual void NewTerminal(int id, const std::string& info) = 0;
  // 0 lost, 1 resumed, 2 fresh start, 3 resumed for the first time since the server started.
  virtual void TermState(int id, int state) = 0;
  virtual void FormData(int id, int fid, int code, const std::string& dat) = 0;
  virtual void TerminalData(int id, int fid, int Port, const std::string& data, int len) = 0;
  virtual void TerminalInput(int id, int state) = 0;
};

// What a control has carried since it was created, for monitoring: the library's threads move
// the counters, any thread reads them.
struct TrafficCounters {
  std::atomic<std::uint64_t> frames_in{0};  // frames taken from the terminals
  std::atomic<std::uint64_t> frames_out{
      0};  // frames queued for the terminals, resent ones included
  std::atomic<std::uint64_t> bytes_in{0};
  std::atomic<std::uint64_t> bytes_out{0};  // written to the sockets
  std::atomic<std::uint64_t> resent{0};     // frames sent again: asked for, or after a resumption
  // The control asked a terminal again for a frame missing in the terminal's numbering.
  std::atomic<std::uint64_t> gap_requests{0};
};

// The first control object of a process serves; any later one answers -100 to every method
// except GetVersion and AboutBox (until the serving one is destroyed).
class CVentraCtrl {
 public:
  CVentraCtrl();
  ~CVentraCtrl();
  CVentraCtrl(const CVentraCtrl&) = delete;
  CVentraCtrl& operator=(const CVentraCtrl&) = delete;

  // Event sinks. After Unadvise returns, no handler of that sink runs any more; handlers must
  // therefore not call Advise or Unadvise themselves.
  void Advise(IVentraEvents* sink);
  void Unadvise(IVentraEvents* sink);

  // Properties: plain stored values that take effect at the next InitServer / StartServer.
  int GetPort() const;
  void SetPort(int port);
  std::string GetBroadcastAddr() const;
  void SetBroadcastAddr(const std::string& address);
  bool GetBroadcast() const;
  void SetBroadcast(bool broadcast);
  void ResetState();  // the defaults: 1234, "192.168.1.255", true

  void AboutBox();
  int InitServer();
  int StartServer();
  int StopServer();
  int WriteToDisplay(int id, const char* str);
  int BeginForm(int id, int fid, int flags);
  int SendForm(int id, int active);
  int FormPutText(int id, const char* str);
  int FormPutEditBox(int id, int size, const char* def, int flags);
  int FormPutButton(int id, int xresult, const char* str, int flags);
  int FormPutComboBox(int id, int active, const char* values, int flags);
  int FormOpen(int id);
  int FormClose(int id, int flags, int scrollto);
  int FormSetEditBox(int id, int poz, const char* str);
  int FormChangeComboBox(int id, int poz, int select);
  std::string FormGetText(int id, int index);
  int TerminalCount();
  int GetTerminalInfo(int id, std::string& name, int& IP);
  int FormKeybCommand(int id, int key, int index, int flags);
  // dat: a text whose first len bytes in the terminal code page are sent (-4 when it is shorter).
  int SendToPort(int id, int Port, const char* dat, int len);
  int Beep(int id, int len);
  int PlaySound(int id, const char* sound);
  int SetOutput(int id, int state);
  int AddTerminal(const char* IP);
  int FormPutSpecial(int id, const char* str);
  int GetDigitalInputState(int id);
  std::string GetVersion();
  int GetTerminalVersion(int id, std::string& ver, std::string& verdat);
  int GetDeviceDescription(int id, std::string& description);
  int GetDeviceMACaddress(int id, std::string& mac);
  int FormChooseFont(int id, int font);
  int FormStartDisplayCommands(int id);
  int StartDisplayCommands(int id);
  int SendDisplayCommands(int id);
  int DisplayText(int id, const char* str);
  int DisplayNewLine(int id);
  int DisplayClear(int id);
  int DisplayClearLine(int id);
  int DisplaySetCursorPos(int id, int x, int y);
  int DisplaySetCursorPixelPos(int id, int x, int y);
  int DisplaySetRelativeCursorPixelPos(int id, int x, int y);
  int DisplayShowCursor(int id, bool visible);
  int DisplayChooseFont(int id, int fontId, int mode);
  int DisplaySetWrapMode(int id, int mode);
  int DisplaySetLineHeight(int id, int lineHeight, int baseline);
  int DisplayShowBitmap(int id, int x, int y, int bitmapId, int mode);
  int DisplayFillRect(int id, int x1, int y1, int x2, int y2, int mode);
  int SetBarcodeScannerState(int id, bool enabled);

  // Not a control method: the traffic of every server this control started.
  const TrafficCounters& Traffic() const;

 private:
  friend struct ControlAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ventra
