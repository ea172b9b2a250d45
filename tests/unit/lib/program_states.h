#pragma once
// The states the program's commands find at run time (the library over a migrated database, the projection,
// the action log), and a shell without windows.
#include <memory>

#include "../db/db_test_support.h"
#include "crash_report/action_log.h"
#include "lib/managed_states.h"
#include "lib/projection/states.h"
#include "windowless_app.h"

namespace tessivo::testing {

class ProgramStates : public MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    auto db = std::make_shared<DbState>();
    db->connection = std::move(conn_);
    states_.manage(db);
    states_.manage(std::make_shared<projection::ProjectionStates>());
    states_.manage(std::make_shared<ActionLogState>());
  }

  WindowlessApp app_;
  ManagedStates states_;
};

}  // namespace tessivo::testing
