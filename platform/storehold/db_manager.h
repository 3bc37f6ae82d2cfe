#pragma once
// Stand-in for the SQL database library: one SQLite database file. Values reach a statement only
// as bound parameters ("?" placeholders), never inside the SQL text, and SQLite's acceptance of
// double-quoted strings as literals is switched off. Safe to use from several threads.

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

class DbManager {
public:
    using Row = std::map<std::string, std::string>;

    explicit DbManager(std::string path);
    ~DbManager();
    DbManager(const DbManager&) = delete;
    DbManager& operator=(const DbManager&) = delete;

    const std::string& GetPath() const { return path_; }

    // True when the database file exists.
    bool IsExisting() const;

    // True when the file is an SQLite database that holds no table: what an interrupted creation
    // leaves behind, an empty file among others. False when it holds one, or cannot be read.
    bool IsEmpty() const;

    // Creates the database file (and its folder) from the SQL model file, in place of an empty
    // one. 1 when done; any other value on failure, and then the file is as it was.
    int Create(const std::string& modelPath);

    // Opens the existing database. 1 when done: the file exists and reads as a database.
    int Open();
    void Close();

    // Runs one statement with its parameters bound in order. Negative on failure; otherwise the
    // number of rows returned. Each row maps a column name to its text; a NULL value leaves its
    // column out of the row. rows may be null for statements without rows.
    int MakeSqlRequest(const std::string& sql, const std::vector<std::string>& parameters,
                       std::list<Row>* rows = nullptr);

private:
    const std::string path_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};
