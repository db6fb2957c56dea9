// The SQLite store's own promises (file permissions, durability, schema
// migration), store locations, and the configuration and channel rules.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "server/lobby_channels.h"
#include "server/lobby_config.h"
#include "server/lobby_store.h"

using namespace vorlane::server;
using namespace vorlane::net;

namespace {

std::string TempPath(const std::string& name) {
    const std::string dir = ::testing::TempDir() + "lobby_store_test";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    return path;
}

Profile NamedProfile(const char* name) {
    Profile profile{};
    PutU16(profile, kProfActive, 1);
    PutText(profile, kProfName, name, kNameWidth);
    PutU32(profile, kProfColour, 3);
    return profile;
}

}  // namespace

TEST(SqliteStore, FilesAreTheOwnersAndHoldNoPassword) {
    const std::string path = TempPath("accounts.sqlite");
    {
        auto store = LobbyStore::Open(path, HashStrength::kMinimum);
        ASSERT_TRUE(store);
        uint32_t ann = 0;
        ASSERT_EQ(store->CreateAccount("Ann", "plaintext-pw", "", &ann), StoreResult::kOk);
        ASSERT_TRUE(store->StoreProfile(ann, 2, NamedProfile("Pilot")));
    }
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream file(path + suffix, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(bytes.find("plaintext-pw"), std::string::npos) << suffix;
        // Nobody but the owner reads the hashes.
        if (!std::filesystem::exists(path + suffix))
            continue;
        const auto permissions = std::filesystem::status(path + suffix).permissions();
        EXPECT_EQ(permissions & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << suffix;
    }
}

// "sqlite:PATH" and a plain PATH are the same file; other backends are
// named by their scheme, and one this build cannot open is refused by name.
TEST(LobbyStore, LocationsChooseTheBackend) {
    const std::string path = TempPath("location.sqlite");
    {
        auto store = LobbyStore::Open("sqlite:" + path, HashStrength::kMinimum);
        ASSERT_TRUE(store);
        ASSERT_EQ(store->CreateAccount("Ann", "pw", "", nullptr), StoreResult::kOk);
    }
    auto plain = LobbyStore::Open(path, HashStrength::kMinimum);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->CheckLogin("Ann", "pw", nullptr), StoreResult::kOk);

    EXPECT_EQ(SqlitePath("sqlite::memory:"), ":memory:");
    EXPECT_EQ(SqlitePath("postgresql://localhost/lobby"), "");
    EXPECT_EQ(StoreLocationProblem("data/lobbyd.sqlite"), "");
    EXPECT_NE(StoreLocationProblem("sqlite:"), "");
    EXPECT_NE(StoreLocationProblem("mysql://localhost/lobby"), "");
    std::string error;
    // Nothing listens on port 1: the reason names the backend.
    EXPECT_FALSE(
        LobbyStore::Open("postgresql://127.0.0.1:1/lobby", HashStrength::kMinimum, &error));
    EXPECT_NE(error.find("PostgreSQL"), std::string::npos) << error;
    EXPECT_FALSE(LobbyStore::Open("mysql://127.0.0.1/lobby", HashStrength::kMinimum, &error));
    // A password in a location is never shown.
    EXPECT_EQ(RedactedLocation("postgresql://lobby:s3cret@127.0.0.1:5432/lobby"),
              "postgresql://lobby:***@127.0.0.1:5432/lobby");
    EXPECT_EQ(RedactedLocation("postgresql://127.0.0.1/lobby"), "postgresql://127.0.0.1/lobby");
    EXPECT_EQ(RedactedLocation("postgresql://lobby@127.0.0.1/x:y@z"),
              "postgresql://lobby@127.0.0.1/x:y@z");
}

