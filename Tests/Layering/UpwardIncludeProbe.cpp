// Compiled as a file of the records module, which sits below the library store: the include
// below must fail, because the records module's include root does not hold the library folder.
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
