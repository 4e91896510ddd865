// The copy of all console text to the printer (lpr, the system's default
// print queue), switched by the printer-copy request.
#ifndef FELDKORB_FRAME_PRINTER_H_
#define FELDKORB_FRAME_PRINTER_H_

#include <string_view>

namespace feldkorb {

// A printer that cannot be started or refuses a write ends the run with
// error 57.
bool PrinterCopyOn();
void SetPrinterCopy(bool on);

// Hands `bytes` to the printer while the copy is on. A printer that takes
// nothing holds the run only until a break request has come and the grace
// has passed; it is then given up.
void CopyToPrinter(std::string_view bytes);

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_PRINTER_H_
