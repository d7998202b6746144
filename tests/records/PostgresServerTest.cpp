// The PostgreSQL server the database tests run against: SQL as the superuser, a password
// that is checked, settings as asked, the server stopped and started again on the same
// port and data, killed like a crash and recovered, and nothing left behind at the end.
#include "tests/records/PostgresServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace vexil::testing;

namespace {

// The libpq connection's failure text, empty when it connected.
std::string connectError(const std::string& uri) {
  PGconn* conn = PQconnectdb((uri + "?connect_timeout=5").c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
    if (error.empty()) error = "connection failed";
  }
  PQfinish(conn);
  return error;
}

std::optional<std::string> firstValue(const SqlResult& r) {
  if (!r.ok || r.rows.empty() || r.rows[0].empty()) return std::nullopt;
  return r.rows[0][0];
}

class PostgresServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No password file of the user's own may answer for a test that leaves it out.
    ::setenv("PGPASSFILE", "/nonexistent/vexil-pgpass", 1);
    if (!PostgresServer::available()) return;
    server_ = std::make_unique<PostgresServer>();
    if (!server_->start()) {
      startError_ = server_->error();
      server_.reset();
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!PostgresServer::available())
      GTEST_SKIP() << "PostgreSQL's server programs (initdb, postgres) are not installed";
    ASSERT_TRUE(server_) << "the server did not start: " << startError_;
    ASSERT_TRUE(server_->start()) << server_->error();
    db_ = "smoke" + std::to_string(++databases_);
    ASSERT_TRUE(server_->createDatabase(db_)) << server_->error();
  }

  SqlResult sql(const std::string& text) const { return server_->exec(text, db_); }

  static inline std::unique_ptr<PostgresServer> server_;
  static inline std::string startError_;
  static inline int databases_ = 0;
  std::string db_;
};

TEST_F(PostgresServerTest, RunsSqlAndGivesTheRowsOfTheLastResultAsText) {
  const SqlResult made =
      sql("CREATE TABLE t (id int, name text);"
          "INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, 'drei ü€'), (4, '');");
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_TRUE(made.rows.empty());

  const SqlResult rows = sql("SELECT id, name FROM t ORDER BY id");
  ASSERT_TRUE(rows.ok) << rows.error;
  ASSERT_EQ(rows.rows.size(), 4u);
  EXPECT_EQ(rows.rows[0], (std::vector<std::optional<std::string>>{"1", "one"}));
  EXPECT_EQ(rows.rows[1][1], std::nullopt) << "NULL is not the empty text";
  EXPECT_EQ(rows.rows[2][1], "drei ü€");
  EXPECT_EQ(rows.rows[3][1], "") << "the empty text is not NULL";

  // Several statements: the rows are those of the last one.
  const SqlResult last = sql("SELECT 1; SELECT 2, NULL::text; ");
  ASSERT_TRUE(last.ok) << last.error;
  EXPECT_EQ(last.rows, (std::vector<std::vector<std::optional<std::string>>>{{"2", std::nullopt}}));

  const SqlResult none = sql("SELECT id FROM t WHERE id > 100");
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.rows.empty());
}

TEST_F(PostgresServerTest, ReportsTheServersErrors) {
  const SqlResult missing = sql("SELECT * FROM no_such_table");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("no_such_table"), std::string::npos) << missing.error;
  EXPECT_TRUE(missing.rows.empty());

  // A failing statement after a good one: the text fails as a whole.
  const SqlResult half = sql("CREATE TABLE half (x int); SELECT 1/0");
  EXPECT_FALSE(half.ok);
  EXPECT_NE(half.error.find("division by zero"), std::string::npos) << half.error;

  const SqlResult noDb = server_->exec("SELECT 1", "no_such_database");
  EXPECT_FALSE(noDb.ok);
  EXPECT_NE(noDb.error.find("no_such_database"), std::string::npos) << noDb.error;
}

