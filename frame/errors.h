// The numbered errors of a run, their German messages, and the errors of
// the system mapped onto them.
//
// - Every failure ends the run through FatalError with one of these; its
//   number is the run's exit status.
// - SystemError is the one place where an errno becomes an error number; it
//   depends on the operation that failed.
#ifndef FELDKORB_FRAME_ERRORS_H_
#define FELDKORB_FRAME_ERRORS_H_

#include <string_view>

namespace feldkorb {

enum Error : int {
  kIllegalCall = 5,         // "Unzulässiger Funktionsaufruf"
  kOverflow = 6,            // "Überlauf"
  kOutOfMemory = 7,         // "Speicherkapazität reicht nicht aus"
  kStoreFull = 14,          // "Platz für Zeichenkette nicht ausreichend"
  kDeviceTimeout = 24,      // "Laufzeitfehler am Gerät"
  kDeviceFault = 25,        // "Gerätefehler"
  kOutOfPaper = 27,         // "Papier zu Ende"
  kBadFileName = 52,        // "Falscher Dateiname oder Dateinummer"
  kFileNotFound = 53,       // "Datei nicht gefunden"
  kBadFileMode = 54,        // "Falscher Dateimodus"
  kFileAlreadyOpen = 55,    // "Datei bereits geöffnet"
  kDeviceIoError = 57,      // "Geräte-E/A-Fehler"
  kDiskFull = 61,           // "Diskette/Festplatte voll"
  kInputPastEnd = 62,       // "Eingabe nach Dateiende"
  kTooManyFiles = 67,       // "Zu viele Dateien"
  kDeviceUnavailable = 68,  // "Gerät nicht verfügbar"
  kPermissionDenied = 70,   // "Zugriff nicht gestattet"
  kDiskNotReady = 71,       // "Diskette nicht bereit"
  kMediaError = 72,         // "Datenträgerfehler"
  kPathFileAccess = 75,     // "Pfad-/Datei-Zugriffsfehler"
  kPathNotFound = 76,       // "Pfad nicht gefunden"
};

// The exit status of a run that ends without an error.
inline constexpr int kNormalEnd = 0;

// The message of an error number, or "Fehler kann nicht ausgegeben werden".
std::string_view ErrorMessage(int number);

// What the system was asked to do when it failed.
enum class Operation {
  kOpenInput,   // open a file to read it
  kOpenOutput,  // create a file to write it
  kTransfer,    // read, write or close an open file
  kStart,       // start another program
};

// The error for `error` (an errno) met by `operation` on the file `path`
// (for an open: a missing file is 53 only where its directory exists).
Error SystemError(int error, Operation operation, std::string_view path = {});

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_ERRORS_H_
