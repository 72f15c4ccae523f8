/*
 * Wraps an SQLite handle and its statements so that failing result codes turn into exceptions and
 * cleanup follows scope. SQL passes from a connection through a temporary command to a reader,
 * where the stepping happens; a transaction is just such SQL plus a flag. Readers on one command
 * share its single statement and its position, so the command counts them and resets the statement
 * when the count falls to zero. Error text belongs to the connection and is fetched before further
 * SQLite calls can replace it.
 */
#include "pages/sqlite3x.h"

#include <sqlite3.h>

namespace sqlite3x {

// The mask drops the extended part of a result code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF gives 5,
// SQLITE_BUSY, so callers compare with primary codes only.
database_error::database_error(const sqlite3_connection& con)
    : std::runtime_error(sqlite3_errmsg(con.m_db)), m_code(sqlite3_errcode(con.m_db) & 0xFF)
{
}

// ---- connection ----

sqlite3_connection::~sqlite3_connection()
{
    // close_v2 lets SQLite finish the close once a statement someone still
    // holds is finalized, instead of leaking the handle.
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
}

void sqlite3_connection::open(const std::string& utf8Path)
{
    // If this close throws, the old handle stays in place and the new path is never tried.
    if (m_db != nullptr)
        close();
    ::sqlite3* db = nullptr;
    if (sqlite3_open(utf8Path.c_str(), &db) != SQLITE_OK) {
        // SQLite hands back a handle even when the open failed; it holds only
        // the error, and keeping it would make every later call look open.
        sqlite3_close(db);
        throw database_error("unable to open database");
    }
    m_db = db;
    // The handler belongs to the handle, not to this object, so each new handle needs it installed
    // again.
    InstallBusyRetry();
}

void sqlite3_connection::busy_retry(std::function<bool(int tries)> retry)
{
    // Storing comes first because the installer looks at m_busyRetry to choose between setting and
    // removing the handler.
    m_busyRetry = std::move(retry);
    InstallBusyRetry();
}

void sqlite3_connection::InstallBusyRetry()
{
    if (m_db == nullptr)
        return;
    if (!m_busyRetry) {
        sqlite3_busy_handler(m_db, nullptr, nullptr);
        return;
    }
    // SQLite keeps the raw this pointer, which holds because the class cannot be copied and the
    // destructor gives the handle up.
    sqlite3_busy_handler(
        m_db,
        [](void* self, int tries) -> int {
            // SQLite's C frames are below: nothing may leave by an exception.
            try {
                return static_cast<sqlite3_connection*>(self)->m_busyRetry(tries) ? 1 : 0;
            } catch (...) {
                return 0;
            }
        },
        this);
}

void sqlite3_connection::close()
{
    if (m_db == nullptr)
        return;
    if (sqlite3_close(m_db) != SQLITE_OK)
        throw database_error(*this);
    m_db = nullptr;
}

void sqlite3_connection::execute(const std::string& sql)
{
    if (m_db == nullptr)
        throw database_error("database is not open");
    sqlite3_command(*this, sql).execute();
}

int sqlite3_connection::execute_int(const std::string& sql)
{
    if (m_db == nullptr)
        throw database_error("database is not open");
    return sqlite3_command(*this, sql).execute_int();
}

// ---- command ----

sqlite3_command::sqlite3_command(sqlite3_connection& con, const std::string& sql) : m_con(con)
{
    if (con.m_db == nullptr)
        throw database_error("database is not open");
    if (sqlite3_prepare_v2(con.m_db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK) {
        // A failed prepare leaves no statement, but finalizing null is harmless.
        sqlite3_finalize(m_stmt);
        throw database_error(con);
    }
    // Fixed at prepare time; CheckColumn uses it as its upper bound.
    m_columns = sqlite3_column_count(m_stmt);
}

sqlite3_command::~sqlite3_command() { sqlite3_finalize(m_stmt); }

void sqlite3_command::bind(int index, int value)
{
    if (sqlite3_bind_int(m_stmt, index, value) != SQLITE_OK)
        throw database_error(m_con);
}

void sqlite3_command::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        throw database_error(m_con);
}

void sqlite3_command::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        throw database_error(m_con);
}

void sqlite3_command::bind(int index, const std::string& value)
{
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw database_error(m_con);
}

sqlite3_reader sqlite3_command::execute_reader() { return sqlite3_reader(*this); }

void sqlite3_command::execute()
{
    sqlite3_reader reader(*this);
    reader.read();
}

int sqlite3_command::execute_int()
{
    sqlite3_reader reader(*this);
    // The throw also runs the reader's destructor, so the statement is reset on both ways out.
    if (!reader.read())
        throw database_error("nothing to read");
    return reader.get_int(0);
}

// ---- reader ----

sqlite3_reader::sqlite3_reader(sqlite3_command& cmd) : m_cmd(&cmd) { ++cmd.m_readers; }

sqlite3_reader::~sqlite3_reader() { close(); }

bool sqlite3_reader::read()
{
    if (m_cmd == nullptr)
        throw database_error("reader is closed");
    switch (sqlite3_step(m_cmd->m_stmt)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        // The exception copies the text and code while it is built, before unwinding can close the
        // reader and reset the statement.
        throw database_error(m_cmd->m_con);
    }
}

void sqlite3_reader::close()
{
    if (m_cmd == nullptr)
        return;
    // With two readers open the count goes 2, 1, 0; resetting at 1 would rewind the rows under the
    // other one.
    if (--m_cmd->m_readers == 0)
        sqlite3_reset(m_cmd->m_stmt);
    m_cmd = nullptr;
}

void sqlite3_reader::CheckColumn(int index) const
{
    if (m_cmd == nullptr)
        throw database_error("reader is closed");
    // SQLite leaves an out-of-range column undefined, so it is stopped here: two columns allow 0
    // and 1.
    if (index < 0 || index >= m_cmd->m_columns)
        throw std::out_of_range("index out of range");
}

int sqlite3_reader::get_int(int index) const
{
    CheckColumn(index);
    return sqlite3_column_int(m_cmd->m_stmt, index);
}

double sqlite3_reader::get_double(int index) const
{
    CheckColumn(index);
    return sqlite3_column_double(m_cmd->m_stmt, index);
}

std::string sqlite3_reader::get_string(int index) const
{
    CheckColumn(index);
    // The text is fetched before its length, since fetching may convert the value and the byte
    // count must describe the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_cmd->m_stmt, index));
    if (text == nullptr)
        return std::string();
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_cmd->m_stmt, index)));
}

// ---- transaction ----

sqlite3_transaction::sqlite3_transaction(sqlite3_connection& con, bool start) : m_con(con)
{
    if (start)
        begin();
}

sqlite3_transaction::~sqlite3_transaction()
{
    if (!m_intrans)
        return;
    try {
        rollback();
    } catch (...) {
        // Nothing can be reported from a destructor; SQLite ends an open
        // transaction with the connection anyway.
    }
}

void sqlite3_transaction::begin()
{
    m_con.execute("begin;");
    // Set only after the statement succeeded, so a failed begin leaves nothing to roll back.
    m_intrans = true;
}

void sqlite3_transaction::commit()
{
    m_con.execute("commit;");
    // A failed commit throws before this line; the flag stays true and the destructor still rolls
    // back.
    m_intrans = false;
}

void sqlite3_transaction::rollback()
{
    m_con.execute("rollback;");
    m_intrans = false;
}

}  // namespace sqlite3x
