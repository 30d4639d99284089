// Where the install goes.
#include "locations.h"

#include "config/config.h"
#include "path/path.h"

namespace setup {

std::string installDir() { return path::join({config::LocalAppData(), config::kFolderName}); }

}  // namespace setup
