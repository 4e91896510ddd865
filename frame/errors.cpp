/*
 * Maps an errno, together with the operation that met it, to one of the numbered errors, and such
 * a number to its German text. SystemError looks at the operation before the errno, since one
 * errno means different things to an open, a transfer and a start. For a missing input file it
 * also asks the file system whether the directory is there. Nothing is kept between calls, and the
 * errno comes in as an argument, so the stat made here cannot spoil it.
 */
#include "frame/errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace feldkorb {
namespace {

// Whether the directory that `path` names a file in exists.
bool DirectoryExists(std::string_view path) {
  // The slash stays in the directory part, so "/page" gives "/" and not an empty name; "a/page"
  // gives "a/", and a name without a slash stands in ".".
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string_view::npos ? "." : std::string(path.substr(0, slash + 1));
  struct stat status;
  return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string_view ErrorMessage(int number) {
  switch (number) {
    case kIllegalCall:
      return "Unzulässiger Funktionsaufruf";
    case kOverflow:
      return "Überlauf";
    case kOutOfMemory:
      return "Speicherkapazität reicht nicht aus";
    case kStoreFull:
      return "Platz für Zeichenkette nicht ausreichend";
    case kDeviceTimeout:
      return "Laufzeitfehler am Gerät";
    case kDeviceFault:
      return "Gerätefehler";
    case kOutOfPaper:
      return "Papier zu Ende";
    case kBadFileName:
      return "Falscher Dateiname oder Dateinummer";
    case kFileNotFound:
      return "Datei nicht gefunden";
    case kBadFileMode:
      return "Falscher Dateimodus";
    case kFileAlreadyOpen:
      return "Datei bereits geöffnet";
    case kDeviceIoError:
      return "Geräte-E/A-Fehler";
    case kDiskFull:
      return "Diskette/Festplatte voll";
    case kInputPastEnd:
      return "Eingabe nach Dateiende";
    case kTooManyFiles:
      return "Zu viele Dateien";
    case kDeviceUnavailable:
      return "Gerät nicht verfügbar";
    case kPermissionDenied:
      return "Zugriff nicht gestattet";
    case kDiskNotReady:
      return "Diskette nicht bereit";
    case kMediaError:
      return "Datenträgerfehler";
    case kPathFileAccess:
      return "Pfad-/Datei-Zugriffsfehler";
    case kPathNotFound:
      return "Pfad nicht gefunden";
    default:
      return "Fehler kann nicht ausgegeben werden";
  }
}

Error SystemError(int error, Operation operation, std::string_view path) {
  if (operation == Operation::kStart) {
    // Memory, or room for another process; everything else is an
    // interpreter that cannot be started.
    return error == ENOMEM || error == EAGAIN ? kOutOfMemory : kIllegalCall;
  }
  // kStart has returned above, so whatever is not a transfer is one of the two opens.
  const bool open = operation != Operation::kTransfer;
  switch (error) {
    case ENOENT:
      if (!open) return kPathFileAccess;
      // Opening "a/page" to read it gives 53 if "a/" is a directory and 76 if not. An open for
      // writing creates its file, so ENOENT there gives 76 without the check.
      return operation == Operation::kOpenInput && DirectoryExists(path) ? kFileNotFound
                                                                         : kPathNotFound;
    case ENOTDIR:
      return open ? kPathNotFound : kPathFileAccess;
    case EMFILE:
    case ENFILE:
      if (!open) return kPathFileAccess;
      return operation == Operation::kOpenInput ? kFileNotFound : kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EIO:
      return kDeviceIoError;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
      return kPathFileAccess;
    default:
      if (!open) return kPathFileAccess;
      return operation == Operation::kOpenInput ? kFileNotFound : kTooManyFiles;
  }
}

}  // namespace feldkorb
