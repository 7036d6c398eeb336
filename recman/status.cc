// Status texts and the translation of SQLite and errno codes into statuses.
#include "recman/status.h"

#include <sqlite3.h>

#include <cerrno>

#include "recman/recman.h"

namespace recman {

const char* status_text(int status) {
  switch (status) {
    case kSuccess:
      return "success";
    case kInvalidOperation:
      return "invalid operation";
    case kIoError:
      return "I/O error";
    case kFileNotOpen:
      return "file not open";
    case kKeyNotFound:
      return "key value not found";
    case kDuplicateKey:
      return "duplicate key value";
    case kInvalidKeyNumber:
      return "invalid key number";
    case kDifferentKeyNumber:
      return "different key number";
    case kInvalidPositioning:
      return "invalid positioning";
    case kEndOfFile:
      return "end of file";
    case kModifiableKeyError:
      return "modifiable key value error";
    case kInvalidFileName:
      return "invalid file name";
    case kFileNotFound:
      return "file not found";
    case kDiskFull:
      return "disk full";
    case kInactive:
      return "record manager inactive";
    case kKeyBufferTooShort:
      return "key buffer too short";
    case kDataBufferLength:
      return "data buffer length";
    case kPageSizeError:
      return "page size error";
    case kCreateIoError:
      return "create I/O error";
    case kNumberOfKeys:
      return "number of keys";
    case kInvalidKeyPosition:
      return "invalid key position";
    case kInvalidRecordLength:
      return "invalid record length";
    case kInvalidKeyLength:
      return "invalid key length";
    case kNotRecordManagerFile:
      return "not a record-manager file";
    case kTransactionActive:
      return "transaction active";
    case kNoTransaction:
      return "no transaction";
    case kInvalidRecordAddress:
      return "invalid record address";
    case kInconsistentKeyFlags:
      return "inconsistent key flags";
    case kAccessDenied:
      return "access to file denied";
    case kInvalidAcs:
      return "invalid alternate collating sequence";
    case kKeyTypeError:
      return "key type error";
    case kFileExists:
      return "file already exists";
    case kConflict:
      return "conflict";
    case kRecordInUse:
      return "record in use";
    case kFileInUse:
      return "file in use";
    case kFileTableFull:
      return "file table full";
    case kIncompatibleOpenMode:
      return "incompatible open mode";
    default:
      return "unknown status";
  }
}

std::int16_t sqlite_status(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return kFileInUse;
    case SQLITE_FULL:
      return kDiskFull;
    case SQLITE_NOTADB:
      return kNotRecordManagerFile;
    case SQLITE_CONSTRAINT:
      return kDuplicateKey;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return kAccessDenied;
    case SQLITE_NOTFOUND:
      return kFileNotFound;
    case SQLITE_TOOBIG:
      return kDataBufferLength;
    default:
      return kIoError;  // IOERR, CORRUPT, NOMEM, ERROR, MISUSE and the rest
  }
}

std::int16_t errno_status(int error) {
  switch (error) {
    case 0:
      return kSuccess;
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case ENAMETOOLONG:
    case ELOOP:
      return kInvalidFileName;
    case EEXIST:
      return kFileExists;
    case EBUSY:
    case ETXTBSY:
      return kFileInUse;
    case EMFILE:
    case ENFILE:
      return kFileTableFull;
    default:
      return kIoError;
  }
}

}  // namespace recman
