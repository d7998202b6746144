// A real PostgreSQL server (Debian's postgresql package) for the tests: a cluster made by
// initdb in a folder of its own under /tmp, served on a free loopback port, asked
// through libpq, stopped and started again on the same port and data, killed like a
// crash, and removed at the end. When the tests run as root, initdb and postgres run as
// the system user "postgres", since the server refuses to run as root.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vexil::testing {

/// The answer to one SQL text: ok, or the server's error text; the rows of the last
/// result as text, nullopt for NULL.
struct SqlResult {
  bool ok = false;
  std::string error;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

class PostgresServer {
 public:
  /// initdb and postgres of the highest installed version exist (and, when running as
  /// root, the user "postgres" to run them as).
  static bool available();
  static constexpr const char* kSuperuser = "vexil_admin";
  /// The superuser's password: only characters that need no escaping in a URI.
  static constexpr const char* kPassword = "Qz7-vexil-Adm1n-pw";

  /// `fast`: fsync and full-page writes off (data survives a killed server, not a
  /// killed machine), and initdb without syncing.
  explicit PostgresServer(bool fast = true);
  ~PostgresServer() { destroy(); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  /// The first call makes the folder and the cluster and starts the server; a later
  /// call (after stop() or kill()) starts it again on the same port and data. True at
  /// once when it is running already. False, with error() set, when it does not answer
  /// within 30 s.
  bool start();
  /// Fast shutdown: clients are cut off, the data is kept. Returns when the port no
  /// longer accepts connections; false when the server had to be killed.
  bool stop();
  /// SIGKILL to the postmaster and its server processes at once, like a crash; the data
  /// is kept and the next start() recovers it.
  void kill();
  /// Stops (SIGSTOP) or resumes (SIGCONT) the postmaster and its server processes: a
  /// server that hangs, whose kernel still accepts connections and data.
  void freeze(bool frozen);
  /// Stops the server and removes the folder.
  void destroy();

  int port() const { return port_; }
  std::string folder() const { return folder_; }
  /// postgresql://USER[:PASSWORD]@127.0.0.1:PORT/DB — the password only when withPassword.
  std::string uri(const std::string& db = "postgres", bool withPassword = true,
                  const std::string& user = kSuperuser,
                  const std::string& password = kPassword) const;
  /// One SQL text (may hold several statements) as the superuser on database `db`.
  SqlResult exec(const std::string& sql, const std::string& db = "postgres") const;
  /// A fresh, empty database `name` (one of that name is dropped first).
  bool createDatabase(const std::string& name);
  const std::string& error() const { return error_; }
  /// What initdb and the server wrote.
  std::string log() const;

 private:
  bool makeCluster();
  bool launch();
  bool running();
  void removeLeftSharedMemory() const;
  bool fast_;
  pid_t pid_ = -1;  // the postmaster
  int port_ = 0;
  std::string folder_;
  std::string error_;
};

}  // namespace vexil::testing
