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

std::uint16_t btv_held_end() {
  std::uint16_t status = btv_call(kBtvEndTransaction, nullptr, nullptr, 0, 0);
  if (status == 0) return 0;
  if (status != kBtvFileInUse) btv_fail("END");
  btv_hold_refusal(status);
  // The record manager ends the transaction itself when it gave up on a file whose other
  // users it may not keep waiting; otherwise it is still open, and goes now.
  std::uint16_t aborted = btv_call(kBtvAbortTransaction, nullptr, nullptr, 0, 0);
  if (aborted != 0 && aborted != kBtvNoTransaction) btv_fail("ABORT");
  return status;
}
