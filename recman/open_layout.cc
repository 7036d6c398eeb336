// Which layout an attached file is in: each layout is asked in turn whether the file
// carries its marks, recman's own first, since most files are.
#include "recman/common/common_layout.h"
#include "recman/layout.h"
#include "recman/own/own_layout.h"

namespace recman {

int open_layout(sqlite3* db, const std::string& schema, const std::string& path,
                std::string* reason, std::unique_ptr<Layout>* layout) {
  int rc = OwnLayout::open(db, schema, path, reason, layout);
  if (rc == SQLITE_NOTADB) rc = common::CommonLayout::open(db, schema, path, reason, layout);
  return rc;
}

}  // namespace recman
