// SPDX-License-Identifier: MIT
// The server's life cycle: binding, accepting, and stopping in order. Connections are in
// HttpConnection.cpp, the only file that sees Boost.Beast.
#include "platform/web/HttpServer.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/components/TimeSlice.h"
#include "platform/web/ConnectionSet.h"
#include "platform/web/HttpConnection.h"
#include "platform/web/WorkerPool.h"

namespace web::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// One bound address: its acceptor and what its connections are given.
struct TListener {
  std::optional<tcp::acceptor> acceptor;
  std::optional<TConnectionContext> context;  // once started
  uint16_t port = 0;
};

// Large buffers (a body near the size limit, its decoding, a big answer) are mapped on their own
// and given back when freed. By default the allocator raises that threshold after the first
// large free, so later ones land in the workers' arenas, which keep them: 20 posts of 1 MB took
// a server from 16 MB to 470 MB for good.
void GiveLargeBuffersBack() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

}  // namespace

// Start and Stop run on the owner's thread; the rest on the I/O threads.
struct TServer::Impl {
  TServerOptions opts;
  THandler handler;
  // Before the I/O context: a connection still held by a handler that the context frees at
  // the end leaves this set then.
  TConnectionSet connections;
  std::atomic<bool> stopping{false};
  net::io_context ioc;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::unique_ptr<TWorkerPool> pool;
  std::vector<std::thread> ioThreads;
  std::optional<net::ssl::context> tls;
  TListener plain;
  TListener secure;  // bound only with a certificate
  bool started = false;
  bool stopped = false;

  Impl(TServerOptions o, THandler h) : opts(std::move(o)), handler(std::move(h)) {}

  void Bind(TListener& l, uint16_t port) {
    error_code ec;
    auto addr = net::ip::make_address(opts.Address, ec);
    if (ec) throw std::runtime_error("Invalid address " + opts.Address + ": " + ec.message());
    tcp::endpoint ep(addr, port);
    l.acceptor.emplace(net::make_strand(ioc));
    l.acceptor->open(ep.protocol(), ec);
    if (!ec) l.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) l.acceptor->bind(ep, ec);
    if (!ec) l.acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      l.acceptor.reset();
      throw std::runtime_error("Could not bind socket. Address and port are already in use or "
                               "not available (" + opts.Address + ":" + std::to_string(port) +
                               "): " + ec.message());
    }
    l.port = l.acceptor->local_endpoint().port();
  }

  // A connection's handlers run one at a time: on a strand, or on the one I/O thread, where a
  // strand would only add a pass through the queue to every completion.
  net::any_io_executor ConnectionExecutor() {
    if (opts.IoThreads > 1) return net::make_strand(ioc);
    return ioc.get_executor();
  }

  void Accept(TListener& l) {
    l.acceptor->async_accept(ConnectionExecutor(), [this, &l](error_code ec, tcp::socket s) {
      if (stopping || !l.acceptor->is_open()) return;
      if (ec) {
        // Out of descriptors or similar: pause instead of spinning.
        auto t = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
        t->async_wait([this, t, &l](error_code) {
          if (!stopping) Accept(l);
        });
        return;
      }
      TConnection::Start(std::move(s), *l.context);
      Accept(l);
    });
  }

  void CloseAcceptor(TListener& l) {
    if (!l.acceptor) return;
    std::promise<void> closed;
    net::post(l.acceptor->get_executor(), [&] {
      error_code ec;
      l.acceptor->close(ec);
      closed.set_value();
    });
    closed.get_future().wait();
  }
};

