// Connection strings: masking of secrets in shown strings and driver messages, and the engine
// each form of string reaches (never an embedded file for a server string).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "db/database.hpp"
#include "db/odbc/odbc_error.hpp"

namespace quillon::db {
namespace {

namespace fs = std::filesystem;

TEST(ConnectionStringMasking, OnlyTheValuesOfSecretAndUserKeysAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Driver=SQL Server;server=db1;uid=sa;pwd=Secret1;database=m;",
       "Driver=SQL Server;server=db1;uid=***;pwd=***;database=m;"},
      // The text after a closing brace belongs to the value.
      {"DSN=x;pwd={ab}tail-secret;database=m", "DSN=x;pwd=***;database=m"},
      {"DSN=x;User ID=bob;Password={a;b}}=c};database=m", "DSN=x;User ID=***;Password=***;database=m"},
      {"DSN=x;Password = {unterminated;secret", "DSN=x;Password = ***"},
      // Keys after line breaks, with or without the ";".
      {"DSN=x;\r\n  PWD=Secret1;\nUID=bob", "DSN=x;\r\n  PWD=***;\nUID=***"},
      {"Data Source=/srv/m.db\npwd=Secret1", "Data Source=/srv/m.db\npwd=***"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=Secret1",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=***"},
      // Words inside other values are not keys.
      {"Server=db1;Database=pwd;Description={uid=a;pwd=b}", "Server=db1;Database=pwd;Description={uid=a;pwd=b}"},
      {"Data Source=/srv/members.db;Mode=ReadOnly", "Data Source=/srv/members.db;Mode=ReadOnly"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactConnectionString(c.in), c.out) << c.in;
}

TEST(ConnectionStringMasking, DriverMessagesLoseTheSecretsButNothingElse) {
  struct Case {
    const char* connection;
    const char* message;
    const char* masked;
  };
  const Case cases[] = {
      // A short password is masked where it stands as a value, and nowhere else.
      {"DSN=x;UID=web;PWD=e", "[28000] Login failed for user 'web'. DSN=x;UID=web;PWD=e;",
       "[28000] Login failed for user 'web'. DSN=x;UID=web;PWD=***;"},
      {"DSN=x;PWD=web", "Login failed for user 'web'.", "Login failed for user 'web'."},
      {"DSN=x;PWD=e", "PWD=e is wrong", "PWD=*** is wrong"},
      // A value that only starts with the secret is masked whole.
      {"DSN=x;PWD=abc", "PWD=abcdef; more", "PWD=***; more"},
      // As the driver writes it back, braces and all.
      {"DSN=x;PWD={p;a}}ss}", "Invalid attribute PWD={p;a}}ss} found", "Invalid attribute PWD=*** found"},
      {"DSN=x;PWD={p;a}}ss}", "bad value in 'pwd = p;a}ss'", "bad value in 'pwd = ***'"},
      // The value of a secret key is masked even when it is not the connection's secret.
      {"DSN=x;PWD=abc", "connect string 'Password=zzz;' refused", "connect string 'Password=***;' refused"},
      {"DSN=x;PWD=abc", "password mismatch, state code=18456", "password mismatch, state code=18456"},
      // A long secret is masked as a whole word anywhere, but not inside another word.
      {"DSN=x;PWD=Secret123456", "cannot log in with Secret123456.", "cannot log in with ***."},
      {"DSN=x;PWD=Secret123456", "token xSecret123456y", "token xSecret123456y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(odbc::MaskSecrets(c.message, odbc::PasswordValues(c.connection)), c.masked) << c.message;
}

// A fresh working directory, so that a relative Data Source the library wrongly took for a
// file would show up there.
class InEmptyDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quillon-route-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    // A stand-in under the name of the ODBC backend, which records the string it receives.
    RegisterBackend("odbc", [this](const std::string& cs) -> std::unique_ptr<Connection> {
      received_ = cs;
      throw Error(err::kDatabase, "stand-in", "test");
    });
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool DirectoryEmpty() const { return fs::is_empty(dir_); }

  fs::path dir_, previous_;
  std::string received_;
};

TEST_F(InEmptyDirectory, SqlServerProviderStringsBecomeOdbcStringsForTheSqlServerDriver) {
  struct Case {
    const char* given;
    const char* odbc;
  };
  const Case cases[] = {
      {"Provider=SQLOLEDB;Data Source=dbserver;Initial Catalog=members;User ID=web;Password=Secret1",
       "Driver={SQL Server};Server=dbserver;UID=web;PWD=Secret1;Database=members;"},
      {"Provider=SQLNCLI11; data source = db1,1433 ;Initial Catalog=m;Integrated Security=SSPI;"
       "Persist Security Info=False;TDS_Version=7.4",
       "Driver={SQL Server};Server=db1,1433;Database=m;Trusted_Connection=Yes;TDS_Version=7.4;"},
      // Values that need braces get them, with "}" doubled.
      {"provider=MSOLEDBSQL;Server=db2;uid={ web };pwd={p;w}}d};Database={a=b}",
       "Driver={SQL Server};Server=db2;UID={ web };PWD={p;w}}d};Database=a=b;"},
  };
  for (const Case& c : cases) {
    received_.clear();
    EXPECT_THROW(Open(c.given), Error);
    EXPECT_EQ(received_, c.odbc) << c.given;
  }
  // ODBC strings go to the driver as given.
  EXPECT_THROW(Open("Driver={SQL Server};server=x;Data Source=ignored.db"), Error);
  EXPECT_EQ(received_, "Driver={SQL Server};server=x;Data Source=ignored.db");
  EXPECT_TRUE(DirectoryEmpty());
}

TEST_F(InEmptyDirectory, StringsThatAreNeitherServerNorPlainPathAreRefused) {
  const char* const refused[] = {
      "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=members.accdb",
      "Data Source=dbserver;User ID=web;Password=Secret1",
      "Data Source=dbserver;Initial Catalog=members;Integrated Security=SSPI",
      "Server=db1;Database=m",
      "Provider=SQLOLEDB;Initial Catalog=m;User ID=web;Password=Secret1",
      "Provider=SQLOLEDB;Data Source=db1;Server=db2",
      "Provider=SQLOLEDB;Data Source=db1;Mode=Read",
      "Data Source=members.db;pwd={ab}tail-Secret1",
      "Data Source=members.db;Mode=Exclusive",
      "Data Source=members.db;data source=other.db",
      "Data Source=members.db\nMode=ReadOnly",
      "Data Source=members.db;Secret1",
      "Data Source={members.db",
      "Data Source=",
      "Mode=ReadOnly",
  };
  for (const char* cs : refused) {
    received_.clear();
    try {
      Open(cs);
      ADD_FAILURE() << "opened " << cs;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase) << cs;
      EXPECT_EQ(e.description().find("Secret1"), std::string::npos) << e.description();
      EXPECT_NE(e.description(), "stand-in") << cs;
    }
    EXPECT_EQ(received_, "") << cs;
  }
  EXPECT_TRUE(DirectoryEmpty());
}

}  // namespace
}  // namespace quillon::db
