// SPDX-License-Identifier: MIT
#pragma once
// The HTTP layer: asynchronous I/O on a few threads, handlers on a bounded pool of worker
// threads (they block on databases and password hashing). The rest of the web layer sees only
// these types.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/HttpMessage.h"

namespace web::http {

// The HTTP server's settings, with their units: address, ports, threads, limits and deadlines.
struct TServerOptions {
  std::string Address = "127.0.0.1";
  uint16_t Port = 0;  // 0: any free port
  int IoThreads = 2;
  int WorkerThreads = 16;
  size_t MaxQueuedRequests = 4096;  // beyond this, 503
  size_t MaxHeaderSize = 16 * 1024;
  size_t MaxBodySize = 1024 * 1024;
  // A started request must be read whole within this; a client that trickles is cut off.
  std::chrono::milliseconds RequestTimeout{10000};
  // How long an idle keep-alive connection may wait for its next request. Someone working on
  // a form sends key-ups and clicks seconds apart, which this keeps on one connection; a
  // connection left behind (or a flood of them) frees its descriptor soon.
  std::chrono::milliseconds KeepAliveTimeout{10000};
  // Open connections at most, 0: as many as the descriptor limit leaves room for (it always
  // bounds this). At the cap the connections idle longest are closed for a newcomer; only
  // when none is idle is he refused (503).
  size_t MaxConnections = 0;
  // Open connections of one client address at most (0: no limit); beyond it, 503 and close.
  size_t MaxConnectionsPerAddress = 0;
  // Peers the per-address cap does not apply to: proxies that carry many clients.
  std::vector<std::string> UncappedAddresses;
  // Both set: the server also listens for HTTPS on TlsPort (0: any free port), with this PEM
  // certificate (chain) and private key. Both listeners share the threads, the queue and the
  // limits, so HTTPS adds no second pool.
  std::string CertificateFile;
  std::string KeyFile;
  uint16_t TlsPort = 0;
  // Optional; called on an I/O thread.
  TOwnAnswerLog OwnAnswerLog;
};

// The HTTP (and HTTPS) server: I/O threads, a worker pool for the handler, limits per connection.
class TServer {
 public:
  TServer(TServerOptions options, THandler handler);
  ~TServer();  // stops
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Binds and starts serving; raises std::runtime_error (with the system's message), binding
  // nothing, when an address cannot be bound or the certificate and key cannot be used.
  void Start();
  // The bound ports (useful with Port 0); TlsPort is 0 without HTTPS.
  uint16_t Port() const;
  uint16_t TlsPort() const;
  // Stops accepting, lets running and queued requests finish and answer, then closes every
  // connection. Safe to call twice.
  void Stop();

  size_t OpenConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace web::http
