// Transactions over every file the record manager has open: Begin, End and Abort.
// They take no data area and no key area.
#include "db/btv_call.h"

void btv_begin() {
  if (btv_call(kBtvBeginTransaction, nullptr, nullptr, 0, 0) != 0) btv_fail("BEGIN");
}

void btv_end() {
  if (btv_call(kBtvEndTransaction, nullptr, nullptr, 0, 0) != 0) btv_fail("END");
}

void btv_abort() {
  if (btv_call(kBtvAbortTransaction, nullptr, nullptr, 0, 0) != 0) btv_fail("ABORT");
}
