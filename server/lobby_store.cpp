// What every store shares: choosing the backend, and the passwords, which
// are hashed and checked here so no backend ever sees one.
#include "server/lobby_store.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "server/pg_store.h"
#include "server/sqlite_store.h"

namespace vorlane::server {

namespace {

constexpr const char* kSqliteScheme = "sqlite:";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

LobbyStore::LobbyStore(HashStrength strength) : strength_(strength) {
    // Hashing needs libsodium started, whichever way the store was opened.
    [[maybe_unused]] const int started = sodium_init();
}

std::vector<SocialLink> LobbyStore::MergeLinks(std::vector<SocialLink> rows) {
    // Rank of a relation when one pair has several rows: a block hides the
    // rest, and two open requests of one pair make a friendship.
    auto rank = [](net::Relation relation) {
        switch (relation) {
            case net::kRelationBlocked:
                return 3;
            case net::kRelationFriend:
                return 2;
            default:
                return 1;
        }
    };
    std::sort(rows.begin(), rows.end(), [&](const SocialLink& a, const SocialLink& b) {
        return a.other != b.other ? a.other < b.other : rank(a.relation) > rank(b.relation);
    });
    std::vector<SocialLink> links;
    for (const SocialLink& row : rows) {
        if (!links.empty() && links.back().other == row.other) {
            SocialLink& kept = links.back();
            const bool both_asked =
                kept.relation != row.relation &&
                (kept.relation == net::kRelationAsksYou ||
                 kept.relation == net::kRelationYouAsked) &&
                (row.relation == net::kRelationAsksYou || row.relation == net::kRelationYouAsked);
            if (both_asked) {
                kept.relation = net::kRelationFriend;
                kept.since = std::max(kept.since, row.since);
            }
            continue;
        }
        links.push_back(row);
    }
    auto lower = [](std::string text) {
        for (char& c : text) c = char(std::tolower(uint8_t(c)));
        return text;
    };
    std::sort(links.begin(), links.end(), [&](const SocialLink& a, const SocialLink& b) {
        return lower(a.name) < lower(b.name);
    });
    return links;
}

LatencyHistogram& DatabaseLatency() {
    static LatencyHistogram latency;
    return latency;
}

bool IsValidName(const std::string& name) {
    if (name.empty() || name.size() > net::kNameWidth - 1)
        return false;
    if (name.front() == ' ' || name.back() == ' ')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// [SECTION] Locations

bool IsPostgresqlLocation(const std::string& location) {
    return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

std::string SqlitePath(const std::string& location) {
    if (StartsWith(location, kSqliteScheme))
        return location.substr(std::char_traits<char>::length(kSqliteScheme));
    // A name with a scheme of its own (postgresql://, mysql://) is no file.
    if (location.find("://") != std::string::npos)
        return {};
    return location;
}

std::string StoreLocationProblem(const std::string& location) {
    if (IsPostgresqlLocation(location) || !SqlitePath(location).empty())
        return {};
    if (StartsWith(location, kSqliteScheme) || location.empty())
        return "no SQLite file named";
    return "unknown kind of store (sqlite:PATH or postgresql://...)";
}

std::string RedactedLocation(const std::string& location) {
    const size_t scheme = location.find("://");
    if (scheme == std::string::npos)
        return location;
    // scheme://user:password@host...: the password goes.
    const size_t start = scheme + 3;
    const size_t at = location.find('@', start);
    const size_t slash = location.find('/', start);
    if (at == std::string::npos || (slash != std::string::npos && slash < at))
        return location;
    const size_t colon = location.find(':', start);
    if (colon == std::string::npos || colon > at)
        return location;
    return location.substr(0, colon + 1) + "***" + location.substr(at);
}

std::unique_ptr<LobbyStore> LobbyStore::Open(const std::string& location, HashStrength strength,
                                             std::string* error) {
    if (sodium_init() < 0) {
        if (error)
            *error = "libsodium cannot start";
        return nullptr;
    }
    if (const std::string problem = StoreLocationProblem(location); !problem.empty()) {
        if (error)
            *error = problem;
        return nullptr;
    }
    if (IsPostgresqlLocation(location))
        return PgStore::Open(location, strength, error);
    return SqliteStore::Open(SqlitePath(location), strength, error);
}

// [SECTION] Passwords

std::string LobbyStore::HashPassword(const std::string& password) const {
    char hash[crypto_pwhash_STRBYTES];
    const bool strong = strength_ == HashStrength::kInteractive;
    if (crypto_pwhash_str(
            hash, password.data(), password.size(),
            strong ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN,
            strong ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN) != 0) {
        return {};
    }
    return hash;
}

bool LobbyStore::VerifyPassword(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

StoreResult LobbyStore::CreateAccount(const std::string& name, const std::string& password,
                                      const std::string& email, uint32_t* id) {
    const std::string hash = HashPassword(password);
    if (hash.empty())
        return StoreResult::kError;
    return InsertAccount(name, hash, email, id);
}

StoreResult LobbyStore::CheckLogin(const std::string& name, const std::string& password,
                                   uint32_t* id) {
    uint32_t found = 0;
    std::string hash;
    const StoreResult result = FindAccount(name, &found, &hash);
    if (result != StoreResult::kOk)
        return result;
    if (!VerifyPassword(hash, password))
        return StoreResult::kWrongPassword;
    if (id)
        *id = found;
    return StoreResult::kOk;
}

}  // namespace vorlane::server
