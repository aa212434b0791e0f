// The only source file that sees Boost.Beast.
#include "platform/web/HttpServer.h"

#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <future>
#include <optional>
#include <thread>
#include <unordered_map>

namespace web::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* ReasonText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// A fixed set of threads running queued jobs; Submit refuses when the queue is full. A worker
// that runs dry spins a few microseconds before it sleeps: under load the next job is usually
// there by then, and waking a sleeping thread costs more than the job's hand-over.
class TWorkerPool {
 public:
  TWorkerPool(int threads, size_t maxQueued) : FMax(maxQueued) {
    for (int i = 0; i < std::max(1, threads); ++i) FThreads.emplace_back([this] { Run(); });
  }
  ~TWorkerPool() { Drain(); }

  bool Submit(std::function<void()> job) {
    bool wake;
    {
      std::lock_guard lock(FMu);
      if (FStopping || FJobs.size() >= FMax) return false;
      FJobs.push_back(std::move(job));
      FQueued.store(FJobs.size(), std::memory_order_release);
      wake = FSleeping > 0 && FJobs.size() > FSpinning;
    }
    if (wake) FCv.notify_one();
    return true;
  }
  // Runs every queued job, then ends the threads.
  void Drain() {
    {
      std::lock_guard lock(FMu);
      FStopping = true;
    }
    FCv.notify_all();
    for (auto& t : FThreads)
      if (t.joinable()) t.join();
    FThreads.clear();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(FMu);
        if (FJobs.empty() && !FStopping) {
          ++FSpinning;
          lock.unlock();
          auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
          for (int i = 0; FQueued.load(std::memory_order_acquire) == 0; ++i) {
            if ((i & 63) == 0 && std::chrono::steady_clock::now() > until) break;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
          }
          lock.lock();
          --FSpinning;
          if (FJobs.empty() && !FStopping) {
            ++FSleeping;
            FCv.wait(lock, [&] { return FStopping || !FJobs.empty(); });
            --FSleeping;
          }
        }
        if (FJobs.empty()) return;
        job = std::move(FJobs.front());
        FJobs.pop_front();
        FQueued.store(FJobs.size(), std::memory_order_release);
      }
      job();
    }
  }

  std::mutex FMu;
  std::condition_variable FCv;
  std::deque<std::function<void()>> FJobs;
  std::atomic<size_t> FQueued{0};
  size_t FSpinning = 0;
  size_t FSleeping = 0;
  std::vector<std::thread> FThreads;
  size_t FMax;
  bool FStopping = false;
};

}  // namespace

class TConnection;

struct TServer::Impl {
  TServerOptions opts;
  THandler handler;
  net::io_context ioc;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::optional<tcp::acceptor> acceptor;
  std::unique_ptr<TWorkerPool> pool;
  std::vector<std::thread> ioThreads;
  std::atomic<bool> stopping{false};
  bool started = false;
  bool stopped = false;
  uint16_t port = 0;

  mutable std::mutex connMu;
  std::condition_variable connCv;
  std::unordered_map<TConnection*, std::weak_ptr<TConnection>> conns;

  Impl(TServerOptions o, THandler h) : opts(std::move(o)), handler(std::move(h)) {}
  void Accept();
  void Add(const std::shared_ptr<TConnection>& c);
  void Remove(TConnection* c);
};

class TConnection : public std::enable_shared_from_this<TConnection> {
 public:
  TConnection(tcp::socket socket, TServer::Impl& server)
      : FStream(std::move(socket)), FServer(server) {}
  ~TConnection() { FServer.Remove(this); }

