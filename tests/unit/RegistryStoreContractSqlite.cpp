// The store contract on SQLite: each test its own database in memory.
#include "registry/SqliteRegistryStore.h"
#include "support/RegistryStoreContract.h"

namespace vk::test {

std::unique_ptr<RegistryStore> NewContractStore() {
    return std::make_unique<SqliteRegistryStore>(":memory:");
}

}  // namespace vk::test
