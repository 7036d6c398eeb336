// Which layout an attached file is in: each layout is asked in turn whether the file
// carries its marks, recman's own first, since most files are.
#include "recman/layout.h"
#include "recman/own/own_layout.h"

namespace recman {

int open_layout(sqlite3* db, const std::string& schema, std::unique_ptr<Layout>* layout) {
  return OwnLayout::open(db, schema, layout);
}

}  // namespace recman
