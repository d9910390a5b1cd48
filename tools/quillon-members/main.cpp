// quillon-members: serves the members area on this machine, playing the web server's
// scripting host for the pages of pages.cpp.
//
//   quillon-members [--port PORT] [--address ADDRESS] CONNECTION
//   quillon-members --version
//
// Each request runs on one of the server's threads inside a fresh quillon::RequestScope; the
// two application dictionaries are shared by all requests (filled at start-up, reloaded on
// SIGHUP and from /admin). The server listens on 127.0.0.1 unless told otherwise, limits
// request bodies and read and write times, writes one access-log line per request on
// standard error, and stops cleanly on SIGINT or SIGTERM. docs/members.md describes it.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <quillon/quillon.hpp>
#include <quillon/version.hpp>

#include "core/settings.hpp"
#include "db/database.hpp"
#include "host.hpp"
#include "pages.hpp"
#include "pages_merge.hpp"
#include "pages_reports.hpp"
#include "pages_documents.hpp"
#include "site_data.hpp"

namespace {

using namespace quillon::members;

constexpr int kUsage = 2;
constexpr int kFailed = 1;
constexpr size_t kMaxBody = 64 * 1024;
constexpr time_t kTimeoutSeconds = 5;
constexpr int kBodySeconds = 10;  // a form post's whole body, from the end of its head
// Threads serving connections: a connection holds one while it is read (a slow client up to
// kBodySeconds plus the read time limit) and while it is kept alive between requests.
constexpr size_t kServerThreads = 64;
constexpr const char* kCookie = "quillon_session";

struct Options {
  std::string connection;
  std::string address;
  int port = 0;
};

void Usage() {
  std::cerr << "usage: quillon-members [--port PORT] [--address ADDRESS] CONNECTION\n"
               "       quillon-members --version\n"
               "Serves the members area on http://ADDRESS:PORT/ for a database made by quillon-db init and\n"
               "seed. PORT defaults to the setting members_port (8080; 0 picks a free port), ADDRESS to\n"
               "members_address (127.0.0.1).\n";
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  o.address = quillon::settings::Get("members_address", "127.0.0.1");
  o.port = static_cast<int>(quillon::settings::GetInt("members_port", 8080, 0, 65535, "port number"));
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--port" || arg == "--address") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--address") {
        o.address = value;
        continue;
      }
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) return std::nullopt;
      o.port = static_cast<int>(port);
    } else if (arg.rfind("--", 0) == 0) {
      return std::nullopt;
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.size() != 1) return std::nullopt;
  o.connection = operands[0];
  return o;
}

