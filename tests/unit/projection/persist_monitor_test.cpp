/*
 * Projects slides and a picture against a migrated SQLite database and checks what reaches its
 * settings and telemetry_events tables. persist() wraps persist_last_monitor as the callback that
 * receives the monitor name, and conn() reads the result back from the same connection. One test
 * follows successful writes; the other makes SQLite reject them and follows the error to the
 * console and the telemetry queue.
 */
#include <gtest/gtest.h>

#include "lib/projection/project.h"
#include "unit/db/db_test_support.h"
#include "unit/images/picture_bytes.h"
#include "unit/projection/projection_fixture.h"

using namespace tessivo;
using namespace tessivo::projection;
using namespace tessivo::testing;

namespace {

class PersistLastMonitor : public MigratedDatabase {
 protected:
  DbState db_state;
  std::shared_ptr<FakeShell> app = std::make_shared<FakeShell>();
  Projection p = make_projection(app);

  void SetUp() override {
    MigratedDatabase::SetUp();
    // The base SetUp has to run first, as it fills conn_. After the move the connection belongs to
    // db_state, so queries go through conn().
    db_state.connection = std::move(conn_);
  }
  sqlite3* conn() { return db_state.connection.get(); }
  PersistMonitor persist() {
    return [this](const std::string& monitor) { persist_last_monitor(db_state, monitor); };
  }
};

}  // namespace

TEST_F(PersistLastMonitor, ProjectionsRecordTheMonitorInTheSettings) {
  stdout_lines([&] { project_slide_with(p, "HDMI-1", slide(), persist()); });
  EXPECT_EQ(query_text(conn(), "SELECT value FROM settings WHERE key = 'last_projected_monitor'"), "HDMI-1");
  write_file(home_.data_dir() / "images" / "a.png", png_declaring(2, 2));
  const std::string picture = (home_.data_dir() / "images" / "a.png").string();
  stdout_lines([&] { EXPECT_TRUE(project_image(p, picture, "DP-2", persist())); });
  EXPECT_EQ(query_text(conn(), "SELECT value FROM settings WHERE key = 'last_projected_monitor'"), "DP-2");
  EXPECT_EQ(query_text(conn(), "SELECT COUNT(*) FROM telemetry_events"), "0");
}

// The failure text holds quotes and backslashes; the queued payload must still be JSON.
TEST_F(PersistLastMonitor, FailedWriteIsPrintedAndQueuedAsValidJson) {
  // Aborting the insert makes this text the SQLite error. Its quotes and backslash would break a
  // payload built by plain concatenation.
  exec_sql(conn(),
           "CREATE TRIGGER no_settings BEFORE INSERT ON settings BEGIN "
           "SELECT RAISE(ABORT, 'bloqueado \"x\" \\ y'); END;");
  auto lines = stdout_lines([&] { project_slide_with(p, "HDMI-1", slide(), persist()); });
  const std::string failure = "Erro ao salvar setting: bloqueado \"x\" \\ y";
  ASSERT_EQ(lines.size(), 4u);
  // The failed write does not stop the projection: a fourth line still follows this one.
  EXPECT_EQ(lines[2], "Erro ao salvar último monitor: " + failure);
  EXPECT_EQ(query_text(conn(), "SELECT event_type FROM telemetry_events"), "error");
  const std::string payload = query_text(conn(), "SELECT payload FROM telemetry_events");
  Result<Json> parsed = parse_json_strict(payload);
  ASSERT_TRUE(parsed) << payload;
  EXPECT_EQ(payload, R"({"source":"projection.persistMonitor","message":"Erro ao salvar setting: bloqueado \"x\" \\ y"})");
  EXPECT_EQ((*parsed)["message"], failure);
}
