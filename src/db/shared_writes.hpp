// Statement lists run all or none, sharing a transaction with other threads' lists where the
// database lets one writer in at a time.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quillon::db {

// Runs `statements` on the connection string in one transaction holding `resource`
// (Connection::BeginExclusive): all of them stay or, when one fails, none, and its error is
// raised.
//
// On a database that lets one writer in at a time (the embedded engine), lists given at the same
// moment by several threads for the same connection string share one transaction: the first
// thread to arrive writes every list then waiting and commits once; the others wait for that
// commit. A call still returns only once its own statements are committed. When a shared
// transaction fails, it is rolled back and every list in it runs again in a transaction of its
// own, so each caller gets the result its statements have alone. The statements must therefore
// not depend on the thread that runs them (variables, @@IDENTITY, temporary tables). A thread
// inside an ExclusiveScope runs its list alone, in that scope's transaction.
void RunAllOrNone(const std::string& connectionString, std::string_view resource,
                  const std::vector<std::string>& statements);

}  // namespace quillon::db
