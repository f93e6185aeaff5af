// Creating the described tables in a database folder: only those the folder
// lacks, each with its rows, all in one transaction, so a failure leaves
// the folder as it was.
#pragma once

#include <string>
#include <vector>

#include "dbload/description.h"

namespace lark::dbload {

struct LoadResult {
  bool ok = false;
  std::vector<std::string> created;  // table names
  std::vector<std::string> kept;     // already there, left as they were
  DescriptionError error;            // when !ok; line 0 for the folder itself
};

// The engine must be initialised by the caller.
LoadResult LoadTables(const std::string& folder, const std::vector<DescribedTable>& tables);

}  // namespace lark::dbload
