// SPDX-License-Identifier: MIT
#pragma once
// TConnection: one client's connection to the HTTP server, used only inside the HTTP layer. It
// reads a request within the deadlines and limits, hands it to the worker pool and writes the
// answer, then waits for the next request while the client keeps the connection alive. It is
// kept alive by the operations pending on it and leaves the server's set when freed.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/web/HttpServer.h"

namespace boost::asio::ssl {
class context;
}

namespace web::http {

class TConnectionSet;
class TWorkerPool;

// What a connection needs of its server; the server outlives its connections.
struct TConnectionContext {
  const TServerOptions& Options;
  const THandler& Handler;
  TWorkerPool& Pool;
  TConnectionSet& Connections;
  const std::atomic<bool>& Stopping;  // no new request is read once set
  boost::asio::ssl::context* Tls = nullptr;  // set: connections speak TLS
};

class TConnection {
 public:
  virtual ~TConnection() = default;

  // Registers a connection for the accepted socket and starts reading from it; when the
  // server's caps refuse it, answers 503 (plain HTTP) and closes it.
  static void Start(boost::asio::ip::tcp::socket socket, TConnectionContext& context);

  // Closes the connection unless a request of it is being answered (that one closes after its
  // answer, since the server is stopping).
  virtual void PostCloseIfIdle() = 0;
  // Closes the connection now when idle, else right after the answer it is writing.
  virtual void PostEvict() = 0;

  // When it last began waiting for (or reading) a request, in steady-clock ticks; 0 while a
  // request of it is being answered.
  int64_t IdleSince() const { return FIdleSince.load(std::memory_order_relaxed); }

 protected:
  static int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
  void MarkIdle() { FIdleSince.store(Now(), std::memory_order_relaxed); }
  void MarkBusy() { FIdleSince.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> FIdleSince{Now()};
};

}  // namespace web::http
