// Makes or removes the cluster the PostgreSQL tests of one ctest run copy instead of each running initdb:
// `veltrask_pg_template make FOLDER` and `veltrask_pg_template remove FOLDER`. Where no server can run here,
// "make" says why and succeeds: the tests skip with that reason themselves.
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "support/PostgresServer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: veltrask_pg_template make|remove FOLDER\n";
        return 2;
    }
    const std::string action = argv[1];
    const std::filesystem::path folder = argv[2];
    try {
        if (action == "remove") {
            std::filesystem::remove_all(folder);
            return 0;
        }
        if (action != "make") {
            std::cerr << "unknown action: " << action << "\n";
            return 2;
        }
        if (const auto reason = vk::test::PostgresServer::Unavailable()) {
            std::cout << "no template: " << *reason << "\n";
            return 0;
        }
        vk::test::PostgresServer::MakeTemplate(folder);
        std::cout << "template cluster in " << folder.string() << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