// `store` names the SQLite file as `database` did, and wins over it; a
// store of another kind keeps the admin files out of the current folder.
TEST(LobbyConfig, StoreKey) {
    LobbyConfig config;
    std::string error;
    ASSERT_TRUE(ParseLobbyConfig("[lobbyd]\ndatabase = old.sqlite\n", &config, &error));
    EXPECT_EQ(StoreLocation(config), "sqlite:old.sqlite");
    config = {};
    ASSERT_TRUE(ParseLobbyConfig("[lobbyd]\nstore = sqlite:/var/x/new.sqlite\ndatabase = old\n",
                                 &config, &error));
    EXPECT_EQ(config.database, "/var/x/new.sqlite");
    EXPECT_EQ(StoreLocation(config), "sqlite:/var/x/new.sqlite");
    EXPECT_EQ(AdminSocketPath(config), "/var/x/admin.sock");
    config = {};
    ASSERT_TRUE(ParseLobbyConfig("[lobbyd]\nlog_dir = /run/l\nstore = postgresql://h/db\n", &config,
                                 &error));
    EXPECT_EQ(StoreLocation(config), "postgresql://h/db");
    EXPECT_EQ(AuditLogPath(config), "/run/l/audit.log");
    config = {};
    EXPECT_FALSE(ParseLobbyConfig("[lobbyd]\nstore = mysql://u:pw@h/db\n", &config, &error));
    EXPECT_NE(error.find("store"), std::string::npos);
    EXPECT_EQ(error.find("pw"), std::string::npos) << error;
}

TEST(LobbyStore, NameRules) {
    EXPECT_TRUE(IsValidName("Ann"));
    EXPECT_TRUE(IsValidName("Ann Lee 1234 x"));  // 14 characters
    EXPECT_FALSE(IsValidName("Ann Lee 1234 xy"));
    EXPECT_FALSE(IsValidName(""));
    EXPECT_FALSE(IsValidName(" Ann"));
    EXPECT_FALSE(IsValidName("Ann\x01"));
    EXPECT_FALSE(IsValidName("Ann\xE9"));
}

TEST(LobbyConfig, ChannelsLimitsAndKernelDefaults) {
    LobbyConfig config;
    std::string error;
    ASSERT_TRUE(
        ParseLobbyConfig("[lobbyd]\nport = 4000\npassword_hash = minimum\n"
                         "chat_lines_per_second = 2\nrefused_messages_max = 0\n"
                         "queue_max_bytes = 65536\n"
                         "joins_max = 7\njoins_seconds = 0\nconnections_per_address = 0\n"
                         "channel1 = Main Hall, 0\n"
                         "channel3 = Battle, 0x2\n[LOOMEX_SERVER]\nusr_max = 5000\n",
                         &config, &error))
        << error;
    EXPECT_EQ(config.kernel.port, 4000);
    EXPECT_EQ(config.kernel.usr_max, 1000u);              // above 1003 becomes 1000
    EXPECT_EQ(config.kernel.srv_bind_addr, 0x7F000001u);  // loopback unless named
    EXPECT_GT(config.kernel.srv_newconnect, 0u);
    EXPECT_EQ(config.hash, HashStrength::kMinimum);
    EXPECT_EQ(config.chat_lines_per_second, 2u);
    EXPECT_EQ(config.refused_messages_max, 1u);  // never 0: the first attempt closes
    EXPECT_EQ(config.queue_max_bytes, 65536u);
    EXPECT_EQ(config.queue_total_max_bytes, 256u << 20);
    EXPECT_EQ(config.joins.max, 7u);
    EXPECT_EQ(config.joins.seconds, 1u);            // a window is never empty
    EXPECT_EQ(config.connections_per_address, 0u);  // switched off
    ASSERT_EQ(config.channels.size(), 2u);
    EXPECT_EQ(config.channels[1].name, "Battle");
    EXPECT_EQ(config.channels[1].flags, 0x2);

    EXPECT_FALSE(ParseLobbyConfig("[lobbyd]\nchannel1 = ,2\n", &config, &error));
    LobbyConfig empty;
    ASSERT_TRUE(ParseLobbyConfig("", &empty, &error));
    EXPECT_EQ(empty.channels.size(), 1u);  // one default channel
    EXPECT_EQ(empty.refused_messages_max, 3u);
    EXPECT_EQ(empty.messages.max, 20u);
    EXPECT_EQ(empty.messages.seconds, 6u);
    EXPECT_EQ(empty.connections_per_address, 5u);
}

