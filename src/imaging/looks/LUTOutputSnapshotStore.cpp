#include "imaging/looks/LUTOutputSnapshotStore.h"

namespace framewell {

LUTOutputSnapshotStore& LUTOutputSnapshotStore::shared() {
    // Created once on first use, thread-safely; kept until the process ends.
    static LUTOutputSnapshotStore* const store = new LUTOutputSnapshotStore;
    return *store;
}

}  // namespace framewell
