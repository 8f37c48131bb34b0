#pragma once
// Switches SQLite foreign-key enforcement off for the life of the scope, for table rebuilds that
// must rename and drop referenced tables. The setting belongs to the connection; it works because
// every exec of the SQLite engine runs on its one writer connection. Results of both pragmas are
// ignored: enforcement is restored on every way out, and nothing better can be done if that fails.
#include "db/db.h"

namespace kelvra::db {

class ForeignKeysOff {
  public:
    explicit ForeignKeysOff(DB& db) : db_(db) { (void)db_.exec("PRAGMA foreign_keys = OFF"); }
    ~ForeignKeysOff() { (void)db_.exec("PRAGMA foreign_keys = ON"); }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

  private:
    DB& db_;
};

}  // namespace kelvra::db
