#include "db/shared_writes.hpp"

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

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
struct Bucket {
  std::mutex lock;
  std::condition_variable written;
  std::vector<Waiting*> waiting;
  bool writing = false;
};

Bucket& BucketFor(const std::string& key) {
  static std::array<Bucket, 16> buckets;
  return buckets[std::hash<std::string>{}(key) % buckets.size()];
}

}  // namespace

void RunAllOrNone(const std::string& connectionString, std::string_view resource,
                  const std::vector<std::string>& statements) {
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
        InTransaction(*c, resource, [&] {
          for (const Waiting* w : batch) RunStatements(*c, *w->statements);
        });
      } catch (...) {
        failure = std::current_exception();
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
