// Status texts and the translation of SQLite and errno codes into statuses.
#include "recman/status.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "recman/recman.h"

namespace recman {
namespace {

// The failure translated last on this thread: an SQLite result code or an errno value.
thread_local int failed_rc = SQLITE_OK;
// At most one of the two is nonzero, because each translation sets its own and clears the other.
thread_local int failed_errno = 0;

}  // namespace

// The texts are literals, so the caller never frees them. A number outside the list still gets a
// text, never a null pointer.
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

// The full code is kept before it is narrowed to a status, so the detail is still there for
// failure_words. A success leaves the kept failure as it is; forget_failure is what clears it.
std::int16_t sqlite_status(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    failed_rc = rc;
    failed_errno = 0;
  }
  // A trigger that refuses a change of a key (the common layout's non_modifiable).
  if (rc == SQLITE_CONSTRAINT_TRIGGER) return kModifiableKeyError;
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
  // is 10, SQLITE_IOERR. The trigger test has to come first because its code, 1811, would end up
  // here as 19, a plain constraint, and be reported as a duplicate key.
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

// Works like sqlite_status for system calls: a failure replaces whatever was kept, while 0 changes
// nothing. The value must be taken from errno before another call can overwrite it.
std::int16_t errno_status(int error) {
  if (error != 0) {
    failed_errno = error;
    failed_rc = SQLITE_OK;
  }
  switch (error) {
    case 0:
      return kSuccess;
    case ENOENT:
    case ENOTDIR:
    // A directory where a file was expected, or a path that leads through a plain file, counts as
    // a file that is not there.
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
    // An errno without a case becomes the broad I/O error. Its own words can still be had from
    // failure_words.
    default:
      return kIoError;
  }
}

}  // namespace recman

namespace recman {

// Looks at the extended code first and falls back to the primary one. SQLITE_IOERR_SHORT_READ is
// 522 and gives "file cut off or damaged", but its low byte alone, 10, would say no more than
// "input/output error". The detail therefore depends on callers passing the code unmasked.
std::string sqlite_words(int rc) {
  switch (rc) {
    case SQLITE_IOERR_SHORT_READ:
      return "file cut off or damaged";
    case SQLITE_IOERR_READ:
      return "the disk could not be read";
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
    case SQLITE_IOERR_DIR_FSYNC:
    case SQLITE_IOERR_TRUNCATE:
      return "the disk could not be written";
    case SQLITE_IOERR_ACCESS:
    case SQLITE_IOERR_DELETE:
      return "permission denied (a journal beside the file)";
    case SQLITE_IOERR_LOCK:
    case SQLITE_IOERR_RDLOCK:
    case SQLITE_IOERR_UNLOCK:
    case SQLITE_IOERR_CHECKRESERVEDLOCK:
      return "the file could not be locked";
    case SQLITE_IOERR_NOMEM:
      return "out of memory";
    case SQLITE_READONLY_ROLLBACK:
      return "a journal of a write that was cut off lies beside the file, and a reader may "
             "not roll it back";
    case SQLITE_READONLY_DBMOVED:
      return "the file was moved or deleted while it was open";
    default:
      break;
  }
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
      return "file cut off or damaged";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "permission denied";
    case SQLITE_READONLY:
      return "the file cannot be written";
    case SQLITE_CANTOPEN:
      return "the file or its journal cannot be opened";
    case SQLITE_FULL:
      return "disk full";
    case SQLITE_NOMEM:
      return "out of memory";
    case SQLITE_IOERR:
      return "input/output error";
    default:
      // SQLite's own English text for codes without special words. It gets the whole rc, not the
      // masked one.
      return sqlite3_errstr(rc);
  }
}

// The cases listed get fixed wording, so that for instance EACCES and EPERM read the same. The
// rest take the system's text.
std::string errno_words(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
      return "no space left on the disk";
    case EDQUOT:
      return "disk quota exceeded";
    case EIO:
      return "input/output error of the disk";
    default: {
      // Copied into a string at once, since a later strerror call may reuse the buffer. Only a
      // leading ASCII capital is changed: "Not a directory" becomes "not a directory", to match
      // the other texts.
      std::string words = std::strerror(error);
      if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
      return words;
    }
  }
}

// The order of the two tests does not matter, as only one code can be set. Reading the words does
// not clear them, so a second call gives the same answer.
std::string failure_words() {
  if (failed_errno != 0) return errno_words(failed_errno);
  if (failed_rc != SQLITE_OK) return sqlite_words(failed_rc);
  return {};
}

// Has to run before an operation whose reason will be asked for, or an older failure on this
// thread could be told as its cause. Other threads keep theirs.
void forget_failure() {
  failed_rc = SQLITE_OK;
  failed_errno = 0;
}

}  // namespace recman