TEST_F(PostgresServerTest, CreateDatabaseGivesAFreshOneEachTime) {
  ASSERT_TRUE(sql("CREATE TABLE left_over (x int)").ok);
  ASSERT_TRUE(server_->createDatabase(db_)) << server_->error();
  const SqlResult tables = sql("SELECT count(*) FROM pg_tables WHERE tablename = 'left_over'");
  EXPECT_EQ(firstValue(tables), "0") << tables.error;

  // A name that needs quoting, and a database still held by a client.
  const std::string odd = "Odd \"name\" " + db_;
  ASSERT_TRUE(server_->createDatabase(odd)) << server_->error();
  PGconn* held = PQconnectdb(server_->uri(odd).c_str());
  ASSERT_EQ(PQstatus(held), CONNECTION_OK) << PQerrorMessage(held);
  EXPECT_TRUE(server_->createDatabase(odd)) << server_->error();
  PQfinish(held);
}

TEST_F(PostgresServerTest, ChecksThePasswordOverTcp) {
  EXPECT_EQ(connectError(server_->uri(db_)), "");

  const std::string wrong =
      connectError(server_->uri(db_, true, PostgresServer::kSuperuser, "Wr0ngPa55"));
  EXPECT_NE(wrong.find("password authentication failed"), std::string::npos) << wrong;

  const std::string without = connectError(server_->uri(db_, false));
  EXPECT_NE(without, "") << "connected without a password";

  const std::string stranger = connectError(server_->uri(db_, true, "nobody_here", "x"));
  EXPECT_NE(stranger, "") << "connected as a user that does not exist";
}

TEST_F(PostgresServerTest, UriNamesUserPortAndDatabaseAndThePasswordOnlyWhenAsked) {
  const std::string at = "@127.0.0.1:" + std::to_string(server_->port()) + "/" + db_;
  EXPECT_EQ(server_->uri(db_),
            std::string("postgresql://vexil_admin:") + PostgresServer::kPassword + at);
  EXPECT_EQ(server_->uri(db_, false), "postgresql://vexil_admin" + at);
  EXPECT_EQ(server_->uri(db_, true, "station", "st-pw"), "postgresql://station:st-pw" + at);
  EXPECT_EQ(server_->uri(db_, false).find(PostgresServer::kPassword), std::string::npos);
  // Characters that would end a part of the URI are escaped.
  EXPECT_EQ(server_->uri("d b", true, "u@x", "p:w/"),
            "postgresql://u%40x:p%3Aw%2F@127.0.0.1:" + std::to_string(server_->port()) + "/d%20b");
}

