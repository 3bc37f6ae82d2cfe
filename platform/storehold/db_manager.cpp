/*
 * Wraps one SQLite file. Create builds the file from an SQL model script, Open keeps one shared
 * connection, and MakeSqlRequest runs a single statement on it, binding text parameters and
 * copying rows out as column-to-text maps. IsExisting and IsEmpty look at the file without the
 * shared connection. A mutex guards the shared handle, so Open, Close and requests from several
 * threads run one after another.
 */
#include "storehold/db_manager.h"

#include "system/atomic_file.h"

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Opens a connection with double-quoted string literals refused, so a value written between
// double quotes can never be taken for anything but an identifier.
sqlite3* openConnection(const std::string& path, int flags)
{
    sqlite3* db = nullptr;
    // Even when opening fails, SQLite may hand back a handle that still has to be closed.
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // A statement waits up to 5000 ms for another connection's lock before reporting busy.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

}  // namespace

DbManager::DbManager(std::string path)
    : path_(std::move(path))
{
}

DbManager::~DbManager()
{
    Close();
}

bool DbManager::IsExisting() const
{
    struct stat st{};
    return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DbManager::IsEmpty() const
{
    // Read-only without CREATE, so a missing file fails to open and gives false rather than being
    // created.
    sqlite3* db = openConnection(path_, SQLITE_OPEN_READONLY);
    if (!db)
        return false;
    sqlite3_stmt* statement = nullptr;
    // sqlite_master lists every table, index, view and trigger; a count of 0 means no schema at
    // all.
    const bool empty =
        sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master;", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 0;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return empty;
}

int DbManager::Create(const std::string& modelPath)
{
    std::string model;
    if (!plateforme::readFile(modelPath, model))
        return -1;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    // Built aside and renamed into place, so a failed creation never leaves a half-made file.
    const std::string building = path_ + ".creating";
    ::unlink(building.c_str());
    sqlite3* db = openConnection(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db)
        return -2;
    // sqlite3_exec runs each statement of the model in turn and stops at the first error.
    const bool done = sqlite3_exec(db, model.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!done || ::rename(building.c_str(), path_.c_str()) != 0) {
        ::unlink(building.c_str());
        return -3;
    }
    plateforme::syncParentDirectory(path_);
    return 1;
}

int DbManager::Open()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (db_)
        return 1;
    sqlite3* db = openConnection(path_, SQLITE_OPEN_READWRITE);
    if (!db)
        return -1;
    // SQLite reads the file only at the first statement: read its schema now, so that a file
    // that is no database is refused here rather than at every later statement.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -2;
    }
    db_ = db;
    return 1;
}

void DbManager::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_close(db_);
    db_ = nullptr;
}

int DbManager::MakeSqlRequest(const std::string& sql, const std::vector<std::string>& parameters,
                              std::list<Row>* rows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_)
        return -1;
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // Empty or comment-only SQL prepares without error but yields no statement, hence the null
    // check.
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail) !=
            SQLITE_OK ||
        !statement)
        return -2;
    // One statement only, with exactly as many parameters as placeholders.
    while (tail && std::isspace(static_cast<unsigned char>(*tail)))
        ++tail;
    // tail points past the first statement, and anything but blanks left there is a second
    // statement, which is refused. For example, "SELECT * FROM t WHERE id=?" with {"3"} has one
    // placeholder for one parameter and passes.
    bool ok = (tail == nullptr || *tail == '\0') &&
              sqlite3_bind_parameter_count(statement) == static_cast<int>(parameters.size());
    for (std::size_t i = 0; ok && i < parameters.size(); ++i)
        ok = sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(),
                               static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT) == SQLITE_OK;
    std::list<Row> read;
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            if (text)
                row[sqlite3_column_name(statement, c)] =
                    std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
        }
        read.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    // An error partway through the rows discards the rows already read; rows is only filled when
    // the statement ran to the end.
    if (!ok || step != SQLITE_DONE)
        return -3;
    const int count = static_cast<int>(read.size());
    if (rows)
        *rows = std::move(read);
    return count;
}