  void Start() {
    beast::error_code ec;
    FStream.socket().set_option(tcp::no_delay(true), ec);
    auto ep = FStream.socket().remote_endpoint(ec);
    if (!ec) FRemote = ep.address().to_string();
    net::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->WaitRequest(); });
  }

  // Closes the connection unless a request of it is being answered (that one closes after
  // its answer, since the server is stopping).
  void PostCloseIfIdle() {
    net::post(FStream.get_executor(), [self = shared_from_this()] {
      std::lock_guard lock(self->FMu);
      if (!self->FBusy) self->Close();
    });
  }

 private:
  void WaitRequest() {
    if (FServer.stopping) return Close();
    FParser.emplace();
    FParser->header_limit(static_cast<std::uint32_t>(FServer.opts.MaxHeaderSize));
    FParser->body_limit(FServer.opts.MaxBodySize);
    if (FBuffer.size() > 0) return ReadRequest();
    FBuffer.shrink_to_fit();
    FStream.expires_after(FServer.opts.KeepAliveTimeout);
    FStream.async_read_some(
        FBuffer.prepare(1024),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          if (ec) return self->Close();
          self->FBuffer.commit(n);
          self->ReadRequest();
        });
  }

  void ReadRequest() {
    FStream.expires_after(FServer.opts.RequestTimeout);
    bhttp::async_read(FStream, FBuffer, *FParser,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->OnRead(ec);
                      });
  }

  void OnRead(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset)
      return Close();
    if (ec == beast::error::timeout) return Close();
    if (ec == bhttp::error::header_limit) return Fail(431, "Request header too large");
    if (ec == bhttp::error::body_limit) return Fail(413, "Request body too large");
    if (ec) return Fail(400, "Malformed request");

    auto& msg = FParser->get();
    TRequest req;
    req.Method = std::string(msg.method_string());
    req.Target = std::string(msg.target());
    auto q = req.Target.find('?');
    req.Path = req.Target.substr(0, q);
    if (q != std::string::npos) req.Query = req.Target.substr(q + 1);
    for (const auto& f : msg) req.Headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.Body = std::move(msg.body());
    req.RemoteAddress = FRemote;
    FKeepAlive = msg.keep_alive();
    FHead = msg.method() == bhttp::verb::head;
    FVersion = msg.version();
    FBusy = true;
    FStream.expires_never();

    auto self = shared_from_this();
    bool queued = FServer.pool->Submit([self, req = std::move(req)]() mutable {
      TResponse res;
      try {
        res = self->FServer.handler(req);
      } catch (const std::exception& e) {
        res = TResponse::Text(500, std::string("Internal error: ") + e.what());
      } catch (...) {
        res = TResponse::Text(500, "Internal error");
      }
      self->Answer(std::move(res));
    });
    if (!queued) Write(TResponse::Text(503, "The server is busy; try again shortly"));
  }

  void Fail(int status, const char* text) {
    FKeepAlive = false;
    FHead = false;
    FBusy = true;
    TResponse r = TResponse::Text(status, std::string(ReasonText(status)) + ": " + text);
    r.Close = true;
    Write(std::move(r));
  }

  void Write(TResponse r) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(r.Status));
    res->set(bhttp::field::server, "ks");
    if (!r.ContentType.empty()) res->set(bhttp::field::content_type, r.ContentType);
    for (auto& [k, v] : r.Headers) res->insert(k, v);
    bool keep = FKeepAlive && !r.Close && !FServer.stopping;
    res->keep_alive(keep);
    if (FHead) {
      res->content_length(r.Body.size());
    } else {
      res->body() = std::move(r.Body);
      res->prepare_payload();
    }
    FStream.expires_after(FServer.opts.RequestTimeout);
    bhttp::async_write(FStream, *res,
                       [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
                         std::lock_guard lock(self->FMu);
                         self->FBusy = false;
                         if (ec || !keep) return self->Close();
                         self->WaitRequest();
                       });
  }

  static std::string Clean(std::string_view v) {
    std::string out;
    for (char c : v)
      if (c != '\r' && c != '\n') out += c;
    return out;
  }

  // Runs on the worker that made the answer. No operation is pending on the socket then, so the
  // worker writes what the socket takes at once and, when that is all of it, starts waiting for
  // the next request itself: the usual answer costs no hand-over back to an I/O thread. The
  // rest of a large answer goes to the I/O thread; the worker never waits for a slow reader.
  void Answer(TResponse r) {
    bool keep = FKeepAlive && !r.Close && !FServer.stopping;
    auto out = std::make_shared<std::string>();
    out->reserve(r.Body.size() + 256);
    auto status = bhttp::int_to_status(static_cast<unsigned>(r.Status));
    out->append("HTTP/1.1 ").append(std::to_string(r.Status)).append(" ");
    auto reason = bhttp::obsolete_reason(status);
    out->append(reason.data(), reason.size());
    out->append("\r\nServer: ks\r\n");
    if (!r.ContentType.empty()) out->append("Content-Type: ").append(Clean(r.ContentType)).append("\r\n");
    for (auto& [k, v] : r.Headers) out->append(Clean(k)).append(": ").append(Clean(v)).append("\r\n");
    out->append("Content-Length: ").append(std::to_string(r.Body.size())).append("\r\n");
    if (!keep)
      out->append("Connection: close\r\n");
    else if (FVersion < 11)
      out->append("Connection: keep-alive\r\n");
    out->append("\r\n");
    if (!FHead) out->append(r.Body);

    std::unique_lock lock(FMu);
    size_t done = 0;
    beast::error_code ec;
    if (!FClosed) {
      auto& sock = FStream.socket();
      sock.non_blocking(true, ec);
      while (!ec && done < out->size())
        done += sock.write_some(net::buffer(out->data() + done, out->size() - done), ec);
    }
    if (ec && ec != net::error::would_block && ec != net::error::try_again) {
      FBusy = false;
      Close();
      return;
    }
    if (done == out->size()) {
      FBusy = false;
      if (!keep || FServer.stopping) return Close();
      WaitRequest();
      return;
    }
    lock.unlock();
    net::post(FStream.get_executor(), [self = shared_from_this(), out, done, keep] {
      self->FStream.expires_after(self->FServer.opts.RequestTimeout);
      net::async_write(self->FStream, net::buffer(out->data() + done, out->size() - done),
                       [self, out, keep](beast::error_code ec2, std::size_t) {
                         std::lock_guard lock2(self->FMu);
                         self->FBusy = false;
                         if (ec2 || !keep || self->FServer.stopping) return self->Close();
                         self->WaitRequest();
                       });
    });
  }

  void Close() {
    FClosed = true;
    beast::error_code ec;
    FStream.socket().shutdown(tcp::socket::shutdown_send, ec);
    FStream.close();
  }

  beast::tcp_stream FStream;
  beast::flat_buffer FBuffer;
  std::optional<bhttp::request_parser<bhttp::string_body>> FParser;
  TServer::Impl& FServer;
  std::string FRemote;
  bool FKeepAlive = false;
  bool FHead = false;
  unsigned FVersion = 11;
  // Guards the hand-over of the socket between a worker and the connection's strand.
  std::mutex FMu;
  bool FBusy = false;    // a request is being answered
  bool FClosed = false;
};

