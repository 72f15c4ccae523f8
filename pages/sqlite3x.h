#pragma once
// A thin object layer over SQLite's C interface: a connection, a prepared
// command with bound parameters, a forward-only reader, a scoped transaction
// and one exception class. Every failure SQLite reports becomes a
// database_error whose text is SQLite's own message for the connection; the
// wrapper's own texts are "unable to open database", "database is not open",
// "nothing to read" and "reader is closed".
//
// Parameters count from 1 and columns from 0, as in SQLite. Commands,
// readers and transactions live on the caller's stack: a command must not
// outlive its connection, nor a reader its command.
//
// Threads: SQLite runs serialized, so single calls on one connection are safe
// from any thread; a caller that needs several statements to go together
// (a transaction, a query and its reads) orders them itself.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite3x {

class sqlite3_connection;

class database_error : public std::runtime_error {
public:
    explicit database_error(const char* text, int code = 0) : std::runtime_error(text), m_code(code) { }
    // SQLite's current message for con ("not an error" when it has none).
    explicit database_error(const sqlite3_connection& con);
    // SQLite's primary result code behind the error (SQLITE_BUSY,
    // SQLITE_CORRUPT, SQLITE_NOTADB...); 0 for the wrapper's own texts.
    int code() const { return m_code; }

private:
    int m_code;
};

class sqlite3_connection {
public:
    // Not open.
    sqlite3_connection() = default;
    // Closes the handle when one is set; a close SQLite refuses is left to
    // SQLite, which closes the database once its last statement is finalized.
    ~sqlite3_connection();
    sqlite3_connection(const sqlite3_connection&) = delete;
    sqlite3_connection& operator=(const sqlite3_connection&) = delete;

    // Opens (creating when missing) the database at utf8Path, read-write. A
    // failure throws database_error "unable to open database" and leaves the
    // connection not open: the half-open handle SQLite returns is closed, so
    // later calls throw "database is not open". Opening an open connection
    // closes the old handle first (see close).
    void open(const std::string& utf8Path);
    // Closes the handle when one is set. When SQLite refuses (statements still
    // open) throws database_error with its text and keeps the handle.
    void close();

    // Runs sql as one statement stepped once. Throws "database is not open"
    // without a handle, else what the command throws.
    void execute(const std::string& sql);
    // Column 0 of the first row of sql as an int; "nothing to read" when no
    // row comes.
    int execute_int(const std::string& sql);
    // While another connection holds a lock SQLite needs, it asks retry
    // with the number of tries so far (from 0) whether to try again; the
    // call waits as it likes before it answers true. Without one, or once
    // it answers false, the statement fails with SQLITE_BUSY. Kept across
    // reopening. Set it before the connection is shared between threads.
    void busy_retry(std::function<bool(int tries)> retry);

private:
    friend class database_error;
    friend class sqlite3_command;
    void InstallBusyRetry();
    ::sqlite3* m_db = nullptr;
    std::function<bool(int)> m_busyRetry;
};

class sqlite3_reader;

class sqlite3_command {
public:
    // Prepares sql (the first statement of it). Throws "database is not open"
    // for a closed connection, or database_error with SQLite's text (such as
    // "no such table: x") when SQLite refuses the statement.
    sqlite3_command(sqlite3_connection& con, const std::string& sql);
    // Finalizes the statement.
    ~sqlite3_command();
    sqlite3_command(const sqlite3_command&) = delete;
    sqlite3_command& operator=(const sqlite3_command&) = delete;

    // Bind a value to the parameter at index (from 1). SQLite's refusal
    // (an index out of range, a statement in use) throws database_error.
    void bind(int index, int value);
    void bind(int index, int64_t value);
    void bind(int index, double value);
    // SQLite takes its own copy of the bytes.
    void bind(int index, const std::string& value);

    // A reader on this command; the statement is reset when the last reader
    // on it closes, so the command can be read again.
    sqlite3_reader execute_reader();
    // Steps once: enough for a statement that returns no rows.
    void execute();
    // Column 0 of the first row; "nothing to read" when no row comes.
    int execute_int();

    int column_count() const { return m_columns; }

private:
    friend class sqlite3_reader;
    sqlite3_connection& m_con;
    ::sqlite3_stmt* m_stmt = nullptr;
    int m_readers = 0;
    int m_columns = 0;
};

class sqlite3_reader {
public:
    explicit sqlite3_reader(sqlite3_command& cmd);
    // close.
    ~sqlite3_reader();
    sqlite3_reader(const sqlite3_reader&) = delete;
    sqlite3_reader& operator=(const sqlite3_reader&) = delete;

    // Steps to the next row: true at a row, false once the rows are done.
    // Throws "reader is closed" after close, database_error with SQLite's
    // text for any other result of the step.
    bool read();
    // Leaves the rows; the command's statement is reset when this was its
    // last open reader. Harmless when closed already.
    void close();

    // Values of the current row. "reader is closed" after close;
    // std::out_of_range "index out of range" for an index outside the
    // columns. A NULL reads as 0, 0.0 or "".
    int get_int(int index) const;
    double get_double(int index) const;
    std::string get_string(int index) const;

private:
    void CheckColumn(int index) const;
    sqlite3_command* m_cmd;
};

// begin on construction (when start is set); rollback on destruction unless
// committed or rolled back before, swallowing any error of that rollback.
class sqlite3_transaction {
public:
    explicit sqlite3_transaction(sqlite3_connection& con, bool start = true);
    ~sqlite3_transaction();
    sqlite3_transaction(const sqlite3_transaction&) = delete;
    sqlite3_transaction& operator=(const sqlite3_transaction&) = delete;

    void begin();
    void commit();
    void rollback();

private:
    sqlite3_connection& m_con;
    bool m_intrans = false;
};

}  // namespace sqlite3x