TServer::TServer(TServerOptions options, THandler handler)
    : FImpl(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

TServer::~TServer() { Stop(); }

void TServer::Start() {
  Impl& s = *FImpl;
  if (s.started) return;
  GiveLargeBuffersBack();
  // Idle keep-alive browsers each hold a descriptor; take what the system allows.
  rlimit rl{};
  size_t descriptors = 0;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    if (rl.rlim_cur < rl.rlim_max) {
      rl.rlim_cur = rl.rlim_max;
      setrlimit(RLIMIT_NOFILE, &rl);
      getrlimit(RLIMIT_NOFILE, &rl);
    }
    if (rl.rlim_cur != RLIM_INFINITY) descriptors = static_cast<size_t>(rl.rlim_cur);
  }
  // Connections stop short of the limit: databases, logs and the listeners need descriptors
  // too, and an accept that fails for want of one leaves the newcomer waiting.
  TConnectionLimits limits;
  if (descriptors > 0) limits.Total = descriptors > 512 ? descriptors - 256 : descriptors / 2;
  if (s.opts.MaxConnections > 0)
    limits.Total = limits.Total ? std::min(limits.Total, s.opts.MaxConnections) : s.opts.MaxConnections;
  limits.PerAddress = s.opts.MaxConnectionsPerAddress;
  limits.Uncapped = s.opts.UncappedAddresses;
  s.connections.SetLimits(std::move(limits));
  if (!s.opts.CertificateFile.empty() || !s.opts.KeyFile.empty()) {
    if (s.opts.CertificateFile.empty() || s.opts.KeyFile.empty())
      throw std::runtime_error("HTTPS needs both a certificate file and a key file");
    s.tls.emplace(net::ssl::context::tls_server);
    s.tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                       net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
    error_code tec;
    s.tls->use_certificate_chain_file(s.opts.CertificateFile, tec);
    if (tec)
      throw std::runtime_error("Cannot use the certificate file " + s.opts.CertificateFile +
                               ": " + tec.message());
    s.tls->use_private_key_file(s.opts.KeyFile, net::ssl::context::pem, tec);
    if (tec)
      throw std::runtime_error("Cannot use the key file " + s.opts.KeyFile + ": " +
                               tec.message());
  }
  s.Bind(s.plain, s.opts.Port);
  if (s.tls) {
    try {
      s.Bind(s.secure, s.opts.TlsPort);
    } catch (...) {
      s.plain.acceptor.reset();
      throw;
    }
  }
  s.pool = std::make_unique<TWorkerPool>(s.opts.WorkerThreads, s.opts.MaxQueuedRequests);
  s.plain.context.emplace(
      TConnectionContext{s.opts, s.handler, *s.pool, s.connections, s.stopping, nullptr});
  s.work.emplace(net::make_work_guard(s.ioc));
  s.Accept(s.plain);
  if (s.tls) {
    s.secure.context.emplace(
        TConnectionContext{s.opts, s.handler, *s.pool, s.connections, s.stopping, &*s.tls});
    s.Accept(s.secure);
  }
  for (int i = 0; i < std::max(1, s.opts.IoThreads); ++i)
    s.ioThreads.emplace_back([&s] {
      cmp::SetThreadTimeSlice(kRequestSlice);
      s.ioc.run();
    });
  s.started = true;
}

uint16_t TServer::Port() const { return FImpl->plain.port; }

uint16_t TServer::TlsPort() const { return FImpl->secure.port; }

size_t TServer::OpenConnections() const { return FImpl->connections.Size(); }

void TServer::Stop() {
  Impl& s = *FImpl;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  s.stopping = true;
  s.CloseAcceptor(s.plain);
  s.CloseAcceptor(s.secure);
  // Idle connections close now; busy ones close after writing their answer.
  for (auto& c : s.connections.Live()) c->PostCloseIfIdle();
  s.pool->Drain();  // running and queued requests finish; their answers are posted
  s.connections.WaitUntilEmpty(std::chrono::seconds(5));
  s.work.reset();
  s.ioc.stop();
  for (auto& t : s.ioThreads)
    if (t.joinable()) t.join();
  s.ioThreads.clear();
  s.plain.acceptor.reset();
  s.secure.acceptor.reset();
}

}  // namespace web::http