void TServer::Impl::Add(const std::shared_ptr<TConnection>& c) {
  std::lock_guard lock(connMu);
  conns[c.get()] = c;
}

void TServer::Impl::Remove(TConnection* c) {
  std::lock_guard lock(connMu);
  conns.erase(c);
  connCv.notify_all();
}

void TServer::Impl::Accept() {
  acceptor->async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
    if (stopping || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors or similar: pause instead of spinning.
      auto t = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
      t->async_wait([this, t](beast::error_code) {
        if (!stopping) Accept();
      });
      return;
    }
    auto c = std::make_shared<TConnection>(std::move(s), *this);
    Add(c);
    c->Start();
    Accept();
  });
}

TServer::TServer(TServerOptions options, THandler handler)
    : FImpl(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

TServer::~TServer() { Stop(); }

void TServer::Start() {
  Impl& s = *FImpl;
  if (s.started) return;
  // Idle keep-alive browsers each hold a descriptor; take what the system allows.
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  beast::error_code ec;
  auto addr = net::ip::make_address(s.opts.Address, ec);
  if (ec) throw std::runtime_error("Invalid address " + s.opts.Address + ": " + ec.message());
  tcp::endpoint ep(addr, s.opts.Port);
  s.acceptor.emplace(net::make_strand(s.ioc));
  s.acceptor->open(ep.protocol(), ec);
  if (!ec) s.acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(ep, ec);
  if (!ec) s.acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    s.acceptor.reset();
    throw std::runtime_error("Could not bind socket. Address and port are already in use or "
                             "not available (" + s.opts.Address + ":" +
                             std::to_string(s.opts.Port) + "): " + ec.message());
  }
  s.port = s.acceptor->local_endpoint().port();
  s.pool = std::make_unique<TWorkerPool>(s.opts.WorkerThreads, s.opts.MaxQueuedRequests);
  s.work.emplace(net::make_work_guard(s.ioc));
  s.Accept();
  for (int i = 0; i < std::max(1, s.opts.IoThreads); ++i) s.ioThreads.emplace_back([&s] { s.ioc.run(); });
  s.started = true;
}

