#pragma once

#include "imaging/catalog/LUTOnlineCatalogAdapters.h"
#include "imaging/catalog/LUTOnlineCatalogPolicy.h"
#include "imaging/catalog/LUTOnlineCatalogRepository.h"
#include "imaging/catalog/LUTOnlineDiskStore.h"
#include "imaging/catalog/LUTOnlineHTTPTransport.h"

#include <memory>

namespace framewell {

// The online look catalog client as the running application assembles it.
class LUTOnlineCatalogRuntime {
public:
    // A repository with its own transport and its own disk store in the
    // policy's cache folder (records up to 117,440,512 bytes). Nothing is
    // created on disk here: the store makes its folder on first use, and
    // its failures surface from the repository's operations.
    static std::unique_ptr<LUTOnlineCatalogRepository> makeDefault(const LUTOnlineCatalogPolicy& policy);

    // The repository's adapters: `get` through the transport; `load` and
    // `compareAndSwap` through the disk store, whose operations move onto
    // its own queue and hold the folder's lock; `now` the system clock. The
    // closures share ownership of the transport and the store, so both live
    // as long as any copy of the adapters, and may be called from any
    // thread.
    static LUTOnlineCatalogAdapters adapters(std::shared_ptr<const LUTOnlineHTTPTransport> transport,
                                             std::shared_ptr<const LUTOnlineDiskStore> store);
};

}  // namespace framewell
