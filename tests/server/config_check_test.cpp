#include "server/config_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vorlane::server;

namespace {

std::string Lines(const std::vector<ConfigProblem>& problems) {
    std::string text;
    for (const ConfigProblem& problem : problems)
        text += std::to_string(problem.line) + ": " + problem.text + "\n";
    return text;
}

}  // namespace

// The shipped file must check clean, or every operator's server starts with
// warnings (and a key added to it without the checker knowing shows here).
TEST(ConfigCheck, TheShippedConfigurationIsClean) {
    std::ifstream file(SHIPPED_LOBBYD_CFG);
    std::ostringstream text;
    text << file.rdbuf();
    ASSERT_FALSE(text.str().empty());
    EXPECT_EQ(Lines(CheckLobbyConfigText(text.str())), "");
}

TEST(ConfigCheck, NamesTheLineOfEachUnknownKeyAndBadValue) {
    const std::string text =
        "; comment\n"
        "[lobbyd]\n"
        "Messages_Max = 30\n"     // names are compared as the reader does
        "mesages_max = 3\n"       // 4: a typo
        "port = 70000\n"          // 5
        "queue_max_bytes = -1\n"  // 6
        "channel7 = Ok, 0x2\n"
        "channel0 = Zero\n"              // 8
        "channel2 = , 2\n"               // 9
        "password_hash = fast\n"         // 10
        "http_address = localhost:80\n"  // 11
        "[LOOMEX_SERVER]\n"
        "srv_bind_addr = localhost\n"  // 13
        "usr_max = 1000\n"
        "[elsewhere]\n"  // 15
        "anything = 1\n";
    EXPECT_EQ(Lines(CheckLobbyConfigText(text)),
              "4: unknown key mesages_max in [lobbyd]\n"
              "5: port = 70000: the value is not a port from 0 to 65535\n"
              "6: queue_max_bytes = -1: the value is not a whole number from 0 to 4294967295\n"
              "8: unknown key channel0 in [lobbyd]\n"
              "9: channel2 = , 2: the value has no valid channel name\n"
              "10: password_hash = fast: the value is neither \"interactive\" nor \"minimum\"\n"
              "11: http_address = localhost:80: the value is not an IPv4 ADDRESS:PORT\n"
              "13: srv_bind_addr = localhost: the value is not an IPv4 address\n"
              "15: unknown section [elsewhere]\n");
}

TEST(ConfigCheck, StoreLocations) {
    EXPECT_EQ(Lines(CheckLobbyConfigText("[lobbyd]\nstore = sqlite:/var/lib/x/lobbyd.sqlite\n"
                                         "store = sqlite:\n"
                                         "store = mysql://lobby:pw@127.0.0.1/lobby\n")),
              "3: store = sqlite:: the value cannot be used: no SQLite file named\n"
              "4: store = mysql://lobby:***@127.0.0.1/lobby: the value cannot be used: unknown "
              "kind of store (sqlite:PATH or postgresql://...)\n");
}
