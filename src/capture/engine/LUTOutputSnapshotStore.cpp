#include "capture/engine/LUTOutputSnapshotStore.h"

namespace framewell {

LUTOutputSnapshotStore& LUTOutputSnapshotStore::shared() {
    static LUTOutputSnapshotStore store;
    return store;
}

}  // namespace framewell
