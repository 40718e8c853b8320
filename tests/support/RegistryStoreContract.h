// The store contract: the tests of tests/unit/RegistryStoreTest.cpp hold for every engine behind the
// registry's port. Each test program that runs them gives the engine: the unit tests an SQLite database in
// memory, the PostgreSQL tests a fresh database on a server of their own.
#pragma once

#include <memory>

#include "registry/RegistryStore.h"

namespace vk::test {

// A new, empty store of the engine under test.
std::unique_ptr<RegistryStore> NewContractStore();

}  // namespace vk::test