TEST_F(PostgresServerTest, ServesOnLoopbackWithTheAskedSettings) {
  const auto show = [&](const std::string& name) { return firstValue(sql("SHOW " + name)); };
  EXPECT_EQ(show("listen_addresses"), "127.0.0.1");
  EXPECT_EQ(show("port"), std::to_string(server_->port()));
  EXPECT_EQ(show("max_connections"), "200");
  EXPECT_EQ(show("server_encoding"), "UTF8");
  EXPECT_EQ(show("fsync"), "off") << "fast is the default";
  EXPECT_EQ(show("full_page_writes"), "off");
  EXPECT_EQ(show("unix_socket_directories"), server_->folder());
  EXPECT_EQ(show("data_directory"), server_->folder() + "/data");
  EXPECT_EQ(firstValue(sql("SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user")),
            "true");

  // The server never runs as root: as the test's user, or as "postgres" for root.
  uid_t expected = ::geteuid();
  if (expected == 0) {
    const passwd* pw = ::getpwnam("postgres");
    ASSERT_NE(pw, nullptr);
    expected = pw->pw_uid;
  }
  struct stat folder {};
  ASSERT_EQ(::stat(server_->folder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, expected);
  const auto backend = firstValue(sql("SELECT pg_backend_pid()"));
  ASSERT_TRUE(backend);
  std::ifstream status("/proc/" + *backend + "/status");
  std::string line;
  while (std::getline(status, line) && line.rfind("Uid:", 0) != 0) {
  }
  std::istringstream uids(line.substr(4));
  uid_t real = 0, effective = 0;
  uids >> real >> effective;
  EXPECT_EQ(real, expected) << line;
  EXPECT_EQ(effective, expected) << line;
}

TEST_F(PostgresServerTest, StopsAndStartsAgainOnTheSamePortWithItsRows) {
  ASSERT_TRUE(sql("CREATE TABLE kept (x int); INSERT INTO kept VALUES (1), (2), (3)").ok);
  const int port = server_->port();

  ASSERT_TRUE(server_->stop()) << server_->error();
  EXPECT_EQ(PQping(server_->uri(db_, false).c_str()), PQPING_NO_RESPONSE);
  EXPECT_NE(connectError(server_->uri(db_)), "") << "connected to a stopped server";
  EXPECT_FALSE(sql("SELECT 1").ok);
  EXPECT_TRUE(server_->stop()) << "a second stop has nothing to do: " << server_->error();

  ASSERT_TRUE(server_->start()) << server_->error();
  EXPECT_EQ(server_->port(), port);
  EXPECT_EQ(firstValue(sql("SELECT sum(x)::text FROM kept")), "6");
  // Start on a running server: it is ready already.
  EXPECT_TRUE(server_->start()) << server_->error();
  EXPECT_EQ(server_->port(), port);
  EXPECT_EQ(server_->log().find("automatic recovery"), std::string::npos)
      << "a clean stop needs no recovery: " << server_->log();
}

TEST_F(PostgresServerTest, StartsAgainAfterAKillWithTheCommittedRows) {
  ASSERT_TRUE(sql("CREATE TABLE committed (x int); INSERT INTO committed VALUES (7)").ok);
  // A client holding a connection when the server dies.
  PGconn* client = PQconnectdb(server_->uri(db_).c_str());
  ASSERT_EQ(PQstatus(client), CONNECTION_OK) << PQerrorMessage(client);
  const int port = server_->port();

  server_->kill();
  EXPECT_NE(connectError(server_->uri(db_)), "") << "connected to a killed server";
  PGresult* lost = PQexec(client, "SELECT 1");
  EXPECT_NE(PQresultStatus(lost), PGRES_TUPLES_OK) << "the killed server's backend still answers";
  PQclear(lost);
  PQfinish(client);

  ASSERT_TRUE(server_->start()) << server_->error();
  EXPECT_EQ(server_->port(), port);
  EXPECT_EQ(firstValue(sql("SELECT x::text FROM committed")), "7");
  EXPECT_NE(server_->log().find("automatic recovery"), std::string::npos)
      << "the kill was not a crash: " << server_->log();
}

// A server of its own: not fast, killed, then removed.
TEST(PostgresServerLifetime, DestroyRemovesTheFolderAndWhatAKilledServerLeft) {
  if (!PostgresServer::available())
    GTEST_SKIP() << "PostgreSQL's server programs (initdb, postgres) are not installed";
  PostgresServer server(/*fast=*/false);
  EXPECT_EQ(server.exec("SELECT 1").ok, false) << "answers before it was started";
  ASSERT_TRUE(server.start()) << server.error() << "\n" << server.log();
  EXPECT_EQ(firstValue(server.exec("SHOW fsync")), "on");
  EXPECT_EQ(firstValue(server.exec("SHOW full_page_writes")), "on");
  const std::string folder = server.folder();
  EXPECT_EQ(folder.rfind("/tmp/vexil-postgres-", 0), 0u) << folder;
  EXPECT_TRUE(std::filesystem::exists(folder + "/data/PG_VERSION"));
  EXPECT_EQ(server.log().find(PostgresServer::kPassword), std::string::npos)
      << "the password was written to the log";
  EXPECT_FALSE(std::filesystem::exists(folder + "/superuser-password"))
      << "the password file outlived initdb";

  server.kill();
  // The System V segment of the killed server, named in its lock file.
  std::ifstream lock(folder + "/data/postmaster.pid");
  std::string line;
  for (int i = 0; i < 7; ++i) std::getline(lock, line);
  std::istringstream fields(line);
  long key = 0, id = -1;
  ASSERT_TRUE(fields >> key >> id) << "lock file line 7: " << line;
  shmid_ds ds{};
  const bool segmentBefore = ::shmctl(static_cast<int>(id), IPC_STAT, &ds) == 0;

  const int port = server.port();
  server.destroy();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(server.folder(), "");
  EXPECT_EQ(
      PQping(("postgresql://vexil_admin@127.0.0.1:" + std::to_string(port) + "/postgres").c_str()),
      PQPING_NO_RESPONSE);
  if (segmentBefore) {
    EXPECT_NE(::shmctl(static_cast<int>(id), IPC_STAT, &ds), 0)
        << "the killed server's shared memory was left";
  }
  server.destroy();  // a second time: nothing to do
}

}  // namespace
