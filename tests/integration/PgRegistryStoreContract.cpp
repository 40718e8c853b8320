// The store contract (tests/unit/RegistryStoreTest.cpp) on PostgreSQL: one server for the test program,
// each test a fresh database on it; every test skipped with the reason where no server can be started.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "harness/PgTesting.h"
#include "registry/pg/PgRegistryStore.h"
#include "support/RegistryStoreContract.h"

namespace vk::test {
namespace {

class SkipWithoutPostgres : public ::testing::Environment {
  public:
    void SetUp() override {
        if (const auto reason = PostgresServer::Unavailable()) {
            // The line ctest marks the whole run skipped by.
            std::cout << "the store contract on PostgreSQL skipped: " << *reason << std::endl;
            GTEST_SKIP() << *reason;
        }
    }
};

const ::testing::Environment* const kSkip = ::testing::AddGlobalTestEnvironment(new SkipWithoutPostgres);

}  // namespace

std::unique_ptr<RegistryStore> NewContractStore() {
    static PostgresServer server;
    static int databases = 0;
    const std::string database = "contract_" + std::to_string(++databases);
    server.CreateDatabase(database);
    return std::make_unique<PgRegistryStore>(pg::SpecOf(server, database), PgRegistryStore::Options{});
}

}  // namespace vk::test