std::string Cookie(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  size_t at = 0;
  while (at < header.size()) {
    const size_t end = std::min(header.find(';', at), header.size());
    std::string part = header.substr(at, end - at);
    part.erase(0, part.find_first_not_of(' '));
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

bool Loopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// The access log: one line per request, without query, cookies or bodies.
thread_local std::chrono::steady_clock::time_point t_started;
std::mutex g_logMutex;

void LogLine(const httplib::Request& req, const httplib::Response& res) {
  const auto now = std::chrono::steady_clock::now();
  const long long ms = t_started.time_since_epoch().count() == 0
                           ? 0
                           : std::chrono::duration_cast<std::chrono::milliseconds>(now - t_started).count();
  t_started = {};
  char when[32];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string path = req.path;
  for (char& c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  std::lock_guard lock(g_logMutex);
  std::fprintf(stderr, "%s %s %s %s %d %zu %lldms\n", when, req.remote_addr.c_str(), req.method.c_str(), path.c_str(),
               res.status, res.body.size(), ms);
}

class Host {
 public:
  Host(const Options& options) : options_(options), dictionaries_(options.connection), staff_(StaffSetting()) {}

  AppDictionaries& dictionaries() { return dictionaries_; }

  // Staff: a signed-in member whose individual reference the setting members_staff lists.
  enum class Access { Anyone, Member, Staff, Loopback };
  using Page = std::function<PageReply(const PageRequest&)>;

  // A page's handler.
  httplib::Server::Handler Route(Access access, Page page) {
    return [this, access, page = std::move(page)](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, access, page, nullptr);
    };
  }
  // A form post's handler. The body is read here rather than by the server before the handler
  // runs: the server's read time limit holds for each read, so a client sending a byte at a
  // time could hold a thread for as long as it liked. The whole body must arrive within
  // kBodySeconds of the request's head, else the post is refused (408) and the connection closed.
  httplib::Server::HandlerWithContentReader PostRoute(Access access, Page page) {
    return [this, access, page = std::move(page)](const httplib::Request& req, httplib::Response& res,
                                                  const httplib::ContentReader& reader) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBodySeconds);
      std::string body;
      bool late = false;
      const bool whole = reader([&](const char* data, size_t length) {
        if (std::chrono::steady_clock::now() > deadline) {
          late = true;
          return false;
        }
        body.append(data, length);
        return true;
      });
      if (!whole) {
        // The rest of the body may still be on its way, so the connection must end after the
        // answer; the server keeps a connection open unless writing the answer fails, so the
        // answer comes from a content provider that reports a failure once it has written it.
        const int status = late ? 408 : res.status == 413 ? 413 : 400;
        const std::string text =
            late ? "The request body did not arrive in time.\n" : "The request body was refused.\n";
        Send(res, Plain(status, ""));
        res.body.clear();
        res.set_header("Connection", "close");
        res.set_content_provider(text.size(), "text/plain; charset=utf-8",
                                 [text](size_t offset, size_t, httplib::DataSink& sink) {
                                   sink.write(text.data() + offset, text.size() - offset);
                                   return false;
                                 });
        return;
      }
      Serve(req, res, access, page, &body);
    };
  }

 private:
  // One request in its own scope: its PageRequest, and the reply written back. `body` is a
  // form post's body, nullptr for a page.
  void Serve(const httplib::Request& req, httplib::Response& res, Access access, const Page& page,
             const std::string* body) {
    const bool post = body != nullptr;
    quillon::RequestScope scope;
    PageRequest r;
    r.connection = options_.connection;
    r.callerAddress = req.remote_addr;
    r.dictionaries = dictionaries_.Current();
    const std::string sessionId = Cookie(req, kCookie);
    if (!sessionId.empty()) r.member = sessions_.Find(sessionId);
    if (!post)
      for (const auto& [name, value] : req.params) r.query.emplace_back(name, value);
    if (const size_t q = req.target.find('?'); q != std::string::npos) r.rawQuery = req.target.substr(q + 1);
    if (access == Access::Loopback && !Loopback(req.remote_addr)) {
      Send(res, Plain(403, "Forbidden: the administration page answers loopback callers only.\n"));
      return;
    }
    if ((access == Access::Member || access == Access::Staff) && !r.member) {
      res.status = 303;
      res.set_header("Location", "/signin");
      return;
    }
    if (access == Access::Staff && !staff_.count(r.member->individualRef)) {
      Send(res, Plain(403, "Forbidden: this page is for the organisation's staff.\n"));
      return;
    }
    if (post) {
      if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
        Send(res, Plain(415, "A form post is application/x-www-form-urlencoded.\n"));
        return;
      }
      std::optional<Fields> fields = ParseForm(*body);
      if (!fields) {
        Send(res, Plain(400, "The form post is malformed.\n"));
        return;
      }
      if (const std::string problem = FormProblem(*fields); !problem.empty()) {
        Send(res, Plain(400, "The form post is refused: " + problem + ".\n"));
        return;
      }
      r.posted = std::move(*fields);
    }
    // A form is used once: a second post of a form that was accepted, or one sent while the
    // first is still being answered, is refused before any page runs.
    const std::string formGuid = post ? FieldValue(r.posted, "FormGuid") : std::string();
    if (!formGuid.empty() && !usedForms_.Claim(formGuid)) {
      Send(res, Plain(409, "This form was sent already; nothing was stored. Open the page again for a new form.\n"));
      return;
    }
    PageReply reply;
    try {
      reply = page(r);
    } catch (const quillon::Error& e) {
      // A failure is shown with its number and description; the text is the library's own
      // and holds no connection string.
      reply = Plain(500, "The page failed: error " + std::to_string(e.number()) + ": " + e.description() + "\n");
    }
    if (!formGuid.empty()) {
      // A refused post stored nothing and may be corrected and sent again; an accepted form's
      // stored fields go, so that it is refused after a restart as well.
      if (reply.status >= 400 && reply.redirect.empty())
        usedForms_.Release(formGuid);
      else
        ForgetForm(options_.connection, formGuid);
    }
    if (reply.beginSession) {
      if (!sessionId.empty()) sessions_.End(sessionId);
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + sessions_.Begin(*reply.beginSession) +
                                       "; Path=/; HttpOnly; SameSite=Strict");
    }
    if (reply.endSession) {
      sessions_.End(sessionId);
      res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    }
    Send(res, reply);
  }

  static PageReply Plain(int status, std::string text) {
    PageReply reply;
    reply.status = status;
    reply.html = std::move(text);
    reply.redirect.clear();
    return reply;
  }

  static void Send(httplib::Response& res, const PageReply& reply) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "same-origin");
    res.set_header("Cache-Control", "no-store");
    if (!reply.redirect.empty()) {
      res.status = 303;
      res.set_header("Location", reply.redirect);
      return;
    }
    res.status = reply.status;
    if (!reply.contentType.empty()) {
      if (!reply.attachmentName.empty())
        res.set_header("Content-Disposition", "attachment; filename=\"" + reply.attachmentName + "\"");
      res.set_content(reply.html, reply.contentType);
      return;
    }
    const bool page = reply.html.rfind("<!DOCTYPE", 0) == 0;
    res.set_content(reply.html, page ? "text/html; charset=utf-8" : "text/plain; charset=utf-8");
  }

  // The individual references of the staff: the setting members_staff, whole numbers separated
  // by commas ("1", the seeded Mr J P Smith, when it is not set).
  static std::set<int32_t> StaffSetting() {
    std::set<int32_t> refs;
    std::stringstream list(quillon::settings::Get("members_staff", "1"));
    for (std::string item; std::getline(list, item, ',');) {
      item.erase(0, item.find_first_not_of(' '));
      item.erase(item.find_last_not_of(' ') + 1);
      char* end = nullptr;
      const long ref = std::strtol(item.c_str(), &end, 10);
      if (item.empty() || *end != '\0' || ref < 1 || ref > INT32_MAX)
        throw quillon::Error(quillon::err::kInvalidCall,
                             "The setting members_staff must list individual references (whole numbers above 0) "
                             "separated by commas, not \"" +
                                 item + "\"",
                             "quillon-members");
      refs.insert(static_cast<int32_t>(ref));
    }
    return refs;
  }

  Options options_;
  AppDictionaries dictionaries_;
  Sessions sessions_;
  UsedForms usedForms_;
  const std::set<int32_t> staff_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "quillon-members " << QUILLON_VERSION_STRING << "\n";
    return 0;
  }
  std::optional<Options> options;
  try {
    options = Parse(argc, argv);
  } catch (const quillon::Error& e) {
    std::cerr << "quillon-members: " << e.description() << "\n";
    return kUsage;
  }
  if (!options) {
    Usage();
    return kUsage;
  }

  // SIGINT, SIGTERM and SIGHUP are taken by one thread (sigwait); every other thread,
  // the server's among them, starts with them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::string shown = quillon::db::RedactConnectionString(options->connection);
  std::optional<Host> host;
  try {
    quillon::RequestScope scope;
    host.emplace(*options);
    // Forms stored two or more days ago are removed once at start-up.
    auto validator = quillon::CreateObject("quillon.FormValidator");
    std::vector<quillon::Variant> args{quillon::Variant(options->connection)};
    validator->Invoke("Connection", quillon::CallKind::Method, args);
    validator->Invoke("ClearData");
  } catch (const quillon::Error& e) {
    std::cerr << "quillon-members: the database " << shown << " cannot be used: " << e.what() << "\n";
    return kFailed;
  }

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_payload_max_length(kMaxBody);
  server.set_read_timeout(kTimeoutSeconds, 0);
  server.set_write_timeout(kTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kTimeoutSeconds);
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);  // a page is written in more than one segment
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    t_started = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_logger(LogLine);
  // An answer without text gets "HTTP <status>"; one that ends its connection (a refused post
  // body, see PostRoute) has its text from a content provider and keeps it.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && !res.has_header("Connection"))
      res.set_content("HTTP " + std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
  });

  using Access = Host::Access;
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong\n", "text/plain"); });
  server.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(StyleSheet()), "text/css; charset=utf-8");
  });
  // The images the fragments refer to ("../custom/padlock.gif" from a page of the root).
  server.Get("/custom/padlock.gif", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(PadlockImage()), "image/svg+xml");
  });
  server.Get("/custom/tickbox_on.gif", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(TickImage()), "image/svg+xml");
  });
  server.Get("/", host->Route(Access::Anyone, [](const PageRequest& r) {
    PageReply reply;
    reply.redirect = r.member ? "/addresses" : "/signin";
    return reply;
  }));
  server.Get("/signin", host->Route(Access::Anyone, SignInPage));
  server.Post("/signin", host->PostRoute(Access::Anyone, SignInPost));
  server.Post("/signout", host->PostRoute(Access::Member, SignOutPost));
  server.Get("/details", host->Route(Access::Member, DetailsPage));
  server.Get("/addresses", host->Route(Access::Member, AddressesPage));
  server.Post("/addresses", host->PostRoute(Access::Member, AddressesPost));
  server.Get("/organisation", host->Route(Access::Member, OrganisationPage));
  server.Get("/contact", host->Route(Access::Member, ContactPage));
  server.Post("/contact/telephone", host->PostRoute(Access::Member, TelephonePost));
  server.Get("/utilities", host->Route(Access::Member, UtilitiesPage));
  server.Post("/utilities", host->PostRoute(Access::Member, UtilitiesPost));
  // The reports page and the render address its links point at (pages_reports.cpp).
  server.Get("/reports", host->Route(Access::Member, ReportsPage));
  server.Post("/reports", host->PostRoute(Access::Member, ReportsPost));
  server.Get("/RenderReport.asp", host->Route(Access::Member, RenderReportPage));
  // The staff's mail-merge page and the join page with its duplicate search (pages_merge.cpp).
  server.Get("/mailmerge", host->Route(Access::Staff, MailMergePage));
  server.Post("/mailmerge", host->PostRoute(Access::Staff, MailMergePost));
  server.Get("/join", host->Route(Access::Staff, JoinPage));
  server.Post("/join", host->PostRoute(Access::Staff, JoinPost));
  // The CPD statement page and its download (pages_documents.cpp).
  server.Get("/statement", host->Route(Access::Member, StatementPage));
  server.Get("/statement/download", host->Route(Access::Member, StatementDownload));
  server.Get("/admin", host->Route(Access::Loopback, [](const PageRequest& r) { return AdminPage(r, ""); }));
  AppDictionaries& dictionaries = host->dictionaries();
  server.Post("/admin/reload", host->PostRoute(Access::Loopback, [&dictionaries](const PageRequest& r) {
    return AdminPost(r, dictionaries);
  }));

  const int port = options->port == 0 ? server.bind_to_any_port(options->address)
                                      : (server.bind_to_port(options->address, options->port) ? options->port : -1);
  if (port <= 0) {
    std::cerr << "quillon-members: cannot listen on " << options->address << ":" << options->port << "\n";
    return kFailed;
  }

  std::atomic<bool> signalled{false};
  std::thread signalThread([&] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (signal == SIGHUP) {
        try {
          quillon::RequestScope scope;
          dictionaries.Reload();
          std::fprintf(stderr, "quillon-members: dictionaries reloaded\n");
        } catch (const quillon::Error& e) {
          std::fprintf(stderr, "quillon-members: the dictionaries were not reloaded: %s\n", e.what());
        }
        continue;
      }
      signalled = true;
      server.stop();
      return;
    }
  });

  std::cout << "listening on http://" << options->address << ":" << port << "/" << std::endl;
  const bool served = server.listen_after_bind();
  // listen_after_bind returns when stop() was called, or when the server failed: then the
  // signal thread is told to end as if a signal had come.
  if (!signalled) pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  std::cerr << "quillon-members: stopped\n";
  return served ? 0 : kFailed;
}
