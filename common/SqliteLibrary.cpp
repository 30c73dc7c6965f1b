/*
 * Builds the table of SQLite entry points that the rest of the program calls through. It opens the
 * shared library at run time and resolves each function, by its SQLite name, into the
 * TSqliteLibrary member of the same name. SqliteLibrary() hands every caller the table that
 * LoadedOnce gives for Load, so no other code links against libsqlite3 or looks up symbols itself.
 */
#include "common/SqliteLibrary.h"

#include "common/SharedLibrary.h"

namespace quarvel {

namespace {

// The versioned soname is used, as installed with the runtime library, rather than the unversioned
// development link.
constexpr const char* kSoname = "libsqlite3.so.0";

TSqliteLibrary Load() {
    void* library = OpenSharedLibrary(kSoname);
    // Value-initialised, so every member starts as a null pointer before the ResolveSymbol calls
    // below fill them in. Each member's type comes from decltype of the real SQLite function in
    // the header, so the pointer it receives has SQLite's exact signature.
    TSqliteLibrary api{};
    ResolveSymbol(library, kSoname, "sqlite3_open_v2", api.sqlite3_open_v2);
    ResolveSymbol(library, kSoname, "sqlite3_errmsg", api.sqlite3_errmsg);
    ResolveSymbol(library, kSoname, "sqlite3_errstr", api.sqlite3_errstr);
    ResolveSymbol(library, kSoname, "sqlite3_close_v2", api.sqlite3_close_v2);
    ResolveSymbol(library, kSoname, "sqlite3_extended_result_codes", api.sqlite3_extended_result_codes);
    ResolveSymbol(library, kSoname, "sqlite3_busy_handler", api.sqlite3_busy_handler);
    ResolveSymbol(library, kSoname, "sqlite3_busy_timeout", api.sqlite3_busy_timeout);
    ResolveSymbol(library, kSoname, "sqlite3_exec", api.sqlite3_exec);
    ResolveSymbol(library, kSoname, "sqlite3_free", api.sqlite3_free);
    ResolveSymbol(library, kSoname, "sqlite3_prepare_v2", api.sqlite3_prepare_v2);
    ResolveSymbol(library, kSoname, "sqlite3_finalize", api.sqlite3_finalize);
    ResolveSymbol(library, kSoname, "sqlite3_last_insert_rowid", api.sqlite3_last_insert_rowid);
    ResolveSymbol(library, kSoname, "sqlite3_changes", api.sqlite3_changes);
    ResolveSymbol(library, kSoname, "sqlite3_bind_parameter_index", api.sqlite3_bind_parameter_index);
    ResolveSymbol(library, kSoname, "sqlite3_bind_text64", api.sqlite3_bind_text64);
    ResolveSymbol(library, kSoname, "sqlite3_bind_int64", api.sqlite3_bind_int64);
    ResolveSymbol(library, kSoname, "sqlite3_bind_null", api.sqlite3_bind_null);
    ResolveSymbol(library, kSoname, "sqlite3_step", api.sqlite3_step);
    ResolveSymbol(library, kSoname, "sqlite3_reset", api.sqlite3_reset);
    ResolveSymbol(library, kSoname, "sqlite3_column_count", api.sqlite3_column_count);
    ResolveSymbol(library, kSoname, "sqlite3_column_name", api.sqlite3_column_name);
    ResolveSymbol(library, kSoname, "sqlite3_column_type", api.sqlite3_column_type);
    ResolveSymbol(library, kSoname, "sqlite3_column_text", api.sqlite3_column_text);
    ResolveSymbol(library, kSoname, "sqlite3_column_bytes", api.sqlite3_column_bytes);
    ResolveSymbol(library, kSoname, "sqlite3_column_int64", api.sqlite3_column_int64);
    ResolveSymbol(library, kSoname, "sqlite3_interrupt", api.sqlite3_interrupt);
    return api;
}

}  // namespace

// Returns a const reference, so callers share one table and cannot change its pointers.
const TSqliteLibrary& SqliteLibrary() { return LoadedOnce<TSqliteLibrary, Load>(); }

}  // namespace quarvel
