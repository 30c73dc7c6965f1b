#pragma once
#include <sqlite3.h>

namespace quarvel {

// SQLite's entry points that the program uses, loaded with the library when the
// first database is opened instead of at the start (the archive opens on its
// own thread). Members carry SQLite's names. Raises std::runtime_error (a
// German sentence) when libsqlite3 cannot be loaded.
struct TSqliteLibrary {
    decltype(&::sqlite3_open_v2) sqlite3_open_v2;
    decltype(&::sqlite3_errmsg) sqlite3_errmsg;
    decltype(&::sqlite3_errstr) sqlite3_errstr;
    decltype(&::sqlite3_close_v2) sqlite3_close_v2;
    decltype(&::sqlite3_extended_result_codes) sqlite3_extended_result_codes;
    decltype(&::sqlite3_busy_handler) sqlite3_busy_handler;
    decltype(&::sqlite3_busy_timeout) sqlite3_busy_timeout;
    decltype(&::sqlite3_exec) sqlite3_exec;
    decltype(&::sqlite3_free) sqlite3_free;
    decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2;
    decltype(&::sqlite3_finalize) sqlite3_finalize;
    decltype(&::sqlite3_last_insert_rowid) sqlite3_last_insert_rowid;
    decltype(&::sqlite3_changes) sqlite3_changes;
    decltype(&::sqlite3_bind_parameter_index) sqlite3_bind_parameter_index;
    decltype(&::sqlite3_bind_text64) sqlite3_bind_text64;
    decltype(&::sqlite3_bind_int64) sqlite3_bind_int64;
    decltype(&::sqlite3_bind_null) sqlite3_bind_null;
    decltype(&::sqlite3_step) sqlite3_step;
    decltype(&::sqlite3_reset) sqlite3_reset;
    decltype(&::sqlite3_column_count) sqlite3_column_count;
    decltype(&::sqlite3_column_name) sqlite3_column_name;
    decltype(&::sqlite3_column_type) sqlite3_column_type;
    decltype(&::sqlite3_column_text) sqlite3_column_text;
    decltype(&::sqlite3_column_bytes) sqlite3_column_bytes;
    decltype(&::sqlite3_column_int64) sqlite3_column_int64;
    decltype(&::sqlite3_interrupt) sqlite3_interrupt;
};

const TSqliteLibrary& SqliteLibrary();

}  // namespace quarvel
