/*
 * Tests DbManager, which creates an SQLite database from a model SQL file, opens it and runs one
 * parameterised statement a call. Each test gets a temporary folder holding model.sql, which makes
 * table t, and broken.sql, which cannot run. The tests show that Open never creates a file, that a
 * failed Create leaves nothing behind, and that IsEmpty tells a tableless database from the
 * others. MakeSqlRequest returns the row count, or a negative value on error, and fills Row maps
 * from column name to value.
 */
#include "storehold/db_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class Database : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "storehold-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        std::ofstream(dir_ + "/model.sql") << "CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT, n INTEGER);";
        std::ofstream(dir_ + "/broken.sql") << "CREATE TABLE t (k TEXT; nonsense";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(Database, CreatedFromModelInANewFolderThenOpened)
{
    // The data/db folders do not exist yet, so Create must make them.
    DbManager db(dir_ + "/data/db/x.db");
    EXPECT_FALSE(db.IsExisting());
    EXPECT_LT(db.Open(), 0) << "opening never creates";
    EXPECT_EQ(db.Create(dir_ + "/model.sql"), 1);
    EXPECT_TRUE(db.IsExisting());
    EXPECT_EQ(db.Open(), 1);
    EXPECT_EQ(db.MakeSqlRequest("INSERT INTO t (k, v) VALUES(?, ?);", {"a", "1"}), 0);
    std::list<DbManager::Row> rows;
    // Returns 1, the one row; the INSERT above returned 0 because it yields no rows.
    EXPECT_EQ(db.MakeSqlRequest("SELECT * FROM t;", {}, &rows), 1);
    EXPECT_EQ(rows.front().at("v"), "1");
    EXPECT_EQ(rows.front().count("n"), 0u) << "NULL leaves the column out";
}

// Opening answers 1 only for a file that reads as a database.
TEST_F(Database, FileThatIsNoDatabaseDoesNotOpen)
{
    std::ofstream(dir_ + "/x.db") << "this is not a database, only text long enough to be read as a header";
    DbManager db(dir_ + "/x.db");
    EXPECT_TRUE(db.IsExisting());
    EXPECT_LT(db.Open(), 0);
    // After a failed Open, requests fail as well instead of touching the file.
    EXPECT_LT(db.MakeSqlRequest("SELECT 1;", {}), 0);
}

TEST_F(Database, FailedCreationLeavesNoFile)
{
    DbManager db(dir_ + "/x.db");
    EXPECT_NE(db.Create(dir_ + "/broken.sql"), 1);
    EXPECT_NE(db.Create(dir_ + "/absent.sql"), 1);
    EXPECT_FALSE(db.IsExisting());
    // Neither bad SQL nor a missing model may leave the target or its .creating side file.
    EXPECT_FALSE(fs::exists(dir_ + "/x.db.creating"));
}

// A database without any table (an empty file among others) is told apart from one that holds a
// table, a missing file and a file that is no database; the model then replaces it.
TEST_F(Database, ADatabaseWithoutTableIsEmptyAndTheModelReplacesIt)
{
    std::ofstream(dir_ + "/pragma.sql") << "PRAGMA user_version = 7;";
    const std::string path = dir_ + "/x.db";
    const struct {
        const char* what;
        std::string model;  // "-": an empty file; "": no file at all; "text": a text file
        bool empty;
    } cases[] = {
        {"an empty file", "-", true},
        {"an SQLite file without table", dir_ + "/pragma.sql", true},
        {"a database with its table", dir_ + "/model.sql", false},
        {"no file", "", false},
        {"a text file", "text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file at x.db; removing an absent file is harmless.
        fs::remove(path);
        if (c.model == "-") {
            std::ofstream{path};
        } else if (c.model == "text") {
            std::ofstream(path) << "this is not a database, only text long enough to be read as a header";
        } else if (!c.model.empty()) {
            ASSERT_EQ(DbManager(path).Create(c.model), 1);
        }
        DbManager db(path);
        EXPECT_EQ(db.IsEmpty(), c.empty);
        if (!c.empty)
            continue;
        EXPECT_EQ(db.Create(dir_ + "/model.sql"), 1);
        EXPECT_FALSE(db.IsEmpty());
        EXPECT_EQ(db.Open(), 1);
        EXPECT_EQ(db.MakeSqlRequest("INSERT INTO t (k, v) VALUES(?, ?);", {"a", "1"}), 0);
        // Closed so that the next case can remove and rebuild the file.
        db.Close();
    }
}

TEST_F(Database, ValuesStayLiteralAndStatementsCannotBeSmuggled)
{
    DbManager db(dir_ + "/x.db");
    ASSERT_EQ(db.Create(dir_ + "/model.sql"), 1);
    ASSERT_EQ(db.Open(), 1);
    const std::vector<std::string> hostile = {
        "x\"); DROP TABLE t; --", "' OR '1'='1", "a\"b", std::string("nul\0byte", 8), "é✓",
    };
    for (const std::string& h : hostile)
        ASSERT_EQ(db.MakeSqlRequest("INSERT INTO t (k, v) VALUES(?, ?);", {h, h}), 0) << h;
    std::list<DbManager::Row> rows;
    ASSERT_EQ(db.MakeSqlRequest("SELECT * FROM t WHERE k = ?;", {hostile[0]}, &rows), 1);
    EXPECT_EQ(rows.front().at("v"), hostile[0]);
    // All 5 rows are there, so no value was run as SQL.
    EXPECT_EQ(db.MakeSqlRequest("SELECT * FROM t;", {}, &rows), static_cast<int>(hostile.size()));

    // Double quotes name columns only, parameters must match placeholders, one statement a call.
    EXPECT_LT(db.MakeSqlRequest("SELECT * FROM t WHERE k = \"a\";", {}), 0);
    EXPECT_LT(db.MakeSqlRequest("SELECT * FROM t WHERE k = ?;", {}), 0);
    EXPECT_LT(db.MakeSqlRequest("SELECT * FROM t WHERE k = ?;", {"a", "b"}), 0);
    EXPECT_LT(db.MakeSqlRequest("DELETE FROM t; DROP TABLE t;", {}), 0);
    // Still 5 rows: the refused DELETE with its DROP ran neither statement.
    EXPECT_EQ(db.MakeSqlRequest("SELECT * FROM t;", {}, &rows), static_cast<int>(hostile.size()));
}

}  // namespace