uint16_t TServer::Port() const { return FImpl->port; }

size_t TServer::OpenConnections() const {
  std::lock_guard lock(FImpl->connMu);
  return FImpl->conns.size();
}

void TServer::Stop() {
  Impl& s = *FImpl;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  s.stopping = true;
  std::promise<void> closed;
  net::post(s.acceptor->get_executor(), [&] {
    beast::error_code ec;
    s.acceptor->close(ec);
    closed.set_value();
  });
  closed.get_future().wait();
  // Idle connections close now; busy ones close after writing their answer.
  {
    std::vector<std::shared_ptr<TConnection>> live;
    {
      std::lock_guard lock(s.connMu);
      for (auto& [p, w] : s.conns)
        if (auto c = w.lock()) live.push_back(std::move(c));
    }
    for (auto& c : live) c->PostCloseIfIdle();
  }
  s.pool->Drain();  // running and queued requests finish; their answers are posted
  {
    std::unique_lock lock(s.connMu);
    s.connCv.wait_for(lock, std::chrono::seconds(5), [&] { return s.conns.empty(); });
  }
  s.work.reset();
  s.ioc.stop();
  for (auto& t : s.ioThreads)
    if (t.joinable()) t.join();
  s.ioThreads.clear();
  s.acceptor.reset();
}

std::string_view TRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers)
    if (IEquals(k, name)) return v;
  return {};
}

std::string TRequest::Cookie(std::string_view name) const {
  for (const auto& [k, v] : Headers) {
    if (!IEquals(k, "cookie")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      size_t eq = part.find('=');
      if (eq != std::string_view::npos && part.substr(0, eq) == name)
        return std::string(part.substr(eq + 1));
    }
  }
  return {};
}

TResponse TResponse::Text(int status, std::string body) {
  TResponse r;
  r.Status = status;
  r.ContentType = "text/plain; charset=utf-8";
  r.Body = std::move(body);
  return r;
}

TResponse TResponse::Redirect(std::string location) {
  TResponse r;
  r.Status = 303;
  r.ContentType.clear();
  r.Headers.emplace_back("Location", std::move(location));
  return r;
}

bool UrlDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

bool ParseUrlEncoded(std::string_view body, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view part = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    std::string k, v;
    if (!UrlDecode(part.substr(0, eq), k)) return false;
    if (eq != std::string_view::npos && !UrlDecode(part.substr(eq + 1), v)) return false;
    out.emplace_back(std::move(k), std::move(v));
  }
  return true;
}

std::string UrlEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace web::http
