// A PostgreSQL store over TLS with the server's name checked (verify-full)
// and a password of its own: the right CA opens it, a wrong CA or password
// does not, and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/lobby_store.h"
#include "tests/server/pg_server.h"

using namespace vorlane::server;

TEST(PgLink, VerifyFullWithTheRightCaOnly) {
    std::string skip;
    PgServer* server = PgServer::Get(&skip);
    if (!server)
        GTEST_SKIP() << skip;
    ASSERT_TRUE(server->ready());
    TestPki pki;
    char pattern[] = "/tmp/vorlane-pki-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::string dir = pattern;
    ASSERT_TRUE(MakeTestPki(dir, &pki));
    ASSERT_TRUE(server->EnableTls(pki, "lobby", "pg-s3cret"));
    const std::string database = server->NewDatabase("lobby");
    ASSERT_FALSE(database.empty());
    const std::string name = database.substr(database.rfind('/') + 1);
    auto location = [&](const std::string& password, const std::string& ca) {
        return "postgresql://lobby:" + password + "@127.0.0.1:" + std::to_string(server->port()) +
               "/" + name + "?sslmode=verify-full&sslrootcert=" + ca;
    };

    // The server takes the new settings a moment after it was told to.
    std::string error;
    std::unique_ptr<LobbyStore> store;
    for (int attempt = 0; attempt < 50 && !store; ++attempt) {
        store = LobbyStore::Open(location("pg-s3cret", pki.ca), HashStrength::kMinimum, &error);
        if (!store)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(store) << error;
    uint32_t id = 0;
    EXPECT_EQ(store->CreateAccount("Ann", "pw", "", &id), StoreResult::kOk);

    EXPECT_FALSE(
        LobbyStore::Open(location("pg-s3cret", pki.other_ca), HashStrength::kMinimum, &error));
    EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;
    EXPECT_FALSE(LobbyStore::Open(location("guess", pki.ca), HashStrength::kMinimum, &error));
    EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
    // Without TLS the role is not let in at all.
    EXPECT_FALSE(LobbyStore::Open(
        "postgresql://lobby:pg-s3cret@127.0.0.1:" + std::to_string(server->port()) + "/" + name +
            "?sslmode=disable",
        HashStrength::kMinimum, &error));
    std::filesystem::remove_all(dir);
}
