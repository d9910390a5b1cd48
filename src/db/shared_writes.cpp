#include "db/shared_writes.hpp"

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <unistd.h>

#include "db/database.hpp"

namespace quillon::db {
namespace {

void RunStatements(Connection& c, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    auto r = c.Execute(sql);
    if (r) r->Close();
  }
}

// One transaction around `run`; rolled back (never hiding the error that caused it) when it throws.
template <class Run>
void InTransaction(Connection& c, std::string_view resource, Run&& run) {
  c.BeginExclusive(resource);
  try {
    run();
  } catch (...) {
    try {
      c.EndTransaction(false);
    } catch (...) {
    }
    throw;
  }
  c.EndTransaction(true);
}

struct Waiting {
  const std::string* key;
  const std::vector<std::string>* statements;
  enum State { Queued, Committed, Alone, Failed } state = Queued;
};

// Threads waiting to write, in a few buckets by connection string. A bucket writes one batch
// at a time; a batch holds only lists of one connection string.
//
// Batches are written on the bucket's own connection for their string, handed from one writing
// thread to the next, not on the writing thread's: the engine drops a connection's cached
// pages whenever another connection has written, so a single connection writing every batch
// finds the pages it writes to still cached.
struct Writer {
  std::unique_ptr<Connection> connection;
  pid_t process = 0;  // a child made by fork() does not use its parent's connection
  uint64_t lastUse = 0;
};

// Writers a bucket keeps open; the one used longest ago is closed to make room, so a process
// that goes through many databases (one after another) holds few of their files open.
constexpr size_t kWritersPerBucket = 4;

// Gives the writer's connection up: closed, or in a child made by fork() let go unclosed, as
// it belongs to the parent.
void Discard(Writer& w) {
  if (w.connection && w.process == getpid()) CloseQuietly(*w.connection);
  if (w.connection && w.process != getpid()) (void)w.connection.release();
  w.connection.reset();
}

struct Bucket {
  std::mutex lock;
  std::condition_variable written;
  std::vector<Waiting*> waiting;
  bool writing = false;
  std::map<std::string, Writer, std::less<>> writers;  // used only by the thread writing
  uint64_t uses = 0;
};

// The bucket's connection for the string, opened anew when missing, made in another process,
// or no longer reaching the file at the string's path.
Connection& WriterFor(Bucket& bucket, const std::string& key) {
  if (!bucket.writers.contains(key) && bucket.writers.size() >= kWritersPerBucket) {
    auto oldest = bucket.writers.begin();
    for (auto it = bucket.writers.begin(); it != bucket.writers.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    Discard(oldest->second);
    bucket.writers.erase(oldest);
  }
  Writer& w = bucket.writers[key];
  w.lastUse = ++bucket.uses;
  if (w.connection && (w.process != getpid() || !w.connection->StillCurrent())) Discard(w);
  if (!w.connection) {
    w.connection = OpenUnpooled(key);
    w.process = getpid();
  }
  return *w.connection;
}

// After a failed batch: a connection that cannot serve again is dropped.
void Drop(Bucket& bucket, const std::string& key) {
  auto it = bucket.writers.find(key);
  if (it == bucket.writers.end() || !it->second.connection) return;
  bool reusable = false;
  try {
    reusable = it->second.connection->Reusable();
  } catch (...) {
  }
  if (reusable) return;
  Discard(it->second);
  bucket.writers.erase(it);
}

Bucket& BucketFor(const std::string& key) {
  static std::array<Bucket, 16> buckets;
  return buckets[std::hash<std::string>{}(key) % buckets.size()];
}

}  // namespace

void RunAllOrNone(const std::string& connectionString, std::string_view resource,
                  const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) RefuseNulInSql(sql);
  std::unique_ptr<Connection> c = Open(connectionString);
  if (!c->OneWriterAtATime() || ThreadHoldsTransaction()) {
    InTransaction(*c, resource, [&] { RunStatements(*c, statements); });
    return;
  }
  Bucket& bucket = BucketFor(connectionString);
  Waiting me{&connectionString, &statements};
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> hold(bucket.lock);
    bucket.waiting.push_back(&me);
    while (me.state == Waiting::Queued) {
      if (bucket.writing) {
        bucket.written.wait(hold);
        continue;
      }
      // This thread writes: its own list and every other one waiting for the same string.
      bucket.writing = true;
      std::vector<Waiting*> batch;
      std::erase_if(bucket.waiting, [&](Waiting* w) {
        if (*w->key != connectionString) return false;
        batch.push_back(w);
        return true;
      });
      hold.unlock();
      try {
        Connection& writer = WriterFor(bucket, connectionString);
        InTransaction(writer, resource, [&] {
          for (const Waiting* w : batch) RunStatements(writer, *w->statements);
        });
      } catch (...) {
        failure = std::current_exception();
        Drop(bucket, connectionString);
      }
      hold.lock();
      for (Waiting* w : batch)
        w->state = !failure ? Waiting::Committed : batch.size() == 1 ? Waiting::Failed : Waiting::Alone;
      bucket.writing = false;
      bucket.written.notify_all();
    }
  }
  if (me.state == Waiting::Failed) std::rethrow_exception(failure);
  if (me.state == Waiting::Alone) InTransaction(*c, resource, [&] { RunStatements(*c, statements); });
}

}  // namespace quillon::db
