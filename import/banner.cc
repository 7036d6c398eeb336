// The banner box that opens every run.
#include "console/output.h"
#include "import/import_run.h"
#include "platform/screen.h"

namespace {

// The attribute of the blanks that clear the screen: light grey on black.
constexpr std::uint8_t kClearAttribute = 0x07;

}  // namespace

// Each row printed here holds bytes above 0x7F, and the batch tests drop such rows to get at the
// run's own lines, so a plain ASCII row would turn up among those.
void show_banner() {
  platform::screen().clear_screen(kClearAttribute);
  // Code page 437 box characters: two corners around 38 bars make 40 columns, so each text row
  // needs exactly 38 characters between its side bars.
  con_printf(
      "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB8\n");
  // The space after \xB3 also ends the escape, which would otherwise take in a following hex digit
  // such as B.
  con_printf("\xB3 PELRIX                 Version 3.00  \xB3\n");
  con_printf("\xB3                        IBM 386 & up  \xB3\n");
  con_printf("\xB3                                      \xB3\n");
  con_printf("\xB3      FIDO Network Mail Utility       \xB3\n");
  con_printf("\xB3             MHS IMPORTER             \xB3\n");
  con_printf("\xB3                                      \xB3\n");
  con_printf("\xB3  Imports MHS mail into the host BBS  \xB3\n");
  // The second newline leaves a blank row below the box.
  con_printf(
      "\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE\n\n");
}