TEST(SqliteStore, AKilledServerLosesNoReportedChange) {
    const std::string path = TempPath("killed.sqlite");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        auto store = LobbyStore::Open(path, HashStrength::kMinimum);
        for (uint32_t i = 0; store; ++i) {
            uint32_t id = 0;
            const std::string name = "user" + std::to_string(i);
            if (store->CreateAccount(name, "pw", "", &id) != StoreResult::kOk)
                break;
            // Only a change the store reported as done is announced.
            if (write(report[1], &i, sizeof i) != ssize_t(sizeof i))
                break;
        }
        _exit(0);
    }
    close(report[1]);
    uint32_t last = 0;
    int announced = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        uint32_t value;
        if (read(report[0], &value, sizeof value) != ssize_t(sizeof value))
            break;
        last = value;
        ++announced;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(report[0]);
    ASSERT_GT(announced, 0);

    auto store = LobbyStore::Open(path, HashStrength::kMinimum);
    ASSERT_TRUE(store);
    for (uint32_t i = 0; i <= last; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(store->CheckLogin("user" + std::to_string(i), "pw", &id), StoreResult::kOk) << i;
    }
}

// A database of schema version 0 (before sanctions and stored channels) opens
// with its accounts and profiles, and comes out at the current version with
// every later table.
TEST(SqliteStore, AnOldDatabaseIsMigratedAndKeepsItsData) {
    const std::string path = TempPath("version0.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE accounts(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " name TEXT NOT NULL UNIQUE COLLATE NOCASE, hash TEXT NOT NULL,"
                         " email TEXT NOT NULL, created INTEGER NOT NULL);"
                         "CREATE TABLE profiles(account INTEGER NOT NULL REFERENCES "
                         "accounts(id), number INTEGER NOT NULL CHECK(number BETWEEN 1 AND "
                         "4), data BLOB NOT NULL, won INTEGER NOT NULL DEFAULT 0, lost "
                         "INTEGER NOT NULL DEFAULT 0, disconnected INTEGER NOT NULL DEFAULT "
                         "0, score INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(account, number));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    {
        auto hasher = LobbyStore::Open(":memory:", HashStrength::kMinimum);
        const std::string insert =
            "INSERT INTO accounts(name, hash, email, created) VALUES('Ann', '" +
            hasher->HashPassword("pw") + "', 'a@b.c', 1)";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    uint32_t ann = 0;
    auto store = LobbyStore::Open(path, HashStrength::kMinimum);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->CheckLogin("Ann", "pw", &ann), StoreResult::kOk);
    EXPECT_TRUE(store->PutSanction({SanctionKind::kMute, ann, 0, "noise", 10, 0, "uid 0"}));
    EXPECT_TRUE(store->PutChannel({1, "Main Hall", 0, ChannelOrigin::kFile}));
    EXPECT_TRUE(store->SetVisibility(ann, kVisibleFriends));
    EXPECT_NE(store->KeepLine({0, ann, "Bob", 5, 0, "hi"}, 0, 100), 0u);
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), 3);
    sqlite3_finalize(version);
    // A file of a later version is not opened by this one.
    sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string error;
    EXPECT_FALSE(LobbyStore::Open(path, HashStrength::kMinimum, &error));
    EXPECT_NE(error.find("schema version"), std::string::npos) << error;
}

// Numbers stay with their names; the tool wins over the file.
TEST(LobbyChannels, NumbersAreKeptAndNeverReused) {
    std::vector<StoredChannel> stored, changed;
    auto live = ResolveChannels({{"Main Hall", 0}, {"Battle Zone", 2}}, &stored, &changed);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1].number, 2);
    EXPECT_EQ(changed.size(), 2u);
    // The tool adds one and removes "Main Hall".
    stored.push_back({NextChannelNumber(stored), "Traders", 2, ChannelOrigin::kAdded});
    FindStoredChannel(stored, "main hall")->origin = ChannelOrigin::kRemoved;
    // A file with a channel inserted before the others, the removed one, new
    // flags for "Battle Zone" and not the tool's channel.
    changed.clear();
    live = ResolveChannels({{"Newcomers", 0}, {"Main Hall", 0}, {"Battle Zone", 0}}, &stored,
                           &changed);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].number, 2);
    EXPECT_EQ(live[0].config.flags, 0);
    EXPECT_EQ(live[1].config.name, "Traders");
    EXPECT_EQ(live[1].number, 3);
    EXPECT_EQ(live[2].config.name, "Newcomers");
    EXPECT_EQ(live[2].number, 4);
    EXPECT_EQ(changed.size(), 2u);  // Newcomers is new, Battle Zone has new flags
}
